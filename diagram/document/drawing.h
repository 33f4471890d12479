#pragma once
// What a document window's surface shows of its document: every element's
// figure with the pen and brush a full redraw gives it, in the order a full
// redraw draws them (texts first, then the rest, each in table order). The
// surface keeps its tiles as a cache of this drawing: a tile can be drawn
// again from here at any time, alone, with the pixels a full redraw gives.
#include <QString>
#include <exception>
#include <vector>

#include "classlib/data/ttable.h"
#include "classlib/graphics/canvas.h"
#include "diagram/figure.h"
#include "diagram/renderer.h"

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
    // for the caller (RethrowError). When the table can say which rows
    // changed since the last load, only those are read (and the elements
    // after them whose pen and brush carry over from them).
    Changes Load(cl::TTable& elements, cl::TBrushStyle brushStyle, cl::TPenStyle penStyle);
    // A row was written between the table's marks `before` and `after` in
    // fields the drawing does not read (selection state, key), and nothing
    // else changed: when the drawing stood at `before` it stands at `after`,
    // so that the next Load need not read that row again.
    void NoteUnreadWrite(const cl::TTable::TChangeMark& before, const cl::TTable::TChangeMark& after) {
        if (known_ && mark_.table == before.table && mark_.serial == before.serial) mark_ = after;
    }
    // The rows `ids` (ascending) had their corners moved by (dx, dy), each
    // held at the ends of the integer range, between the table's marks
    // `before` and `after`, and nothing else changed: when the drawing
    // stood at `before` it moves those items itself and stands at `after`;
    // the next Load reports the areas they left and reached as changed.
    void NoteShift(const cl::TTable::TChangeMark& before, const cl::TTable::TChangeMark& after,
                   const std::vector<cl::TTable::TRowId>& ids, int dx, int dy);
    // How the last Load read the table: every row, or the changed ones.
    bool LastLoadWasFull() const { return lastFull_; }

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
    // What a row says beyond its item: its id, and the style codes that may
    // leave the pen and brush style of the element before it in place.
    struct Source {
        cl::TTable::TRowId id = 0;
        int brushCode = 0, penCode = 0;
    };
    struct Fields;

    Changes LoadTable(cl::TTable& elements, cl::TBrushStyle brushStyle, cl::TPenStyle penStyle);
    Changes LoadAll(cl::TTable& elements, cl::TBrushStyle brushStyle, cl::TPenStyle penStyle);
    bool LoadChanged(cl::TTable& elements, const std::vector<cl::TTable::TRowId>& rows, cl::TBrushStyle brushStyle,
                     cl::TPenStyle penStyle, Changes& changes);

    std::vector<Item> items_;       // texts first, then the rest, each in table order
    std::vector<Source> sources_;   // by item
    std::size_t texts_ = 0;         // how many of items_ are texts
    std::exception_ptr error_;
    std::vector<Item> spareItems_, spareTexts_, spareOthers_;
    std::vector<Source> spareSources_, spareTextSources_, spareOtherSources_;
    // The table as items_ shows it: at this mark, read with these styles.
    bool known_ = false;
    bool lastFull_ = true;
    cl::TTable::TChangeMark mark_;
    // Areas changed by NoteShift, reported by the next Load.
    std::vector<cl::TRect> shifted_;
    cl::TBrushStyle startBrush_ = cl::bsSolid;
    cl::TPenStyle startPen_ = cl::psSolid;
    std::vector<cl::TTable::TRowId> changedRows_;
};

}  // namespace diagram
