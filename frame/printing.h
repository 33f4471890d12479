#pragma once
// Preview and print of a diagram, without a window: the print bitmap drawn
// from a document's element rows at a fixed size, and the picture printed
// stretched into the page with fixed margins.
#include <QImage>
#include <QRect>

#include "classlib/graphics/canvas.h"
#include "frame/docfiles.h"

namespace cl {
class TPrinter;
}

namespace printing {

// The print bitmap's size.
inline constexpr int kBitmapWidth = 773;
inline constexpr int kBitmapHeight = 518;
// Margins of the printed picture in device pixels.
inline constexpr int kMarginLeftTop = 200;
inline constexpr int kMarginRightBottom = 300;

struct PreviewScale {
    double x = 0, y = 0;
};
// Bitmap size over drawing-surface size, per axis (a surface side of 0
// or less counts as the normal 3000).
PreviewScale PreviewScales(int surfaceWidth, int surfaceHeight);

// Draw the rows (every row, or only the selected ones) scaled into `bitmap`,
// which becomes 773 x 518 and white first. Each element takes its colours,
// width and styles from its row; the pen width is not scaled, a text's font
// size is. An unreadable colour text raises cl::EConvertError after the rows
// before it were drawn.
void RenderPrintBitmap(cl::TBitmap& bitmap, const docfiles::ElementRows& rows, bool wholeDrawing,
                       PreviewScale scale);

// Where the picture goes on a page of this many device pixels: left and top
// 200 in, right and bottom 300 in (right and bottom excluded).
QRect PrintTarget(int pageWidth, int pageHeight);

// One print job holding the picture stretched into PrintTarget. The job is
// ended also when the drawing fails; cl::EPrinter when it cannot start.
void PrintPicture(cl::TPrinter& printer, const QImage& picture);

}  // namespace printing
