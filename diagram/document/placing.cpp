// Placing elements: the start point snapped to a line end, the inverted
// ghost while dragging (free, or constrained with Shift), the commit on
// release, the join question, and inserting a library picture as a group.
#include <QAction>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/element_rows.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "diagram/renderer.h"

namespace {

const QString kJoinQuestion = QStringLiteral("是否连接结点");
const QString kJoinCaption = QStringLiteral("Ostrivel");

// Nearer than 5 pixels: squared distance below 25.
constexpr long long kSnapReach = 25;
// A drag shorter than this on both axes places nothing.
constexpr int kMinDrag = 5;

int Sign(int v) { return (v > 0) - (v < 0); }

// Deselect every selected element, leaving its handles for the next refresh.
void DeselectAll(cl::TTable& t, diagram::ElementRows& e) {
    t.SetFiltered(false);
    if (t.RecordCount() == 0) return;
    const auto& rows = e.Update(t);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].xz == diagram::ssSelected) e.SetSelection(t, i, diagram::ssDeselected);
    diagram::ElementRows::CursorToEnd(t);
}

}  // namespace

std::optional<cl::TPoint> TForm2::NearestLineEnd(int x, int y) {
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    if (t.RecordCount() == 0) return std::nullopt;
    // Differences in 64 bits, held to 2^30 so that the squares add up
    // without overflow: an end that far away is out of reach either way.
    auto dist = [&](int px, int py) {
        constexpr long long kFar = 1LL << 30;
        const long long dx = std::min(std::llabs(static_cast<long long>(px) - x), kFar);
        const long long dy = std::min(std::llabs(static_cast<long long>(py) - y), kFar);
        return dx * dx + dy * dy;
    };
    std::optional<cl::TPoint> best;
    long long bestDist = 0;
    for (const diagram::ElementRows::Row& r : elementRows_.Update(t)) {
        if (r.lx != diagram::ekLine) continue;
        cl::TPoint end{r.x1, r.y1};
        long long d = dist(end.x, end.y);
        const cl::TPoint end2{r.x2, r.y2};
        if (const long long d2 = dist(end2.x, end2.y); d2 < d) {
            end = end2;
            d = d2;
        }
        if (!best || d < bestDist) {
            best = end;
            bestDist = d;
        }
    }
    diagram::ElementRows::CursorToEnd(t);
    if (best && bestDist < kSnapReach) return best;
    return std::nullopt;
}

void TForm2::SnapPressPoint() {
    if (auto end = NearestLineEnd(DownX, DownY)) {
        DownX = end->x;
        DownY = end->y;
    }
}

void TForm2::DrawGhost(const Ghost& g) {
    cl::TCanvas& c = ActiveCanvas();
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetMode(cl::pmNotXor);
    c.Pen()->SetStyle(cl::psDot);
    c.Pen()->SetColor(g.penColor);
    c.Pen()->SetWidth(g.penWidth);
    const diagram::ElementBox box{g.x1, g.y1, g.x2, g.y2};
    switch (g.renderer) {
    case Ghost::Outline: diagram::DrawElementOutline(c, g.kind, box, &TrianglePoints); break;
    case Ghost::Element: diagram::DrawElement(c, g.kind, box, nullptr, &TrianglePoints); break;
    case Ghost::Frame: c.Rectangle(g.x1, g.y1, g.x2, g.y2); break;
    case Ghost::None: break;
    }
    // Whatever is drawn next (a redraw of a changed area, a new element)
    // draws in copy mode with a solid pen, not in the ghost's inverting one.
    c.Pen()->SetMode(cl::pmCopy);
    c.Pen()->SetStyle(cl::psSolid);
}

void TForm2::EraseGhost(Ghost& g) {
    if (g.renderer == Ghost::None) return;
    DrawGhost(g);
    g.renderer = Ghost::None;
}

void TForm2::DrawPlacementGhost(int x, int y) {
    cl::TCanvas& c = ActiveCanvas();
    EraseGhost(PlacementGhost);
    LastX = x;
    LastY = y;
    PlacementGhost = {Ghost::Outline, host_->CurrentKind(), DownX, DownY, LastX, LastY, c.Pen()->Color(),
                      c.Pen()->Width()};
    DrawGhost(PlacementGhost);
}

void TForm2::DrawConstrainedGhost(int x, int y) {
    cl::TCanvas& c = ActiveCanvas();
    EraseGhost(PlacementGhost);
    LastX = x;
    LastY = y;
    const int kind = host_->CurrentKind();
    const int dx = std::abs(x - DownX), dy = std::abs(y - DownY);
    const int sx = Sign(x - DownX), sy = Sign(y - DownY);
    if (dx != 0) {
        // 0.57 and 1.732 themselves count as 45 degrees (for other kinds a
        // square of side dy), so every drag has a ghost.
        const long double r = static_cast<long double>(dy) / dx;
        if (r < 0.57L) {
            if (kind == diagram::ekLine)
                LastY = DownY;
            else
                LastX = DownX + sx * dy, LastY = DownY + sy * dy;
        } else if (r > 1.732L) {
            if (kind == diagram::ekLine)
                LastX = DownX;
            else
                LastX = DownX + sx * dx, LastY = DownY + sy * dx;
        } else {
            LastX = DownX + sx * dy, LastY = DownY + sy * dy;
        }
    }
    // The element's own figure, except that a text ghost is its frame: a
    // text is ANDed onto the surface and could not be inverted away.
    const Ghost::Renderer renderer = kind == diagram::ekText ? Ghost::Outline : Ghost::Element;
    PlacementGhost = {renderer, kind, DownX, DownY, LastX, LastY, c.Pen()->Color(), c.Pen()->Width()};
    DrawGhost(PlacementGhost);
}

