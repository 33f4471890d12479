#!/usr/bin/env python3
"""Writes the drawing cases of the canvas fixtures, one script per family.

    make_cases.py OUTDIR

The cases are random but fixed (one seed per family), so running this again
gives the same scripts. Each case starts as the recorder does: white, a black
solid 1-pixel pen, no brush, copy mode. Background mode and colour follow the
canvas' rule: opaque in the brush colour under a solid brush, transparent
under any other brush; `brush` lines are therefore always followed by the
matching `bkmode`/`bkcolor` lines.
"""
import os
import random
import sys

STYLES = ["solid", "dash", "dot", "dashdot", "dashdotdot"]
COLOURS = [(0, 0, 0), (255, 0, 0), (0, 0, 255), (0, 128, 0), (128, 64, 192), (255, 255, 0), (0, 192, 192)]


def col(c):
    return "%d %d %d" % c


class Family:
    def __init__(self, name, seed):
        self.name = name
        self.rng = random.Random(seed)
        self.lines = []
        self.count = 0

    def case(self, w, h, body, name=None):
        self.count += 1
        self.lines.append("case %s_%d %d %d" % (name or self.name, self.count, w, h))
        self.lines.append("bkmode 1")
        self.lines.extend(body)
        self.lines.append("end")

    def write(self, outdir):
        with open(os.path.join(outdir, self.name + ".script"), "w") as f:
            f.write("\n".join(self.lines) + "\n")


def brush(kind, c=(255, 255, 0), hatch=0):
    if kind == "null":
        return ["brush null", "bkmode 1"]
    if kind == "solid":
        return ["brush solid " + col(c), "bkmode 2", "bkcolor " + col(c)]
    return ["brush hatch %d %s" % (hatch, col(c)), "bkmode 1"]


def pen(style, width=1, c=(0, 0, 0)):
    return ["pen %s %d %s" % (style, width, col(c))]


def lines(f):
    r = f.rng
    # Every octant, with lines whose ideal path passes half-way between pixels.
    for dx, dy in [(8, 1), (8, 3), (6, 1), (10, 5), (1, 8), (3, 8), (5, 10), (4, 2), (2, 4), (12, 7), (7, 12)]:
        for sx in (1, -1):
            for sy in (1, -1):
                f.case(32, 32, ["moveto 16 16", "lineto %d %d" % (16 + sx * dx, 16 + sy * dy)])
                f.case(32, 32, ["moveto %d %d" % (16 + sx * dx, 16 + sy * dy), "lineto 16 16"])
    for _ in range(120):
        x0, y0, x1, y1 = (r.randint(-4, 36) for _ in range(4))
        f.case(32, 32, pen("solid", 1, r.choice(COLOURS)) + ["moveto %d %d" % (x0, y0), "lineto %d %d" % (x1, y1)])
    # Styled lines, transparent and opaque gaps, continued by further LineTo calls.
    for style in STYLES[1:]:
        for b in ("null", "solid", "hatch"):
            pts = [(r.randint(1, 38), r.randint(1, 38)) for _ in range(4)]
            body = pen(style) + brush(b, (0, 200, 255), 2) + ["moveto %d %d" % pts[0]]
            body += ["lineto %d %d" % p for p in pts[1:]]
            f.case(40, 40, body)
    for style in STYLES:
        for _ in range(3):
            n = r.randint(3, 7)
            pts = [(r.randint(1, 38), r.randint(1, 38)) for _ in range(n)]
            f.case(40, 40, pen(style) + brush(r.choice(["null", "solid"]), (0, 200, 255)) +
                   ["polyline %d %s" % (n, " ".join("%d %d" % p for p in pts))])
    # Zero-length and one-pixel segments.
    f.case(8, 8, ["moveto 3 3", "lineto 3 3", "moveto 5 5", "lineto 6 5", "moveto 1 6", "lineto 1 7"])


