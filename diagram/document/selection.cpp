// Selection and hit testing: which elements a click, a Ctrl+click, a
// view-only click or a dragged rectangle selects. The selection lives in the
// element rows themselves (xz, key).
#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cstdint>
#include <set>

#include "classlib/data/ttable.h"
#include "diagram/document/element_rows.h"
#include "diagram/document/selection.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"

namespace diagram {

namespace {
// Cross products of differences that may each span the whole 32-bit range
// (values from a file) need more than 64 bits.
__extension__ typedef __int128 Wide;
}  // namespace

bool HitsElement(int lx, int x1, int y1, int x2, int y2, int x, int y) {
    const int xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    const int ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    if (lx == ekLine) {
        if (x1 == x2 || y1 == y2) {
            // Within 2 pixels, in 64 bits: a line at the end of the range
            // must not overflow.
            const std::int64_t px = x, py = y;
            return (std::int64_t{x1} - 3 < px && px < std::int64_t{x1} + 3 && ymin < y && y < ymax) ||
                   (std::int64_t{y1} - 3 < py && py < std::int64_t{y1} + 3 && xmin < x && x < xmax);
        }
        // Equal to the 32-bit values for every coordinate a drawing holds,
        // without overflow for any other.
        const Wide a = Wide{std::int64_t{y} - y1} * (std::int64_t{x2} - x1);
        const Wide b = Wide{std::int64_t{x} - x1} * (std::int64_t{y2} - y1);
        return std::max(a, b) < std::min(a, b) + 1000 && xmin < x && x < xmax && ymin < y && y < ymax;
    }
    return xmin <= x && x <= xmax && ymin <= y && y <= ymax;
}

}  // namespace diagram

namespace {

using Row = diagram::ElementRows::Row;
using Rows = std::vector<Row>;

bool Hits(const Row& r, int x, int y) { return diagram::HitsElement(r.lx, r.x1, r.y1, r.x2, r.y2, x, y); }

SelectionBox SortedSelectionBox(const Row& r) {
    return SelectionBox{std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::max(r.x1, r.x2), std::max(r.y1, r.y2)};
}

// Handles are inverted pixels: drawn again they would vanish. So before a
// click or a rectangle changes the selection, the handles of what is
// selected now are wiped (with the areas that erase a deselected object);
// the refresh that ends the operation redraws the elements under them and
// draws the handles of the new selection once.
void WipeSelectionHandles(const Rows& rows, cl::TCanvas& c, cl::TColor surface) {
    const cl::TColor brushColor = c.Brush()->Color();
    const cl::TBrushStyle brushStyle = c.Brush()->Style();
    c.Brush()->SetColor(surface);
    c.Brush()->SetStyle(cl::bsSolid);
    auto fill = [&c](const auto& areas) {
        for (const HandleRect& r : areas) c.FillRect({r.Left, r.Top, r.Right, r.Bottom});
    };
    const std::size_t n = rows.size();
    std::size_t i = 0;
    while (i < n) {
        if (rows[i].xz != diagram::ssSelected) {
            ++i;
            continue;
        }
        const int g = rows[i].bing;
        if (g == 0) {
            fill(SingleEraseAreas(SortedSelectionBox(rows[i])));
            ++i;
            continue;
        }
        SelectionBox u = SortedSelectionBox(rows[i]);
        for (; i < n && rows[i].bing == g; ++i) {
            const SelectionBox b = SortedSelectionBox(rows[i]);
            u = {std::min(u.MinX, b.MinX), std::min(u.MinY, b.MinY), std::max(u.MaxX, b.MaxX), std::max(u.MaxY, b.MaxY)};
        }
        fill(GroupEraseAreas(u));
    }
    c.Brush()->SetColor(brushColor);
    c.Brush()->SetStyle(brushStyle);
}

// True when some element is selected, waits for its handles to be erased or
// belongs to a multi-selection: only then can a click that hits nothing
// change anything.
bool AnySelectionState(const Rows& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const Row& r) { return r.xz != diagram::ssNotSelected || r.ctrl; });
}

