// Drawing a figure twice in an inverting mode restores the surface bit for
// bit.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <limits>
#include <random>

#include "gfx_test_util.h"

using namespace cl;

namespace {

// A named drawing routine for the table below. The name labels failures, and one name, "fill
// rect", also picks a different check in the first test, so renaming that entry changes what is
// tested.
struct Figure {
    const char* name;
    std::function<void(TCanvas&)> draw;
};

// Figures chosen for their edge cases: one-pixel-thin and flat rectangles, a self-crossing
// polygon, a polyline that retraces itself, an arc whose start equals its end, and shapes partly
// or wholly off the 64x64 surface, where clipping must still keep each pixel's inversion count
// exact.
const Figure kFigures[] = {
    {"line", [](TCanvas& c) { c.MoveTo(3, 7); c.LineTo(55, 41); }},
    {"steep line", [](TCanvas& c) { c.MoveTo(40, 60); c.LineTo(33, 2); }},
    {"line off the surface", [](TCanvas& c) { c.MoveTo(-20, 30); c.LineTo(90, 10); }},
    {"rectangle", [](TCanvas& c) { c.Rectangle(5, 6, 40, 30); }},
    {"thin rectangle", [](TCanvas& c) { c.Rectangle(5, 6, 6, 30); }},
    {"flat rectangle", [](TCanvas& c) { c.Rectangle(5, 6, 40, 8); }},
    {"rectangle over the edge", [](TCanvas& c) { c.Rectangle(-5, 50, 30, 80); }},
    {"ellipse", [](TCanvas& c) { c.Ellipse(8, 4, 57, 35); }},
    {"small ellipse", [](TCanvas& c) { c.Ellipse(20, 20, 23, 24); }},
    {"ellipse over the edge", [](TCanvas& c) { c.Ellipse(40, 40, 90, 70); }},
    {"self-crossing polygon", [](TCanvas& c) { c.Polygon({{32, 2}, {50, 60}, {4, 22}, {60, 22}, {14, 60}}); }},
    {"triangle", [](TCanvas& c) { c.Polygon({{30, 5}, {5, 50}, {55, 50}}); }},
    {"polyline over itself", [](TCanvas& c) { c.Polyline({{5, 5}, {50, 5}, {5, 5}, {30, 40}, {5, 40}, {40, 2}}); }},
    {"arc", [](TCanvas& c) { c.Arc(5, 5, 55, 45, 60, 25, 10, 0); }},
    {"whole-ellipse arc", [](TCanvas& c) { c.Arc(5, 5, 55, 45, 60, 25, 60, 25); }},
    {"arc larger than the surface", [](TCanvas& c) { c.Arc(-40, 10, 100, 150, 64, 0, 0, 0); }},
    {"fill rect", [](TCanvas& c) { c.FillRect({3, 3, 40, 33}); }},
};

// The random test indexes this table with % 7 and the brush table with % 3, so their sizes must
// stay 7 and 3.
const TPenStyle kStyles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
// Each of these modes undoes itself when applied twice, which is the property every test here
// relies on.
const TPenMode kModes[] = {pmNot, pmNotXor, pmXor};
const TBrushStyle kBrushes[] = {bsClear, bsSolid, bsDiagCross};

// A surface that is not uniform, so that a pixel touched twice shows.
void paintBackground(TiledSurface& s) {
    // Every pixel gets its own colour. Red is 4*x and green is 4*y, which stay at or below 252 for
    // coordinates under 64. Blue is (x*y) & 0xFF. For example, pixel (10,20) is qRgb(40,80,200).
    QImage img(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            img.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 0xFF));
    s.put(0, 0, img);
}

// The loops run 17 figures × 7 styles × 2 widths × 3 modes × 3 brushes, which is 2142 cases, each
// on a freshly painted surface so that before is exact.
TEST(CanvasInvert, EveryFigureDrawnTwiceRestoresTheSurface) {
    for (const Figure& f : kFigures) {
        for (TPenStyle style : kStyles) {
            for (int width : {1, 3}) {
                for (TPenMode mode : kModes) {
                    for (TBrushStyle brush : kBrushes) {
                        // Without this trace, a failure inside the nested loops would report only
                        // a line number, not which combination broke.
                        SCOPED_TRACE(testing::Message() << f.name << " style " << style << " width " << width
                                                        << " mode " << mode << " brush " << brush);
                        TiledSurface surface(64, 64);
                        paintBackground(surface);
                        const QImage before = surface.copy(0, 0, 64, 64);
                        TCanvas canvas(&surface);
                        canvas.Pen()->SetColor(0x00336699);
                        canvas.Pen()->SetStyle(style);
                        canvas.Pen()->SetWidth(width);
                        canvas.Pen()->SetMode(mode);
                        canvas.Brush()->SetColor(0x00C08040);
                        canvas.Brush()->SetStyle(brush);
                        f.draw(canvas);
                        const QImage once = surface.copy(0, 0, 64, 64);
                        f.draw(canvas);
                        const QImage twice = surface.copy(0, 0, 64, 64);
                        // The continue skips the restore check, which a mode-independent fill
                        // could never pass.
                        if (std::string(f.name) == "fill rect") {
                            // A plain fill ignores the pen mode: twice is once.
                            EXPECT_EQ(twice, once);
                            continue;
                        }
                        // With other styles, especially psClear with a clear brush, a figure may
                        // leave the surface untouched. That would make the restore check pass
                        // trivially, so the non-empty check only runs for psSolid.
                        if (style == psSolid) {
                            EXPECT_NE(once, before) << "the figure drew nothing";
                        }
                        // ASSERT ends the test at the first combination that fails, rather than
                        // reporting thousands of follow-on failures.
                        ASSERT_EQ(twice, before);
                    }
                }
            }
        }
    }
}

