#include "diagram/renderer.h"

#include <algorithm>
#include <stdexcept>

namespace diagram {

namespace {

// A text element goes through a white bitmap the size of its box; copied
// with source-AND its background leaves the drawing as it is, copied
// opaquely (library preview) it hides what lies under the box. Only the part
// of the box on the target surface is built: the pixels that land there are
// the same, and a corrupt box cannot ask for a gigantic bitmap.
void DrawTextElement(cl::TCanvas& canvas, const FigureOp& op, RenderVariant variant,
                     const TextElementData& data, double fontScale) {
    cl::TBitmap bmp;
    if (variant != RenderVariant::Library) canvas.SetCopyMode(cl::cmSrcAnd);
    cl::TCanvas& bc = *bmp.Canvas();
    if (variant == RenderVariant::Library) bc.Brush()->SetColor(cl::clWhite);
    bc.Font()->SetName(kTextFontName);
    bc.Font()->SetColor(cl::StringToColor(data.hbys));
    bc.Font()->SetSize(variant == RenderVariant::Bitmap ? RoundHalfEven(data.cx * fontScale) : data.cx);

    const int L = op.v[0], T = op.v[1], R = op.v[2], B = op.v[3];
    if (L == R || T == B) return;

    constexpr int kNoSurfaceLimit = 32768;
    const cl::PixelSurface* surface = canvas.Surface();
    const int limitW = surface ? surface->width() : kNoSurfaceLimit;
    const int limitH = surface ? surface->height() : kNoSurfaceLimit;
    const int vl = std::max(L, 0), vt = std::max(T, 0);
    const int vr = std::min(R, limitW), vb = std::min(B, limitH);
    if (vl >= vr || vt >= vb) return;

    const int w = vr - vl, h = vb - vt;
    // A new bitmap is white all over: no fill before the text, and the text
    // goes on with a clear brush instead of painting its box white again.
    bmp.SetSize(w, h);
    bc.Brush()->SetStyle(cl::bsClear);
    const cl::TRect whole{0, 0, w, h};
    // The text origin relative to the visible part; far left or above, the
    // text is off the bitmap anyway, so the value is bounded.
    auto origin = [](int visible, int boxStart) {
        const long long o = kTextOffset - (static_cast<long long>(visible) - boxStart);
        return static_cast<int>(std::max<long long>(o, -(1LL << 30)));
    };
    const int originX = origin(vl, L), originY = origin(vt, T);
    bc.TextRect(whole, originX, originY, data.san);

    if (variant == RenderVariant::Library) {
        canvas.Draw(vl, vt, bmp);
    } else {
        canvas.CopyRect(cl::TRect{vl, vt, vr, vb}, bc, whole);
    }
}

}  // namespace

TextElementData ReadTextElementData(cl::TTable& table) {
    TextElementData d;
    d.hbys = table.FieldByName(QStringLiteral("hbys")).AsString();
    d.cx = table.FieldByName(QStringLiteral("cx")).AsInteger();
    d.san = table.FieldByName(QStringLiteral("san")).AsString();
    return d;
}

void RenderFigure(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box, RenderVariant variant,
                  const TextElementData* text, double fontScale, TrianglePoints* triangle) {
    const Figure fig = DescribeFigure(kind, box, variant);
    for (const FigureOp& op : fig) {
        const auto& v = op.v;
        switch (op.op) {
        case FigureOpCode::MoveTo: canvas.MoveTo(v[0], v[1]); break;
        case FigureOpCode::LineTo: canvas.LineTo(v[0], v[1]); break;
        case FigureOpCode::Rectangle: canvas.Rectangle(v[0], v[1], v[2], v[3]); break;
        case FigureOpCode::Ellipse: canvas.Ellipse(v[0], v[1], v[2], v[3]); break;
        case FigureOpCode::Arc: canvas.Arc(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
        case FigureOpCode::Polygon: {
            thread_local TrianglePoints scratch;
            TrianglePoints& pts = triangle ? *triangle : scratch;
            pts.resize(3);
            pts[0] = {v[0], v[1]};
            pts[1] = {v[2], v[3]};
            pts[2] = {v[4], v[5]};
            canvas.Polygon(pts);
            break;
        }
        case FigureOpCode::TextBox:
            if (!text) throw std::invalid_argument("text element drawn without its row data");
            DrawTextElement(canvas, op, variant, *text, fontScale);
            break;
        }
    }
}

void DrawElement(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box, const TextElementData* text,
                 TrianglePoints* triangle) {
    RenderFigure(canvas, kind, box, RenderVariant::Screen, text, 1.0, triangle);
}

void DrawElementToBitmap(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box,
                         const TextElementData* text, double previewScaleX, TrianglePoints* triangle) {
    RenderFigure(canvas, kind, box, RenderVariant::Bitmap, text, previewScaleX, triangle);
}

void DrawElementOutline(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box, TrianglePoints* triangle) {
    RenderFigure(canvas, kind, box, RenderVariant::Outline, nullptr, 1.0, triangle);
}

void DrawLibraryElement(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box, const TextElementData* text,
                        TrianglePoints* triangle) {
    RenderFigure(canvas, kind, box, RenderVariant::Library, text, 1.0, triangle);
}

}  // namespace diagram