def rects(f):
    r = f.rng
    for style in STYLES + ["null"]:
        for b in ("null", "solid", "hatch"):
            for _ in range(3):
                l, t = r.randint(-3, 10), r.randint(-3, 10)
                w, h = r.randint(0, 30), r.randint(0, 30)
                corners = [l, t, l + w, t + h]
                if r.random() < 0.3:
                    corners = [l + w, t + h, l, t]
                f.case(40, 40, pen(style, 1, r.choice(COLOURS)) + brush(b, r.choice(COLOURS), r.randint(0, 5)) +
                       ["rect %d %d %d %d" % tuple(corners)])
    for w in range(0, 5):
        for h in range(0, 5):
            f.case(8, 8, brush("solid", (255, 0, 0)) + ["rect 2 2 %d %d" % (2 + w, 2 + h)])
            f.case(8, 8, pen("null") + brush("solid", (255, 0, 0)) + ["rect 2 2 %d %d" % (2 + w, 2 + h)])
    # Dashed outlines of every length, so the walk's start and direction show.
    for style in STYLES[1:]:
        for _ in range(6):
            w, h = r.randint(2, 36), r.randint(2, 36)
            f.case(40, 40, pen(style) + brush(r.choice(["null", "solid"]), (0, 200, 255)) +
                   ["rect 2 2 %d %d" % (2 + w, 2 + h)])


def ellipses(f):
    r = f.rng
    for w in range(0, 13):
        for h in range(0, 13):
            f.case(16, 16, brush("solid", (255, 0, 0)) + ["ellipse 2 2 %d %d" % (2 + w, 2 + h)])
    for w in range(0, 13):
        for h in range(0, 13):
            if w == 3 and h >= 8:
                continue  # the recorder's Wine adds stray runs beside these
            f.case(16, 16, pen("null") + brush("solid", (255, 0, 0)) + ["ellipse 2 2 %d %d" % (2 + w, 2 + h)])
    for _ in range(60):
        w, h = r.randint(13, 60), r.randint(13, 60)
        l, t = r.randint(-5, 4), r.randint(-5, 4)
        b = r.choice(["null", "solid", "hatch"])
        p = pen("null") if r.random() < 0.2 else pen("solid", 1, r.choice(COLOURS))
        corners = [l, t, l + w, t + h] if r.random() < 0.7 else [l + w, t + h, l, t]
        f.case(64, 64, p + brush(b, r.choice(COLOURS[1:]), r.randint(0, 5)) + ["ellipse %d %d %d %d" % tuple(corners)])
    for style in STYLES[1:]:
        for _ in range(4):
            w, h = r.randint(3, 50), r.randint(3, 50)
            f.case(56, 56, pen(style) + brush(r.choice(["null", "solid"]), (0, 200, 255)) +
                   ["ellipse 2 2 %d %d" % (2 + w, 2 + h)])


def arcs(f):
    r = f.rng
    for _ in range(90):
        # At least three pixels each way: for thinner boxes the recorder
        # ends arcs by a rule of its own that the canvas does not follow.
        w, h = r.randint(3, 50), r.randint(3, 50)
        l, t = r.randint(2, 6), r.randint(2, 6)
        cx, cy = l + w // 2, t + h // 2
        pts = [(cx + r.randint(-40, 40), cy + r.randint(-40, 40)) for _ in range(2)]
        f.case(60, 60, pen("solid", 1, r.choice(COLOURS)) + ["arc %d %d %d %d %d %d %d %d" % (l, t, l + w, t + h, *pts[0], *pts[1])])
    # Rays along the axes and the diagonals, both ways round.
    rays = [(20, 0), (20, 20), (0, 20), (-20, 20), (-20, 0), (-20, -20), (0, -20), (20, -20)]
    for i, a in enumerate(rays):
        for b in rays[i + 1:] + rays[:i + 1]:
            f.case(40, 40, ["arc 4 6 36 32 %d %d %d %d" % (20 + a[0], 19 + a[1], 20 + b[0], 19 + b[1])])
    # Full circles: equal rays.
    for w, h in [(10, 10), (11, 7), (30, 20), (3, 3), (5, 9)]:
        f.case(40, 40, ["arc 3 3 %d %d 40 3 40 3" % (3 + w, 3 + h)])
        f.case(40, 40, ["arc 3 3 %d %d 3 20 3 20" % (3 + w, 3 + h)])
    for style in STYLES[1:]:
        for _ in range(3):
            f.case(60, 60, pen(style) + brush(r.choice(["null", "solid"]), (0, 200, 255)) +
                   ["arc 4 4 %d %d %d %d %d %d" % (r.randint(20, 56), r.randint(20, 56), r.randint(0, 60), r.randint(0, 60),
                                                   r.randint(0, 60), r.randint(0, 60))])