struct Box {
    int minX, minY, maxX, maxY;
};
Box SortedBox(const Row& r) {
    return {std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::max(r.x1, r.x2), std::max(r.y1, r.y2)};
}

// The box the rubber band tests: a line's sorted ends, any other element's
// corners as stored.
Box BandBox(const Row& r) {
    if (r.lx == diagram::ekLine) return SortedBox(r);
    return {r.x1, r.y1, r.x2, r.y2};
}

constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// The plain and view-only click: every selected element is deselected, the
// last element hit in table order is selected. The last hit (its row, the
// cursor on it), or kNoRow.
// `dissolve`: a multi-selection that the click dissolves takes its members'
// key back to "mc" in the same edit that deselects them.
std::size_t SelectLastHit(cl::TTable& t, diagram::ElementRows& e, int x, int y,
                          const std::vector<char>* dissolve = nullptr) {
    Rows& rows = e.Rows();
    std::size_t lastHit = kNoRow;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int was = rows[i].xz;
        if (Hits(rows[i], x, y)) {
            // A later hit supersedes the one before.
            if (lastHit != kNoRow) e.SetSelection(t, lastHit, diagram::ssNotSelected);
            lastHit = i;
            if (was != diagram::ssSelected) e.SetSelection(t, i, diagram::ssSelected);
        } else if (was == diagram::ssSelected) {
            const bool key = dissolve && (*dissolve)[i];
            e.SetSelection(t, i, diagram::ssDeselected, key ? &diagram::kKeyMc : nullptr);
        }
    }
    if (lastHit != kNoRow) t.GotoRowId(rows[lastHit].id);
    return lastHit;
}

// Every group with a selected member is selected whole (a Ctrl+click also
// makes every member part of the multi-selection).
void CompleteGroups(cl::TTable& t, diagram::ElementRows& e, bool ctrl) {
    Rows& rows = e.Rows();
    std::set<int> groups;
    for (const Row& r : rows)
        if (r.bing != 0 && r.xz == diagram::ssSelected) groups.insert(r.bing);
    if (groups.empty()) return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!groups.count(rows[i].bing)) continue;
        const bool setXz = rows[i].xz != diagram::ssSelected;
        const bool setKey = ctrl && !rows[i].ctrl;
        if (!setXz && !setKey) continue;
        e.SetSelection(t, i, diagram::ssSelected, ctrl ? &diagram::kKeyCtrl : nullptr);
    }
}

// Every selecting click starts alike: the handles of the selection before
// it are wiped. True when there was any selection state to change; the
// caller then ends with a changed-only refresh, which draws every tile the
// handles were on afresh: the wipe leaves their pixels to it.
bool WipeSelectionBefore(TForm2& form, const Rows& rows) {
    const bool before = AnySelectionState(rows);
    if (before) {
        cl::TCanvas& c = form.ActiveCanvas();
        DetachedCanvas detached(c);
        WipeSelectionHandles(rows, c, form.ActiveWindow()->GMovPan1->Color());
    }
    return before;
}

}  // namespace

