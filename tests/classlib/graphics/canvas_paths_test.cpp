// The rasteriser writes tiles and images through their storage and other
// surfaces row by row, one figure at a time or collected in a batch and
// drawn by bands of rows on several threads; every way must give the same
// pixels, and the bounds reported must hold everything that changed.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <climits>
#include <random>

#include "gfx_test_util.h"

using namespace cl;

namespace {

// A tiled surface seen only through rows, noting the bounds it is told of.
class RowSurface : public PixelSurface {
public:
    RowSurface(int w, int h) : tiles_(w, h) {}
    int width() const override { return tiles_.width(); }
    int height() const override { return tiles_.height(); }
    std::uint32_t* rowForWrite(int x0, int y, int* count) override { return tiles_.rowForWrite(x0, y, count); }
    std::uint32_t pixel(int x, int y) const override { return tiles_.pixel(x, y); }
    QImage copy(int x, int y, int w, int h) const override { return tiles_.copy(x, y, w, h); }
    void put(int x, int y, const QImage& img) override { tiles_.put(x, y, img); }

private:
    TiledSurface tiles_;
};

// Storage written straight, with the reported bounds kept.
class NotedSurface : public TiledSurface {
public:
    using TiledSurface::TiledSurface;
    void noteWritten(int x0, int y0, int x1, int y1) override {
        notes.push_back(QRect(x0, y0, x1 - x0, y1 - y0));
    }
    std::vector<QRect> notes;
};

// Every pixel that is no longer white lies in a noted area.
testing::AssertionResult everyChangeNoted(const NotedSurface& s) {
    const QImage img = s.copy(0, 0, s.width(), s.height());
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            if (img.pixel(x, y) == 0xFFFFFFFFu)
                continue;
            if (!std::any_of(s.notes.begin(), s.notes.end(), [&](const QRect& r) { return r.contains(x, y); }))
                return testing::AssertionFailure() << "pixel " << x << "," << y << " changed unnoted";
        }
    }
    return testing::AssertionSuccess();
}

// Across tile edges, off every side, in every mode, width and style.
void drawMix(TCanvas& c, unsigned seed, int count, int height = 300) {
    std::mt19937 rng(seed);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < count; ++i) {
        c.Pen()->SetMode(static_cast<TPenMode>(in(0, 2) ? pmCopy : in(0, 15)));
        c.Pen()->SetWidth(in(0, 2) ? 1 : in(2, 5));
        c.Pen()->SetStyle(static_cast<TPenStyle>(in(0, 2) ? psSolid : in(0, 6)));
        c.Pen()->SetColor(in(0, 1) ? clRed : 0x00C08040);
        c.Brush()->SetStyle(static_cast<TBrushStyle>(in(0, 7)));
        if (in(0, 1))
            c.Brush()->SetColor(clYellow);
        const int x = in(-40, 560), y = in(-40, height + 40);
        int x2 = x + in(-150, 150), y2 = y + in(-150, 150);
        switch (in(0, 9)) {
        case 0: x2 = x; break;
        case 1: y2 = y; break;
        case 2: x2 = in(0, 1) ? INT_MAX : INT_MIN; y2 = y; break;
        default: break;
        }
        switch (in(0, 6)) {
        case 0: case 1: c.MoveTo(x, y); c.LineTo(x2, y2); break;
        case 2: c.Rectangle(x, y, x2, y2); break;
        case 3: c.Ellipse(x, y, x2, y2); break;
        case 4: c.Polygon({{x, y}, {x2, y2}, {x, y2 + in(-40, 40)}}); break;
        case 5: c.Polyline({{x, y}, {x2, y2}, {x2, y}, {x, y}}); break;
        case 6: c.Arc(x, y, x2, y2, in(-40, 560), in(-40, height + 40), in(-40, 560), in(-40, height + 40)); break;
        }
    }
}

TEST(CanvasPaths, StorageAndRowsGiveTheSamePixels) {
    constexpr int W = 520, H = 300;
    TiledSurface tiled(W, H);
    RowSurface rows(W, H);
    TBitmap bitmap(W, H);
    TCanvas a(&tiled), b(&rows);
    drawMix(a, 7, 3000);
    drawMix(b, 7, 3000);
    drawMix(*bitmap.Canvas(), 7, 3000);
    const QImage expected = rows.copy(0, 0, W, H);
    EXPECT_EQ(tiled.copy(0, 0, W, H), expected);
    EXPECT_EQ(bitmap.Image(), expected);
}

TEST(CanvasPaths, ReportedBoundsHoldEveryChangedPixel) {
    constexpr int W = 520, H = 300;
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        NotedSurface s(W, H);
        TCanvas c(&s);
        drawMix(c, static_cast<unsigned>(rng()), 1);
        ASSERT_TRUE(everyChangeNoted(s)) << "figure " << i;
    }
}