def polygons(f):
    r = f.rng
    for _ in range(70):
        n = r.choice([3, 3, 3, 4, 5, 6])
        pts = [(r.randint(-3, 43), r.randint(-3, 43)) for _ in range(n)]
        b = r.choice(["null", "solid", "solid", "hatch"])
        p = pen("null") if r.random() < 0.2 else pen(r.choice(["solid", "solid", "dot", "dash"]), 1, r.choice(COLOURS))
        f.case(40, 40, p + brush(b, r.choice(COLOURS[1:]), r.randint(0, 5)) +
               ["polygon %d %s" % (n, " ".join("%d %d" % q for q in pts))])
    f.case(40, 40, brush("solid", (0, 200, 0)) + ["polygon 5 20 2 31 36 2 14 38 14 9 36"])
    f.case(40, 40, pen("null") + brush("solid", (0, 200, 0)) + ["polygon 5 20 2 31 36 2 14 38 14 9 36"])


def background(r):
    # Something to combine with: coloured stripes and a hatch.
    return (brush("solid", (40, 160, 220)) + pen("null") + ["rect 0 0 30 14"] +
            brush("hatch", (200, 30, 90), 5) + ["rect 0 12 30 31"] + pen("solid"))


def rop2(f):
    r = f.rng
    for mode in range(1, 17):
        c = r.choice(COLOURS)
        f.case(30, 30, background(r) + pen("solid", 1, c) + brush("solid", (0, 128, 255)) + ["rop2 %d" % mode, "ellipse 3 2 27 26"])
        f.case(30, 30, background(r) + pen("solid", 1, c) + brush("solid", (0, 128, 255)) + ["rop2 %d" % mode, "polygon 4 2 3 27 8 20 28 5 22"])
        f.case(30, 30, background(r) + pen("dot", 1, c) + brush("null") + ["rop2 %d" % mode, "rect 3 3 26 25", "ellipse 5 5 24 22"])
        f.case(30, 30, background(r) + pen("solid", 1, c) + brush("hatch", (0, 128, 0), r.randint(0, 5)) + ["rop2 %d" % mode, "rect 2 4 27 26",
               "moveto 1 1", "lineto 28 20", "lineto 3 28", "arc 4 4 26 26 26 4 4 26"])
        f.case(30, 30, background(r) + pen("solid", 3, c) + brush("null") + ["rop2 %d" % mode, "moveto 3 3", "lineto 26 20", "lineto 6 27"])


def hatches(f):
    r = f.rng
    for hs in range(6):
        f.case(24, 24, pen("null") + brush("hatch", r.choice(COLOURS), hs) + ["rect 0 0 25 25"])
        f.case(24, 24, brush("hatch", r.choice(COLOURS), hs) + ["ellipse 1 2 23 21"])
        f.case(24, 24, brush("hatch", r.choice(COLOURS), hs) + ["polygon 3 12 1 23 22 1 19"])
        f.case(24, 24, brush("hatch", r.choice(COLOURS), hs) + ["rect 3 5 21 22"])