void TForm2::SelectAt(int x, int y) {
    QAction* const items[] = {xd, sc, jq, fz, sx, N4, ljlj, xxzl, sjsr, sjxg};
    for (QAction* a : items) a->setEnabled(false);
    HasSelection = false;
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    bool changed = false;   // a click that finds nothing to change redraws nothing
    if (t.RecordCount() > 0) {
        Rows& rows = elementRows_.Update(t);
        const bool before = WipeSelectionBefore(*this, rows);
        // A click on a member of the multi-selection keeps it; any other
        // click dissolves it. Which one it is, is known before any row
        // changes (the last element hit), so that a member the click
        // deselects loses its key in the same edit.
        std::size_t lastHit = kNoRow;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (Hits(rows[i], x, y)) lastHit = i;
        const bool keep = lastHit != kNoRow && rows[lastHit].ctrl;
        std::vector<char> dissolve;
        if (!keep) {
            dissolve.resize(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) dissolve[i] = rows[i].ctrl;
        }
        const std::size_t hit = SelectLastHit(t, elementRows_, x, y, keep ? nullptr : &dissolve);
        if (hit != kNoRow) {
            for (QAction* a : items) a->setEnabled(true);
            HasSelection = true;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].ctrl) continue;
            if (keep)
                elementRows_.SetSelection(t, i, diagram::ssSelected);
            else
                elementRows_.SetSelection(t, i, rows[i].xz, &diagram::kKeyMc);
        }
        CompleteGroups(t, elementRows_, false);
        diagram::ElementRows::CursorToEnd(t);
        changed = before || HasSelection;
    }
    if (changed) {
        // The handles were wiped above: only what changed is drawn again.
        ChangedOnlyRedraw changedOnly(*this);
        RefreshSelectionMarks();
    }
}

void TForm2::CtrlSelectAt(int x, int y) {
    QAction* const items[] = {xd, sc, sx, jq, fz, N4};
    for (QAction* a : items) a->setEnabled(false);
    HasSelection = false;
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    bool changed = false;   // a click that finds nothing to change redraws nothing
    if (t.RecordCount() > 0) {
        Rows& rows = elementRows_.Update(t);
        const bool before = WipeSelectionBefore(*this, rows);
        // A selection made by a plain click joins the multi-selection.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].xz != diagram::ssSelected) continue;
            if (!rows[i].ctrl) elementRows_.SetSelection(t, i, rows[i].xz, &diagram::kKeyCtrl);
            break;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!Hits(rows[i], x, y)) continue;
            elementRows_.SetSelection(t, i, diagram::ssSelected, &diagram::kKeyCtrl);
            HasSelection = true;
        }
        if (HasSelection)
            for (QAction* a : items) a->setEnabled(true);
        CompleteGroups(t, elementRows_, true);
        diagram::ElementRows::CursorToEnd(t);
        changed = before || HasSelection;
    }
    if (changed) {
        // The handles were wiped above: only what changed is drawn again.
        ChangedOnlyRedraw changedOnly(*this);
        RefreshSelectionMarks();
    }
}

void TForm2::ViewSelectAt(int x, int y) {
    for (QAction* a : {ljlj, xxzl, sjsr, sjxg, xd, sc, sx, jq, fz}) a->setEnabled(false);
    N4->setEnabled(true);
    HasSelection = false;
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    bool changed = false;   // a click that finds nothing to change redraws nothing
    if (t.RecordCount() > 0) {
        Rows& rows = elementRows_.Update(t);
        const bool before = WipeSelectionBefore(*this, rows);
        if (SelectLastHit(t, elementRows_, x, y) != kNoRow) {
            xxzl->setEnabled(true);
            HasSelection = true;
        }
        CompleteGroups(t, elementRows_, false);
        diagram::ElementRows::CursorToEnd(t);
        changed = before || HasSelection;
    }
    if (changed) {
        // The handles were wiped above: only what changed is drawn again.
        ChangedOnlyRedraw changedOnly(*this);
        RefreshSelectionMarks();
    }
}

void TForm2::CountSelection() {
    int count = 0;
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    if (t.RecordCount() > 0) {
        const Rows& rows = elementRows_.Update(t);
        const std::size_t n = rows.size();
        std::size_t i = 0;
        while (i < n) {
            if (rows[i].xz != diagram::ssSelected) {
                ++i;
                continue;
            }
            ++count;
            const int g = rows[i].bing;
            ++i;
            if (g != 0)   // the rest of the group's run counts with it
                while (i < n && rows[i].bing == g) ++i;
        }
        diagram::ElementRows::CursorToEnd(t);
    }
    SelectedCount = count;
}

