// Which pixels the primitives choose: the desktop's rules, not Qt's.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>

#include "gfx_test_util.h"

using namespace cl;
using gfxtest::changed;
using gfxtest::PixelSet;

namespace {

class CanvasRules : public ::testing::Test {
protected:
    TiledSurface surface{64, 64};
    TCanvas canvas{&surface};
    void SetUp() override { canvas.Brush()->SetStyle(bsClear); }
    std::string pic() const { return gfxtest::picture(canvas, 64, 64); }
};

struct PixelCase {
    const char* name;
    std::function<void(TCanvas&)> draw;
    PixelSet expected;
};

PixelSet rowOf(int y, int x0, int x1) {
    PixelSet s;
    for (int x = x0; x < x1; ++x)
        s.insert({x, y});
    return s;
}

PixelSet frame(int l, int t, int r, int b) {  // one-pixel outline of pixels l..r-1, t..b-1
    PixelSet s;
    for (int x = l; x < r; ++x) {
        s.insert({x, t});
        s.insert({x, b - 1});
    }
    for (int y = t; y < b; ++y) {
        s.insert({l, y});
        s.insert({r - 1, y});
    }
    return s;
}

TEST_F(CanvasRules, PrimitivesChooseTheDesktopsPixels) {
    const PixelCase cases[] = {
        {"horizontal line leaves out its end", [](TCanvas& c) { c.MoveTo(2, 3); c.LineTo(7, 3); }, rowOf(3, 2, 7)},
        {"line drawn right to left", [](TCanvas& c) { c.MoveTo(7, 3); c.LineTo(2, 3); }, rowOf(3, 3, 8)},
        {"diagonal line", [](TCanvas& c) { c.MoveTo(2, 2); c.LineTo(6, 6); }, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"vertical line", [](TCanvas& c) { c.MoveTo(4, 1); c.LineTo(4, 4); }, {{4, 1}, {4, 2}, {4, 3}}},
        {"zero-length line draws nothing", [](TCanvas& c) { c.MoveTo(4, 4); c.LineTo(4, 4); }, {}},
        {"shallow line rounds to the nearer row, a half to the upper one",
         [](TCanvas& c) { c.MoveTo(0, 0); c.LineTo(8, 2); },
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 2}}},
        {"the same line drawn back", [](TCanvas& c) { c.MoveTo(8, 2); c.LineTo(0, 0); },
         {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {8, 2}}},
        {"steep line: a half to the left column", [](TCanvas& c) { c.MoveTo(3, 0); c.LineTo(2, 4); },
         {{3, 0}, {3, 1}, {2, 2}, {2, 3}}},
        {"rectangle leaves out right and bottom edge", [](TCanvas& c) { c.Rectangle(2, 3, 8, 7); }, frame(2, 3, 8, 7)},
        {"rectangle corners in any order", [](TCanvas& c) { c.Rectangle(8, 7, 2, 3); }, frame(2, 3, 8, 7)},
        {"1 x 1 rectangle draws nothing", [](TCanvas& c) { c.Rectangle(10, 10, 11, 11); }, {}},
        {"empty rectangle draws nothing", [](TCanvas& c) { c.Rectangle(10, 10, 10, 20); }, {}},
        {"2 x 2 rectangle", [](TCanvas& c) { c.Rectangle(10, 10, 12, 12); }, frame(10, 10, 12, 12)},
        {"polyline leaves out its last point", [](TCanvas& c) { c.Polyline({{1, 1}, {4, 1}, {4, 3}}); },
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}}},
        {"clear pen draws no outline", [](TCanvas& c) { c.Pen()->SetStyle(psClear); c.Rectangle(2, 2, 9, 9); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        surface.clear();
        canvas.Pen()->SetStyle(psSolid);
        canvas.Brush()->SetStyle(bsClear);
        c.draw(canvas);
        EXPECT_EQ(changed(canvas), c.expected) << pic();
    }
}

TEST_F(CanvasRules, RectangleFillsInsideTheOutline) {
    canvas.Brush()->SetColor(clRed);
    canvas.Rectangle(2, 2, 7, 6);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool outline = frame(2, 2, 7, 6).count({x, y}) > 0;
            const bool inside = x >= 3 && x <= 5 && y >= 3 && y <= 4;
            EXPECT_EQ(canvas.Pixel(x, y), outline ? clBlack : inside ? clRed : clWhite) << x << "," << y;
        }
    }
}

TEST_F(CanvasRules, ClearPenFillIsOnePixelNarrowerAndLower) {
    canvas.Pen()->SetStyle(psClear);
    canvas.Brush()->SetColor(clRed);
    canvas.Rectangle(2, 2, 7, 6);
    PixelSet expected;
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 6; ++x)
            expected.insert({x, y});
    EXPECT_EQ(changed(canvas), expected) << pic();
}

