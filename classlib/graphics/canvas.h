#pragma once
// GDI-style drawing on a retained pixel surface. Lines, ellipses, arcs,
// polygons and dash patterns are rasterised here (GDI pixel rules, raster
// modes applied per pixel); text uses QPainter.
//
// Background: under a solid brush the background is opaque in the brush
// colour (the gaps of a thin dashed pen and the cell behind text are painted
// with it); under any other brush it is transparent, so hatches and dash
// gaps leave the surface alone. FillRect copies the brush and ignores the
// pen mode. The pixels are the desktop's: a thin path is drawn a segment at
// a time, a wide pen has round ends and joins, a filled figure is filled
// first and outlined over it; a figure drawn twice in an inverting mode
// (not, xor, not-xor) leaves the surface as it was.
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/graphics/color.h"

class QFont;

namespace cl {

struct TPoint { int x = 0; int y = 0; bool operator==(const TPoint&) const = default; };
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
                pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// Raster operations for CopyMode.
inline constexpr std::uint32_t cmSrcCopy = 0x00CC0020;
inline constexpr std::uint32_t cmSrcAnd = 0x008800C6;
inline constexpr std::uint32_t cmSrcPaint = 0x00EE0086;
inline constexpr std::uint32_t cmSrcInvert = 0x00660046;
inline constexpr std::uint32_t cmWhiteness = 0x00FF0062;
inline constexpr std::uint32_t cmBlackness = 0x00000042;

class TCanvas;
namespace detail {
class Batch;
struct Inversion;
}  // namespace detail

class TPen {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    int Width() const { return width_; }
    void SetWidth(int w);   // values below 1 become 1
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle s);
    TPenMode Mode() const { return mode_; }
    void SetMode(TPenMode m);

private:
    friend class TCanvas;
    TColor color_ = clBlack;
    int width_ = 1;
    TPenStyle style_ = psSolid;
    TPenMode mode_ = pmCopy;
};

class TBrush {
public:
    TColor Color() const { return color_; }
    // Setting a colour turns a clear brush solid.
    void SetColor(TColor c);
    TBrushStyle Style() const { return style_; }
    // Setting bsClear turns the colour white.
    void SetStyle(TBrushStyle s);

private:
    friend class TCanvas;
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};

class TFont {
public:
    QString Name() const { return name_; }
    void SetName(const QString& n) { name_ = n; }
    int Size() const { return size_; }           // points at 96 dpi
    void SetSize(int s) { size_ = s; }
    int Height() const;                           // negative: character height in pixels
    void SetHeight(int h);
    TColor Color() const { return color_; }
    void SetColor(TColor c) { color_ = c; }
    bool Bold() const { return bold_; }
    void SetBold(bool b) { bold_ = b; }
    QFont ToQFont() const;   // "宋体" falls back to an installed CJK font

private:
    QString name_ = QStringLiteral("宋体");
    int size_ = 9;
    TColor color_ = clBlack;
    bool bold_ = false;
};

// Where a canvas writes its pixels: a plain image (TBitmap) or a tiled,
// lazily allocated surface (documents up to 21000 x 21000).
class PixelSurface {
public:
    virtual ~PixelSurface() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Pointer to row y of pixels [x0, x1) in 0xAARRGGBB (QImage::Format_RGB32),
    // allocating on write; may return a span shorter than asked (tile edge):
    // `count` receives how many pixels are valid from x0.
    virtual std::uint32_t* rowForWrite(int x0, int y, int* count) = 0;
    // Read one pixel (absent storage reads as the background colour).
    virtual std::uint32_t pixel(int x, int y) const = 0;
    // Copy the area into an image (for painting on screen and for text).
    virtual QImage copy(int x, int y, int w, int h) const = 0;
    // Draw an image at (x, y), clipped.
    virtual void put(int x, int y, const QImage& img) = 0;
    // Fill [x0, x1) x [y0, y1) with one pixel value, clipped. Surfaces may
    // do better than row by row (a tiled surface keeps whole tiles as one
    // colour without storage).
    virtual void fillRect(int x0, int y0, int x1, int y1, std::uint32_t pixel);
    // Combine every pixel of [x0, x1) x [y0, y1) (clipped) with `color` by
    // the raster operation `mode`. False when the surface leaves it to the
    // caller to draw. A tiled surface keeps such fills over tiles it has
    // still to draw and applies them when it draws them.
    virtual bool fillMode(int x0, int y0, int x1, int y1, std::uint32_t color, TPenMode mode) {
        (void)x0, (void)y0, (void)x1, (void)y1, (void)color, (void)mode;
        return false;
    }

