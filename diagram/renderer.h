#pragma once
// Draws element figures onto a canvas. The renderers use the pen and brush
// the canvas holds (the caller sets them from the element's fields); only a
// text element touches the copy mode.
#include <QString>
#include <vector>

#include "classlib/data/ttable.h"
#include "classlib/graphics/canvas.h"
#include "diagram/figure.h"

namespace diagram {

// What a text element (kind 11) needs from its row.
struct TextElementData {
    QString hbys;   // text colour as colour text
    int cx = 0;     // font size in points
    QString san;    // the text
};

// hbys, cx and san of the table's current row.
TextElementData ReadTextElementData(cl::TTable& table);

// Scratch storage of the last triangle drawn (three points after a
// triangle); callers that do not care may pass nullptr.
using TrianglePoints = std::vector<cl::TPoint>;

// The font name of text elements.
inline const QString kTextFontName = QStringLiteral("宋体");
// Where the first character's top-left lies inside the text box.
inline constexpr int kTextOffset = 5;

// Document drawing surface. Kind 11 needs `text` (std::invalid_argument when
// missing); it sets the canvas' copy mode to source-AND and leaves it so, and
// raises cl::EConvertError when hbys is not a colour text.
void DrawElement(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box,
                 const TextElementData* text = nullptr, TrianglePoints* triangle = nullptr);

// Print bitmap: as DrawElement, but a text element's font size is
// cx * previewScaleX rounded half to even.
void DrawElementToBitmap(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box,
                         const TextElementData* text, double previewScaleX,
                         TrianglePoints* triangle = nullptr);

// Inverting ghosts and erasing: triangles of kinds 6, 7, 32, 33, 14, 15 and
// 43..46 as closed paths, a text element as its frame, a flat transistor
// (kind 12) as nothing. Never reads row data.
void DrawElementOutline(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box,
                        TrianglePoints* triangle = nullptr);

// Picture-library preview: a text element is copied opaquely with Draw at the
// top-left of its normalised box; the copy mode is left alone.
void DrawLibraryElement(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box,
                        const TextElementData* text = nullptr, TrianglePoints* triangle = nullptr);

// The common player: plays DescribeFigure(kind, box, variant) onto the canvas.
// `fontScale` only matters for Bitmap.
void RenderFigure(cl::TCanvas& canvas, ElementKind kind, const ElementBox& box, RenderVariant variant,
                  const TextElementData* text, double fontScale, TrianglePoints* triangle);

}  // namespace diagram
