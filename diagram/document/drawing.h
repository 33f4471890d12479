#pragma once
// What a document window's surface shows of its document: every element's
// figure with the pen and brush a full redraw gives it, in the order a full
// redraw draws them (texts first, then the rest, each in table order). The
// surface keeps its tiles as a cache of this drawing: a tile can be drawn
// again from here at any time, alone, with the pixels a full redraw gives.
#include <QString>
#include <exception>
#include <vector>

#include "classlib/graphics/canvas.h"
#include "diagram/figure.h"
#include "diagram/renderer.h"

namespace cl {
class TTable;
}

namespace diagram {

class DocumentDrawing {
public:
    struct Item {
        int kind = 0;
        ElementBox box;
        // Pen and brush as the redraw leaves them for this element.
        cl::TColor brushColor = 0, penColor = 0;
        cl::TBrushStyle brushStyle = cl::bsSolid;
        cl::TPenStyle penStyle = cl::psSolid;
        int penWidth = 1;
        TextElementData text;   // kind 11 only
        cl::TRect bounds;       // every pixel the figure may write
        bool operator==(const Item& o) const;
    };

    // The areas whose pixels a change of the drawing may have changed.
    struct Changes {
        std::vector<cl::TRect> areas;
        bool all = false;   // everything may have changed
        bool none() const { return !all && areas.empty(); }
    };

    // Reads the element table (unfiltered, first row to last) as a redraw
    // starting with the canvas' brush and pen styles would draw it, and says
    // what differs from the drawing before. A colour text that cannot be
    // read stops the drawing where the redraw would stop; the error is kept
    // for the caller (RethrowError).
    Changes Load(cl::TTable& elements, cl::TBrushStyle brushStyle, cl::TPenStyle penStyle);

    // Draws, in order, every item that reaches one of `areas`, with pen mode
    // `mode`.
    void Draw(cl::TCanvas& canvas, const std::vector<cl::TRect>& areas, cl::TPenMode mode) const;

    // The pen, brush and copy mode a full redraw leaves on the canvas.
    void ApplyEndState(cl::TCanvas& canvas) const;

    // The colour error met by the last Load, if any.
    void RethrowError() const {
        if (error_) std::rethrow_exception(error_);
    }

    const std::vector<Item>& Items() const { return items_; }

private:
    std::vector<Item> items_;   // texts first, then the rest
    std::size_t texts_ = 0;     // how many of items_ are texts
    std::exception_ptr error_;
    std::vector<Item> spareItems_, spareTexts_, spareOthers_;
};

}  // namespace diagram
