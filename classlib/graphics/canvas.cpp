/*
 * Implements the canvas: pen, brush and font settings, the drawing primitives, text, and picture
 * copies onto a PixelSurface. Each primitive first appends to the recorder if one is set. It then
 * either hands the figure to the batch while BeginBatch is open, or calls prepare on the surface
 * for the figure's area and rasterises it at once through detail::Raster. Picture copies go
 * through blit, which pulls source rows from a RowSource and combines them with destination rows
 * by the operation in CopyMode. Text is rendered into glyph masks cached per thread and drawn as
 * horizontal runs. Reading pixels, or copying from a canvas, first draws whatever that canvas has
 * collected.
 */
#include "classlib/graphics/canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>

#include "classlib/graphics/batch.h"
#include "classlib/graphics/blit.h"
#include "classlib/graphics/image_surface.h"
#include "classlib/graphics/raster.h"

namespace cl {
namespace {

// Alpha byte forced on every written pixel, so operations that invert or clear bits never leave a
// transparent pixel.
constexpr std::uint32_t kOpaque = 0xFF000000u;

// Rounded a * b / c, halves away from zero, as the desktop's own helper.
int mulDiv(int a, int b, int c) {
    // The product is taken in 64 bits, so for example 30000000 * 96 cannot overflow int before the
    // division.
    const long long p = static_cast<long long>(a) * b;
    // Adds or subtracts half the divisor before the truncating division: mulDiv(9, 96, 72) is (864
    // + 36) / 72 = 12, and mulDiv(-9, 96, 72) is (-864 - 36) / 72 = -12.
    const long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int>(q);
}

// True only when the application object is a QGuiApplication. Font metrics and QPainter text need
// one, so without it text is not drawn and its width and height read 0.
bool haveGui() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Builds the rasteriser's pen description from the pen together with the brush, since the brush
// decides how dash gaps are painted.
detail::PenSpec penSpec(const TPen& pen, const TBrush& brush) {
    detail::PenSpec s;
    // A clear pen, or the no-operation mode, draws nothing at all.
    s.none = pen.Style() == psClear || pen.Mode() == pmNop;
    s.color = ToPixel(pen.Color());
    s.mode = pen.Mode();
    s.width = pen.Width();
    // Only one-pixel pens get a dash pattern here; for a wider pen the dash fields are left as
    // they are.
    if (s.width <= 1)
        s.dash = detail::dashPattern(pen.Style(), &s.dashLength);
    // The gaps of a dashed pen take the background: opaque in the brush
    // colour under a solid brush, transparent otherwise.
    s.gapsOpaque = brush.Style() == bsSolid;
    // The gap colour is filled in even when the gaps stay transparent; gapsOpaque decides whether
    // it is used.
    s.gapColor = ToPixel(brush.Color());
    return s;
}

// Builds the fill description. The mode is passed in, so FillRect can force pmCopy while figures
// use the pen's mode.
detail::BrushSpec brushSpec(const TBrush& brush, TPenMode mode) {
    detail::BrushSpec s;
    // A clear brush, or the no-operation mode, fills nothing.
    s.none = brush.Style() == bsClear || mode == pmNop;
    s.color = ToPixel(brush.Color());
    s.hatch = detail::hatchPattern(brush.Style());
    s.backOpaque = false;  // a hatched brush leaves its gaps alone
    s.backColor = s.color;
    s.mode = mode;
    return s;
}

// Evaluates a ternary raster operation bitwise on whole pixels. Bit i of code is the result for
// the pattern, source and destination bits given by bits 2, 1 and 0 of i, and each set bit adds
// its minterm. For 0xCC the set bits are i = 2, 3, 6 and 7, all with the source bit on, so the
// result is s.
std::uint32_t rop3(unsigned code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if ((code >> i) & 1u)
            r |= ((i & 4u) ? p : ~p) & ((i & 2u) ? s : ~s) & ((i & 1u) ? d : ~d);
    }
    // The alpha byte is forced opaque, whatever the operation computed in it.
    return r | kOpaque;
}

// Applies the operation in place to n destination pixels. The codes of cmSrcCopy, cmSrcAnd,
// cmSrcPaint and cmSrcInvert have direct loops. Any other code goes through rop3 per pixel, with
// the brush as the pattern.
void combineRow(std::uint32_t* d, const std::uint32_t* s, int n, unsigned code, std::uint32_t brush) {
    switch (code) {
    case 0xCC:
        for (int i = 0; i < n; ++i) d[i] = s[i] | kOpaque;
        break;
    case 0x88:
        for (int i = 0; i < n; ++i) d[i] = (s[i] & d[i]) | kOpaque;
        break;
    case 0xEE:
        for (int i = 0; i < n; ++i) d[i] = s[i] | d[i] | kOpaque;
        break;
    case 0x66:
        for (int i = 0; i < n; ++i) d[i] = (s[i] ^ d[i]) | kOpaque;
        break;
    default:
        for (int i = 0; i < n; ++i) d[i] = rop3(code, brush, s[i], d[i]);
        break;
    }
}

using detail::RowSource;

}  // namespace

