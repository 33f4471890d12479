// Moving the selection: dragging it with inverted outline ghosts, the commit
// on the release, and nudging it by 2 pixels with the arrow keys. Each move
// is one undo step holding a before-image of every moved element.
#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"

namespace {

const QString kSelected = QStringLiteral("xz=1");
const QString kLockedMessage = QStringLiteral("对不起，你所选中的图形中有被锁定的");

// Coordinates may hold any integer a file carried: a move holds them at the
// ends of the range instead of overflowing.
int Shifted(int v, int d) {
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{v} + d, INT_MIN, INT_MAX));
}

struct MoveFields {
    explicit MoveFields(cl::TTable& t)
        : lx(t.FieldByName(QStringLiteral("lx"))), x1(t.FieldByName(QStringLiteral("x1"))),
          y1(t.FieldByName(QStringLiteral("y1"))), x2(t.FieldByName(QStringLiteral("x2"))),
          y2(t.FieldByName(QStringLiteral("y2"))), sd(t.FieldByName(QStringLiteral("sd"))) {}
    cl::TField &lx, &x1, &y1, &x2, &y2, &sd;
};

// Selected rows only; the table is left unfiltered whatever happens.
struct SelectedRows {
    explicit SelectedRows(cl::TTable& t) : table(t) {
        table.SetFilter(kSelected);
        table.SetFiltered(true);
    }
    ~SelectedRows() { table.SetFiltered(false); }
    cl::TTable& table;
};

// True when some selected element is locked. A move takes the selection
// whole or not at all: moving a locked element would defeat the lock, and
// moving only part of a group would tear it apart.
bool AnyLocked(cl::TTable& t) {
    SelectedRows rows(t);
    if (t.RecordCount() == 0) return false;
    cl::TField& sd = t.FieldByName(QStringLiteral("sd"));
    for (t.First(); !t.Eof(); t.Next())
        if (sd.AsInteger() != 0) return true;
    return false;
}

// Forwards the arrow keys of the window and its surface to FormKeyDown
// before the scroll area can use them to scroll.
class KeyPreview : public QObject {
public:
    explicit KeyPreview(TForm2* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down) return false;
        cl::Guard([&] { form_->FormKeyDown(key); });
        return true;
    }

private:
    TForm2* form_;
};

}  // namespace

void TForm2::InstallKeyPreview() {
    auto* preview = new KeyPreview(this);
    for (QObject* o : std::initializer_list<QObject*>{this, ScrollBox, ScrollBox->viewport(), GMovPan1})
        o->installEventFilter(preview);
}

void TForm2::MoveSelectionGhosts(const std::vector<diagram::ElementRows::Row>& rows, int fromDx, int fromDy,
                                 int toDx, int toDy) {
    // Each outline is inverted away and inverted at its new place one right
    // after the other: inversions commute, so this leaves the pixels that
    // erasing every ghost and then drawing every ghost leaves, while the
    // second outline finds the memory the first one just touched at hand.
    for (const diagram::ElementRows::Row& r : rows) {
        if (r.xz != diagram::ssSelected) continue;
        host_->SetCurrentKind(r.lx);
        DrawElementOutline(Shifted(r.x1, fromDx), Shifted(r.y1, fromDy), Shifted(r.x2, fromDx), Shifted(r.y2, fromDy));
        DrawElementOutline(Shifted(r.x1, toDx), Shifted(r.y1, toDy), Shifted(r.x2, toDx), Shifted(r.y2, toDy));
    }
}

void TForm2::DragSelection(int x, int y) {
    if (!DragArmed) return;
    cl::TTable& t = host_->ElementTable();
    if (AnyLocked(t)) {
        cl::MessageBox(this, kLockedMessage, QStringLiteral("错误"), 64);
        DragArmed = false;
        return;
    }
    const int savedKind = host_->CurrentKind();
    {
        // The selected rows' kinds and corners from the list of element
        // rows (read while the table is unfiltered), in table order.
        const std::vector<diagram::ElementRows::Row>& all = elementRows_.Update(t);
        SelectedRows rows(t);
        if (t.RecordCount() == 0) return;
        Moving = true;
        cl::TCanvas& c = ActiveCanvas();
        c.Brush()->SetStyle(cl::bsClear);
        c.Pen()->SetMode(cl::pmNot);
        c.Pen()->SetStyle(cl::psSolid);
        const int fromDx = LastX - DownX, fromDy = LastY - DownY;
        const diagram::TGMovPan* pan = ActiveWindow()->GMovPan1;
        const std::int64_t dx = std::int64_t{x} - DownX, dy = std::int64_t{y} - DownY;
        if (SelMinX + dx > 0 && SelMaxX + dx < pan->Width()) LastX = x;
        if (SelMinY + dy > 0 && SelMaxY + dy < pan->Height()) LastY = y;
        // Both sets of outlines in one batch, spread over the drawing
        // threads: a large selection has many of them. The ghosts are drawn
        // with the inverting pen and nothing else, so their order is free.
        cl::CanvasBatch batch(c);
        MoveSelectionGhosts(all, fromDx, fromDy, LastX - DownX, LastY - DownY);
    }
    host_->SetCurrentKind(savedKind);
    Modified = true;
    Moved = true;
}

void TForm2::ShiftSelection(int dx, int dy) { ShiftSelection(dx, dy, {}); }

