// Selection and hit testing: which elements a click, a Ctrl+click, a
// view-only click or a dragged rectangle selects. The selection lives in the
// element rows themselves (xz, key).
#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cstdint>
#include <set>

#include "classlib/data/ttable.h"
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

const QString kXz = QStringLiteral("xz");
const QString kKey = QStringLiteral("key");
const QString kBing = QStringLiteral("bing");

struct Fields {
    explicit Fields(cl::TTable& t)
        : xz(t.FieldByName(kXz)), x1(t.FieldByName(QStringLiteral("x1"))), y1(t.FieldByName(QStringLiteral("y1"))),
          x2(t.FieldByName(QStringLiteral("x2"))), y2(t.FieldByName(QStringLiteral("y2"))),
          lx(t.FieldByName(QStringLiteral("lx"))), bing(t.FieldByName(kBing)), key(t.FieldByName(kKey)) {}
    bool hit(int x, int y) const {
        return diagram::HitsElement(lx.AsInteger(), x1.AsInteger(), y1.AsInteger(), x2.AsInteger(), y2.AsInteger(), x, y);
    }
    cl::TField &xz, &x1, &y1, &x2, &y2, &lx, &bing, &key;
};

// Handles are inverted pixels: drawn again they would vanish. So before a
// click or a rectangle changes the selection, the handles of what is
// selected now are wiped (with the areas that erase a deselected object);
// the refresh that ends the operation redraws the elements under them and
// draws the handles of the new selection once.
void WipeSelectionHandles(cl::TTable& t, Fields& f, cl::TCanvas& c, cl::TColor surface) {
    const cl::TColor brushColor = c.Brush()->Color();
    const cl::TBrushStyle brushStyle = c.Brush()->Style();
    c.Brush()->SetColor(surface);
    c.Brush()->SetStyle(cl::bsSolid);
    auto box = [&f] {
        const int x1 = f.x1.AsInteger(), y1 = f.y1.AsInteger(), x2 = f.x2.AsInteger(), y2 = f.y2.AsInteger();
        return SelectionBox{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    };
    auto fill = [&c](const auto& areas) {
        for (const HandleRect& r : areas) c.FillRect({r.Left, r.Top, r.Right, r.Bottom});
    };
    t.First();
    while (!t.Eof()) {
        if (f.xz.AsInteger() != diagram::ssSelected) {
            t.Next();
            continue;
        }
        const int g = f.bing.AsInteger();
        if (g == 0) {
            fill(SingleEraseAreas(box()));
            t.Next();
            continue;
        }
        SelectionBox u = box();
        while (!t.Eof() && f.bing.AsInteger() == g) {
            const SelectionBox b = box();
            u = {std::min(u.MinX, b.MinX), std::min(u.MinY, b.MinY), std::max(u.MaxX, b.MaxX), std::max(u.MaxY, b.MaxY)};
            t.Next();
        }
        fill(GroupEraseAreas(u));
    }
    c.Brush()->SetColor(brushColor);
    c.Brush()->SetStyle(brushStyle);
}

// True when some element is selected, waits for its handles to be erased or
// belongs to a multi-selection: only then can a click that hits nothing
// change anything.
bool AnySelectionState(cl::TTable& t, Fields& f) {
    for (t.First(); !t.Eof(); t.Next())
        if (f.xz.AsInteger() != diagram::ssNotSelected || f.key.AsString() == diagram::kKeyCtrl) return true;
    return false;
}

// Every selecting click starts alike: the handles of the selection before
// it are wiped. True when there was any selection state to change.
bool WipeSelectionBefore(TForm2& form, cl::TTable& t, Fields& f) {
    const bool before = AnySelectionState(t, f);
    if (before) WipeSelectionHandles(t, f, form.ActiveCanvas(), form.ActiveWindow()->GMovPan1->Color());
    return before;
}

void SetXz(cl::TTable& t, Fields& f, int xz) {
    t.Edit();
    f.xz.SetAsInteger(xz);
    t.Post();
}

struct Box {
    int minX, minY, maxX, maxY;
};
Box SortedBox(const Fields& f) {
    const int x1 = f.x1.AsInteger(), y1 = f.y1.AsInteger(), x2 = f.x2.AsInteger(), y2 = f.y2.AsInteger();
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The box the rubber band tests: a line's sorted ends, any other element's
// corners as stored.
Box BandBox(const Fields& f) {
    if (f.lx.AsInteger() == diagram::ekLine) return SortedBox(f);
    return {f.x1.AsInteger(), f.y1.AsInteger(), f.x2.AsInteger(), f.y2.AsInteger()};
}

// The plain and view-only click: every selected element is deselected, the
// last element hit in table order is selected. True when something was hit.
bool SelectLastHit(cl::TTable& t, Fields& f, int x, int y) {
    cl::TBookmark lastHit;
    for (t.First(); !t.Eof(); t.Next()) {
        const int was = f.xz.AsInteger();
        if (f.hit(x, y)) {
            if (lastHit) {
                // A later hit supersedes it.
                const cl::TBookmark here = t.GetBookmark();
                t.GotoBookmark(lastHit);
                SetXz(t, f, diagram::ssNotSelected);
                t.GotoBookmark(here);
            }
            lastHit = t.GetBookmark();
            if (was != diagram::ssSelected) SetXz(t, f, diagram::ssSelected);
        } else if (was == diagram::ssSelected) {
            SetXz(t, f, diagram::ssDeselected);
        }
    }
    if (lastHit) t.GotoBookmark(lastHit);
    return static_cast<bool>(lastHit);
}

// Every group with a selected member is selected whole (a Ctrl+click also
// makes every member part of the multi-selection).
void CompleteGroups(cl::TTable& t, Fields& f, bool ctrl) {
    std::set<int> groups;
    for (t.First(); !t.Eof(); t.Next()) {
        const int g = f.bing.AsInteger();
        if (g != 0 && f.xz.AsInteger() == diagram::ssSelected) groups.insert(g);
    }
    if (groups.empty()) return;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!groups.count(f.bing.AsInteger())) continue;
        const bool setXz = f.xz.AsInteger() != diagram::ssSelected;
        const bool setKey = ctrl && f.key.AsString() != diagram::kKeyCtrl;
        if (!setXz && !setKey) continue;
        t.Edit();
        f.xz.SetAsInteger(diagram::ssSelected);
        if (ctrl) f.key.SetAsString(diagram::kKeyCtrl);
        t.Post();
    }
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
        Fields f(t);
        const bool before = WipeSelectionBefore(*this, t, f);
        if (SelectLastHit(t, f, x, y)) {
            for (QAction* a : items) a->setEnabled(true);
            HasSelection = true;
        }
        // A click on a member of the multi-selection keeps it; any other
        // click dissolves it.
        const bool keep = HasSelection && f.key.AsString() == diagram::kKeyCtrl;
        for (t.First(); !t.Eof(); t.Next()) {
            if (f.key.AsString() != diagram::kKeyCtrl) continue;
            t.Edit();
            if (keep)
                f.xz.SetAsInteger(diagram::ssSelected);
            else
                f.key.SetAsString(diagram::kKeyMc);
            t.Post();
        }
        CompleteGroups(t, f, false);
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
        Fields f(t);
        const bool before = WipeSelectionBefore(*this, t, f);
        // A selection made by a plain click joins the multi-selection.
        for (t.First(); !t.Eof(); t.Next()) {
            if (f.xz.AsInteger() != diagram::ssSelected) continue;
            if (f.key.AsString() != diagram::kKeyCtrl) {
                t.Edit();
                f.key.SetAsString(diagram::kKeyCtrl);
                t.Post();
            }
            break;
        }
        for (t.First(); !t.Eof(); t.Next()) {
            if (!f.hit(x, y)) continue;
            t.Edit();
            f.xz.SetAsInteger(diagram::ssSelected);
            f.key.SetAsString(diagram::kKeyCtrl);
            t.Post();
            HasSelection = true;
        }
        if (HasSelection)
            for (QAction* a : items) a->setEnabled(true);
        CompleteGroups(t, f, true);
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
        Fields f(t);
        const bool before = WipeSelectionBefore(*this, t, f);
        if (SelectLastHit(t, f, x, y)) {
            xxzl->setEnabled(true);
            HasSelection = true;
        }
        CompleteGroups(t, f, false);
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
        Fields f(t);
        t.First();
        while (!t.Eof()) {
            if (f.xz.AsInteger() != diagram::ssSelected) {
                t.Next();
                continue;
            }
            ++count;
            const int g = f.bing.AsInteger();
            t.Next();
            if (g != 0)   // the rest of the group's run counts with it
                while (!t.Eof() && f.bing.AsInteger() == g) t.Next();
        }
    }
    SelectedCount = count;
}