// Returns a reader that pads with white. Rows outside the image fill the whole output white, and
// so do columns outside [0, width) on either side of the copied part. The image is captured by
// reference, so it must outlive the reader.
detail::RowSource detail::imageRows(const QImage& image) {
    return [&image](int sy, int sx0, int n, std::uint32_t* out) {
        if (sy < 0 || sy >= image.height()) {
            std::fill(out, out + n, 0xFFFFFFFFu);
            return;
        }
        // Each pixel is taken as one 32-bit word of the scan line.
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(sy));
        // Example: width 10, sx0 = -3, n = 16 gives a = 0 and b = 10. Then out[0..3) is white,
        // out[3..13) holds columns 0 to 9, and out[13..16) is white.
        const int a = std::max(sx0, 0), b = std::min(sx0 + n, image.width());
        // The whole span lies left or right of the image, so every pixel reads white.
        if (a >= b) {
            std::fill(out, out + n, 0xFFFFFFFFu);
            return;
        }
        std::fill(out, out + (a - sx0), 0xFFFFFFFFu);
        std::copy(row + a, row + b, out + (a - sx0));
        std::fill(out + (b - sx0), out + n, 0xFFFFFFFFu);
    };
}

namespace {

// Reads each requested row segment as a one-row copy from the surface. When copy returns a null
// image, the segment reads all white.
RowSource surfaceRows(const PixelSurface* surface) {
    return [surface](int sy, int sx0, int n, std::uint32_t* out) {
        const QImage row = surface->copy(sx0, sy, n, 1);
        if (row.isNull()) {
            std::fill(out, out + n, 0xFFFFFFFFu);
            return;
        }
        std::memcpy(out, row.constScanLine(0), static_cast<std::size_t>(n) * 4);
    };
}

}  // namespace

