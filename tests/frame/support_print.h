#pragma once
// Test support for printing: a PDF page rendered to an image with poppler's
// pdftoppm, and where a bitmap's pixels land on the printed page.
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

namespace printtest {

// The first page of `pdf` at `dpi` (a null image when it cannot be rendered).
QImage RenderFirstPage(const QString& pdf, int dpi);
// Bounding box of the pixels darker than mid grey (empty when none).
QRect DarkBounds(const QImage& image);
// Where the bitmap pixels `pixels` (inclusive) of the 773 x 518 print bitmap
// cover a 4800 x 6600 page, in page pixels times `scale`.
QRectF ExpectedOnPage(const QRect& pixels, double scale);

}  // namespace printtest