// The mix above with text, fills and pictures copied from a bitmap.
void drawWithPictures(TCanvas& c, unsigned seed, int count, int height) {
    std::mt19937 rng(seed);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TBitmap label(70, 24);
    label.Canvas()->Brush()->SetStyle(bsClear);
    label.Canvas()->Font()->SetColor(clBlue);
    label.Canvas()->TextOut(4, 4, QStringLiteral("10kV 线路"));
    for (int i = 0; i < count; i += 20) {
        drawMix(c, seed + static_cast<unsigned>(i), 20, height);
        const int x = in(-30, 540), y = in(-30, height + 10);
        c.SetCopyMode(in(0, 1) ? cmSrcAnd : cmSrcCopy);
        c.CopyRect({x, y, x + in(-90, 90), y + in(-40, 40)}, *label.Canvas(), {0, 0, 70, 24});
        c.Draw(x + 13, y - 7, label);
        c.Brush()->SetStyle(in(0, 1) ? bsSolid : bsClear);
        c.TextOut(in(-20, 540), in(-20, height), QStringLiteral("QF12 出线"));
        c.Brush()->SetColor(in(0, 1) ? clSilver : clAqua);
        c.FillRect({x, y, x + in(0, 200), y + in(0, 150)});
    }
}

}  // namespace

TEST(CanvasPaths, BatchedOnSeveralThreadsGivesTheSamePixels) {
    gfxtest::ensureGui();
    constexpr int W = 520, H = 700;   // several bands of rows
    const int saved = DrawingThreads();
    SetDrawingThreads(1);
    TiledSurface one(W, H);
    TBitmap oneBitmap(W, H);
    {
        TCanvas c(&one);
        drawWithPictures(c, 11, 1500, H);
        drawWithPictures(*oneBitmap.Canvas(), 11, 1500, H);
    }
    SetDrawingThreads(4);
    TiledSurface many(W, H);
    TBitmap manyBitmap(W, H);
    {
        TCanvas c(&many);
        CanvasBatch batch(c);
        drawWithPictures(c, 11, 1500, H);
    }
    {
        CanvasBatch batch(*manyBitmap.Canvas());
        drawWithPictures(*manyBitmap.Canvas(), 11, 1500, H);
    }
    SetDrawingThreads(saved);
    EXPECT_EQ(many.copy(0, 0, W, H), one.copy(0, 0, W, H));
    EXPECT_EQ(manyBitmap.Image(), oneBitmap.Image());
    EXPECT_EQ(oneBitmap.Image(), one.copy(0, 0, W, H));
}

TEST(CanvasPaths, ABatchIsDrawnBeforeItsSurfaceIsReadAndReportsWhatItChanged) {
    gfxtest::ensureGui();
    constexpr int W = 520, H = 700;
    const int saved = DrawingThreads();
    SetDrawingThreads(4);
    NotedSurface s(W, H);
    TCanvas c(&s);
    TBitmap picture(10, 10);
    picture.Canvas()->Brush()->SetColor(clRed);
    picture.Canvas()->FillRect({0, 0, 10, 10});
    c.BeginBatch();
    drawMix(c, 5, 400, H);
    c.Brush()->SetColor(clLime);
    c.FillRect({600, 600, 700, 700});   // off the right side: nothing
    c.Pen()->SetMode(pmCopy);
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetColor(clBlue);
    c.MoveTo(3, 650);
    c.LineTo(40, 650);
    c.SetCopyMode(cmSrcCopy);
    c.Draw(100, 680, picture);
    // Drawing on the picture afterwards does not reach the batch.
    picture.Canvas()->Brush()->SetColor(clGreen);
    picture.Canvas()->FillRect({0, 0, 10, 10});
    EXPECT_TRUE(s.notes.empty());
    EXPECT_EQ(c.Pixel(10, 650), clBlue);   // reading draws what was collected
    EXPECT_EQ(c.Pixel(105, 685), clRed);
    c.EndBatch();
    // A bitmap's picture read while its canvas collects shows what was drawn.
    TBitmap bitmap(300, 300);
    {
        CanvasBatch batch(*bitmap.Canvas());
        drawMix(*bitmap.Canvas(), 9, 200, 300);
        bitmap.Canvas()->Pen()->SetMode(pmCopy);
        bitmap.Canvas()->Pen()->SetStyle(psSolid);
        bitmap.Canvas()->Pen()->SetColor(clBlue);
        bitmap.Canvas()->MoveTo(10, 290);
        bitmap.Canvas()->LineTo(20, 290);
        EXPECT_EQ(FromQColor(QColor(bitmap.Image().pixel(15, 290))), clBlue);
    }
    SetDrawingThreads(saved);
    EXPECT_TRUE(everyChangeNoted(s));
}