// Works a row at a time over the visible part only, so copying from or onto
// a huge surface needs no huge buffer.
void detail::blit(PixelSurface* dst, int dx, int dy, int dw, int dh, const RowSource& src, int sx, int sy, int sw,
                  int sh, bool mirrorX, bool mirrorY, std::uint32_t rop, std::uint32_t brush, int rowLo, int rowHi) {
    // An empty destination or source rectangle draws nothing.
    if (!dst || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    // The operation code is the third byte of the rop value: cmSrcCopy, 0x00CC0020, gives 0xCC.
    const unsigned code = (rop >> 16) & 0xFFu;
    // The visible columns are the destination box clipped to the surface. They are computed in 64
    // bits, so dx + dw cannot overflow.
    const long long vx0 = std::max<long long>(dx, 0), vx1 = std::min<long long>(static_cast<long long>(dx) + dw, dst->width());
    // The visible rows are further narrowed to [rowLo, rowHi), which lets a caller split one copy
    // into bands of rows.
    const long long vy0 = std::max<long long>(std::max(dy, rowLo), 0);
    const long long vy1 = std::min<long long>(std::min<long long>(static_cast<long long>(dy) + dh, rowHi), dst->height());
    if (vx0 >= vx1 || vy0 >= vy1)
        return;
    const int n = static_cast<int>(vx1 - vx0);
    // A nearest-pixel stretch by truncating division. With dw = 4 and sw = 2, the four columns
    // read source offsets 0, 0, 1, 1; mirrored, they read 1, 1, 0, 0.
    auto mapX = [&](long long x) {  // destination column -> source column
        long long off = (x - dx) * sw / dw;
        if (mirrorX)
            off = sw - 1 - off;
        return sx + off;
    };
    // mapX is monotonic, so the first and last visible columns bound every source column read. A
    // single buffer of span pixels therefore covers the whole row.
    const long long sxA = std::min(mapX(vx0), mapX(vx1 - 1)), sxB = std::max(mapX(vx0), mapX(vx1 - 1));
    if (sxB - sxA >= (1LL << 26))
        return;  // no surface is that wide: a nonsense source rectangle
    const int span = static_cast<int>(sxB - sxA + 1);
    // The buffers belong to each thread and are reused between calls. Copies on separate threads
    // never share one, and repeated copies do not allocate each time.
    thread_local std::vector<std::uint32_t> srcRow, line;
    srcRow.resize(static_cast<std::size_t>(span));
    line.resize(static_cast<std::size_t>(n));
    // Holds the source row read last. Consecutive destination rows that map to the same source
    // row, as in a vertical stretch, reuse line without reading again.
    long long lastSy = LLONG_MIN;
    for (long long y = vy0; y < vy1; ++y) {
        // The same nearest mapping, applied vertically: dh = 6 and sh = 3 give offsets 0, 0, 1, 1,
        // 2, 2.
        long long offY = (y - dy) * sh / dh;
        if (mirrorY)
            offY = sh - 1 - offY;
        const long long syy = sy + offY;
        if (syy != lastSy) {
            src(static_cast<int>(syy), static_cast<int>(sxA), span, srcRow.data());
            lastSy = syy;
            if (sw == dw && !mirrorX) {  // one to one: the row as read
                std::copy_n(srcRow.data(), n, line.data());
            } else {
                // Otherwise each visible column picks its source pixel through mapX, indexed
                // relative to sxA.
                for (int i = 0; i < n; ++i)
                    line[static_cast<std::size_t>(i)] = srcRow[static_cast<std::size_t>(mapX(vx0 + i) - sxA)];
            }
        }
        // The destination row is written in pieces, because rowForWrite may stop at a tile edge;
        // count tells how many pixels from x it covers.
        long long x = vx0;
        while (x < vx1) {
            int count = 0;
            std::uint32_t* d = dst->rowForWrite(static_cast<int>(x), static_cast<int>(y), &count);
            // When the surface gives no storage, the rest of this row is left as it is.
            if (!d || count <= 0)
                break;
            // A piece never runs past the visible end, even where the tile reaches further.
            const int k = static_cast<int>(std::min<long long>(count, vx1 - x));
            combineRow(d, line.data() + (x - vx0), k, code, brush);
            x += k;
        }
    }
}

// ---- pen, brush, font -------------------------------------------------------

void TPen::SetColor(TColor c) { color_ = c; }
void TPen::SetWidth(int w) { width_ = std::max(w, 1); }
void TPen::SetStyle(TPenStyle s) { style_ = s; }
void TPen::SetMode(TPenMode m) { mode_ = m; }

void TBrush::SetColor(TColor c) {
    color_ = c;
    if (style_ == bsClear)
        style_ = bsSolid;
}

void TBrush::SetStyle(TBrushStyle s) {
    style_ = s;
    if (s == bsClear)
        color_ = clWhite;
}

// Converts points to pixels at 96 per 72, negated: size 9 gives -12.
int TFont::Height() const { return -mulDiv(size_, 96, 72); }
// The inverse of Height: h = -12 gives -mulDiv(-12, 72, 96) = -(-9) = 9.
void TFont::SetHeight(int h) { size_ = -mulDiv(h, 72, 96); }

QFont TFont::ToQFont() const {
    QFont f;
    // Fonts the desktop may lack fall back to an installed CJK face.
    f.setFamilies({name_, QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    // A negative size is taken by its magnitude; size 9 gives 12 pixels.
    int px = mulDiv(size_ < 0 ? -size_ : size_, 96, 72);
    // Only a size of 0 gives 0 pixels here, and 12 pixels is used instead.
    if (px <= 0)
        px = 12;
    f.setPixelSize(px);
    f.setBold(bold_);
    // No antialiasing, so the glyph masks built later come out as plain on and off pixels.
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// ---- canvas -----------------------------------------------------------------

TCanvas::TCanvas(PixelSurface* surface) : surface_(surface) {}

// Draws anything still collected before the canvas goes. Exceptions are swallowed, because a
// destructor must not throw.
TCanvas::~TCanvas() {
    try {
        flushBatch();
    } catch (...) {
    }
}

// Collected figures are drawn on the old surface before the switch, so they never land on the new
// one.
void TCanvas::SetSurface(PixelSurface* surface) {
    flushBatch();
    surface_ = surface;
}

// The depth counts nested BeginBatch calls. The batch object is made on the first call and kept
// for later batches.
void TCanvas::BeginBatch() {
    if (batchDepth_++ == 0 && !batch_)
        batch_ = std::make_unique<detail::Batch>();
}

// An EndBatch without a matching BeginBatch is ignored; only the call that closes the outermost
// batch draws.
void TCanvas::EndBatch() {
    if (batchDepth_ <= 0)
        return;
    if (--batchDepth_ == 0)
        flushBatch();
}

// Const, because reads such as Pixel call it; batch_ is mutable. With no surface, the collected
// figures are dropped by replacing the batch with an empty one.
void TCanvas::flushBatch() const {
    if (batch_ && !batch_->empty()) {
        if (surface_)
            batch_->run(surface_);
        else
            batch_ = std::make_unique<detail::Batch>();
    }
}

// Stores the call along with a snapshot of the pen, brush and copy mode as they are now, so tests
// can check state and arguments together. Callers also test recorder_ first, so argument vectors
// are built only while recording.
void TCanvas::record(const char* op, std::vector<int> args, const QString& text) {
    if (!recorder_)
        return;
    CanvasCall c;
    c.op = op;
    c.args = std::move(args);
    c.text = text;
    c.penColor = pen_.color_;
    c.penWidth = pen_.width_;
    c.penStyle = pen_.style_;
    c.penMode = pen_.mode_;
    c.brushColor = brush_.color_;
    c.brushStyle = brush_.style_;
    c.copyMode = copyMode_;
    recorder_->push_back(std::move(c));
}

// Widens the box on each side by the pen width plus 2, makes right and bottom exclusive, and
// clamps the result to int. Box (10, 10, 20, 20) with width 3 gives m = 5, so the surface prepares
// [5, 26) x [5, 26).
void TCanvas::prepare(long long l, long long t, long long r, long long b) const {
    // The figure's pixels lie within its box and the pen around it.
    const long long m = static_cast<long long>(pen_.width_) + 2;
    auto fit = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
    surface_->prepare(fit(l - m), fit(t - m), fit(r + m + 1), fit(b + m + 1));
}

// Prepares the bounding box of the points; an empty list prepares nothing.
void TCanvas::preparePoints(const std::vector<TPoint>& points) const {
    if (points.empty())
        return;
    long long l = points[0].x, t = points[0].y, r = l, b = t;
    for (const TPoint& p : points) {
        l = std::min<long long>(l, p.x), r = std::max<long long>(r, p.x);
        t = std::min<long long>(t, p.y), b = std::max<long long>(b, p.y);
    }
    prepare(l, t, r, b);
}

void TCanvas::MoveTo(int x, int y) {
    if (recorder_)
        record("MoveTo", {x, y});
    penPos_ = {x, y};
}

// Draws from the current pen position and then moves it there, whether batching or drawing
// directly. With neither a surface nor a batch, only the position moves.
void TCanvas::LineTo(int x, int y) {
    if (recorder_)
        record("LineTo", {x, y});
    if (batching())
        batch_->line(penSpec(pen_, brush_), penPos_.x, penPos_.y, x, y);
    else if (surface_) {
        prepare(std::min(penPos_.x, x), std::min(penPos_.y, y), std::max(penPos_.x, x), std::max(penPos_.y, y));
        detail::Raster(surface_).line(penSpec(pen_, brush_), penPos_.x, penPos_.y, x, y);
    }
    penPos_ = {x, y};
}

namespace {
// An inside-frame pen wider than one pixel keeps the figure within its box.
void insideFrame(const TPen& pen, int* l, int* t, int* r, int* b) {
    // Only psInsideFrame pens wider than 1 change the box.
    if (pen.Style() != psInsideFrame || pen.Width() <= 1)
        return;
    if (*l > *r)
        std::swap(*l, *r);
    if (*t > *b)
        std::swap(*t, *b);
    // Shrinks the normalised box by half the pen on each side, the odd pixel going to the right
    // and bottom. Width 4 gives a = 1 and c = 2, so (0, 0, 10, 10) becomes (1, 1, 8, 8).
    const int a = (pen.Width() - 1) / 2, c = pen.Width() / 2;
    *l += a;
    *t += a;
    *r -= c;
    *b -= c;
    // A box thinner than the pen collapses to a line rather than turning inside out.
    if (*r < *l)
        *r = *l;
    if (*b < *t)
        *b = *t;
}

// A point list as the recorder keeps it: x, y, x, y, ...
std::vector<int> pointArgs(const std::vector<TPoint>& points) {
    std::vector<int> args;
    args.reserve(points.size() * 2);
    for (const TPoint& p : points) {
        args.push_back(p.x);
        args.push_back(p.y);
    }
    return args;
}
}  // namespace

// The call is recorded before the surface check, so it is recorded even with no surface. The
// figure is then batched, filled by the surface itself, or rasterised.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (recorder_)
        record("Rectangle", {x1, y1, x2, y2});
    if (!surface_)
        return;
    // Applied before the batch branch, so batched and direct figures use the same box.
    insideFrame(pen_, &x1, &y1, &x2, &y2);
    if (batching())
        batch_->rectangle(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), x1, y1, x2, y2);
    else if (pen_.style_ == psClear && brush_.style_ == bsSolid && pen_.mode_ != pmNop) {
        // No outline, a plain brush: one filled rectangle, one pixel
        // narrower and lower than the box, which the surface may keep for
        // a tile it has not drawn yet (handles over a large selection).
        const int l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2) - 1, b = std::max(y1, y2) - 1;
        // The box is empty after the one-pixel shrink; a box 1 pixel wide or high draws nothing.
        if (l >= r || t >= b)
            return;
        // When the storage surface takes the fill, only the written bounds, clipped to the
        // surface, are reported, and nothing is rasterised.
        if (surface_->storage()->fillMode(l, t, r, b, ToPixel(brush_.color_), pen_.mode_)) {
            const int cl = std::max(l, 0), ct = std::max(t, 0);
            const int cr = std::min(r, surface_->width()), cb = std::min(b, surface_->height());
            if (cl < cr && ct < cb)
                surface_->noteWritten(cl, ct, cr, cb);
            return;
        }
        // Otherwise the shrunk box is prepared, with prepare's margin around it, and the
        // rasteriser draws the figure.
        prepare(l, t, r, b);
        detail::Raster(surface_).rectangle(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), x1, y1, x2, y2);
    } else {
        // The rasteriser draws both pen and brush; the prepared area is the normalised box plus
        // prepare's margin.
        prepare(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
            detail::Raster(surface_).rectangle(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), x1, y1, x2, y2);
    }
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    if (recorder_)
        record("Ellipse", {x1, y1, x2, y2});
    if (!surface_)
        return;
    // Applied before the batch branch, as in Rectangle.
    insideFrame(pen_, &x1, &y1, &x2, &y2);
    if (batching())
        batch_->ellipse(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), x1, y1, x2, y2);
    else {
        prepare(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
            detail::Raster(surface_).ellipse(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), x1, y1, x2, y2);
    }
}