    // Direct storage for the rasteriser, which walks many short runs over
    // neighbouring rows: the surface is made of square tiles of side
    // 1 << shift (a bitmap is one tile), and pixel (x, y) lies at
    // tiles[(y >> shift) * across + (x >> shift)][(y & m) * stride + (x & m)]
    // with m = (1 << shift) - 1. A null entry has no storage yet: makeTile
    // makes it (and fills in the entry). The table stays where it is until
    // the surface is resized. A surface without such storage returns false
    // and is written row by row.
    // Separate bands of rowAlign rows (tiles that are made on write) may be
    // written from separate threads at once.
    struct TileGrid {
        std::uint32_t* const* tiles = nullptr;
        int shift = 0;
        int across = 0;
        std::ptrdiff_t stride = 0;
        int rowAlign = 1;
    };
    virtual bool tileGrid(TileGrid* out);
    virtual std::uint32_t* makeTile(int tx, int ty);
    // After a figure: the bounds [x0, x1) x [y0, y1) of what it wrote
    // (through tiles or rows).
    virtual void noteWritten(int x0, int y0, int x1, int y1);
    // Where the pixels really are: the surface itself, or the one a wrapper
    // forwards to. Drawing spread over threads writes there and tells this
    // surface afterwards (noteWritten), once, from the calling thread.
    virtual PixelSurface* storage() { return this; }
    // Before a figure is drawn straight onto the surface (not collected in
    // a batch): the area [x0, x1) x [y0, y1) it may write. A surface that
    // draws some of its tiles only when they are used draws them now, so
    // that no drawing starts inside another.
    virtual void prepare(int x0, int y0, int x1, int y1) { (void)x0, (void)y0, (void)x1, (void)y1; }
    // The same for the figures of a batch before it is drawn, all at once.
    virtual void prepareAreas(const std::vector<TRect>& areas) {
        for (const TRect& r : areas) prepare(r.Left, r.Top, r.Right, r.Bottom);
    }
    // A batch made only of figures in an inverting mode (see
    // detail::Inversion) may be handed over instead of drawn: a surface
    // that keeps such figures draws them when their pixels are needed.
    // False from keepInversions: nothing was kept, the caller draws them.
    virtual bool keepsInversions() const { return false; }
    virtual bool keepInversions(const std::vector<detail::Inversion>& figures) {
        (void)figures;
        return false;
    }
};

// One recorded primitive call, for tests.
struct CanvasCall {
    std::string op;               // "MoveTo", "LineTo", "Rectangle", "Ellipse", "Polygon", "Polyline",
                                  // "Arc", "FillRect", "TextOut", "Draw", "CopyRect", "StretchDraw"
    std::vector<int> args;        // the integer arguments in call order
    QString text;                 // TextOut text
    TColor penColor = 0; int penWidth = 1; TPenStyle penStyle = psSolid; TPenMode penMode = pmCopy;
    TColor brushColor = 0; TBrushStyle brushStyle = bsSolid;
    std::uint32_t copyMode = cmSrcCopy;
};

class TBitmap;

class TCanvas {
public:
    explicit TCanvas(PixelSurface* surface = nullptr);
    ~TCanvas();
    void SetSurface(PixelSurface* surface);
    PixelSurface* Surface() const { return surface_; }

