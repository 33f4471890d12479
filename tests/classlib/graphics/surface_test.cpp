#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <jpeglib.h>
#include <limits>
#include <random>

#include "gfx_test_util.h"

using namespace cl;

namespace {

constexpr int T = TiledSurface::kTileSide;
constexpr std::size_t kTileBytes = std::size_t{T} * T * 4;

TEST(TiledSurface, TilesAreAllocatedOnFirstWriteOnly) {
    TiledSurface s(21000, 21000);
    TCanvas c(&s);
    EXPECT_EQ(s.allocatedBytes(), 0u);
    EXPECT_EQ(c.Pixel(20999, 20999), clWhite);
    EXPECT_EQ(s.allocatedBytes(), 0u) << "reading allocates nothing";
    c.Brush()->SetStyle(bsClear);
    c.Rectangle(10, 10, 100, 100);
    EXPECT_EQ(s.allocatedBytes(), kTileBytes);
    c.MoveTo(T - 6, 20);
    c.LineTo(T + 6, 20);  // crosses into the next tile
    EXPECT_EQ(s.allocatedBytes(), 2 * kTileBytes);
    EXPECT_EQ(c.Pixel(T + 5, 20), clBlack);

    // A sparse diagram across the whole surface stays far below a full image.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(0, 20800);
    for (int i = 0; i < 300; ++i) {
        const int x = pos(rng), y = pos(rng);
        c.Rectangle(x, y, x + 120, y + 80);
        c.Ellipse(x + 10, y + 10, x + 60, y + 60);
    }
    EXPECT_LT(s.allocatedBytes(), 400u * 1024 * 1024);
    EXPECT_LT(s.allocatedBytes(), std::size_t{21000} * 21000 * 4 / 4);
    s.clear();
    EXPECT_EQ(s.allocatedBytes(), 0u);
    EXPECT_EQ(c.Pixel(T + 5, 20), clWhite);
}

TEST(TiledSurface, FillingWholeTilesNeedsNoStorage) {
    TiledSurface s(21000, 21000);
    TCanvas c(&s);
    c.Brush()->SetColor(clSilver);
    c.FillRect({0, 0, 21000, 21000});  // the document's repaint clears like this
    EXPECT_EQ(s.allocatedBytes(), 0u);
    EXPECT_EQ(c.Pixel(12345, 20999), clSilver);
    c.Brush()->SetColor(clRed);
    c.FillRect({T - 28, 100, T + 44, 120});  // partly covers two tiles
    EXPECT_EQ(s.allocatedBytes(), 2 * kTileBytes);
    EXPECT_EQ(c.Pixel(T + 43, 119), clRed);
    EXPECT_EQ(c.Pixel(T + 44, 119), clSilver);
    EXPECT_EQ(c.Pixel(T - 29, 100), clSilver);
    const QImage img = s.copy(T + 20, 110, 100, 20);
    EXPECT_EQ(FromQColor(QColor(img.pixel(0, 0))), clRed);
    EXPECT_EQ(FromQColor(QColor(img.pixel(99, 0))), clSilver);
    // an inverting figure over a one-colour tile sees that colour
    c.Pen()->SetMode(pmNot);
    c.MoveTo(5000, 5000);
    c.LineTo(5010, 5000);
    EXPECT_EQ(c.Pixel(5000, 5000), ~clSilver & 0xFFFFFF);
    // a surface shrunk and grown again shows background where it was cut
    TiledSurface e(300, 300);
    TCanvas ce(&e);
    ce.Brush()->SetColor(clBlue);
    ce.FillRect({0, 0, 300, 300});
    e.resize(200, 200);
    e.resize(300, 300);
    EXPECT_EQ(ce.Pixel(100, 100), clBlue);
    EXPECT_EQ(ce.Pixel(250, 100), clWhite);
    EXPECT_EQ(ce.Pixel(100, 250), clWhite);
}

TEST(TiledSurface, BackgroundResizeAndCopy) {
    TiledSurface s(600, 300, clSilver);
    TCanvas c(&s);
    EXPECT_EQ(c.Pixel(10, 10), clSilver);
    c.SetPixel(255, 255, clRed);
    c.SetPixel(256, 256, clBlue);
    c.SetPixel(590, 10, clLime);
    // copy across tile corners matches the pixels
    const QImage img = s.copy(250, 250, 10, 10);
    EXPECT_EQ(FromQColor(QColor(img.pixel(5, 5))), clRed);
    EXPECT_EQ(FromQColor(QColor(img.pixel(6, 6))), clBlue);
    EXPECT_EQ(FromQColor(QColor(img.pixel(0, 0))), clSilver);
    // areas outside the surface copy as background
    const QImage edge = s.copy(595, -5, 10, 10);
    EXPECT_EQ(FromQColor(QColor(edge.pixel(9, 0))), clSilver);

    s.resize(1000, 1000);
    EXPECT_EQ(s.width(), 1000);
    EXPECT_EQ(c.Pixel(255, 255), clRed);
    EXPECT_EQ(c.Pixel(590, 10), clLime);
    EXPECT_EQ(c.Pixel(900, 900), clSilver);
    s.resize(300, 300);
    EXPECT_EQ(c.Pixel(590, 10), -1);
    s.resize(1000, 1000);
    EXPECT_EQ(c.Pixel(590, 10), clSilver) << "cut-off drawing does not come back";
    EXPECT_EQ(c.Pixel(256, 256), clBlue);

    s.setBackground(clYellow);
    EXPECT_EQ(c.Pixel(900, 900), clYellow);

    // Absurd sizes are limited, not a crash.
    s.resize(std::numeric_limits<int>::max(), -5);
    EXPECT_EQ(s.width(), 65536);
    EXPECT_EQ(s.height(), 0);
    EXPECT_EQ(c.Pixel(0, 0), -1);
}

// Inverted and filled rectangles over tiles that are still to be drawn are
// kept with the tile, which is not drawn for them; drawn later, the tile
// shows the drawing with the rectangles over it, exactly as if it had been
// drawn first. Marks go with the tile when it is made stale, and a redraw
// of part of it keeps those outside that part.
TEST(TiledSurface, FillsOverTilesNotDrawnYetWaitForTheirTiles) {
    constexpr int W = 3 * T + 40, H = 2 * T + 30;
    auto drawing = [](TCanvas& c) {
        c.Brush()->SetColor(clBlue);
        c.Pen()->SetColor(clRed);
        c.Rectangle(20, 30, 2 * T + 20, T + 40);
        c.Brush()->SetStyle(bsClear);
        c.Ellipse(T - 50, 10, 3 * T, 2 * T + 20);
        c.MoveTo(0, H - 1);
        c.LineTo(W, 0);
    };
    int drawn = 0;
    TiledSurface s(W, H);
    s.setDrawer([&](PixelSurface& window, const std::vector<TRect>& tiles, bool) {
        drawn += static_cast<int>(tiles.size());
        TCanvas c(&window);
        drawing(c);
    });
    TBitmap plain(W, H);
    drawing(*plain.Canvas());
    const QImage bare = plain.Image().copy();
    // The handles and erase fills a refresh makes, on both surfaces.
    auto marks = [](TCanvas& c) {
        c.Pen()->SetStyle(psClear);
        c.Pen()->SetMode(pmNot);
        c.Brush()->SetStyle(bsSolid);
        for (const TRect& r : {TRect{T - 3, T - 3, T + 3, T + 3}, TRect{5, 5, 11, 11}, TRect{W - 8, H - 8, W + 4, H + 4},
                               TRect{2 * T - 10, 40, 2 * T + 10, 52}})
            c.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
        c.Pen()->SetMode(pmCopy);
        c.Brush()->SetColor(clLime);
        c.FillRect({T + 60, T - 20, 2 * T + 5, T + 7});
        c.Pen()->SetStyle(psSolid);
        c.Brush()->SetStyle(bsClear);
    };
    TCanvas onSurface(&s);
    auto image = [&] { return s.copy(0, 0, W, H); };

    s.invalidate({0, 0, W, H});
    marks(onSurface);
    EXPECT_EQ(drawn, 0) << "no tile is drawn for a fill over it";
    EXPECT_EQ(s.storedTiles(), 0u);
    marks(*plain.Canvas());
    const QImage marked = plain.Image().copy();
    EXPECT_TRUE(image() == marked);
    EXPECT_GT(drawn, 0);

    // Marked twice, with one tile made stale in between: that tile shows
    // the second marks only, the others both, in order.
    s.invalidate({0, 0, W, H});
    marks(onSurface);
    s.invalidate({0, 0, T, T});
    marks(onSurface);
    TBitmap twice(W, H);
    drawing(*twice.Canvas());
    marks(*twice.Canvas());
    marks(*twice.Canvas());
    QImage expectedTwice = twice.Image().copy();
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) expectedTwice.setPixel(x, y, marked.pixel(x, y));
    EXPECT_TRUE(image() == expectedTwice);