TEST_F(CanvasRules, EllipseStaysInsideItsBoxWithoutRightAndBottomEdge) {
    canvas.Ellipse(10, 20, 30, 32);
    const PixelSet px = changed(canvas);
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (auto [x, y] : px) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        // mirror images lie on the figure as well
        EXPECT_TRUE(px.count({39 - x, y}) && px.count({x, 51 - y})) << x << "," << y << "\n" << pic();
    }
    EXPECT_EQ(minX, 10);
    EXPECT_EQ(maxX, 29);
    EXPECT_EQ(minY, 20);
    EXPECT_EQ(maxY, 31);
    // a thin ring: the centre row has exactly one pixel at each end
    EXPECT_TRUE(px.count({10, 25}) && px.count({29, 25}) && !px.count({11, 25}) && !px.count({28, 25})) << pic();
}

TEST_F(CanvasRules, EllipseOutlineIsConnectedAndFillLiesInside) {
    canvas.Brush()->SetColor(clRed);
    canvas.Ellipse(4, 4, 40, 30);
    // each row: outline pixels at both ends, fill strictly between, no gaps
    for (int y = 4; y < 30; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < 64; ++x)
            if (canvas.Pixel(x, y) != clWhite) {
                if (first < 0)
                    first = x;
                last = x;
            }
        ASSERT_GE(first, 0) << y << "\n" << pic();
        EXPECT_EQ(canvas.Pixel(first, y), clBlack);
        EXPECT_EQ(canvas.Pixel(last, y), clBlack);
        for (int x = first; x <= last; ++x)
            EXPECT_NE(canvas.Pixel(x, y), clWhite) << x << "," << y;
    }
    EXPECT_EQ(canvas.Pixel(22, 17), clRed);
}

// Quarter arcs: the box (10, 10)-(51, 51) has its centre on the pixel
// (30, 30); rays through the axis points pick the quadrants.
struct ArcCase {
    const char* name;
    TPoint from, to;
    bool right, up;  // the quadrant that must hold every pixel
};

