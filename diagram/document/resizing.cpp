// Resizing the selection by its handles: the hover finds the handle under
// the pointer and shows its size cursor, each drag step follows the pointer
// with inverted ghosts, and the release cleans up what the drag drew and
// keeps the old sizes as one undo step.
#include <QAction>
#include <QCursor>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "diagram/figure.h"
#include "diagram/records.h"
#include "diagram/renderer.h"

namespace {

using I64 = std::int64_t;

const QString kSelected = QStringLiteral("xz=1");
const QString kDqh = QStringLiteral("dqh");
const QString kLockedMessage = QStringLiteral("对不起，你所选中的图形中有被锁定的");

// The handle cursors by their classic codes. The cursor the hover chose also
// tells the drag steps and the release which handle is held.
enum SizeCursor : int {
    crDefault = 0,
    crSizeNESW = -6,
    crSizeNS = -7,
    crSizeNWSE = -8,
    crSizeWE = -9,
    crHandPoint = -21,
    crSizeAll = -22,
};

Qt::CursorShape ShapeOf(int code) {
    switch (code) {
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

int CodeOf(Qt::CursorShape shape) {
    switch (shape) {
    case Qt::SizeBDiagCursor: return crSizeNESW;
    case Qt::SizeVerCursor: return crSizeNS;
    case Qt::SizeFDiagCursor: return crSizeNWSE;
    case Qt::SizeHorCursor: return crSizeWE;
    case Qt::PointingHandCursor: return crHandPoint;
    case Qt::SizeAllCursor: return crSizeAll;
    default: return crDefault;
    }
}

void SetCursor(TForm2* w, int code) { w->GMovPan1->setCursor(ShapeOf(code)); }
int CursorOf(TForm2* w) { return CodeOf(w->GMovPan1->cursor().shape()); }

// Bounds are exclusive. In 64 bits: a file may hold coordinates at the ends
// of the integer range.
bool Between(I64 lo, I64 v, I64 hi) { return lo < v && v < hi; }
I64 Mid(I64 a, I64 b) { return (a + b) / 2; }   // truncates toward zero
int Fit(I64 v) { return static_cast<int>(std::clamp<I64>(v, INT_MIN, INT_MAX)); }

struct Fields {
    explicit Fields(cl::TTable& t)
        : x1(t.FieldByName(QStringLiteral("x1"))), y1(t.FieldByName(QStringLiteral("y1"))),
          x2(t.FieldByName(QStringLiteral("x2"))), y2(t.FieldByName(QStringLiteral("y2"))),
          lx(t.FieldByName(QStringLiteral("lx"))), bing(t.FieldByName(QStringLiteral("bing"))),
          dqh(t.FieldByName(kDqh)), sd(t.FieldByName(QStringLiteral("sd"))), cx(t.FieldByName(QStringLiteral("cx"))) {}
    cl::TRect rect() const { return {x1.AsInteger(), y1.AsInteger(), x2.AsInteger(), y2.AsInteger()}; }
    void write(const cl::TRect& r) {
        x1.SetAsInteger(r.Left), y1.SetAsInteger(r.Top), x2.SetAsInteger(r.Right), y2.SetAsInteger(r.Bottom);
    }
    cl::TField &x1, &y1, &x2, &y2, &lx, &bing, &dqh, &sd, &cx;
};

cl::TRect Sorted(const cl::TRect& r) {
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom)};
}

cl::TRect Grown(const cl::TRect& r, int by) {
    return {Fit(I64{r.Left} - by), Fit(I64{r.Top} - by), Fit(I64{r.Right} + by), Fit(I64{r.Bottom} + by)};
}

cl::TRect Union(const cl::TRect& a, const cl::TRect& b) {
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

// What the release must wipe: every box the drag drew in or over, grown by
// the selection handles (they reach 6 pixels out) and, for the elements
// drawn there before and after, by half their pen.
constexpr int kGhostMargin = 7;
int PenMargin(int kind, int penWidth) {
    return kind == diagram::ekText ? kGhostMargin : kGhostMargin + std::clamp(penWidth, 0, 1 << 20) / 2;
}

// Line direction classes 1..8 (0: the ends coincide) and whether end 1 is
// the upper, or for a horizontal line the left, end.
int LineClass(const cl::TRect& r) {
    const int x1 = r.Left, y1 = r.Top, x2 = r.Right, y2 = r.Bottom;
    if (x1 < x2 && y1 < y2) return 1;
    if (x1 < x2 && y1 > y2) return 2;
    if (x1 > x2 && y1 < y2) return 3;
    if (x1 > x2 && y1 > y2) return 4;
    if (x1 == x2 && y1 < y2) return 5;
    if (x1 == x2 && y1 > y2) return 6;
    if (x1 > x2 && y1 == y2) return 7;
    if (x1 < x2 && y1 == y2) return 8;
    return 0;
}
bool EndOneLeads(int lineClass) { return lineClass == 1 || lineClass == 3 || lineClass == 5 || lineClass == 8; }

// Which stored end a line handle holds: true for end 1 (x1, y1).
bool GrabsEndOne(int lineClass, int corner) { return (corner == 1) == EndOneLeads(lineClass); }

// The zone of a line's end: the upper or left end (corner 1) or the other.
bool InLineZone(const cl::TRect& r, int lineClass, int corner, int x, int y) {
    const bool one = GrabsEndOne(lineClass, corner);
    const I64 ex = one ? r.Left : r.Right, ey = one ? r.Top : r.Bottom;
    switch (lineClass) {
    case 5:
    case 6:   // vertical: just beyond the end, along the line
        if (!Between(I64{r.Left} - 2, x, I64{r.Left} + 2)) return false;
        return corner == 1 ? Between(ey - 5, y, ey) : Between(ey, y, ey + 5);
    case 7:
    case 8:   // horizontal
        if (!Between(I64{r.Top} - 2, y, I64{r.Top} + 2)) return false;
        return corner == 1 ? Between(ex - 5, x, ex) : Between(ex, x, ex + 5);
    default: return Between(ex - 5, x, ex + 5) && Between(ey - 5, y, ey + 5);
    }
}

struct Zone {
    I64 xlo, xhi, ylo, yhi;
    int cursor, corner;
};

// A single element's handles, centred on its corners and just outside its
// sides, in the order they are tried.
std::array<Zone, 8> ElementZones(const cl::TRect& r) {
    const I64 x1 = r.Left, y1 = r.Top, x2 = r.Right, y2 = r.Bottom;
    const I64 mx = Mid(x1, x2), my = Mid(y1, y2);
    return {{
        {x1 - 5, x1 + 5, y1 - 5, y1 + 5, crSizeNWSE, 1},   // top left
        {x1 - 5, x1 + 5, y2 - 5, y2 + 5, crSizeNESW, 2},   // bottom left
        {x2 - 5, x2 + 5, y2 - 5, y2 + 5, crSizeNWSE, 2},   // bottom right
        {x2 - 5, x2 + 5, y1 - 5, y1 + 5, crSizeNESW, 1},   // top right
        {mx - 5, mx + 5, y1 - 5, y1, crSizeNS, 1},         // top
        {mx - 5, mx + 5, y2, y2 + 5, crSizeNS, 2},         // bottom
        {x1 - 5, x1, my - 5, my + 5, crSizeWE, 1},         // left
        {x2, x2 + 5, my - 5, my + 5, crSizeWE, 2},         // right
    }};
}

// A group's handles, just outside its box where the handles are drawn.
std::array<Zone, 8> GroupZones(const cl::TRect& b) {
    const I64 L = b.Left, T = b.Top, R = b.Right, B = b.Bottom;
    const I64 mx = Mid(L, R), my = Mid(T, B);
    return {{
        {L - 5, L, T - 5, T, crSizeNWSE, 1},        // top left
        {R, R + 5, T - 5, T, crSizeNESW, 1},        // top right
        {L - 5, L, B, B + 5, crSizeNESW, 2},        // bottom left
        {R, R + 5, B, B + 5, crSizeNWSE, 2},        // bottom right
        {mx - 3, mx + 3, T - 5, T, crSizeNS, 1},    // top
        {mx - 3, mx + 3, B, B + 5, crSizeNS, 2},    // bottom
        {L - 5, L, my - 3, my + 3, crSizeWE, 1},    // left
        {R, R + 5, my - 3, my + 3, crSizeWE, 2},    // right
    }};
}

std::optional<Zone> ZoneAt(const std::array<Zone, 8>& zones, int x, int y) {
    for (const Zone& z : zones)
        if (Between(z.xlo, x, z.xhi) && Between(z.ylo, y, z.yhi)) return z;
    return std::nullopt;
}

// What a box handle moves: on each axis nothing, the low side or the high side.
enum class Side { None, Low, High };
struct BoxHandle {
    Side x, y;
};

std::optional<BoxHandle> HandleOf(int cursor, int corner) {
    if (corner != 1 && corner != 2) return std::nullopt;
    const bool first = corner == 1;
    switch (cursor) {
    case crSizeNWSE: return first ? BoxHandle{Side::Low, Side::Low} : BoxHandle{Side::High, Side::High};
    case crSizeNESW: return first ? BoxHandle{Side::High, Side::Low} : BoxHandle{Side::Low, Side::High};
    case crSizeNS: return BoxHandle{Side::None, first ? Side::Low : Side::High};
    case crSizeWE: return BoxHandle{first ? Side::Low : Side::High, Side::None};
    default: return std::nullopt;
    }
}

// A single element's box after its handle went to (x, y). A corner stays on
// its side of the opposite corner; a side handle goes wherever it is taken.
std::optional<cl::TRect> Resized(const cl::TRect& r, BoxHandle h, int x, int y) {
    const bool corner = h.x != Side::None && h.y != Side::None;
    if (corner) {
        if (h.x == Side::Low ? x >= r.Right : x <= r.Left) return std::nullopt;
        if (h.y == Side::Low ? y >= r.Bottom : y <= r.Top) return std::nullopt;
    }
    cl::TRect n = r;
    if (h.x == Side::Low) n.Left = x;
    if (h.x == Side::High) n.Right = x;
    if (h.y == Side::Low) n.Top = y;
    if (h.y == Side::High) n.Bottom = y;
    return n;
}

// A group is scaled about the side opposite its handle. An axis whose box
// has no extent keeps the factor 1.0: there is nothing to scale it by.
struct GroupScale {
    double x = 1.0, y = 1.0;
};

std::optional<GroupScale> GroupFactors(const cl::TRect& box, BoxHandle h, int x, int y, GroupScale last) {
    auto axis = [](Side side, I64 lo, I64 hi, I64 p, double* f) {
        if (side == Side::None) return true;
        if (side == Side::Low ? p >= hi : p <= lo) return false;   // beyond the anchor
        if (hi != lo) *f = static_cast<double>(side == Side::Low ? hi - p : p - lo) / static_cast<double>(hi - lo);
        return true;
    };
    GroupScale s = last;
    if (!axis(h.x, box.Left, box.Right, x, &s.x)) return std::nullopt;
    if (!axis(h.y, box.Top, box.Bottom, y, &s.y)) return std::nullopt;
    return s;
}

int ScaledCoord(int v, I64 anchor, double factor) {
    return Fit(anchor + diagram::RoundHalfEven(static_cast<double>(I64{v} - anchor) * factor));
}

// A member's box in a group scaled by `s` with handle `h` on `box`.
cl::TRect ScaledRect(const cl::TRect& r, const cl::TRect& box, BoxHandle h, GroupScale s) {
    cl::TRect n = r;
    if (h.x != Side::None) {
        const I64 ax = h.x == Side::Low ? box.Right : box.Left;
        n.Left = ScaledCoord(r.Left, ax, s.x), n.Right = ScaledCoord(r.Right, ax, s.x);
    }
    if (h.y != Side::None) {
        const I64 ay = h.y == Side::Low ? box.Bottom : box.Top;
        n.Top = ScaledCoord(r.Top, ay, s.y), n.Bottom = ScaledCoord(r.Bottom, ay, s.y);
    }
    return n;
}

// The rows of the group run that starts at the current row: it and the rows
// after it with the same group number. The table stands after the run.
template <typename F>
void ForEachInRun(cl::TTable& t, Fields& f, F&& each) {
    const int group = f.bing.AsInteger();
    while (!t.Eof() && f.bing.AsInteger() == group) {
        each();
        t.Next();
    }
}

bool Locate(cl::TTable& t, int dqh) {
    t.SetFiltered(false);
    return t.Locate(kDqh, dqh);
}

}  // namespace

void TForm2::HoverHandles(int x, int y) {
    TForm2* w = ActiveWindow();
    Resizing = false;
    SetCursor(w, crDefault);
    ResizeCorner = 0;
    ResizeHandle = 0;

    cl::TTable& t = host_->ElementTable();
    t.SetFilter(kSelected);
    t.SetFiltered(true);
    struct Unfilter {
        cl::TTable& t;
        ~Unfilter() { t.SetFiltered(false); }
    } unfilter{t};
    if (t.RecordCount() == 0) return;
    Fields f(t);
    t.First();
    HoverDqh = f.dqh.AsInteger();

    auto arm = [&](int cursor, int corner) {
        SetCursor(w, cursor);
        ResizeCorner = corner;
        Resizing = true;
    };
    if (f.bing.AsInteger() == 0) {
        const cl::TRect r = f.rect();
        if (f.lx.AsInteger() == diagram::ekLine) {
            ResizeHandle = LineClass(r);
            if (ResizeHandle == 0) return;
            for (int corner : {1, 2}) {
                if (InLineZone(r, ResizeHandle, corner, x, y)) {
                    arm(crHandPoint, corner);
                    return;
                }
            }
            return;
        }
        if (const auto z = ZoneAt(ElementZones(r), x, y)) {
            ResizeHandle = 1;
            arm(z->cursor, z->corner);
        }
        return;
    }

    cl::TRect box = Sorted(f.rect());
    ForEachInRun(t, f, [&] { box = Union(box, Sorted(f.rect())); });
    SelMinX = box.Left, SelMinY = box.Top, SelMaxX = box.Right, SelMaxY = box.Bottom;
    if (const auto z = ZoneAt(GroupZones(box), x, y)) arm(z->cursor, z->corner);
}

void TForm2::ResizeByHandle(int x, int y) {
    // No handle held: none was armed, or the resize was refused.
    if (ResizeCorner == 0) return;
    TForm2* w = ActiveWindow();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    cl::TTable& t = host_->ElementTable();
    if (!Locate(t, HoverDqh)) {
        ResizeCorner = 0;
        return;
    }
    Fields f(t);
    const bool group = f.bing.AsInteger() != 0;

    const bool firstStep = !ResizeStarted;
    if (firstStep) {
        // Locked elements keep their size, as they keep their place: the
        // resize is refused whole.
        bool locked = false;
        const cl::TBookmark start = t.GetBookmark();
        auto note = [&] { locked = locked || f.sd.AsInteger() != 0; };
        if (group)
            ForEachInRun(t, f, note);
        else
            note();
        t.GotoBookmark(start);
        if (locked) {
            ResizeCorner = 0;
            cl::MessageBox(this, kLockedMessage, QStringLiteral("错误"), cl::MB_ICONINFORMATION);
            return;
        }
    }

    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetMode(cl::pmNot);
    c.Pen()->SetStyle(cl::psSolid);
    c.Pen()->SetWidth(1);
    const int savedKind = host_->CurrentKind();
    struct RestoreKind {
        diagram::DocumentHost& host;
        int kind;
        ~RestoreKind() { host.SetCurrentKind(kind); }
    } restoreKind{*host_, savedKind};

    // A text element vanishes while its frame is dragged.
    auto hideText = [&](const cl::TRect& r) {
        const cl::TRect area = Grown(Sorted(r), 5);
        c.Brush()->SetStyle(cl::bsSolid);
        c.Brush()->SetColor(w->GMovPan1->Color());
        c.FillRect(area);
        c.Brush()->SetStyle(cl::bsClear);
        InvalidRect = Union(InvalidRect, area);
    };
    // Ghosts are drawn with a 1-pixel pen; the margin also takes in handles.
    auto damage = [&](const cl::TRect& r) { InvalidRect = Union(InvalidRect, Grown(Sorted(r), kGhostMargin)); };

    if (!group) {
        GroupResize = false;
        const int kind = f.lx.AsInteger();
        const cl::TRect now = f.rect();
        host_->SetCurrentKind(kind);
        auto outline = [&](const cl::TRect& r) { DrawElementOutline(r.Left, r.Top, r.Right, r.Bottom); };

        // A line end follows the pointer only over the surface colour; the
        // pixel is read before this step draws anything.
        bool blocked = false;
        if (kind == diagram::ekLine) {
            blocked = c.Pixel(x, y) != w->GMovPan1->Color();
            SetCursor(w, blocked ? crSizeAll : crHandPoint);
        }
        if (firstStep) {
            ResizeOldRect = now;
            ResizeStarted = true;
            InvalidRect = Grown(Sorted(now), kGhostMargin);
            // From here on an inverted outline stands at the element's
            // current coordinates: each write inverts it away and draws the
            // next one.
            if (kind == diagram::ekText) hideText(now);
            outline(now);
        }
        if (blocked || !ButtonHeld) return;

        std::optional<cl::TRect> next;
        if (kind == diagram::ekLine) {
            next = now;
            if (GrabsEndOne(ResizeHandle, ResizeCorner))
                next->Left = x, next->Top = y;
            else
                next->Right = x, next->Bottom = y;
        } else if (const auto h = HandleOf(CursorOf(w), ResizeCorner)) {
            next = Resized(now, *h, x, y);
        }
        if (!next || *next == now) return;
        outline(now);
        t.Edit();
        f.write(*next);
        t.Post();
        outline(*next);
        damage(*next);
        return;
    }

    GroupResize = true;
    if (firstStep) {
        const cl::TBookmark start = t.GetBookmark();
        cl::TRect box = Sorted(f.rect());
        ForEachInRun(t, f, [&] { box = Union(box, Sorted(f.rect())); });
        t.GotoBookmark(start);
        SelMinX = box.Left, SelMinY = box.Top, SelMaxX = box.Right, SelMaxY = box.Bottom;
        InvalidRect = Grown(box, kGhostMargin);
        if (f.lx.AsInteger() == diagram::ekText) hideText(f.rect());
        ResizeStarted = true;
        ScaleX = 1.0;
        ScaleY = 1.0;
    }
    const auto h = HandleOf(CursorOf(w), ResizeCorner);
    if (!ButtonHeld || !h) return;
    const cl::TRect box{SelMinX, SelMinY, SelMaxX, SelMaxY};

    // The group drawn scaled, in the inverting pen: drawn twice it is gone.
    // A text member shows its frame, which inverts back exactly.
    auto ghost = [&](GroupScale s) {
        Locate(t, HoverDqh);
        cl::CanvasBatch batch(c);
        ForEachInRun(t, f, [&] {
            const int kind = f.lx.AsInteger();
            const cl::TRect r = ScaledRect(f.rect(), box, *h, s);
            const diagram::ElementBox eb{r.Left, r.Top, r.Right, r.Bottom};
            if (kind == diagram::ekText)
                diagram::DrawElementOutline(c, kind, eb, &TrianglePoints);
            else
                diagram::DrawElement(c, kind, eb, nullptr, &TrianglePoints);
        });
        damage(ScaledRect(box, box, *h, s));
    };
    if (firstStep) {
        // The group itself is inverted, as a single element's outline is,
        // and stays so until the release.
        ghost({1.0, 1.0});
    } else if (GroupFactors(box, *h, LastX, LastY, {})) {
        // The previous step's pointer was on the handle's side of the
        // anchor, so its ghost is on the surface: away with it.
        ghost({ScaleX, ScaleY});
    }
    LastX = x;
    LastY = y;
    // Beyond the anchor no ghost is drawn and the factors keep their last values.
    const auto s = GroupFactors(box, *h, x, y, {ScaleX, ScaleY});
    if (!s) return;
    ghost(*s);
    ScaleX = s->x;
    ScaleY = s->y;
}

void TForm2::CommitResize() {
    Resizing = false;
    if (!ResizeStarted) return;   // released without a drag step, or refused
    ResizeStarted = false;
    TForm2* w = ActiveWindow();
    cl::TTable& elements = host_->ElementTable();
    cl::TTable& undo = host_->UndoTable();
    bool changed = false;
    // The before-image goes into the journal; the first change opens the step.
    auto journal = [&](const diagram::ElementRecord& before) {
        if (!changed) {
            OpenUndoStep(w);
            undo.SetFiltered(false);
            changed = true;
        }
        undo.Append();
        diagram::WriteJournalRecord(undo,
                                    diagram::JournalFromElement(before, diagram::jeBeforeChange, host_->UndoStep()));
        undo.Post();
    };
    // The element as drawn before and as drawn after.
    auto damage = [&](const cl::TRect& r, int kind, int pen) {
        InvalidRect = Union(InvalidRect, Grown(Sorted(r), PenMargin(kind, pen)));
    };

    if (Locate(elements, HoverDqh)) {
        Fields f(elements);
        if (!GroupResize) {
            // The row already holds the new size.
            const cl::TRect now = f.rect();
            damage(ResizeOldRect, f.lx.AsInteger(), f.cx.AsInteger());
            damage(now, f.lx.AsInteger(), f.cx.AsInteger());
            if (now != ResizeOldRect) {
                diagram::ElementRecord before = diagram::ReadElementRecord(elements);
                before.x1 = ResizeOldRect.Left, before.y1 = ResizeOldRect.Top;
                before.x2 = ResizeOldRect.Right, before.y2 = ResizeOldRect.Bottom;
                journal(before);
            }
        } else {
            const auto h = HandleOf(CursorOf(w), ResizeCorner);
            const cl::TRect box{SelMinX, SelMinY, SelMaxX, SelMaxY};
            const GroupScale s{ScaleX, ScaleY};
            ForEachInRun(elements, f, [&] {
                const cl::TRect r = f.rect();
                damage(r, f.lx.AsInteger(), f.cx.AsInteger());
                if (!h) return;
                const cl::TRect n = ScaledRect(r, box, *h, s);
                if (n == r) return;
                // Before-image first: should the element's write fail, the
                // journal can still restore it.
                journal(diagram::ReadElementRecord(elements));
                elements.Edit();
                f.write(n);
                elements.Post();
                damage(n, f.lx.AsInteger(), f.cx.AsInteger());
            });
        }
    }
    GroupResize = false;
    if (changed) {
        retu->setEnabled(true);
        // The document differs from what was saved: closing must ask.
        Modified = true;
    }

    // Everything the drag drew in or over is wiped: whatever it touched and
    // what the resize changed is drawn afresh, then the handles.
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    c.Brush()->SetStyle(cl::bsSolid);
    c.Brush()->SetColor(w->GMovPan1->Color());
    c.FillRect(InvalidRect);
    ChangedOnlyRedraw changedOnly(*this);
    RefreshSelectionMarks();
}