// The points are passed on as given; the prepared area is their bounding box.
void TCanvas::Polygon(const std::vector<TPoint>& points) {
    if (recorder_)
        record("Polygon", pointArgs(points));
    if (!surface_)
        return;
    if (batching())
        batch_->polygon(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), points);
    else {
        preparePoints(points);
            detail::Raster(surface_).polygon(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), points);
    }
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    if (recorder_)
        record("Polyline", pointArgs(points));
    if (!surface_)
        return;
    if (batching())
        batch_->polyline(penSpec(pen_, brush_), points);
    else {
        preparePoints(points);
            detail::Raster(surface_).polyline(penSpec(pen_, brush_), points, false);
    }
}

// Only the box (x1, y1)-(x2, y2) is prepared. The two points that pick the arc's ends are not part
// of that area.
void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    if (recorder_)
        record("Arc", {x1, y1, x2, y2, x3, y3, x4, y4});
    if (!surface_)
        return;
    if (batching())
        batch_->arc(penSpec(pen_, brush_), x1, y1, x2, y2, x3, y3, x4, y4);
    else {
        prepare(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
            detail::Raster(surface_).arc(penSpec(pen_, brush_), x1, y1, x2, y2, x3, y3, x4, y4);
    }
}

void TCanvas::FillRect(const TRect& r) {
    if (recorder_)
        record("FillRect", {r.Left, r.Top, r.Right, r.Bottom});
    // A plain pattern copy: the pen mode plays no part.
    if (!surface_)
        return;
    // Batched fills, like direct ones, use pmCopy.
    if (batching())
        batch_->fill(brushSpec(brush_, pmCopy), r.Left, r.Top, r.Right, r.Bottom);
    else {
        // A plain fill is the surface's own (kept for a tile not drawn yet).
        if (brush_.style_ != bsSolid)
            prepare(r.Left, r.Top, r.Right, r.Bottom);
        // Only non-solid brushes get the area prepared first.
        detail::Raster(surface_).fill(brushSpec(brush_, pmCopy), r.Left, r.Top, r.Right, r.Bottom);
    }
}

