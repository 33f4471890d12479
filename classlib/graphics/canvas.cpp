#include "classlib/graphics/canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "classlib/graphics/raster.h"

namespace cl {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Rounded a * b / c, halves away from zero, as the desktop's own helper.
int mulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    const long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int>(q);
}

bool haveGui() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

detail::PenSpec penSpec(const TPen& pen, const TBrush& brush) {
    detail::PenSpec s;
    s.none = pen.Style() == psClear || pen.Mode() == pmNop;
    s.color = ToPixel(pen.Color());
    s.mode = pen.Mode();
    s.width = pen.Width();
    if (s.width <= 1)
        s.dash = detail::dashPattern(pen.Style(), &s.dashLength);
    // The gaps of a dashed pen take the background: opaque in the brush
    // colour under a solid brush, transparent otherwise.
    s.gapsOpaque = brush.Style() == bsSolid;
    s.gapColor = ToPixel(brush.Color());
    return s;
}

detail::BrushSpec brushSpec(const TBrush& brush, TPenMode mode) {
    detail::BrushSpec s;
    s.none = brush.Style() == bsClear || mode == pmNop;
    s.color = ToPixel(brush.Color());
    s.hatch = detail::hatchPattern(brush.Style());
    s.backOpaque = false;  // a hatched brush leaves its gaps alone
    s.backColor = s.color;
    s.mode = mode;
    return s;
}

std::uint32_t rop3(unsigned code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if ((code >> i) & 1u)
            r |= ((i & 4u) ? p : ~p) & ((i & 2u) ? s : ~s) & ((i & 1u) ? d : ~d);
    }
    return r | kOpaque;
}

// Combines an RGB32 image placed at (x, y) with the surface through a
// ternary raster operation (source, destination, brush).
void blit(PixelSurface* surface, int x, int y, const QImage& image, std::uint32_t rop, std::uint32_t brush) {
    if (!surface || image.isNull())
        return;
    const QImage src = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const unsigned code = (rop >> 16) & 0xFFu;
    const int sw = surface->width(), sh = surface->height();
    const int x0 = std::max(x, 0);
    const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(x) + src.width(), sw));
    for (int j = 0; j < src.height(); ++j) {
        const int yy = y + j;
        if (yy < 0 || yy >= sh)
            continue;
        const auto* srow = reinterpret_cast<const std::uint32_t*>(src.constScanLine(j));
        int xx = x0;
        while (xx < x1) {
            int count = 0;
            std::uint32_t* d = surface->rowForWrite(xx, yy, &count);
            if (!d || count <= 0)
                break;
            const int n = std::min(count, x1 - xx);
            const std::uint32_t* s = srow + (xx - x);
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
            xx += n;
        }
    }
}

QImage fitImage(const QImage& src, int w, int h, bool mirrorX, bool mirrorY) {
    QImage out = src;
    if (mirrorX || mirrorY)
        out = out.mirrored(mirrorX, mirrorY);
    if (out.width() != w || out.height() != h)
        out = out.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return out;
}

}  // namespace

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

int TFont::Height() const { return -mulDiv(size_, 96, 72); }
void TFont::SetHeight(int h) { size_ = -mulDiv(h, 72, 96); }