TEST_F(CanvasRules, ArcRunsCounterclockwiseOnTheScreen) {
    const ArcCase cases[] = {
        {"right to top: upper right", {60, 30}, {30, 0}, true, true},
        {"top to left: upper left", {30, 0}, {0, 30}, false, true},
        {"left to bottom: lower left", {0, 30}, {30, 60}, false, false},
        {"bottom to right: lower right", {30, 60}, {60, 30}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        surface.clear();
        canvas.Arc(10, 10, 51, 51, c.from.x, c.from.y, c.to.x, c.to.y);
        const PixelSet px = changed(canvas);
        EXPECT_GT(px.size(), 20u) << pic();
        for (auto [x, y] : px) {
            EXPECT_TRUE(c.right ? x >= 30 : x <= 30) << x << "," << y << "\n" << pic();
            EXPECT_TRUE(c.up ? y <= 30 : y >= 30) << x << "," << y << "\n" << pic();
        }
        // the middle of the quarter is drawn
        const int mx = c.right ? 44 : 16, my = c.up ? 16 : 44;
        bool nearMiddle = false;
        for (auto [x, y] : px)
            nearMiddle |= std::abs(x - mx) <= 1 && std::abs(y - my) <= 1;
        EXPECT_TRUE(nearMiddle) << pic();
    }
}

TEST_F(CanvasRules, ArcTheOtherWayRoundIsTheRestOfTheEllipse) {
    canvas.Arc(10, 10, 51, 51, 30, 0, 60, 30);  // top to right: three quarters
    const PixelSet px = changed(canvas);
    EXPECT_FALSE(px.count({44, 16})) << gfxtest::picture(canvas, 64, 64);
    EXPECT_TRUE(px.count({10, 30}) && px.count({30, 50}));
}

TEST_F(CanvasRules, EqualRaysDrawTheWholeEllipseButTheLastPixel) {
    canvas.Ellipse(10, 10, 51, 41);
    const PixelSet whole = changed(canvas);
    // The rays leave from (30, 25); row 25 is the ring's middle row. A whole
    // turn leaves out the pixel just before its start ray, but one begun on
    // the right end of the middle row ends on that same pixel: no gap.
    const TPoint none{-1, -1};
    const TPoint rays[][3] = {{{60, 25}, {60, 25}, none},
                              {{40, 25}, {59, 25}, none},
                              {{10, 25}, {-31, 25}, {10, 24}},
                              {{30, 0}, {30, 0}, {31, 10}},
                              {{30, 60}, {30, 60}, {30, 40}}};
    for (const auto& ray : rays) {
        surface.clear();
        canvas.Arc(10, 10, 51, 41, ray[0].x, ray[0].y, ray[1].x, ray[1].y);
        PixelSet expected = whole;
        if (ray[2].x >= 0) {
            ASSERT_EQ(expected.erase({ray[2].x, ray[2].y}), 1u) << pic();
        }
        EXPECT_EQ(changed(canvas), expected) << ray[0].x << "," << ray[0].y << "\n" << pic();
    }
}

TEST_F(CanvasRules, TwoArcsBetweenTheSameRaysMakeTheWholeEllipse) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pos(-20, 84);
    for (int width : {1, 3}) {
        canvas.Pen()->SetWidth(width);
        for (int i = 0; i < 60; ++i) {
            const int l = pos(rng) / 2, t = pos(rng) / 2;
            const int r = l + 4 + std::abs(pos(rng)) / 2, b = t + 4 + std::abs(pos(rng)) / 2;
            const TPoint p{pos(rng), pos(rng)}, q{pos(rng), pos(rng)};
            SCOPED_TRACE(testing::Message() << width << ": " << l << "," << t << "," << r << "," << b << " " << p.x
                                            << "," << p.y << " " << q.x << "," << q.y);
            surface.clear();
            canvas.Arc(l, t, r, b, p.x, p.y, p.x, p.y);
            const PixelSet whole = changed(canvas);
            surface.clear();
            canvas.Arc(l, t, r, b, p.x, p.y, q.x, q.y);
            const PixelSet one = changed(canvas);
            surface.clear();
            canvas.Arc(l, t, r, b, q.x, q.y, p.x, p.y);
            const PixelSet other = changed(canvas);
            PixelSet both = other;
            both.insert(one.begin(), one.end());
            if (width > 1) {
                EXPECT_EQ(both, whole) << pic();
                continue;
            }
            // A thin arc leaves out its last pixel, as a line does: the two
            // arcs share nothing and miss one pixel each of the ring (the
            // whole one misses one itself). Rays with no ring pixel between
            // them draw the whole ring but one pixel.
            surface.clear();
            canvas.Ellipse(l, t, r, b);
            const PixelSet ring = changed(canvas);
            EXPECT_TRUE(std::includes(ring.begin(), ring.end(), both.begin(), both.end())) << pic();
            EXPECT_LE(ring.size() - whole.size(), 1u);
            if (one.size() + 1 >= whole.size() || other.size() + 1 >= whole.size())
                continue;
            EXPECT_EQ(both.size(), one.size() + other.size());
            EXPECT_LE(ring.size() - both.size(), 2u);
        }
    }
}

TEST_F(CanvasRules, BowlBelowItsCentreLineStaysInsideTheElementBox) {
    // The lower half of an ellipse centred on y = 10: below y = 10 but for
    // its first pixel, which shares the start ray's direction with the
    // pixel below it and lies just past the ray.
    canvas.Arc(0, -20, 60, 40, 0, 10, 60, 10);
    const PixelSet px = changed(canvas);
    ASSERT_FALSE(px.empty());
    int maxY = 0;
    for (auto [x, y] : px) {
        if (x != 0 || y != 9) {
            EXPECT_GE(y, 10) << pic();
        }
        maxY = std::max(maxY, y);
    }
    EXPECT_TRUE(px.count({0, 9}) && px.count({0, 10}));
    EXPECT_EQ(maxY, 39);
}

struct DashCase {
    TPenStyle style;
    const char* pattern;  // one period, '#' drawn
};