void TForm2::ShiftSelection(int dx, int dy, const std::function<void()>& afterRow) {
    cl::TTable& elements = host_->ElementTable();
    cl::TTable& undo = host_->UndoTable();
    undo.SetFiltered(false);
    const int step = host_->UndoStep();
    SelectedRows rows(elements);
    if (elements.RecordCount() == 0) return;
    MoveFields f(elements);
    // Field to field, the fields found once: a large selection is many rows.
    const diagram::ElementFieldRefs from(elements);
    const diagram::JournalFieldRefs to(undo);
    // The rows moved, for the drawing and the list of element rows: they
    // move their copies themselves instead of reading every row again.
    const cl::TTable::TChangeMark before = elements.ChangeMark();
    std::vector<cl::TTable::TRowId> moved;
    moved.reserve(static_cast<std::size_t>(elements.RecordCount()));
    elements.First();
    while (!elements.Eof()) {
        moved.push_back(elements.RowId());
        // Before-image first: an error on the element row leaves the journal able to restore it.
        diagram::AppendElementToJournal(to, from, diagram::jeBeforeChange, step);
        undo.Post();
        elements.Edit();
        f.x1.SetAsInteger(Shifted(f.x1.AsInteger(), dx));
        f.x2.SetAsInteger(Shifted(f.x2.AsInteger(), dx));
        f.y1.SetAsInteger(Shifted(f.y1.AsInteger(), dy));
        f.y2.SetAsInteger(Shifted(f.y2.AsInteger(), dy));
        elements.Post();
        if (afterRow) afterRow();
        elements.Next();
    }
    if (!elements.RowsInIdOrder() || !std::is_sorted(moved.begin(), moved.end())) return;
    const cl::TTable::TChangeMark after = elements.ChangeMark();
    ActiveWindow()->drawing_.NoteShift(before, after, moved, dx, dy);
    elementRows_.NoteShift(before, after, moved, dx, dy);
}

void TForm2::CommitMove() {
    OpenUndoStep(ActiveWindow());
    ComputeSelectionBounds(0);
    TForm2* w = ActiveWindow();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    const cl::TColor surface = w->GMovPan1->Color();
    InvalidRect = {Shifted(SelMinX, -6), Shifted(SelMinY, -6), Shifted(SelMaxX, 6), Shifted(SelMaxY, 6)};
    {
        // The fill and the erased outlines land on tiles that the redraw
        // below draws afresh (every tile written since it was drawn), so
        // their pixels would never be seen: the canvas goes through them
        // without a surface, keeping the pen, brush and calls they leave.
        // Each moved row's outline is erased (as EraseSelection would after
        // the move) while the row is at hand.
        DetachedCanvas detached(c);
        c.Brush()->SetStyle(cl::bsSolid);
        c.Brush()->SetColor(surface);
        c.FillRect(InvalidRect);
        BeginErase(c);
        std::optional<EraseFields> fields;
        ShiftSelection(LastX - DownX, LastY - DownY, [&] {
            if (!fields) fields.emplace(host_->ElementTable());
            EraseRowOutline(c, surface, *fields);
        });
        EndErase(c);
    }
    Moving = false;
    retu->setEnabled(true);
    {
        // The old handles and the last ghosts are wiped: whatever they
        // touched and what the move changed is drawn afresh.
        ChangedOnlyRedraw changedOnly(*this);
        RedrawAll();
    }
    ButtonHeld = false;
    RubberBand = false;
}

void TForm2::FormKeyDown(int key) {
    if (!host_->CanEdit() || !host_->ActiveDocument()) return;
    int dx = 0, dy = 0;
    switch (key) {
    case Qt::Key_Left: dx = -2; break;
    case Qt::Key_Right: dx = 2; break;
    case Qt::Key_Up: dy = -2; break;
    case Qt::Key_Down: dy = 2; break;
    default: return;
    }
    cl::TTable& t = host_->ElementTable();
    {
        // Nothing selected: no step is opened, so the redo journal stays.
        SelectedRows rows(t);
        if (t.RecordCount() == 0) return;
    }
    if (AnyLocked(t)) {
        cl::MessageBox(this, kLockedMessage, QStringLiteral("错误"), 64);
        return;
    }
    OpenUndoStep(ActiveWindow());
    ComputeSelectionBounds(0);
    ShiftSelection(dx, dy);
    retu->setEnabled(true);
    // The document differs from what was saved: closing must ask.
    Modified = true;

    TForm2* w = ActiveWindow();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    {
        // The fill takes the handles away. Its tiles are the handles' and
        // the moved elements', which the changed-only redraw below draws
        // afresh, so it goes through the canvas without a surface: a fill
        // over a large selection would otherwise draw every tile under it
        // first, only to have them drawn again.
        DetachedCanvas detached(c);
        c.Brush()->SetStyle(cl::bsSolid);
        c.Brush()->SetColor(w->GMovPan1->Color());
        c.FillRect({Shifted(SelMinX, -6), Shifted(SelMinY, -6), Shifted(SelMaxX, 6), Shifted(SelMaxY, 6)});
    }
    {
        ChangedOnlyRedraw changedOnly(*this);
        RefreshSelectionMarks();
    }
    // HasSelection stays as the click left it: the handles just drawn
    // around the moved selection can be dragged at once.
}