    // Made stale, marked tiles show the drawing alone.
    s.invalidate({0, 0, W, H});
    marks(onSurface);
    s.invalidateWritten();
    EXPECT_TRUE(image() == bare);

    // A redraw of part of a marked tile keeps the marks outside that part.
    s.invalidate({0, 0, W, H});
    marks(onSurface);
    const TRect area{T - 1, T - 1, T + 70, T + 2};
    s.redrawArea(area);
    QImage expected = marked.copy();
    for (int y = area.Top; y < area.Bottom; ++y)
        for (int x = area.Left; x < area.Right; ++x) expected.setPixel(x, y, bare.pixel(x, y));
    EXPECT_TRUE(image() == expected);
}

// Figures inverted over the surface (drag ghosts: not, xor, not-xor) are
// kept by the tiles they reach and drawn on a tile only when its pixels are
// read, shown or drawn on in another mode; a figure inverted again over a
// tile that still keeps it cancels there. Whatever happens in between, the
// pixels are those of every figure drawn at once.
class KeptInversions : public testing::Test {
protected:
    static constexpr int W = 9 * T + 20, H = 7 * T + 10;

    static void SetUpTestSuite() { gfxtest::ensureGui(); }
    void SetUp() override {
        threads_ = DrawingThreads();
        SetDrawingThreads(4);
        std::mt19937 rng(20261215);
        auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int i = 0; i < 160; ++i) {
            const int x = in(10, W - 120), y = in(10, H - 90);
            ghosts_.push_back({i % 7, x, y, x + in(6, 110), y + in(4, 80)});
        }
        ghosts_.push_back({7, 3, 5, W - 4, H - 6});   // across every tile
        surface_.setDrawer([this](PixelSurface& window, const std::vector<TRect>& tiles, bool) {
            drawn_ += static_cast<int>(tiles.size());
            TCanvas c(&window);
            CanvasBatch batch(c);
            drawing(c);
        });
        drawing(*reference_.Canvas());
        bare_ = reference_.Image().copy();
    }
    void TearDown() override { SetDrawingThreads(threads_); }

    static void drawing(TCanvas& c) {
        c.Brush()->SetColor(clYellow);
        c.Pen()->SetColor(clNavy);
        for (int k = 0; k < 12; ++k) c.Rectangle(40 + 90 * k, 30 + 60 * k, 160 + 90 * k, 130 + 60 * k);
        c.Brush()->SetStyle(bsClear);
        c.Ellipse(T - 50, 10, 5 * T, 4 * T + 20);
        c.MoveTo(0, H - 1);
        c.LineTo(W, 0);
    }

    struct Ghost {
        int kind, l, t, r, b;
    };
    // Every ghost at `from` and at `to`, the way a drag step draws them:
    // the kinds of figures and inverting pens a canvas has.
    void step(TCanvas& c, QPoint from, QPoint to) {
        for (const Ghost& g : ghosts_)
            for (const QPoint d : {from, to}) {
                const int l = g.l + d.x(), t = g.t + d.y(), r = g.r + d.x(), b = g.b + d.y();
                c.Pen()->SetWidth(1);
                c.Pen()->SetStyle(psSolid);
                c.Pen()->SetMode(pmNot);
                c.Brush()->SetStyle(bsClear);
                switch (g.kind) {
                case 0: c.Rectangle(l, t, r, b); break;
                case 1: c.Ellipse(l, t, r, b); break;
                case 2: c.Polygon({{l, b}, {(l + r) / 2, t}, {r, b}}); break;
                case 3:   // a path of more points than a figure holds inline
                    c.Pen()->SetMode(pmXor);
                    c.Pen()->SetColor(clFuchsia);
                    c.Polyline({{l, t}, {r, t}, {r, b}, {l, b}, {l, (t + b) / 2}, {r, (t + b) / 2}});
                    break;
                case 4: c.Arc(l, t, r, b, r, t, l, b); break;
                case 5:   // dotted, with its gaps inverted in the brush colour
                    c.Pen()->SetMode(pmNotXor);
                    c.Pen()->SetStyle(psDot);
                    c.Pen()->SetColor(clGreen);
                    c.Brush()->SetColor(clSilver);
                    c.Rectangle(l, t, r, b);
                    break;
                case 6:
                    c.Pen()->SetWidth(3);
                    c.MoveTo(l, t);
                    c.LineTo(r, b);
                    break;
                default:
                    c.MoveTo(l, t);
                    c.LineTo(r, b);
                    break;
                }
            }
    }
    void stepBoth(QPoint from, QPoint to) {
        TCanvas onSurface(&surface_);
        {
            CanvasBatch batch(onSurface);
            step(onSurface, from, to);
        }
        step(*reference_.Canvas(), from, to);
    }
    bool same(const TRect& r) {
        return surface_.copy(r.Left, r.Top, r.Width(), r.Height()) ==
               reference_.Image().copy(r.Left, r.Top, r.Width(), r.Height());
    }
    bool sameAll() { return same({0, 0, W, H}); }
    // The reference takes `from`'s pixels on every tile the area meets.
    void takeTilesFrom(const TRect& area, const QImage& from) {
        QImage img = reference_.Image().copy();
        const int tx0 = area.Left / T * T, ty0 = area.Top / T * T;
        const int tx1 = std::min((std::min(area.Right, W) + T - 1) / T * T, W);
        const int ty1 = std::min((std::min(area.Bottom, H) + T - 1) / T * T, H);
        for (int yy = ty0; yy < ty1; ++yy)
            for (int xx = tx0; xx < tx1; ++xx) img.setPixel(xx, yy, from.pixel(xx, yy));
        reference_.Assign(img);
    }

    int threads_ = 1;
    int drawn_ = 0;
    std::vector<Ghost> ghosts_;
    TiledSurface surface_{W, H};
    TBitmap reference_{W, H};
    QImage bare_;
};