    TPen* Pen() { return &pen_; }
    TBrush* Brush() { return &brush_; }
    TFont* Font() { return &font_; }

    std::uint32_t CopyMode() const { return copyMode_; }
    void SetCopyMode(std::uint32_t rop) { copyMode_ = rop; }

    TPoint PenPos() const { return penPos_; }
    void MoveTo(int x, int y);
    void LineTo(int x, int y);                     // excludes the end pixel
    void Rectangle(int x1, int y1, int x2, int y2);  // right/bottom excluded
    void Ellipse(int x1, int y1, int x2, int y2);
    void Polygon(const std::vector<TPoint>& points);
    void Polyline(const std::vector<TPoint>& points);
    void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void FillRect(const TRect& r);
    void TextOut(int x, int y, const QString& text);
    void TextRect(const TRect& r, int x, int y, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    void Draw(int x, int y, const TBitmap& bmp);              // with CopyMode
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);  // with CopyMode
    void StretchDraw(const TRect& dest, const TBitmap& bmp);

    TColor Pixel(int x, int y) const;   // TColor of a pixel; -1 outside
    void SetPixel(int x, int y, TColor c);

    // Tests: every primitive call is appended here while set.
    void SetRecorder(std::vector<CanvasCall>* recorder) { recorder_ = recorder; }
    std::vector<CanvasCall>* Recorder() const { return recorder_; }

    // Between BeginBatch and EndBatch the primitives are collected and drawn
    // together at the end, their rows spread over several threads; the
    // pixels are the same as drawn one by one. Reading pixels through this
    // canvas (Pixel, a copy from its own surface) draws what was collected
    // first; nothing else may draw on or read the surface meanwhile. Batches
    // nest: the outermost EndBatch draws.
    void BeginBatch();
    void EndBatch();

private:
    friend class TBitmap;   // draws what was collected before its picture is read or replaced
    void record(const char* op, std::vector<int> args, const QString& text = {});
    void prepare(long long l, long long t, long long r, long long b) const;
    void preparePoints(const std::vector<TPoint>& points) const;
    void flushBatch() const;
    bool batching() const { return batchDepth_ > 0; }
    PixelSurface* surface_;
    TPen pen_;
    TBrush brush_;
    TFont font_;
    std::uint32_t copyMode_ = cmSrcCopy;
    TPoint penPos_;
    std::vector<CanvasCall>* recorder_ = nullptr;
    int batchDepth_ = 0;
    mutable std::unique_ptr<detail::Batch> batch_;
};

// A batch for the lifetime of this object (see TCanvas::BeginBatch).
class CanvasBatch {
public:
    explicit CanvasBatch(TCanvas& canvas) : canvas_(canvas) { canvas_.BeginBatch(); }
    // What was collected is drawn even when the drawing code stopped with an
    // error; running out of memory while drawing leaves the rest undrawn.
    ~CanvasBatch() {
        try {
            canvas_.EndBatch();
        } catch (...) {
        }
    }
    CanvasBatch(const CanvasBatch&) = delete;
    CanvasBatch& operator=(const CanvasBatch&) = delete;

private:
    TCanvas& canvas_;
};

// How many threads batched drawing uses (1: draws on the calling thread
// only). Starts at the machine's cores, at most 8, or CORVANE_DRAW_THREADS.
int DrawingThreads();
void SetDrawingThreads(int n);

// A bitmap: an image with its own canvas.
class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height);
    ~TBitmap();
    int Width() const;
    int Height() const;
    void SetSize(int width, int height);   // new area is white
    void SetWidth(int w);
    void SetHeight(int h);
    TCanvas* Canvas() { return &canvas_; }
    const QImage& Image() const;
    void Assign(const QImage& img);
    bool LoadFromFile(const QString& path);   // BMP, PNG, JPEG (libjpeg)
    bool SaveToFile(const QString& path) const;

