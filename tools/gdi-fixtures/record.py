#!/usr/bin/env python3
"""Records reference pixels for the canvas tests.

    record.py CASEDIR FIXTUREDIR [ORACLE.exe]

Runs every CASEDIR/<family>.script through the reference drawing program
(a Win32 build, run under Wine; see README.md beside this script) and
writes FIXTUREDIR/<family>.txt.z: each case's script followed by the pixels
that are not white, one line per row:

    = Y X N RRGGBB X N RRGGBB ...

(runs of N pixels of one colour starting at column X), the text packed with
zlib behind its length as 4 big-endian bytes (what qUncompress reads; unpack
with `python3 record.py --show FILE`). The tests replay the
script on the canvas and compare every pixel; they need neither Wine nor
the reference program.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def runs_of(raw, w, h):
    out = []
    for y in range(h):
        row = []
        x = 0
        while x < w:
            i = (y * w + x) * 4
            c = (raw[i + 2] << 16) | (raw[i + 1] << 8) | raw[i]
            n = 1
            while x + n < w:
                j = (y * w + x + n) * 4
                if ((raw[j + 2] << 16) | (raw[j + 1] << 8) | raw[j]) != c:
                    break
                n += 1
            if c != 0xFFFFFF:
                row.append("%d %d %06X" % (x, n, c))
            x += n
        if row:
            out.append("= %d %s" % (y, " ".join(row)))
    return out


def record(script, fixture, oracle):
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ, WINEDEBUG="-all")
        env.setdefault("WINEPREFIX", os.path.join(tempfile.gettempdir(), "gdi-fixtures-wine"))
        subprocess.run(["/usr/lib/wine/wine64", oracle, script, d], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines = []
        name, w, h = None, 0, 0
        for line in open(script):
            line = line.rstrip("\n")
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            if parts[0] == "case":
                name, w, h = parts[1], int(parts[2]), int(parts[3])
            if parts[0] == "end":
                with open(os.path.join(d, name + ".raw"), "rb") as f:
                    raw = f.read()
                if len(raw) != w * h * 4:
                    sys.exit("%s: short picture for %s" % (script, name))
                lines.extend(runs_of(raw, w, h))
            lines.append(line)
    text = ("# Reference pixels; made by tools/gdi-fixtures (do not edit by hand).\n" + "\n".join(lines) + "\n").encode()
    with open(fixture, "wb") as f:
        f.write(struct.pack(">I", len(text)) + zlib.compress(text, 9))


def show(path):
    with open(path, "rb") as f:
        data = f.read()
    sys.stdout.write(zlib.decompress(data[4:]).decode())


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--show":
        show(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    casedir, outdir = sys.argv[1], sys.argv[2]
    oracle = sys.argv[3] if len(sys.argv) > 3 else "gdioracle.exe"
    os.makedirs(outdir, exist_ok=True)
    for name in sorted(os.listdir(casedir)):
        if name.endswith(".script"):
            family = name[: -len(".script")]
            record(os.path.join(casedir, name), os.path.join(outdir, family + ".txt.z"), oracle)
            print(family)