TEST_F(KeptInversions, StepsDrawNothingAndCancelAsTheyGoBack) {
    std::mt19937 rng(5);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QPoint at(0, 0);
    std::size_t first = 0;
    for (int k = 0; k < 400; ++k) {
        const QPoint next = k == 399 ? QPoint(0, 0) : at + QPoint(in(-3, 3), in(-3, 3));
        stepBoth(at, next);
        at = next;
        // One ghost where the drag started, one where it is (over a row of
        // tiles more or less than at first): they do not pile up.
        if (k == 0)
            first = surface_.keptInversions();
        ASSERT_LE(surface_.keptInversions(), first + first / 2) << k;
    }
    EXPECT_GE(first, 2 * ghosts_.size());
    EXPECT_EQ(drawn_, 0) << "no tile was drawn for the ghosts";
    EXPECT_EQ(surface_.storedTiles(), 0u);
    EXPECT_EQ(surface_.keptInversions(), 0u) << "back where it started, every ghost cancelled";
    EXPECT_TRUE(sameAll());

    // The same back and forth as a mouse that shakes by one pixel.
    for (int k = 1; k <= 9; ++k) stepBoth(QPoint(k % 2, 0), QPoint((k + 1) % 2, 0));
    EXPECT_GT(surface_.keptInversions(), ghosts_.size());
    EXPECT_TRUE(sameAll());
}