namespace {

// Fonts, text widths and rendered glyph masks are kept per thread: a
// redraw draws the same labels again and again, and building a font,
// shaping its text and painting the glyphs cost far more than the pixels.
struct FontKey {
    QString name;
    int size;
    bool bold;
    bool operator==(const FontKey&) const = default;
};

struct TextKey {
    FontKey font;
    QString text;
    bool operator==(const TextKey&) const = default;
};

// A glyph mask as runs: row, first column, end column, relative to the
// rendered rectangle.
struct MaskRun {
    int y, x0, x1;
};

struct MaskKey {
    TextKey text;
    int dx, dy, w, h;  // rendered rectangle relative to the text cell
    bool operator==(const MaskKey&) const = default;
};

// One hash object serves all three keys. Each hashes every field its operator== compares, so equal
// keys hash equal.
struct KeyHash {
    std::size_t operator()(const FontKey& k) const { return qHashMulti(0, k.name, k.size, k.bold); }
    std::size_t operator()(const TextKey& k) const { return qHashMulti(0, k.font.name, k.font.size, k.font.bold, k.text); }
    std::size_t operator()(const MaskKey& k) const {
        return qHashMulti(0, k.text.font.name, k.text.font.size, k.text.font.bold, k.text.text, k.dx, k.dy, k.w, k.h);
    }
};

// The built font with its ascent and line height, measured once for each font key.
struct FontInfo {
    QFont font;
    int ascent;
    int height;
};

// Caches are dropped whole when they grow past these sizes.
constexpr std::size_t kFontCacheLimit = 256;
constexpr std::size_t kTextCacheLimit = 8192;
constexpr std::size_t kMaskCacheLimit = 4096;

// Clears the whole map once it holds n entries, just before an insert, so a cache never holds more
// than n.
template <class Map>
void limit(Map& m, std::size_t n) {
    if (m.size() >= n)
        m.clear();
}

// Looks up or builds the font by name, size and bold. Colour is not in the key, since glyphs are
// kept as masks and coloured when drawn. The returned reference lasts until this cache is next
// cleared.
const FontInfo& fontInfo(const TFont& font) {
    thread_local std::unordered_map<FontKey, FontInfo, KeyHash> cache;
    FontKey key{font.Name(), font.Size(), font.Bold()};
    auto it = cache.find(key);
    if (it == cache.end()) {
        limit(cache, kFontCacheLimit);
        const QFont f = font.ToQFont();
        const QFontMetrics fm(f);
        it = cache.emplace(std::move(key), FontInfo{f, fm.ascent(), fm.height()}).first;
    }
    return it->second;
}

// The advance width of the text, cached by font key and text.
int textAdvance(const TFont& font, const FontInfo& info, const QString& text) {
    thread_local std::unordered_map<TextKey, int, KeyHash> cache;
    TextKey key{{font.Name(), font.Size(), font.Bold()}, text};
    auto it = cache.find(key);
    if (it == cache.end()) {
        limit(cache, kTextCacheLimit);
        it = cache.emplace(std::move(key), QFontMetrics(info.font).horizontalAdvance(text)).first;
    }
    return it->second;
}

// The glyph pixels of `text` inside the part (dx, dy, w, h) of its cell,
// the text's baseline origin at (pad, ascent) of the cell.
const std::vector<MaskRun>& glyphMask(const TFont& font, const FontInfo& info, const QString& text, int pad, int dx,
                                      int dy, int w, int h) {
    // Renders only the requested part of the cell: translating by (-dx, -dy) puts cell pixel (dx,
    // dy) at mask (0, 0). Each visible part of the same text is its own entry, and the returned
    // reference lasts until the cache is next cleared.
    thread_local std::unordered_map<MaskKey, std::vector<MaskRun>, KeyHash> cache;
    MaskKey key{{{font.Name(), font.Size(), font.Bold()}, text}, dx, dy, w, h};
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    limit(cache, kMaskCacheLimit);
    std::vector<MaskRun> runs;
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    // If the image cannot be made, the text is cached as having no runs.
    if (!mask.isNull()) {
        mask.fill(Qt::transparent);
        {
            // The painter lives in its own scope, so painting ends before the scan lines are read.
            QPainter p(&mask);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setFont(info.font);
            p.setPen(Qt::black);
            p.translate(-dx, -dy);
            p.drawText(pad, info.ascent, text);
        }
        for (int yy = 0; yy < h; ++yy) {
            const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(yy));
            int xx = 0;
            while (xx < w) {
                // Pixels with alpha below 128 are off. A run is a maximal stretch of on pixels
                // with an exclusive end: alphas 0, 255, 255, 0 give the run {y, 1, 3}.
                if (qAlpha(m[xx]) < 128) {
                    ++xx;
                    continue;
                }
                int run = xx + 1;
                while (run < w && qAlpha(m[run]) >= 128)
                    ++run;
                runs.push_back({yy, xx, run});
                xx = run;
            }
        }
    }
    return cache.emplace(std::move(key), std::move(runs)).first->second;
}

