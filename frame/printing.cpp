#include "frame/printing.h"

#include "classlib/graphics/color.h"
#include "classlib/ui/printer.h"
#include "diagram/figure.h"
#include "diagram/records.h"
#include "diagram/renderer.h"

namespace printing {

PreviewScale PreviewScales(int surfaceWidth, int surfaceHeight) {
    const int w = surfaceWidth > 0 ? surfaceWidth : 3000;
    const int h = surfaceHeight > 0 ? surfaceHeight : 3000;
    return {static_cast<double>(kBitmapWidth) / w, static_cast<double>(kBitmapHeight) / h};
}

void RenderPrintBitmap(cl::TBitmap& bitmap, const docfiles::ElementRows& rows, bool wholeDrawing,
                       PreviewScale scale) {
    bitmap.SetSize(kBitmapWidth, kBitmapHeight);
    cl::TCanvas& c = *bitmap.Canvas();
    c.SetCopyMode(cl::cmSrcCopy);
    c.Brush()->SetStyle(cl::bsSolid);
    c.Brush()->SetColor(cl::clWhite);
    c.FillRect({0, 0, kBitmapWidth, kBitmapHeight});
    diagram::TrianglePoints triangle;
    for (const diagram::ElementRecord& e : rows) {
        if (!wholeDrawing && e.xz != diagram::ssSelected) continue;
        c.Brush()->SetColor(cl::StringToColor(e.hsys));
        c.Pen()->SetColor(cl::StringToColor(e.hbys));
        c.Pen()->SetWidth(e.cx);
        diagram::ApplyBrushStyleCode(*c.Brush(), e.hslx);
        diagram::ApplyPenStyleCode(*c.Pen(), e.hblx);
        const diagram::ElementBox box{diagram::RoundHalfEven(e.x1 * scale.x), diagram::RoundHalfEven(e.y1 * scale.y),
                                      diagram::RoundHalfEven(e.x2 * scale.x), diagram::RoundHalfEven(e.y2 * scale.y)};
        const diagram::TextElementData text{e.hbys, e.cx, e.san};
        diagram::DrawElementToBitmap(c, e.lx, box, e.lx == diagram::ekText ? &text : nullptr, scale.x, &triangle);
    }
}

QRect PrintTarget(int pageWidth, int pageHeight) {
    return QRect(QPoint(kMarginLeftTop, kMarginLeftTop),
                 QPoint(pageWidth - kMarginRightBottom - 1, pageHeight - kMarginRightBottom - 1));
}

void PrintPicture(cl::TPrinter& printer, const QImage& picture) {
    const QRect target = PrintTarget(printer.PageWidth(), printer.PageHeight());
    printer.BeginDoc();
    try {
        printer.StretchDraw(target, picture);
    } catch (...) {
        try {
            printer.EndDoc();
        } catch (...) {
        }
        throw;
    }
    printer.EndDoc();
}

}  // namespace printing