TEST_F(KeptInversions, ReadsDrawsFillsAndStaleTilesInBetweenGiveTheSamePixels) {
    std::mt19937 rng(9);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QPoint at(0, 0);
    TCanvas onSurface(&surface_);
    for (int k = 0; k < 90; ++k) {
        const QPoint next = at + QPoint(in(-9, 9), in(-9, 9));
        stepBoth(at, next);
        at = next;
        const int x = in(0, W - 1), y = in(0, H - 1), w = in(1, 2 * T), h = in(1, 2 * T);
        TCanvas* both[] = {&onSurface, reference_.Canvas()};
        switch (in(0, 8)) {
        case 0:   // a view over part of the surface, painted
            ASSERT_TRUE(same({x, y, std::min(x + w, W), std::min(y + h, H)})) << k;
            break;
        case 1:
            ASSERT_EQ(surface_.pixel(x, y), ToPixel(reference_.Canvas()->Pixel(x, y))) << k;
            break;
        case 2:   // drawn over in a mode that does not commute with the ghosts
            for (TCanvas* c : both) {
                c->Pen()->SetMode(pmCopy);
                c->Pen()->SetStyle(psSolid);
                c->Brush()->SetStyle(bsSolid);
                c->Brush()->SetColor(clTeal);
                c->Rectangle(x, y, x + w, y + h);
            }
            break;
        case 3:   // a batch of ghosts and one plain figure: drawn at once
            for (TCanvas* c : both) {
                CanvasBatch batch(*c);
                step(*c, at, at + QPoint(1, 1));
                c->Pen()->SetMode(pmCopy);
                c->MoveTo(x, y);
                c->LineTo(x + w, y + h);
                step(*c, at + QPoint(1, 1), at);
            }
            break;
        case 4: {   // handles inverted or merged, an area wiped: fills kept with stale tiles
            const TPenMode mode = in(0, 1) ? pmNot : pmMerge;
            for (TCanvas* c : both) {
                c->Pen()->SetStyle(psClear);
                c->Pen()->SetMode(mode);
                c->Brush()->SetStyle(bsSolid);
                c->Brush()->SetColor(clRed);
                c->Rectangle(x, y, x + 7, y + 7);
                c->Pen()->SetMode(pmCopy);
                c->Brush()->SetColor(clWhite);
                c->FillRect({x + 20, y, x + 20 + w, y + h});
                c->Pen()->SetStyle(psSolid);
            }
            break;
        }
        case 5:   // tiles that hold only the drawing go; those with ghosts to take stay
            surface_.trim({x, y, x + w, y + h}, 0);
            break;
        case 6: {   // made stale: those tiles show the drawing alone
            const TRect area{x, y, x + w, y + h};
            surface_.invalidate(area);
            takeTilesFrom(area, bare_);
            break;
        }
        case 7: {   // part of the surface drawn afresh, the rest as it is
            const TRect area{x, y, std::min(x + w, W), std::min(y + h, H)};
            surface_.redrawArea(area);
            QImage img = reference_.Image().copy();
            for (int yy = area.Top; yy < area.Bottom; ++yy)
                for (int xx = area.Left; xx < area.Right; ++xx) img.setPixel(xx, yy, bare_.pixel(xx, yy));
            reference_.Assign(img);
            break;
        }
        default: {   // the drawing drawn again over the tiles of an area
            const TRect area{x, y, x + w, y + h};
            surface_.drawOver({area}, false);
            TBitmap over;
            over.Assign(reference_.Image());
            drawing(*over.Canvas());
            takeTilesFrom(area, over.Image());
            break;
        }
        }
    }
    EXPECT_GT(surface_.keptInversions(), 0u);
    EXPECT_TRUE(sameAll());
    // Every tile written over made stale: the drawing alone, nothing kept.
    stepBoth(at, at + QPoint(2, 3));
    surface_.invalidateWritten();
    EXPECT_EQ(surface_.keptInversions(), 0u);
    EXPECT_TRUE(surface_.copy(0, 0, W, H) == bare_);
}

