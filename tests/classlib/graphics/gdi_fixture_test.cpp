// The canvas against reference pixels recorded from the desktop's own
// drawing (tools/gdi-fixtures): each case's script is replayed on a bitmap
// and, collected in a batch, on a tiled surface, and every pixel of both
// must equal the recorded one.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gfx_test_util.h"

using namespace cl;

namespace {

struct Case {
    std::string name;
    int w = 0, h = 0;
    std::vector<std::string> script;
    std::vector<std::uint32_t> expected;   // 0xRRGGBB, row by row
};

QString dataDir() {
    const char* d = std::getenv("CORVANE_TEST_DATA");
    return QString::fromLocal8Bit(d ? d : "tests/data") + QStringLiteral("/gdi/");
}

std::vector<Case> loadFamily(const char* family, std::string* error) {
    QFile f(dataDir() + QString::fromLatin1(family) + QStringLiteral(".txt.z"));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "cannot open " + f.fileName().toStdString();
        return {};
    }
    const QByteArray text = qUncompress(f.readAll());
    if (text.isEmpty()) {
        *error = "cannot unpack " + f.fileName().toStdString();
        return {};
    }
    std::vector<Case> cases;
    std::istringstream in(text.toStdString());
    std::string line;
    Case cur;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string cmd;
        if (!(ls >> cmd) || cmd[0] == '#')
            continue;
        if (cmd == "case") {
            cur = Case{};
            ls >> cur.name >> cur.w >> cur.h;
            cur.expected.assign(static_cast<std::size_t>(cur.w) * cur.h, 0xFFFFFF);
        } else if (cmd == "=") {
            int y = 0, x = 0, n = 0;
            std::string colour;
            ls >> y;
            while (ls >> x >> n >> colour)
                for (int i = 0; i < n; ++i)
                    cur.expected[static_cast<std::size_t>(y) * cur.w + x + i] =
                        static_cast<std::uint32_t>(std::stoul(colour, nullptr, 16));
        } else if (cmd == "end") {
            cases.push_back(cur);
        } else {
            cur.script.push_back(line);
        }
    }
    return cases;
}

TColor rgb(int r, int g, int b) { return static_cast<TColor>((b << 16) | (g << 8) | r); }

TPenStyle penStyle(const std::string& s) {
    if (s == "dash") return psDash;
    if (s == "dot") return psDot;
    if (s == "dashdot") return psDashDot;
    if (s == "dashdotdot") return psDashDotDot;
    if (s == "null") return psClear;
    return psSolid;
}

// The recorder's raster-mode numbers, 1 to 16.
TPenMode rop2Mode(int n) {
    static const TPenMode modes[] = {pmBlack, pmNotMerge, pmMaskNotPen, pmNotCopy, pmMaskPenNot, pmNot,
                                     pmXor, pmNotMask, pmMask, pmNotXor, pmNop, pmMergeNotPen,
                                     pmCopy, pmMergePenNot, pmMerge, pmWhite};
    return modes[std::clamp(n, 1, 16) - 1];
}