QFont TFont::ToQFont() const {
    QFont f;
    // Fonts the desktop may lack fall back to an installed CJK face.
    f.setFamilies({name_, QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    int px = mulDiv(size_ < 0 ? -size_ : size_, 96, 72);
    if (px <= 0)
        px = 12;
    f.setPixelSize(px);
    f.setBold(bold_);
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// ---- canvas -----------------------------------------------------------------

TCanvas::TCanvas(PixelSurface* surface) : surface_(surface) {}
TCanvas::~TCanvas() = default;

void TCanvas::SetSurface(PixelSurface* surface) { surface_ = surface; }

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

void TCanvas::MoveTo(int x, int y) {
    if (recorder_)
        record("MoveTo", {x, y});
    penPos_ = {x, y};
}

void TCanvas::LineTo(int x, int y) {
    if (recorder_)
        record("LineTo", {x, y});
    if (surface_)
        detail::Raster(surface_).line(penSpec(pen_, brush_), penPos_.x, penPos_.y, x, y);
    penPos_ = {x, y};
}

namespace {
// An inside-frame pen wider than one pixel keeps the figure within its box.
void insideFrame(const TPen& pen, int* l, int* t, int* r, int* b) {
    if (pen.Style() != psInsideFrame || pen.Width() <= 1)
        return;
    if (*l > *r)
        std::swap(*l, *r);
    if (*t > *b)
        std::swap(*t, *b);
    const int a = (pen.Width() - 1) / 2, c = pen.Width() / 2;
    *l += a;
    *t += a;
    *r -= c;
    *b -= c;
    if (*r < *l)
        *r = *l;
    if (*b < *t)
        *b = *t;
}
}  // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (recorder_)
        record("Rectangle", {x1, y1, x2, y2});
    if (!surface_)
        return;
    insideFrame(pen_, &x1, &y1, &x2, &y2);
    detail::Raster(surface_).rectangle(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), x1, y1, x2, y2);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    if (recorder_)
        record("Ellipse", {x1, y1, x2, y2});
    if (!surface_)
        return;
    insideFrame(pen_, &x1, &y1, &x2, &y2);
    detail::Raster(surface_).ellipse(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), x1, y1, x2, y2);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    if (recorder_) {
        std::vector<int> args;
        args.reserve(points.size() * 2);
        for (const TPoint& p : points) {
            args.push_back(p.x);
            args.push_back(p.y);
        }
        record("Polygon", std::move(args));
    }
    if (surface_)
        detail::Raster(surface_).polygon(penSpec(pen_, brush_), brushSpec(brush_, pen_.mode_), points);
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    if (recorder_) {
        std::vector<int> args;
        args.reserve(points.size() * 2);
        for (const TPoint& p : points) {
            args.push_back(p.x);
            args.push_back(p.y);
        }
        record("Polyline", std::move(args));
    }
    if (surface_)
        detail::Raster(surface_).polyline(penSpec(pen_, brush_), points, false);
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    if (recorder_)
        record("Arc", {x1, y1, x2, y2, x3, y3, x4, y4});
    if (surface_)
        detail::Raster(surface_).arc(penSpec(pen_, brush_), x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::FillRect(const TRect& r) {
    if (recorder_)
        record("FillRect", {r.Left, r.Top, r.Right, r.Bottom});
    // A plain pattern copy: the pen mode plays no part.
    if (surface_)
        detail::Raster(surface_).fill(brushSpec(brush_, pmCopy), r.Left, r.Top, r.Right, r.Bottom);
}

namespace {

// Glyphs in the font colour at (x, y) (top-left of the text cell), clipped
// to `clip`; the optional opaque box is filled with `back` first.
void drawText(PixelSurface* surface, const TFont& font, int x, int y, const QString& text, const QRect& clip,
              const QRect* opaqueBox, std::uint32_t back) {
    if (!surface || !haveGui())
        return;
    const QRect area = clip.intersected(QRect(0, 0, surface->width(), surface->height()));
    if (area.isEmpty())
        return;
    detail::Raster raster(surface);
    if (opaqueBox) {
        const QRect box = opaqueBox->intersected(area);
        for (int yy = box.top(); yy <= box.bottom(); ++yy)
            raster.span(yy, box.left(), box.right() + 1, back, pmCopy);
    }
    if (text.isEmpty())
        return;
    const QFont qfont = font.ToQFont();
    const QFontMetrics fm(qfont);
    const int advance = fm.horizontalAdvance(text);
    const int height = fm.height();
    const int pad = height / 2 + 2;  // room for glyphs that overhang their advance
    const QRect cell(x - pad, y, advance + 2 * pad, height);
    const QRect target = cell.intersected(area);
    if (target.isEmpty())
        return;
    QImage mask(cell.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setFont(qfont);
        p.setPen(Qt::black);
        p.drawText(pad, fm.ascent(), text);
    }
    const std::uint32_t color = ToPixel(font.Color());
    for (int yy = target.top(); yy <= target.bottom(); ++yy) {
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(yy - cell.top()));
        int xx = target.left();
        const int xEnd = target.right() + 1;
        while (xx < xEnd) {
            if (qAlpha(m[xx - cell.left()]) < 128) {
                ++xx;
                continue;
            }
            int run = xx + 1;
            while (run < xEnd && qAlpha(m[run - cell.left()]) >= 128)
                ++run;
            raster.span(yy, xx, run, color, pmCopy);
            xx = run;
        }
    }
}

}  // namespace

void TCanvas::TextOut(int x, int y, const QString& text) {
    if (recorder_)
        record("TextOut", {x, y}, text);
    const int w = TextWidth(text);
    if (surface_) {
        const QRect box(x, y, w, TextHeight(text));
        const bool opaque = brush_.style_ != bsClear;
        drawText(surface_, font_, x, y, text, QRect(0, 0, surface_->width(), surface_->height()),
                 opaque ? &box : nullptr, ToPixel(brush_.color_));
    }
    penPos_ = {x + w, y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const QString& text) {
    if (recorder_)
        record("TextRect", {r.Left, r.Top, r.Right, r.Bottom, x, y}, text);
    if (!surface_ || r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    const QRect clip(r.Left, r.Top, r.Width(), r.Height());
    const bool opaque = brush_.style_ != bsClear;
    drawText(surface_, font_, x, y, text, clip, opaque ? &clip : nullptr, ToPixel(brush_.color_));
}

int TCanvas::TextWidth(const QString& text) const {
    if (!haveGui())
        return 0;
    return QFontMetrics(font_.ToQFont()).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString& text) const {
    if (!haveGui())
        return 0;
    (void)text;
    return QFontMetrics(font_.ToQFont()).height();
}

void TCanvas::Draw(int x, int y, const TBitmap& bmp) {
    if (recorder_)
        record("Draw", {x, y});
    blit(surface_, x, y, bmp.Image(), copyMode_, ToPixel(brush_.color_));
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
    if (recorder_)
        record("CopyRect", {dest.Left, dest.Top, dest.Right, dest.Bottom, src.Left, src.Top, src.Right, src.Bottom});
    if (!surface_ || !source.surface_)
        return;
    const int dw = std::abs(dest.Width()), dh = std::abs(dest.Height());
    const int sw = std::abs(src.Width()), sh = std::abs(src.Height());
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0)
        return;
    // Opposite signs of the widths (heights) mirror the picture.
    const bool mx = (dest.Width() < 0) != (src.Width() < 0);
    const bool my = (dest.Height() < 0) != (src.Height() < 0);
    const QImage part = source.surface_->copy(std::min(src.Left, src.Right), std::min(src.Top, src.Bottom), sw, sh);
    blit(surface_, std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), fitImage(part, dw, dh, mx, my),
         copyMode_, ToPixel(brush_.color_));
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& bmp) {
    if (recorder_)
        record("StretchDraw", {dest.Left, dest.Top, dest.Right, dest.Bottom});
    const int dw = std::abs(dest.Width()), dh = std::abs(dest.Height());
    if (!surface_ || dw == 0 || dh == 0 || bmp.Width() == 0 || bmp.Height() == 0)
        return;
    blit(surface_, std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom),
         fitImage(bmp.Image(), dw, dh, dest.Width() < 0, dest.Height() < 0), copyMode_, ToPixel(brush_.color_));
}

TColor TCanvas::Pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= surface_->width() || y >= surface_->height())
        return -1;
    const std::uint32_t p = surface_->pixel(x, y);
    return static_cast<TColor>(((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu));
}

void TCanvas::SetPixel(int x, int y, TColor c) {
    if (!surface_ || x < 0 || y < 0 || x >= surface_->width() || y >= surface_->height())
        return;
    int count = 0;
    if (std::uint32_t* p = surface_->rowForWrite(x, y, &count); p && count > 0)
        *p = ToPixel(c);
}

}  // namespace cl