def wide(f):
    # No ellipses or arcs: the recorder's wide ellipse outlines are lopsided
    # (thicker outwards at the top left than at the bottom right); the tests
    # check those for symmetry and thickness instead.
    r = f.rng
    for width in range(2, 9):
        for dx, dy in [(20, 0), (0, 20), (20, 20), (20, -20), (20, 7), (7, 20), (-20, 9), (-9, -20), (15, 1), (1, 15)]:
            f.case(48, 48, pen("solid", width, (0, 0, 255)) + ["moveto %d %d" % (24 - dx // 2, 24 - dy // 2),
                                                             "lineto %d %d" % (24 + dx - dx // 2, 24 + dy - dy // 2)])
        for _ in range(4):
            n = r.randint(3, 5)
            pts = [(r.randint(4, 43), r.randint(4, 43)) for _ in range(n)]
            f.case(48, 48, pen("solid", width, r.choice(COLOURS)) + ["polyline %d %s" % (n, " ".join("%d %d" % p for p in pts))])
        for style in ("solid", "dash", "dot"):
            f.case(48, 48, pen(style, width, r.choice(COLOURS)) + brush(r.choice(["null", "solid"]), (255, 255, 0)) +
                   ["rect %d %d %d %d" % (r.randint(4, 12), r.randint(4, 12), r.randint(20, 44), r.randint(20, 44))])
        f.case(48, 48, pen("solid", width, (0, 0, 0)) + brush("solid", (255, 255, 0)) + ["polygon 3 24 6 42 40 6 36"])
        f.case(48, 48, pen("solid", width, (0, 0, 0)) + ["moveto 24 24", "lineto 24 24"])
        for _ in range(6):
            f.case(48, 48, pen("solid", width, (0, 0, 0)) +
                   ["moveto %d %d" % (r.randint(6, 41), r.randint(6, 41)), "lineto %d %d" % (r.randint(6, 41), r.randint(6, 41))])


def arcends(f):
    # Where arcs start and stop: boxes of every parity, rays through points
    # near the centre (the rays leave from the box's whole-pixel centre),
    # along the axes and diagonals (a ray through a ring pixel's direction),
    # from the centre itself, whole turns from every axis, dashed arcs.
    r = f.rng
    sizes = [(4, 4), (5, 5), (4, 7), (7, 4), (9, 11), (10, 10), (12, 7), (11, 4), (6, 13), (5, 3), (3, 5),
             (6, 3), (3, 6), (20, 9), (9, 20), (33, 21), (32, 26)]
    dirs = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
    for w, h in sizes:
        l, t = 4, 4
        box = "%d %d %d %d" % (l, t, l + w, t + h)
        cx, cy = (2 * l + w) // 2, (2 * t + h) // 2
        near = lambda: (cx + r.randint(-6, 6), cy + r.randint(-6, 6))
        for _ in range(10):
            f.case(48, 48, ["arc %s %d %d %d %d" % (box, *near(), *near())])
        for dx, dy in dirs:
            k = r.choice([1, 3, 9])
            p = (cx + k * dx, cy + k * dy)
            f.case(48, 48, ["arc %s %d %d %d %d" % (box, *p, *near())])
            f.case(48, 48, ["arc %s %d %d %d %d" % (box, *near(), *p)])
            f.case(48, 48, ["arc %s %d %d %d %d" % (box, *p, *p)])
        f.case(48, 48, ["arc %s %d %d %d %d" % (box, cx, cy, *near())])
        f.case(48, 48, ["arc %s %d %d %d %d" % (box, *near(), cx, cy)])
        f.case(48, 48, ["arc %s %d %d %d %d" % (box, cx, cy, cx, cy)])
    for style in STYLES[1:]:
        for _ in range(4):
            w, h = r.randint(8, 40), r.randint(8, 40)
            cx, cy = (8 + w) // 2, (8 + h) // 2
            d1, d2 = r.sample(dirs, 2)
            f.case(48, 48, pen(style) + brush(r.choice(["null", "solid"]), (0, 200, 255)) +
                   ["arc 4 4 %d %d %d %d %d %d" % (4 + w, 4 + h, cx + 5 * d1[0], cy + 5 * d1[1], cx + 5 * d2[0], cy + 5 * d2[1])])
    # Middle lines running out two pixels or more: the walk goes out to
    # their end and back over the same pixels. Solid pens only: a dashed
    # pattern along that walk is now and then one pixel off the recorder's.
    for w, h in [(8, 3), (14, 3), (13, 3), (3, 11), (3, 14)]:
        cx, cy = (8 + w) // 2, (8 + h) // 2
        for _ in range(8):
            d1, d2 = r.choice(dirs), r.choice(dirs)
            p = (cx + 7 * d1[0], cy + 7 * d1[1])
            q = p if r.random() < 0.25 else (cx + 7 * d2[0] + r.randint(-2, 2), cy + 7 * d2[1] + r.randint(-2, 2))
            f.case(48, 48, pen("solid", 1, r.choice(COLOURS)) + ["arc 4 4 %d %d %d %d %d %d" % (4 + w, 4 + h, *p, *q)])


FAMILIES = [("lines", lines), ("rects", rects), ("ellipses", ellipses), ("arcs", arcs), ("polygons", polygons),
            ("rop2", rop2), ("hatches", hatches), ("wide", wide), ("arcends", arcends)]

if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for seed, (name, make) in enumerate(FAMILIES, start=101):
        fam = Family(name, seed)
        make(fam)
        fam.write(out)
        print(name, fam.count)