private:
    friend class TCanvas;   // draws what this bitmap's canvas collected before reading it
    std::unique_ptr<PixelSurface> surface_;
    TCanvas canvas_;
};

// A document's drawing surface: tiled, allocated on first write; absent
// tiles read as the background colour (or as the one colour of a fill that
// covered them whole). Sides are limited to 65536 pixels.
class TiledSurface : public PixelSurface {
public:
    // Tiles are square; bands of this many rows are drawn on separate
    // threads, so it is kept small enough to share a redraw among them.
    static constexpr int kTileSide = 128;

    TiledSurface(int width, int height, TColor background = clWhite);
    ~TiledSurface() override;
    void resize(int width, int height);   // contents kept where they fit
    void clear();                         // drop every tile
    TColor background() const;
    void setBackground(TColor c);
    std::size_t allocatedBytes() const;

    // ---- The surface as a cache of a drawing ----
    // A drawer draws on `window` whatever reaches the tiles `tiles` (their
    // rectangles on this surface), in its own order; the window keeps the
    // pixels of those tiles only. `afresh`: the tiles start as background
    // and get exactly what a full redraw gives them; otherwise the drawing
    // goes over what they hold. With a drawer a tile may be stale: it keeps
    // no pixels and is drawn when it is next read, written or shown.
    using Drawer = std::function<void(PixelSurface& window, const std::vector<TRect>& tiles, bool afresh)>;
    // Told the area whose pixels changed without a write through the
    // surface (a tile made stale, or drawn over).
    using ChangeListener = std::function<void(int x0, int y0, int x1, int y1)>;
    void setDrawer(Drawer drawer);
    void setChangeListener(ChangeListener listener);
    // Every tile that meets the area becomes stale: it will show the drawing
    // as it is then, and nothing that was drawn over it.
    void invalidate(const TRect& area);
    // Every tile written since the drawer drew it becomes stale.
    void invalidateWritten();
    // The drawer draws over the stored tiles that meet one of `areas` and,
    // with `written`, over every tile written since the drawer drew it.
    void drawOver(const std::vector<TRect>& areas, bool written);
    // The area, exactly, as a full redraw shows it: whatever was drawn over
    // it is gone; the rest of its tiles stays as it is.
    void redrawArea(const TRect& area);
    // Stale tiles that meet the area are drawn now.
    void ensure(const TRect& area);
    // Drops tiles outside `keep` while more than `maxTiles` are stored: a
    // tile goes when it holds exactly the drawer's drawing (written tiles
    // are compared with a fresh drawing first), never when it carries
    // something drawn over the drawing.
    void trim(const TRect& keep, std::size_t maxTiles);
    std::size_t storedTiles() const;

    int width() const override;
    int height() const override;
    std::uint32_t* rowForWrite(int x0, int y, int* count) override;
    std::uint32_t pixel(int x, int y) const override;
    QImage copy(int x, int y, int w, int h) const override;
    void put(int x, int y, const QImage& img) override;
    void fillRect(int x0, int y0, int x1, int y1, std::uint32_t pixel) override;
    bool fillMode(int x0, int y0, int x1, int y1, std::uint32_t color, TPenMode mode) override;
    bool tileGrid(TileGrid* out) override;
    std::uint32_t* makeTile(int tx, int ty) override;
    void noteWritten(int x0, int y0, int x1, int y1) override;
    void prepare(int x0, int y0, int x1, int y1) override { ensure({x0, y0, x1, y1}); }
    void prepareAreas(const std::vector<TRect>& areas) override;
    // With a drawer, inverting figures are kept by tile and drawn on a tile
    // when its pixels are next read, drawn over or shown; the same figure
    // kept twice over a tile cancels there. A drag of many outlines thus
    // draws only where the view is. A tile made stale drops what it kept.
    bool keepsInversions() const override;
    bool keepInversions(const std::vector<detail::Inversion>& figures) override;
    // How many inverting figures are kept, once for each row of tiles they
    // meet (for tests).
    std::size_t keptInversions() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace cl