TEST(CanvasInvert, NotModeInvertsAsTheDesktopDoes) {
    // A thin path is drawn a segment at a time: a segment going back over
    // an earlier one inverts its pixels again. A wide path is one figure.
    TiledSurface surface(64, 64);
    TCanvas canvas(&surface);
    canvas.Pen()->SetMode(pmNot);
    canvas.Brush()->SetStyle(bsClear);
    // On the white surface, the test expects the turning point (50,5), inverted once, to be black.
    // It expects x 6..49 along the retraced row, inverted twice, to be white again.
    canvas.Polyline({{5, 5}, {50, 5}, {5, 5}, {30, 40}});
    EXPECT_EQ(canvas.Pixel(50, 5), clBlack);
    for (int x = 6; x < 50; ++x)
        EXPECT_EQ(canvas.Pixel(x, 5), clWhite) << x;
    canvas.Pen()->SetWidth(3);
    // At width 3 the retraced path counts as one figure, so each covered pixel flips once and
    // stays black.
    canvas.Polyline({{5, 50}, {50, 50}, {5, 50}});
    for (int x = 5; x < 50; ++x)
        EXPECT_EQ(canvas.Pixel(x, 50), clBlack) << x;
    canvas.Pen()->SetWidth(1);
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Pen()->SetWidth(5);
    // A pure inversion maps black and white to each other, so any other colour afterwards would
    // mean blending or antialiasing.
    canvas.Ellipse(10, 10, 50, 50);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const TColor c = canvas.Pixel(x, y);
            EXPECT_TRUE(c == clBlack || c == clWhite) << x << "," << y;
        }
    EXPECT_EQ(canvas.Pixel(30, 30), clBlack);
}

// Random figures, some with coordinates far off the surface or at the ends
// of the integer range: nothing crashes, and twice is still nothing.
TEST(CanvasInvert, RandomFiguresAnywhereStillRestore) {
    // The fixed seed makes the 400 figures repeat exactly, so a traced failure can be reproduced.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> near(-30, 90);
    std::uniform_int_distribution<int> pick(0, 9);
    // pick yields 0..9. Cases 0 and 1 give values within 9 of INT_MAX or INT_MIN, case 2 gives
    // -30000..90000, and the remaining 70% stay near the surface. Cases 0 and 1 draw pick a second
    // time.
    auto coord = [&] {
        switch (pick(rng)) {
        case 0: return std::numeric_limits<int>::max() - pick(rng);
        case 1: return std::numeric_limits<int>::min() + pick(rng);
        case 2: return near(rng) * 1000;
        default: return near(rng);
        }
    };
    TiledSurface surface(64, 64);
    paintBackground(surface);
    const QImage before = surface.copy(0, 0, 64, 64);
    TCanvas canvas(&surface);
    canvas.Pen()->SetMode(pmNotXor);
    for (int i = 0; i < 400; ++i) {
        canvas.Pen()->SetStyle(kStyles[pick(rng) % 7]);
        canvas.Pen()->SetWidth(1 + pick(rng) % 4);
        canvas.Brush()->SetStyle(kBrushes[pick(rng) % 3]);
        const int a = coord(), b = coord(), c = coord(), d = coord(), e = coord(), f = coord();
        // Since 0..9 % 6 gives 0,1,2,3,4,5,0,1,2,3, kinds 0–3 come up twice as often as 4 and 5.
        const int kind = pick(rng) % 6;
        SCOPED_TRACE(testing::Message() << "kind " << kind << " " << a << " " << b << " " << c << " " << d << " " << e
                                        << " " << f);
        for (int twice = 0; twice < 2; ++twice) {
            switch (kind) {
            case 0: canvas.MoveTo(a, b); canvas.LineTo(c, d); break;
            case 1: canvas.Rectangle(a, b, c, d); break;
            case 2: canvas.Ellipse(a, b, c, d); break;
            case 3: canvas.Polygon({{a, b}, {c, d}, {e, f}}); break;
            case 4: canvas.Polyline({{a, b}, {c, d}, {e, f}, {a, d}}); break;
            case 5: canvas.Arc(a, b, c, d, e, f, b, a); break;
            }
        }
        // The surface is checked after each pair, so every single figure, even one clipped from
        // extreme coordinates, must undo itself exactly.
        ASSERT_EQ(surface.copy(0, 0, 64, 64), before);
    }
}

}  // namespace