void TForm2::SnapLineEnd(int x, int y) {
    const auto end = NearestLineEnd(x, y);
    if (!end) return;
    if (cl::MessageBox(this, kJoinQuestion, kJoinCaption, cl::MB_YESNO) != cl::IDYES) return;
    LastX = end->x;
    LastY = end->y;
}

void TForm2::CommitPlacement(int x, int y) {
    EraseGhost(PlacementGhost);
    if (host_->CurrentKind() == diagram::ekLine) SnapLineEnd(x, y);
    // LastX/LastY may be a line end snapped to anywhere: 64-bit differences.
    const long long dx = static_cast<long long>(LastX) - DownX, dy = static_cast<long long>(LastY) - DownY;
    const bool tooShort = -kMinDrag < dx && dx < kMinDrag && -kMinDrag < dy && dy < kMinDrag;
    // Without a kind that draws there is nothing to place: an element that
    // nobody could see or select is never stored.
    if (!tooShort && diagram::KindDraws(host_->CurrentKind())) {
        cl::TCanvas& c = ActiveCanvas();
        c.Brush()->SetStyle(cl::bsClear);
        c.Pen()->SetStyle(cl::psSolid);
        c.Pen()->SetMode(cl::pmCopy);
        DeselectAll(host_->ElementTable(), elementRows_);
        AddElement(DownX, DownY, LastX, LastY);
        host_->SetCurrentKind(0);
        // The ghost is erased and the handles of what was selected are
        // erased by the refresh: only what changed is drawn again.
        ChangedOnlyRedraw changedOnly(*this);
        RefreshSelectionMarks();
        HasSelection = true;
    }
    host_->SetPlacing(false);
}

void TForm2::AddElement(int x1, int y1, int x2, int y2) {
    // A window that still has a selection adds nothing; it opens no step either.
    if (HasSelection) return;
    cl::TTable& t = host_->ElementTable();
    cl::TCanvas& c = ActiveCanvas();
    const int dqh = TakeElementNumber();
    OpenUndoStep(this);
    GetBrushStyleCode();
    GetPenStyleCode();

    const int kind = host_->CurrentKind();
    diagram::ElementRecord e;
    e.lx = kind;
    if (kind != diagram::ekLine) {
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
    }
    e.x1 = x1, e.y1 = y1, e.x2 = x2, e.y2 = y2;
    e.hslx = CurrentBrushCode;
    e.hsys = kind == diagram::ekText ? diagram::kNewTextColor : cl::ColorToString(c.Brush()->Color());
    e.hblx = CurrentPenCode;
    e.hbys = cl::ColorToString(c.Pen()->Color());
    e.cx = kind == diagram::ekText ? diagram::kNewTextSize : 1;
    e.bing = 0;
    e.san = diagram::kNewText;
    e.lian = 0;
    e.sd = 0;
    e.xz = diagram::ssSelected;
    e.key = diagram::kKeyMc;
    e.lj = diagram::kNoLink;
    e.dqh = dqh;

    if (kind == diagram::ekLine) {
        // Each end moves onto a pixel already drawn nearby (the surface shows
        // the document without the new line). Outside the surface nothing is
        // drawn; positions are formed in 64 bits, as an end snapped to a line
        // end from a file may lie at the very end of the integer range.
        auto drawn = [&c](long long px, long long py) {
            if (px < 0 || py < 0 || px > INT_MAX || py > INT_MAX) return false;
            const cl::TColor p = c.Pixel(static_cast<int>(px), static_cast<int>(py));
            return p != -1 && p != cl::clWhite;
        };
        auto snapAlong = [&](int& moving, auto pixelAt) {
            for (int d = -5; d <= 5; ++d) {
                if (pixelAt(static_cast<long long>(moving) + d)) {
                    moving += d;   // a drawn pixel lies on the surface: no overflow
                    return;
                }
            }
        };
        auto snapSquare = [&](int& px, int& py) {
            for (int dx = -3; dx <= 3; ++dx)
                for (int dy = -3; dy <= 3; ++dy)
                    if (drawn(static_cast<long long>(px) + dx, static_cast<long long>(py) + dy)) {
                        px += dx, py += dy;
                        return;
                    }
        };
        if (e.y1 == e.y2) {
            const int row = e.y1;
            snapAlong(e.x1, [&](long long px) { return drawn(px, row); });
            snapAlong(e.x2, [&](long long px) { return drawn(px, row); });
        } else if (e.x1 == e.x2) {
            const int col = e.x1;
            snapAlong(e.y1, [&](long long py) { return drawn(col, py); });
            snapAlong(e.y2, [&](long long py) { return drawn(col, py); });
        } else {
            snapSquare(e.x1, e.y1);
            snapSquare(e.x2, e.y2);
        }
    }

    t.SetFiltered(false);
    t.Append();
    diagram::WriteElementRecord(t, e);
    t.Post();

    cl::TTable& undo = host_->UndoTable();
    undo.Append();
    diagram::WriteJournalRecord(undo, diagram::JournalFromElement(e, diagram::jeAdded, host_->UndoStep()));
    undo.Post();

    Modified = true;
    retu->setEnabled(true);
}