TBrushStyle hatchStyle(int n) {
    static const TBrushStyle styles[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
    return styles[std::clamp(n, 0, 5)];
}

// The script on a canvas that starts as the recorder's does.
void replay(TCanvas& c, const Case& k) {
    c.Pen()->SetColor(clBlack);
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetWidth(1);
    c.Pen()->SetMode(pmCopy);
    c.Brush()->SetStyle(bsClear);
    for (const std::string& line : k.script) {
        std::istringstream ls(line);
        std::string cmd;
        ls >> cmd;
        if (cmd == "pen") {
            std::string style;
            int w = 1, r = 0, g = 0, b = 0;
            ls >> style >> w >> r >> g >> b;
            c.Pen()->SetStyle(penStyle(style));
            c.Pen()->SetWidth(w);
            c.Pen()->SetColor(rgb(r, g, b));
        } else if (cmd == "brush") {
            std::string kind;
            ls >> kind;
            if (kind == "null") {
                c.Brush()->SetStyle(bsClear);
            } else if (kind == "solid") {
                int r = 0, g = 0, b = 0;
                ls >> r >> g >> b;
                c.Brush()->SetColor(rgb(r, g, b));
                c.Brush()->SetStyle(bsSolid);
            } else {
                int hs = 0, r = 0, g = 0, b = 0;
                ls >> hs >> r >> g >> b;
                c.Brush()->SetColor(rgb(r, g, b));
                c.Brush()->SetStyle(hatchStyle(hs));
            }
        } else if (cmd == "rop2") {
            int m = 13;
            ls >> m;
            c.Pen()->SetMode(rop2Mode(m));
        } else if (cmd == "rect" || cmd == "ellipse") {
            int l = 0, t = 0, r = 0, b = 0;
            ls >> l >> t >> r >> b;
            if (cmd == "rect")
                c.Rectangle(l, t, r, b);
            else
                c.Ellipse(l, t, r, b);
        } else if (cmd == "arc") {
            int v[8] = {};
            for (int& x : v)
                ls >> x;
            c.Arc(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        } else if (cmd == "moveto" || cmd == "lineto") {
            int x = 0, y = 0;
            ls >> x >> y;
            if (cmd == "moveto")
                c.MoveTo(x, y);
            else
                c.LineTo(x, y);
        } else if (cmd == "polygon" || cmd == "polyline") {
            int n = 0;
            ls >> n;
            std::vector<TPoint> pts(static_cast<std::size_t>(n));
            for (TPoint& p : pts)
                ls >> p.x >> p.y;
            if (cmd == "polygon")
                c.Polygon(pts);
            else
                c.Polyline(pts);
        }
        // bkmode and bkcolor follow the brush, as on the canvas.
    }
}

// "" when the canvas holds the expected pixels, else a picture of the
// differences ('x' expected drawn, not drawn here; 'o' drawn here only;
// '!' both drawn, colours differ). `bad` receives how many differ.
std::string compare(const TCanvas& c, const Case& k, int* badOut = nullptr) {
    std::string pic;
    int bad = 0;
    for (int y = 0; y < k.h; ++y) {
        for (int x = 0; x < k.w; ++x) {
            const TColor got = c.Pixel(x, y);
            const std::uint32_t e = k.expected[static_cast<std::size_t>(y) * k.w + x];
            const std::uint32_t g = static_cast<std::uint32_t>(((got & 0xFF) << 16) | (got & 0xFF00) | ((got >> 16) & 0xFF));
            char ch = e == 0xFFFFFF ? '.' : '#';
            if (g != e) {
                ++bad;
                ch = e == 0xFFFFFF ? 'o' : (g == 0xFFFFFF ? 'x' : '!');
            }
            pic += ch;
        }
        pic += '\n';
    }
    if (badOut)
        *badOut = bad;
    if (bad == 0)
        return {};
    std::string head = k.name + ": " + std::to_string(bad) + " pixels differ\n";
    for (const std::string& l : k.script)
        head += "  " + l + "\n";
    return head + pic;
}

class GdiFixture : public testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { gfxtest::ensureGui(); }
};

TEST_P(GdiFixture, EveryPixelAsRecorded) {
    std::string error;
    const std::vector<Case> cases = loadFamily(GetParam(), &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(cases.empty());
    // GDI_FIXTURE_SHOW=n shows n differing cases instead of a few.
    const char* show = std::getenv("GDI_FIXTURE_SHOW");
    const int maxShown = show ? std::atoi(show) : 6;
    int failed = 0, shown = 0;
    std::string report;
    for (const Case& k : cases) {
        TBitmap bmp(k.w, k.h);
        replay(*bmp.Canvas(), k);
        std::string diff = compare(*bmp.Canvas(), k);
        // The same script collected in a batch on a tiled surface.
        TiledSurface tiles(k.w, k.h);
        TCanvas tc(&tiles);
        {
            CanvasBatch batch(tc);
            replay(tc, k);
        }
        if (diff.empty()) {
            diff = compare(tc, k);
            if (!diff.empty())
                diff = "(batch on tiles) " + diff;
        }
        if (!diff.empty()) {
            ++failed;
            if (shown++ < maxShown)
                report += diff;
        }
    }
    EXPECT_EQ(failed, 0) << failed << " of " << cases.size() << " cases differ; the first:\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Families, GdiFixture,
                         testing::Values("lines", "rects", "ellipses", "arcs", "arcends", "polygons", "rop2", "hatches", "wide"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