// Glyphs in the font colour at (x, y) (top-left of the text cell), clipped
// to `clip`; the optional opaque box is filled with `back` first.
// With a batch the runs are collected instead of drawn.
void drawText(PixelSurface* surface, detail::Batch* batch, const TFont& font, int x, int y, const QString& text,
              const QRect& clip, const QRect* opaqueBox, std::uint32_t back) {
    if (!surface || !haveGui())
        return;
    // All writes are clipped to clip and to the surface bounds together.
    const QRect area = clip.intersected(QRect(0, 0, surface->width(), surface->height()));
    if (area.isEmpty())
        return;
    // Without a batch, spans go straight to a rasteriser on the surface; with one, they are
    // collected.
    std::optional<detail::Raster> direct;
    if (!batch)
        direct.emplace(surface);
    auto run = [&](int yy, int x0, int x1, std::uint32_t color) {
        if (batch)
            batch->span(yy, x0, x1, color);
        else
            direct->span(yy, x0, x1, color, pmCopy);
    };
    // The background box is filled before the glyphs, so they land over it. QRect bottom and right
    // are inclusive, hence the end at right() + 1.
    if (opaqueBox) {
        const QRect box = opaqueBox->intersected(area);
        for (int yy = box.top(); yy <= box.bottom(); ++yy)
            run(yy, box.left(), box.right() + 1, back);
    }
    // Empty text still paints the background box.
    if (text.isEmpty())
        return;
    const FontInfo& info = fontInfo(font);
    const int advance = textAdvance(font, info, text);
    const int height = info.height;
    // Example: height 16 gives pad 10, so a label 50 pixels wide gets a cell 70 wide.
    const int pad = height / 2 + 2;  // room for glyphs that overhang their advance
    // y is the top of the cell, not the baseline; the baseline sits ascent pixels lower.
    const QRect cell(x - pad, y, advance + 2 * pad, height);
    const QRect target = cell.intersected(area);
    if (target.isEmpty())
        return;
    // Only the visible part of the text cell is rendered.
    const std::uint32_t color = ToPixel(font.Color());
    // The mask runs are relative to target, so each is shifted by target's top-left.
    for (const MaskRun& r : glyphMask(font, info, text, pad, target.left() - cell.left(), target.top() - cell.top(),
                                      target.width(), target.height()))
        run(target.top() + r.y, target.left() + r.x0, target.left() + r.x1, color);
}

}  // namespace