namespace {

// The number after `last`, or, once `last` is at the top of the range, the
// smallest positive value of `field` that no element of `t` holds.
int TakeNumber(int& last, bool& fromGap, cl::TTable& t, const QString& field) {
    if (last >= 0 && last < INT_MAX) {
        ++last;
        // Counting on from the largest number is safe; on from a gap, the
        // next number may be in use.
        if (!fromGap) return last;
        t.SetFiltered(false);
        if (!t.Active() || t.RecordCount() == 0 || !t.Locate(field, last)) return last;
    }
    std::vector<int> used;
    t.SetFiltered(false);
    if (t.Active() && t.RecordCount() > 0) {
        cl::TField& f = t.FieldByName(field);
        for (t.First(); !t.Eof(); t.Next())
            if (const int v = f.AsInteger(); v > 0) used.push_back(v);
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    int next = 1;
    for (int v : used) {
        if (v != next) break;
        if (next == INT_MAX) throw cl::EDatabaseError(QStringLiteral("图中元件编号已用完，不能再添加元件"));
        ++next;
    }
    last = next;
    fromGap = true;
    return next;
}

}  // namespace

int TForm2::TakeElementNumber() {
    return TakeNumber(LastDqh, dqhFromGap_, host_->ElementTable(), QStringLiteral("dqh"));
}

int TForm2::TakeGroupNumber() {
    return TakeNumber(LastGroup, groupFromGap_, host_->ElementTable(), QStringLiteral("bing"));
}

void TForm2::InsertFromLibrary(int x, int y) {
    DeselectAll(host_->ElementTable(), elementRows_);
    InsertLibraryPicture(x, y, x, y);
    {
        ChangedOnlyRedraw changedOnly(*this);
        RefreshSelectionMarks();
    }
    HasSelection = true;
    host_->SetPlacing(false);
    host_->SetPictureName(QStringLiteral("none"));
}

void TForm2::InsertLibraryPicture(int x, int y, int x2, int y2) {
    // Find what is to be inserted first: a window with a selection, or a name
    // that no picture has, inserts nothing and changes nothing.
    if (HasSelection) return;
    cl::TTable* pictures = host_->PictureTable();
    if (!pictures || !pictures->Active()) return;
    const QString name = host_->PictureName();
    std::vector<diagram::ElementRecord> rows;
    pictures->SetFiltered(false);
    if (pictures->RecordCount() > 0) {
        cl::TTable& p = *pictures;
        cl::TField& lxname = p.FieldByName(QStringLiteral("lxname"));
        auto integer = [&p](const char* f) { return p.FieldByName(QLatin1String(f)).AsInteger(); };
        auto text = [&p](const char* f) { return p.FieldByName(QLatin1String(f)).AsString(); };
        for (p.First(); !p.Eof(); p.Next()) {
            if (lxname.AsString() != name) continue;
            diagram::ElementRecord e;
            e.lx = integer("lx");
            e.x1 = integer("x1") + x, e.y1 = integer("y1") + y;
            e.x2 = integer("x2") + x2, e.y2 = integer("y2") + y2;
            e.cx = integer("cx");
            e.hslx = integer("hslx");
            e.hsys = text("hsys");
            e.hblx = integer("hblx");
            e.hbys = text("hbys");
            e.san = text("san");
            e.lj = diagram::kNoLink;
            e.sd = 0;
            e.lian = 0;
            e.xz = diagram::ssSelected;
            e.key = diagram::kKeyMc;
            rows.push_back(e);
        }
        p.First();
    }
    if (rows.empty()) return;

    const int group = TakeGroupNumber();
    OpenUndoStep(ActiveWindow());
    cl::TTable& t = host_->ElementTable();
    cl::TTable& undo = host_->UndoTable();
    t.SetFiltered(false);
    for (diagram::ElementRecord& e : rows) {
        host_->SetCurrentKind(e.lx);
        e.dqh = TakeElementNumber();
        e.bing = group;
        t.Append();
        diagram::WriteElementRecord(t, e);
        t.Post();
        undo.Append();
        diagram::WriteJournalRecord(undo, diagram::JournalFromElement(e, diagram::jeAdded, host_->UndoStep()));
        undo.Post();
    }
    Modified = true;
    host_->SetSaveButtonEnabled(true);
    retu->setEnabled(true);
}