TEST_F(CanvasRules, DashPatternsOfAThinPen) {
    const DashCase cases[] = {
        {psDot, "###..."},
        {psDash, "##################......"},
        {psDashDot, "#########......###......"},
        {psDashDotDot, "#########...###...###..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        surface.clear();
        canvas.Pen()->SetStyle(c.style);
        canvas.MoveTo(0, 5);
        canvas.LineTo(60, 5);
        const std::string period = c.pattern;
        for (int x = 0; x < 60; ++x)
            EXPECT_EQ(canvas.Pixel(x, 5) == clBlack, period[x % period.size()] == '#') << x;
    }
}

TEST_F(CanvasRules, DashGapsTakeASolidBrushColourAsBackground) {
    canvas.Brush()->SetColor(clYellow);
    canvas.Pen()->SetStyle(psDot);
    canvas.MoveTo(0, 5);
    canvas.LineTo(12, 5);
    EXPECT_EQ(canvas.Pixel(0, 5), clBlack);
    EXPECT_EQ(canvas.Pixel(3, 5), clYellow);
    EXPECT_EQ(canvas.Pixel(6, 5), clBlack);
}

TEST_F(CanvasRules, WidePensDrawDashedStylesSolidWithRoundEnds) {
    // Centred on the path, both end points included, each end a round dot
    // (for a 3-pixel pen a plus).
    canvas.Pen()->SetWidth(3);
    canvas.Pen()->SetStyle(psDot);
    canvas.MoveTo(5, 10);
    canvas.LineTo(30, 10);
    EXPECT_EQ(changed(canvas).size(), 28u + 2 * 26) << pic();
    for (int x = 2; x < 34; ++x)
        for (int y = 8; y <= 12; ++y) {
            const bool on = y == 10 ? x >= 4 && x <= 31 : (y == 9 || y == 11) && x >= 5 && x <= 30;
            EXPECT_EQ(canvas.Pixel(x, y), on ? clBlack : clWhite) << x << "," << y;
        }
}

// The desktop's own wide ellipse outlines (as recorded) lean: thicker
// outwards at the top left than at the bottom right. Here they are a band
// of the pen's width about the thin outline, the same on every side.
TEST_F(CanvasRules, WideEllipseOutlinesAreSymmetricAndAsThickAsThePen) {
    const TRect boxes[] = {{10, 10, 50, 40}, {12, 8, 45, 55}, {20, 20, 31, 27}, {5, 30, 58, 37}};
    for (int width = 2; width <= 8; ++width) {
        for (const TRect& box : boxes) {
            SCOPED_TRACE(testing::Message() << "width " << width << " box " << box.Left << "," << box.Top << ","
                                            << box.Right << "," << box.Bottom);
            surface.clear();
            canvas.Pen()->SetWidth(width);
            canvas.Ellipse(box.Left, box.Top, box.Right, box.Bottom);
            const PixelSet px = changed(canvas);
            ASSERT_FALSE(px.empty());
            int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
            for (auto [x, y] : px) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
            // As wide as the box and the pen, centred on the box.
            EXPECT_EQ(x1 - x0 + 1, box.Width() + width - 1) << pic();
            EXPECT_EQ(y1 - y0 + 1, box.Height() + width - 1) << pic();
            EXPECT_LE(std::abs((x0 + x1 + 1) - (box.Left + box.Right)), 1);
            EXPECT_LE(std::abs((y0 + y1 + 1) - (box.Top + box.Bottom)), 1);
            for (auto [x, y] : px) {
                EXPECT_TRUE(px.count({x0 + x1 - x, y})) << x << "," << y << "\n" << pic();
                EXPECT_TRUE(px.count({x, y0 + y1 - y})) << x << "," << y << "\n" << pic();
            }
            // Across the middle row and column the band is the pen's width
            // (where the pen leaves a hole inside at all).
            if (box.Width() < 4 * width || box.Height() < 4 * width)
                continue;
            const int my = (y0 + y1) / 2, mx = (x0 + x1) / 2;
            int run = 0;
            while (px.count({x0 + run, my}))
                ++run;
            EXPECT_EQ(run, width) << pic();
            run = 0;
            while (px.count({mx, y0 + run}))
                ++run;
            EXPECT_EQ(run, width) << pic();
        }
    }
}

TEST_F(CanvasRules, WideLineAndTwoPointPolylineAgree) {
    const TRect lines[] = {{5, 5, 50, 20}, {50, 60, 10, 3}, {30, 2, 31, 60}, {-10, 70, 70, -10}, {3, 40, 60, 40}};
    for (int width = 2; width <= 5; ++width) {
        for (const TRect& l : lines) {
            SCOPED_TRACE(testing::Message() << width << ": " << l.Left << "," << l.Top << " " << l.Right << "," << l.Bottom);
            canvas.Pen()->SetWidth(width);
            surface.clear();
            canvas.MoveTo(l.Left, l.Top);
            canvas.LineTo(l.Right, l.Bottom);
            const PixelSet viaLine = changed(canvas);
            surface.clear();
            canvas.Polyline({{l.Left, l.Top}, {l.Right, l.Bottom}});
            EXPECT_EQ(changed(canvas), viaLine) << pic();
        }
    }
}

TEST_F(CanvasRules, HatchesRepeatEveryEightPixelsFromTheSurfaceOrigin) {
    struct HatchCase {
        TBrushStyle style;
        std::function<bool(int, int)> on;
    };
    const HatchCase cases[] = {
        {bsHorizontal, [](int, int y) { return y % 8 == 3; }},
        {bsVertical, [](int x, int) { return x % 8 == 4; }},
        {bsFDiagonal, [](int x, int y) { return x % 8 == y % 8; }},
        {bsBDiagonal, [](int x, int y) { return (x + y) % 8 == 7; }},
        {bsCross, [](int x, int y) { return x % 8 == 4 || y % 8 == 3; }},
        {bsDiagCross, [](int x, int y) { return x % 8 == y % 8 || (x + y) % 8 == 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        surface.clear();
        canvas.Brush()->SetColor(clBlue);
        canvas.Brush()->SetStyle(c.style);
        canvas.FillRect({3, 5, 30, 29});
        canvas.FillRect({37, 2, 61, 61});  // another place, the same grid
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool inside = (x >= 3 && x < 30 && y >= 5 && y < 29) || (x >= 37 && x < 61 && y >= 2 && y < 61);
                ASSERT_EQ(canvas.Pixel(x, y), inside && c.on(x, y) ? clBlue : clWhite) << x << "," << y;
            }
    }
}

TEST_F(CanvasRules, BrushColourAndStyleAreCoupled) {
    TBrush* b = canvas.Brush();
    b->SetColor(clRed);
    b->SetStyle(bsClear);
    EXPECT_EQ(b->Color(), clWhite);
    b->SetColor(clBlue);
    EXPECT_EQ(b->Style(), bsSolid);
    b->SetStyle(bsCross);
    b->SetColor(clLime);
    EXPECT_EQ(b->Style(), bsCross);
    canvas.Pen()->SetWidth(0);
    EXPECT_EQ(canvas.Pen()->Width(), 1);
}

TEST_F(CanvasRules, PolygonFillsEvenOddAndOutlinesWithThePen) {
    canvas.Brush()->SetColor(clRed);
    // A five-pointed star: its centre is outside under the even-odd rule.
    canvas.Polygon({{32, 2}, {50, 60}, {4, 22}, {60, 22}, {14, 60}});
    EXPECT_EQ(canvas.Pixel(32, 36), clWhite) << pic();
    EXPECT_EQ(canvas.Pixel(32, 14), clRed);
    EXPECT_EQ(canvas.Pixel(32, 2), clBlack);
    // triangle: left and top edge pixels inside, right and bottom outside
    surface.clear();
    canvas.Pen()->SetStyle(psClear);
    canvas.Polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    PixelSet expected;
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            expected.insert({x, y});
    EXPECT_EQ(changed(canvas), expected) << pic();
}

TEST_F(CanvasRules, FillRectIgnoresThePenModeAndLeavesOutRightAndBottom) {
    canvas.Pen()->SetMode(pmNot);
    canvas.Brush()->SetColor(clRed);
    canvas.FillRect({2, 2, 5, 4});
    EXPECT_EQ(changed(canvas).size(), 6u);
    EXPECT_EQ(canvas.Pixel(4, 3), clRed);
    EXPECT_EQ(canvas.Pixel(5, 3), clWhite);
    EXPECT_EQ(canvas.Pixel(4, 4), clWhite);
}

TEST_F(CanvasRules, PenModesCombinePenAndSurface) {
    struct ModeCase {
        TPenMode mode;
        TColor expect;  // pen 0x0055AA0F on surface 0x00CC33AA
    };
    const TColor pen = 0x0055AA0F, dst = 0x00CC33AA;
    const ModeCase cases[] = {
        {pmBlack, 0},           {pmWhite, 0xFFFFFF},           {pmNop, dst},
        {pmNot, ~dst & 0xFFFFFF}, {pmCopy, pen},               {pmNotCopy, ~pen & 0xFFFFFF},
        {pmMerge, pen | dst},   {pmMask, pen & dst},           {pmXor, pen ^ dst},
        {pmNotXor, ~(pen ^ dst) & 0xFFFFFF}, {pmMergePenNot, (pen | ~dst) & 0xFFFFFF},
        {pmMaskPenNot, pen & ~dst}, {pmMergeNotPen, (~pen | dst) & 0xFFFFFF}, {pmMaskNotPen, ~pen & dst},
        {pmNotMerge, ~(pen | dst) & 0xFFFFFF}, {pmNotMask, ~(pen & dst) & 0xFFFFFF},
    };
    for (const auto& c : cases) {
        canvas.SetPixel(1, 1, dst);
        canvas.Pen()->SetColor(pen);
        canvas.Pen()->SetMode(c.mode);
        canvas.MoveTo(1, 1);
        canvas.LineTo(2, 1);
        EXPECT_EQ(canvas.Pixel(1, 1), c.expect) << "mode " << c.mode;
    }
}

}  // namespace
