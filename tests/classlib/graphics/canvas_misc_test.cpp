/*
 * These tests cover canvas operations other than pen inversion: combining a bitmap with a copy
 * mode, where text lands and which cell it paints, recording of calls, Draw, StretchDraw and
 * CopyRect with scaling, mirroring and overlap, pixel access past the edges, and tile allocation
 * on a huge surface. Each TEST_F gets a fresh 120x80 white surface from the fixture.
 */
#include <gtest/gtest.h>

#include "gfx_test_util.h"

using namespace cl;

namespace {

// The members are initialised in declaration order, so surface exists before canvas takes its
// address. Swapping the two declarations would give the canvas a pointer to an unconstructed
// object.
class CanvasMisc : public ::testing::Test {
protected:
    void SetUp() override { gfxtest::ensureGui(); }
    TiledSurface surface{120, 80};
    TCanvas canvas{&surface};
};

// The text element's way: text on a white bitmap, combined with AND.
TEST_F(CanvasMisc, TextThroughAWhiteBitmapAndedOntoTheDrawing) {
    canvas.Brush()->SetColor(clYellow);
    canvas.Rectangle(0, 0, 120, 80);
    const QImage before = surface.copy(0, 0, 120, 80);

    TBitmap bmp;
    bmp.SetSize(80, 40);
    bmp.Canvas()->Brush()->SetColor(clWhite);
    bmp.Canvas()->FillRect({0, 0, 80, 40});
    bmp.Canvas()->Font()->SetName(QStringLiteral("宋体"));
    bmp.Canvas()->Font()->SetColor(clRed);
    bmp.Canvas()->Font()->SetSize(14);
    bmp.Canvas()->TextRect({0, 0, 80, 40}, 5, 5, QStringLiteral("电压W"));
    canvas.SetCopyMode(cmSrcAnd);
    // The destination and source are both 80x40, so there is no scaling: surface pixel (x,y) is
    // ANDed with bitmap pixel (x-20,y-10).
    canvas.CopyRect({20, 10, 100, 50}, *bmp.Canvas(), {0, 0, 80, 40});
    EXPECT_EQ(canvas.CopyMode(), cmSrcAnd);

    int textPixels = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x) {
            const TColor was = FromQColor(QColor(before.pixel(x, y)));
            const bool inside = x >= 20 && x < 100 && y >= 10 && y < 50;
            // Outside the copied area the expected source is taken as white, so the expectation
            // there is the old pixel unchanged.
            const TColor src = inside ? bmp.Canvas()->Pixel(x - 20, y - 10) : clWhite;
            ASSERT_EQ(canvas.Pixel(x, y), was & src) << x << "," << y;
            if (inside && src != clWhite) {
                ++textPixels;
                // Any antialiased edge pixel would be a blend rather than clRed, and would fail
                // here.
                EXPECT_EQ(src, clRed) << "no antialiasing: glyph pixels are the font colour";
            }
        }
    }
    // The white background vanished; the CJK glyphs left a good many pixels.
    EXPECT_GT(textPixels, 60);
    // Text starts at (5,5) in the bitmap, so bitmap pixel (1,1) is still white and the yellow
    // beneath survives the AND.
    EXPECT_EQ(canvas.Pixel(21, 11), clYellow);
}

TEST_F(CanvasMisc, TextOutStartsAtTheCellTopLeftAndMovesThePen) {
    canvas.Brush()->SetStyle(bsClear);
    canvas.Font()->SetSize(12);
    EXPECT_EQ(canvas.Font()->Height(), -16);
    const int w = canvas.TextWidth(QStringLiteral("Hg"));
    const int h = canvas.TextHeight(QStringLiteral("Hg"));
    EXPECT_GT(w, 8);
    EXPECT_GE(h, 16);
    canvas.TextOut(30, 20, QStringLiteral("Hg"));
    // TextOut advances the pen position by the text width and leaves y unchanged.
    EXPECT_EQ(canvas.PenPos(), (TPoint{30 + w, 20}));
    int minX = 999, minY = 999, maxY = -1;
    for (auto [x, y] : gfxtest::changed(canvas)) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // These bounds let the first ink fall up to three pixels right of x, while keeping all of it
    // inside the cell's height.
    EXPECT_GE(minX, 30);
    EXPECT_LE(minX, 33);
    EXPECT_GE(minY, 20);
    EXPECT_LT(maxY, 20 + h);
    // an opaque brush paints the text cell
    canvas.Brush()->SetColor(clLime);
    canvas.TextOut(30, 50, QStringLiteral("Hg"));
    EXPECT_EQ(canvas.Pixel(30, 50), clLime);
    EXPECT_EQ(canvas.Pixel(30 + w - 1, 50 + h - 1), clLime);
    EXPECT_EQ(canvas.Pixel(30 + w, 50), clWhite);
}