void TForm2::ComputeSelectionBounds(int mode) {
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    if (t.RecordCount() > 0) {
        Fields f(t);
        bool first = true;
        for (t.First(); !t.Eof(); t.Next()) {
            if (f.xz.AsInteger() != diagram::ssSelected) continue;
            const Box b = SortedBox(f);
            if (first) {
                SelMinX = b.minX, SelMinY = b.minY, SelMaxX = b.maxX, SelMaxY = b.maxY;
                first = false;
            } else {
                SelMinX = std::min(SelMinX, b.minX), SelMinY = std::min(SelMinY, b.minY);
                SelMaxX = std::max(SelMaxX, b.maxX), SelMaxY = std::max(SelMaxY, b.maxY);
            }
        }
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
    EraseGhost(BandGhost);
    SelMinX = std::min(DownX, x), SelMaxX = std::max(DownX, x);
    SelMinY = std::min(DownY, y), SelMaxY = std::max(DownY, y);
    auto inside = [this](const Box& b) {
        return SelMinX < b.minX && b.maxX < SelMaxX && SelMinY < b.minY && b.maxY < SelMaxY;
    };
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    bool changed = false;   // a click that finds nothing to change redraws nothing
    if (t.RecordCount() > 0) {
        Fields f(t);
        const bool before = WipeSelectionBefore(*this, t, f);
        auto take = [&] {
            t.Edit();
            f.key.SetAsString(diagram::kKeyCtrl);
            f.xz.SetAsInteger(diagram::ssSelected);
            t.Post();
        };
        t.First();
        while (!t.Eof()) {
            const int g = f.bing.AsInteger();
            if (g == 0) {
                if (inside(BandBox(f))) {
                    take();
                    HasSelection = true;
                }
                t.Next();
                continue;
            }
            // A group is taken whole or not at all: the union of its run.
            const cl::TBookmark start = t.GetBookmark();
            Box u = BandBox(f);
            int members = 0;
            while (!t.Eof() && f.bing.AsInteger() == g) {
                const Box b = BandBox(f);
                u = {std::min(u.minX, b.minX), std::min(u.minY, b.minY), std::max(u.maxX, b.maxX),
                     std::max(u.maxY, b.maxY)};
                ++members;
                t.Next();
            }
            if (inside(u)) {
                t.GotoBookmark(start);
                for (int i = 0; i < members; ++i) {   // ends after the run again
                    take();
                    t.Next();
                }
                HasSelection = true;
            }
        }
        changed = before || HasSelection;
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