void TCanvas::TextOut(int x, int y, const QString& text) {
    if (recorder_)
        record("TextOut", {x, y}, text);
    const int w = TextWidth(text);
    if (surface_) {
        const QRect box(x, y, w, TextHeight(text));
        // Any brush other than clear paints the cell behind the text in the brush colour, hatch
        // styles included.
        const bool opaque = brush_.style_ != bsClear;
        // The prepared area reaches one text height above, right of and below the box, plus
        // prepare's pen margin.
        if (!batching())
            prepare(box.left(), box.top() - box.height(), static_cast<long long>(box.right()) + box.height(),
                    static_cast<long long>(box.bottom()) + box.height());
        drawText(surface_, batching() ? batch_.get() : nullptr, font_, x, y, text,
                 QRect(0, 0, surface_->width(), surface_->height()),
                 opaque ? &box : nullptr, ToPixel(brush_.color_));
    }
    // The pen moves to the end of the text even with no surface, using the measured width, which
    // is 0 without a GUI application.
    penPos_ = {x + w, y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const QString& text) {
    if (recorder_)
        record("TextRect", {r.Left, r.Top, r.Right, r.Bottom, x, y}, text);
    // The call is recorded first; an empty or inverted rectangle then draws nothing.
    if (!surface_ || r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    // The text is clipped to r, and with a non-clear brush, r itself is filled as the background.
    const QRect clip(r.Left, r.Top, r.Width(), r.Height());
    const bool opaque = brush_.style_ != bsClear;
    if (!batching())
        prepare(r.Left, r.Top, r.Right, r.Bottom);
    drawText(surface_, batching() ? batch_.get() : nullptr, font_, x, y, text, clip, opaque ? &clip : nullptr,
             ToPixel(brush_.color_));
}

int TCanvas::TextWidth(const QString& text) const {
    if (!haveGui())
        return 0;
    return textAdvance(font_, fontInfo(font_), text);
}

int TCanvas::TextHeight(const QString& text) const {
    if (!haveGui())
        return 0;
    (void)text;
    // The font's line height, whatever the text.
    return fontInfo(font_).height;
}

void TCanvas::Draw(int x, int y, const TBitmap& bmp) {
    if (recorder_)
        record("Draw", {x, y});
    // Anything the bitmap's own canvas still holds is drawn into it first, so the picture read is
    // up to date.
    bmp.canvas_.flushBatch();
    const QImage& img = bmp.Image();
    if (batching()) {
        batch_->picture(img, x, y, img.width(), img.height(), 0, 0, img.width(), img.height(), false, false, copyMode_,
                        ToPixel(brush_.color_));
        return;
    }
    if (!surface_)
        return;
    prepare(x, y, x + img.width(), y + img.height());
    detail::blit(surface_, x, y, img.width(), img.height(), detail::imageRows(img), 0, 0, img.width(), img.height(),
                 false, false, copyMode_, ToPixel(brush_.color_));
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
    if (recorder_)
        record("CopyRect", {dest.Left, dest.Top, dest.Right, dest.Bottom, src.Left, src.Top, src.Right, src.Bottom});
    if (!surface_ || !source.surface_)
        return;
    // Opposite signs of the widths (heights) mirror the picture.
    const bool mx = (dest.Width() < 0) != (src.Width() < 0);
    const bool my = (dest.Height() < 0) != (src.Height() < 0);
    const PixelSurface* from = source.surface_;
    // The source's collected drawing is drawn before anything reads from it.
    source.flushBatch();
    // When source and destination share a surface, this canvas's batch is drawn first and the
    // source area is copied out whole. That way, pixels written by the copy are never read back as
    // source where the areas overlap.
    if (from == surface_) {
        flushBatch();
        // Copying within one surface: read the source before writing.
        const QImage part = from->copy(std::min(src.Left, src.Right), std::min(src.Top, src.Bottom),
                                       std::abs(src.Width()), std::abs(src.Height()));
        prepare(std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::max(dest.Left, dest.Right),
                std::max(dest.Top, dest.Bottom));
        detail::blit(surface_, std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom),
                     std::abs(dest.Width()), std::abs(dest.Height()), detail::imageRows(part), 0, 0, part.width(),
                     part.height(), mx, my, copyMode_, ToPixel(brush_.color_));
        return;
    }
    // A bitmap is read in place; other surfaces a row at a time.
    const auto* bitmap = dynamic_cast<const detail::ImageSurface*>(from);
    if (batching()) {
        // The picture as it is now: later drawing on the source must not show.
        const int sx = std::min(src.Left, src.Right), sy = std::min(src.Top, src.Bottom);
        const int sw = std::abs(src.Width()), sh = std::abs(src.Height());
        // A bitmap's image is passed whole with the source rectangle. Any other surface passes a
        // copy of just the source area, read from (0, 0).
        if (bitmap)
            batch_->picture(bitmap->image, std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom),
                            std::abs(dest.Width()), std::abs(dest.Height()), sx, sy, sw, sh, mx, my, copyMode_,
                            ToPixel(brush_.color_));
        else
            batch_->picture(from->copy(sx, sy, sw, sh), std::min(dest.Left, dest.Right),
                            std::min(dest.Top, dest.Bottom), std::abs(dest.Width()), std::abs(dest.Height()), 0, 0, sw,
                            sh, mx, my, copyMode_, ToPixel(brush_.color_));
        return;
    }
    prepare(std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::max(dest.Left, dest.Right),
            std::max(dest.Top, dest.Bottom));
    // Direct copy: source rows are pulled while the blit runs, straight from the bitmap's image or
    // through the surface's copy.
    detail::blit(surface_, std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::abs(dest.Width()),
         std::abs(dest.Height()), bitmap ? detail::imageRows(bitmap->image) : surfaceRows(from),
         std::min(src.Left, src.Right), std::min(src.Top, src.Bottom),
         std::abs(src.Width()), std::abs(src.Height()), mx, my, copyMode_, ToPixel(brush_.color_));
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& bmp) {
    if (recorder_)
        record("StretchDraw", {dest.Left, dest.Top, dest.Right, dest.Bottom});
    bmp.canvas_.flushBatch();
    const QImage& img = bmp.Image();
    if (batching()) {
        // A negative destination width or height mirrors the picture on that axis; the whole
        // bitmap is stretched to the box.
        batch_->picture(img, std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::abs(dest.Width()),
                        std::abs(dest.Height()), 0, 0, img.width(), img.height(), dest.Width() < 0, dest.Height() < 0,
                        copyMode_, ToPixel(brush_.color_));
        return;
    }
    if (!surface_)
        return;
    prepare(std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::max(dest.Left, dest.Right),
            std::max(dest.Top, dest.Bottom));
    detail::blit(surface_, std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::abs(dest.Width()),
                 std::abs(dest.Height()), detail::imageRows(img), 0, 0, img.width(), img.height(), dest.Width() < 0,
                 dest.Height() < 0, copyMode_, ToPixel(brush_.color_));
}

TColor TCanvas::Pixel(int x, int y) const {
    // Collected figures are drawn first, so the read sees them.
    flushBatch();
    if (!surface_ || x < 0 || y < 0 || x >= surface_->width() || y >= surface_->height())
        return -1;
    const std::uint32_t p = surface_->pixel(x, y);
    // Surface pixels are 0xAARRGGBB, while TColor keeps red in the low byte, so red and blue swap
    // and alpha is dropped: 0xFF112233 gives 0x332211.
    return static_cast<TColor>(((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu));
}

void TCanvas::SetPixel(int x, int y, TColor c) {
    flushBatch();
    if (!surface_ || x < 0 || y < 0 || x >= surface_->width() || y >= surface_->height())
        return;
    int count = 0;
    // The first pixel of the returned span is the one at (x, y).
    if (std::uint32_t* p = surface_->rowForWrite(x, y, &count); p && count > 0)
        *p = ToPixel(c);
}

}  // namespace cl