void TForm2::ComputeSelectionBounds(int mode) {
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    if (t.RecordCount() > 0) {
        bool first = true;
        for (const Row& r : elementRows_.Update(t)) {
            if (r.xz != diagram::ssSelected) continue;
            const Box b = SortedBox(r);
            if (first) {
                SelMinX = b.minX, SelMinY = b.minY, SelMaxX = b.maxX, SelMaxY = b.maxY;
                first = false;
            } else {
                SelMinX = std::min(SelMinX, b.minX), SelMinY = std::min(SelMinY, b.minY);
                SelMaxX = std::max(SelMaxX, b.maxX), SelMaxY = std::max(SelMaxY, b.maxY);
            }
        }
        diagram::ElementRows::CursorToEnd(t);
    }
    switch (mode) {
    case 2: AlignRef = SelMinX; break;
    case 3: AlignRef = SelMaxX; break;
    case 4: AlignRef = SelMinY; break;
    case 5: AlignRef = SelMaxY; break;
    default: break;
    }
}

void TForm2::TrackRubberBand(int x, int y) {
    RubberBand = true;
    cl::TCanvas& c = ActiveCanvas();
    EraseGhost(BandGhost);
    LastX = x;
    LastY = y;
    BandGhost = {Ghost::Frame, 0, DownX, DownY, LastX, LastY, c.Pen()->Color(), c.Pen()->Width()};
    DrawGhost(BandGhost);
}

void TForm2::CommitRubberBand(int x, int y) {
    SelMinX = std::min(DownX, x), SelMaxX = std::max(DownX, x);
    SelMinY = std::min(DownY, y), SelMaxY = std::max(DownY, y);
    auto inside = [this](const Box& b) {
        return SelMinX < b.minX && b.maxX < SelMaxX && SelMinY < b.minY && b.maxY < SelMaxY;
    };
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    // The rows the band takes, found before anything changes: a group is
    // taken whole or not at all (the union of its run).
    std::vector<std::size_t> taken;
    bool before = false;
    const bool any = t.RecordCount() > 0;
    if (any) {
        const Rows& rows = elementRows_.Update(t);
        before = AnySelectionState(rows);
        const std::size_t n = rows.size();
        std::size_t i = 0;
        while (i < n) {
            const int g = rows[i].bing;
            if (g == 0) {
                if (inside(BandBox(rows[i]))) taken.push_back(i);
                ++i;
                continue;
            }
            const std::size_t start = i;
            Box u = BandBox(rows[i]);
            for (; i < n && rows[i].bing == g; ++i) {
                const Box b = BandBox(rows[i]);
                u = {std::min(u.minX, b.minX), std::min(u.minY, b.minY), std::max(u.maxX, b.maxX),
                     std::max(u.maxY, b.maxY)};
            }
            if (inside(u))
                for (std::size_t k = start; k < i; ++k) taken.push_back(k);
        }
    }
    // A click that finds nothing to change redraws nothing.
    const bool changed = any && (before || !taken.empty() || HasSelection);
    if (changed) {
        // The changed-only refresh below draws every tile the band was
        // drawn on afresh: its frame needs no inverting away first.
        DetachedCanvas detached(ActiveCanvas());
        EraseGhost(BandGhost);
    } else {
        EraseGhost(BandGhost);
    }
    if (any) {
        Rows& rows = elementRows_.Update(t);
        WipeSelectionBefore(*this, rows);
        for (const std::size_t i : taken) elementRows_.SetSelection(t, i, diagram::ssSelected, &diagram::kKeyCtrl);
        if (!taken.empty()) HasSelection = true;
        diagram::ElementRows::CursorToEnd(t);
    }
    cl::TCanvas& c = ActiveCanvas();
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetStyle(cl::psSolid);
    c.Pen()->SetMode(cl::pmCopy);
    RubberBand = false;
    if (changed) {
        // The handles were wiped above: only what changed is drawn again.
        ChangedOnlyRedraw changedOnly(*this);
        RefreshSelectionMarks();
    }
}
