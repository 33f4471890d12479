#pragma once
// The element table's rows as the canvas commands test them: kind, corners,
// selection state, Ctrl key and group, in table order. Kept in step with the
// table through its log of changed rows, so a click, a band or a placement
// looks through this compact list instead of walking the table field by
// field several times, and reaches the few rows it changes by their ids.
#include <functional>
#include <vector>

#include "classlib/data/ttable.h"

namespace diagram {

class ElementRows {
public:
    struct Row {
        cl::TTable::TRowId id = 0;
        int lx = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        int xz = 0;     // selection state
        int bing = 0;   // group, 0 for none
        bool ctrl = false;   // key holds the Ctrl mark (part of a multi-selection)
        bool operator==(const Row&) const = default;
    };

    // The rows of `t` as they are now (the visible ones, when filtered).
    // Reads only the rows changed since the last call when the table can
    // say which; every row otherwise. Moves the table's cursor.
    std::vector<Row>& Update(cl::TTable& t);

    // Writes a row's selection state and, when given, its key, through the
    // table (edit and post on that row), and keeps the list in step. A row
    // that holds them already is left alone.
    void SetSelection(cl::TTable& t, std::size_t at, int xz, const QString* key = nullptr);

    std::vector<Row>& Rows() { return rows_; }

    // The rows `ids` (ascending) had their corners moved by (dx, dy), each
    // held at the ends of the integer range, between the table's marks
    // `before` and `after`, and nothing else changed: when the list stood at
    // `before` it moves them itself and stands at `after`.
    void NoteShift(const cl::TTable::TChangeMark& before, const cl::TTable::TChangeMark& after,
                   const std::vector<cl::TTable::TRowId>& ids, int dx, int dy);

    // Told of every row SetSelection writes: the table's change mark just
    // before the write and just after it (nothing else changed between).
    using WriteListener = std::function<void(const cl::TTable::TChangeMark& before, const cl::TTable::TChangeMark& after)>;
    void SetWriteListener(WriteListener listener) { listener_ = std::move(listener); }

    // Leaves the cursor past the last row, where a walk over every row ends.
    static void CursorToEnd(cl::TTable& t);

private:
    bool known_ = false;
    cl::TTable::TChangeMark mark_;
    std::vector<Row> rows_;
    std::vector<cl::TTable::TRowId> changed_;
    WriteListener listener_;
};

}  // namespace diagram