TEST_F(CanvasMisc, RecorderKeepsEveryCallWithPenAndBrush) {
    std::vector<CanvasCall> calls;
    canvas.SetRecorder(&calls);
    canvas.Pen()->SetColor(clRed);
    canvas.Pen()->SetWidth(2);
    canvas.Pen()->SetMode(pmNotXor);
    canvas.Brush()->SetStyle(bsCross);
    canvas.MoveTo(1, 2);
    canvas.LineTo(3, 4);
    canvas.Rectangle(5, 6, 7, 8);
    canvas.Polygon({{1, 1}, {9, 1}, {5, 7}});
    canvas.Arc(1, 2, 3, 4, 5, 6, 7, 8);
    canvas.SetCopyMode(cmSrcAnd);
    canvas.TextOut(2, 3, QStringLiteral("x"));
    canvas.SetRecorder(nullptr);
    canvas.Ellipse(0, 0, 5, 5);

    // Setters and SetCopyMode are not entries, and the Ellipse drawn after detaching is not
    // either. Each entry holds the pen, brush and copy mode current at its call.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].op, "MoveTo");
    EXPECT_EQ(calls[0].args, (std::vector<int>{1, 2}));
    EXPECT_EQ(calls[1].op, "LineTo");
    EXPECT_EQ(calls[2].op, "Rectangle");
    EXPECT_EQ(calls[2].args, (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(calls[2].penColor, clRed);
    EXPECT_EQ(calls[2].penWidth, 2);
    EXPECT_EQ(calls[2].penMode, pmNotXor);
    EXPECT_EQ(calls[2].brushStyle, bsCross);
    // Polygon points are recorded flattened into x,y pairs.
    EXPECT_EQ(calls[3].args, (std::vector<int>{1, 1, 9, 1, 5, 7}));
    EXPECT_EQ(calls[4].op, "Arc");
    EXPECT_EQ(calls[4].args.size(), 8u);
    EXPECT_EQ(calls[5].op, "TextOut");
    EXPECT_EQ(calls[5].text, QStringLiteral("x"));
    EXPECT_EQ(calls[5].copyMode, cmSrcAnd);
}

TEST_F(CanvasMisc, DrawAndStretchDrawUseTheCopyMode) {
    TBitmap bmp(4, 2);
    bmp.Canvas()->SetPixel(0, 0, clRed);
    bmp.Canvas()->SetPixel(3, 1, clBlue);
    canvas.Brush()->SetColor(0x00F0F0F0);
    canvas.FillRect({0, 0, 120, 80});
    canvas.Draw(10, 10, bmp);
    EXPECT_EQ(canvas.Pixel(10, 10), clRed);
    // A new bitmap is white. cmSrcCopy copies those white pixels too, not only the set ones.
    EXPECT_EQ(canvas.Pixel(11, 10), clWhite);
    EXPECT_EQ(canvas.Pixel(13, 11), clBlue);
    EXPECT_EQ(canvas.Pixel(14, 11), 0x00F0F0F0);

    canvas.SetCopyMode(cmSrcAnd);
    canvas.Draw(20, 10, bmp);
    EXPECT_EQ(canvas.Pixel(20, 10), 0x000000F0);  // red AND light grey
    EXPECT_EQ(canvas.Pixel(21, 10), 0x00F0F0F0);

    canvas.SetCopyMode(cmSrcCopy);
    canvas.StretchDraw({40, 40, 48, 44}, bmp);
    for (int y = 40; y < 42; ++y)
        for (int x = 40; x < 42; ++x)
            EXPECT_EQ(canvas.Pixel(x, y), clRed) << x << "," << y;
    // The 4x2 bitmap stretched to 8x4 turns each source pixel into a 2x2 block. Blue at source
    // (3,1) covers 46..47 by 42..43, so x=48 is outside the drawing.
    EXPECT_EQ(canvas.Pixel(42, 40), clWhite);
    EXPECT_EQ(canvas.Pixel(47, 43), clBlue);
    EXPECT_EQ(canvas.Pixel(48, 43), 0x00F0F0F0);
    // drawing off the edges is clipped, not a crash
    canvas.Draw(118, -1, bmp);
    canvas.StretchDraw({-50, -50, 500, 500}, bmp);
    // Each source pixel spans 550/4 = 137.5 by 550/2 = 275 pixels, so the origin falls inside
    // source pixel (0,0).
    EXPECT_EQ(canvas.Pixel(0, 0), clRed);
}

TEST_F(CanvasMisc, CopyRectStretchesMirrorsAndCopiesWithinOneSurface) {
    TBitmap src(4, 2);
    const TColor colors[2][4] = {{clRed, clLime, clBlue, clYellow}, {clAqua, clFuchsia, clGray, clNavy}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            src.Canvas()->SetPixel(x, y, colors[y][x]);
    // mirrored left to right
    canvas.CopyRect({10, 10, 14, 12}, *src.Canvas(), {4, 0, 0, 2});
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(canvas.Pixel(10 + x, 10), colors[0][3 - x]) << x;
    // doubled
    canvas.CopyRect({20, 20, 28, 24}, *src.Canvas(), {0, 0, 4, 2});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(canvas.Pixel(20 + x, 20 + y), colors[y / 2][x / 2]) << x << "," << y;
    // overlapping copy on the same surface reads the source first
    canvas.CopyRect({21, 20, 29, 24}, canvas, {20, 20, 28, 24});
    EXPECT_EQ(canvas.Pixel(21, 20), clRed);
    EXPECT_EQ(canvas.Pixel(23, 20), clLime);
    EXPECT_EQ(canvas.Pixel(28, 23), clNavy);

    // A picture of a whole huge document, shrunk: no giant buffers, and
    // reading the document allocates none of its tiles.
    TiledSurface doc(21000, 21000);
    TCanvas docCanvas(&doc);
    docCanvas.Brush()->SetColor(clRed);
    docCanvas.FillRect({0, 0, 10500, 21000});
    const std::size_t allocated = doc.allocatedBytes();
    constexpr std::size_t side = TiledSurface::kTileSide;
    // The bound allows one column of full tiles, 4 bytes per pixel, for the fill edge at x=10500.
    EXPECT_LE(allocated, (21000 / side + 1) * side * side * 4);  // only the column of tiles cut by the edge
    TBitmap small(100, 100);
    small.Canvas()->CopyRect({0, 0, 100, 100}, docCanvas, {0, 0, 21000, 21000});
    EXPECT_EQ(small.Canvas()->Pixel(10, 50), clRed);
    EXPECT_EQ(small.Canvas()->Pixel(90, 50), clWhite);
    // Shrinking the whole document must read it without allocating tiles. The left half is red, so
    // (10,50) is red and (90,50) is white.
    EXPECT_EQ(doc.allocatedBytes(), allocated);
}

TEST_F(CanvasMisc, PixelsReadAndWrite) {
    EXPECT_EQ(canvas.Pixel(0, 0), clWhite);
    // A read outside the surface returns -1.
    EXPECT_EQ(canvas.Pixel(-1, 0), -1);
    EXPECT_EQ(canvas.Pixel(120, 0), -1);
    canvas.SetPixel(5, 6, 0x00C08040);
    EXPECT_EQ(canvas.Pixel(5, 6), 0x00C08040);
    canvas.SetPixel(500, 6, clRed);  // outside: ignored
    // A canvas with no surface ignores drawing, and its reads return -1.
    TCanvas none;
    none.Rectangle(0, 0, 10, 10);   // no surface: nothing, no crash
    EXPECT_EQ(none.Pixel(0, 0), -1);
}

}  // namespace