TEST(Bitmap, NewAreaIsWhiteAndOldContentStays) {
    TBitmap b;
    EXPECT_EQ(b.Width(), 0);
    b.SetSize(10, 5);
    b.Canvas()->SetPixel(9, 4, clRed);
    b.SetWidth(20);
    b.SetHeight(8);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Canvas()->Pixel(9, 4), clRed);
    EXPECT_EQ(b.Canvas()->Pixel(19, 7), clWhite);
    EXPECT_EQ(b.Canvas()->Pixel(20, 7), -1);
}

class BitmapFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void writeBytes(const QString& p, const QByteArray& data) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray readBytes(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A 16 x 8 JPEG, left half red, right half blue, written with libjpeg.
    QByteArray makeJpeg() {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        unsigned char* buf = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &buf, &size);
        cinfo.image_width = 16;
        cinfo.image_height = 8;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 95, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        unsigned char row[16 * 3];
        for (int x = 0; x < 16; ++x) {
            row[3 * x] = x < 8 ? 255 : 0;
            row[3 * x + 1] = 0;
            row[3 * x + 2] = x < 8 ? 0 : 255;
        }
        JSAMPROW rows[1] = {row};
        while (cinfo.next_scanline < cinfo.image_height)
            jpeg_write_scanlines(&cinfo, rows, 1);
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        QByteArray out(reinterpret_cast<const char*>(buf), static_cast<qsizetype>(size));
        std::free(buf);
        return out;
    }
};

bool near(TColor a, TColor b, int tol) {
    for (int shift : {0, 8, 16})
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > tol)
            return false;
    return true;
}

TEST_F(BitmapFiles, DecodesAJpegWithLibjpeg) {
    writeBytes(path("a.jpg"), makeJpeg());
    TBitmap b;
    ASSERT_TRUE(b.LoadFromFile(path("a.jpg")));
    EXPECT_EQ(b.Width(), 16);
    EXPECT_EQ(b.Height(), 8);
    EXPECT_TRUE(near(b.Canvas()->Pixel(2, 4), clRed, 24)) << std::hex << b.Canvas()->Pixel(2, 4);
    EXPECT_TRUE(near(b.Canvas()->Pixel(13, 4), clBlue, 24)) << std::hex << b.Canvas()->Pixel(13, 4);
    // and writes one that reads back
    ASSERT_TRUE(b.SaveToFile(path("b.jpeg")));
    TBitmap c;
    ASSERT_TRUE(c.LoadFromFile(path("b.jpeg")));
    EXPECT_TRUE(near(c.Canvas()->Pixel(2, 4), clRed, 32));
}

TEST_F(BitmapFiles, CorruptOrMissingPicturesAreRefusedAndLoseNothing) {
    const QByteArray good = makeJpeg();
    QByteArray garbled = good;
    for (int i = 20; i < garbled.size(); i += 3)
        garbled[i] = static_cast<char>(0x5A);
    const QByteArray cases[] = {
        good.left(good.size() / 2),                     // cut short
        good.left(40),                                   // header only
        QByteArray("\xFF\xD8\xFF\xE0 nonsense", 13),     // a JPEG start and nothing else
        garbled,                                         // scrambled body
        QByteArray("BM\x10\x00\x00\x00", 6),             // broken BMP
        QByteArray(),                                    // empty file
    };
    TBitmap b(3, 3);
    b.Canvas()->SetPixel(1, 1, clRed);
    int n = 0;
    for (const QByteArray& data : cases) {
        SCOPED_TRACE(n);
        const QString p = path("bad") + QString::number(n++);
        writeBytes(p, data);
        EXPECT_FALSE(b.LoadFromFile(p));
        EXPECT_EQ(b.Width(), 3);
        EXPECT_EQ(b.Canvas()->Pixel(1, 1), clRed);
    }
    EXPECT_FALSE(b.LoadFromFile(path("missing.bmp")));
    EXPECT_FALSE(b.SaveToFile(path("no/such/folder/x.bmp")));
}

TEST_F(BitmapFiles, DamagedJpegsNeverCrash) {
    // Random damage anywhere in a good picture: each load either succeeds
    // with a sane size or is refused; under the sanitizers nothing leaks out.
    const QByteArray good = makeJpeg();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    TBitmap b;
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        QByteArray data = good;
        std::uniform_int_distribution<int> at(2, static_cast<int>(data.size()) - 1);
        const int hits = 1 + i % 8;
        for (int k = 0; k < hits; ++k)
            data[at(rng)] = static_cast<char>(byte(rng));
        if (i % 5 == 0)
            data.truncate(at(rng));
        writeBytes(path("damaged.jpg"), data);
        if (b.LoadFromFile(path("damaged.jpg"))) {
            EXPECT_GT(b.Width(), 0);
            EXPECT_GT(b.Height(), 0);
        } else {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(BitmapFiles, BmpAndPngRoundTrip) {
    TBitmap b(7, 5);
    b.Canvas()->SetPixel(6, 4, 0x00C08040);
    for (const char* name : {"p.bmp", "p.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(b.SaveToFile(path(name)));
        TBitmap c;
        ASSERT_TRUE(c.LoadFromFile(path(name)));
        EXPECT_EQ(c.Width(), 7);
        EXPECT_EQ(c.Canvas()->Pixel(6, 4), 0x00C08040);
        EXPECT_EQ(c.Canvas()->Pixel(0, 0), clWhite);
    }
    EXPECT_TRUE(readBytes(path("p.bmp")).startsWith("BM"));
}

}  // namespace
