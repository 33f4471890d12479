// Undo and redo: numbered steps in the undo and redo journals, one row per
// element touched, at most 15 steps kept.
#include <QAction>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"

namespace {

constexpr int kMaxUndoSteps = 15;

const QString kTiaoshu = QStringLiteral("tiaoshu");
const QString kDqh = QStringLiteral("dqh");

// Finds the element a journal row is about; the element table stands on it.
bool LocateElement(cl::TTable& elements, int dqh) {
    elements.SetFiltered(false);
    return elements.Locate(kDqh, dqh);
}

void AppendJournal(cl::TTable& journal, const diagram::JournalRecord& r) {
    journal.Append();
    diagram::WriteJournalRecord(journal, r);
    journal.Post();
}

diagram::ElementRecord ElementFromJournal(const diagram::JournalRecord& r) {
    diagram::ElementRecord e;
    static_cast<diagram::ElementFieldsValue&>(e) = r;
    e.dqh = r.ysts;
    return e;
}

void AppendElement(cl::TTable& elements, const diagram::ElementRecord& e) {
    elements.SetFiltered(false);
    elements.Append();
    diagram::WriteElementRecord(elements, e);
    elements.Post();
}

void EditElement(cl::TTable& elements, const diagram::ElementRecord& e) {
    elements.Edit();
    diagram::WriteElementRecord(elements, e);
    elements.Post();
}

// One undo row: the element goes back, the inverse row goes to the redo
// journal. A row naming an element that is not there is dropped without
// touching whatever row the element table stands on.
void UndoRow(cl::TTable& elements, cl::TTable& redo, const diagram::JournalRecord& r, int redoStep) {
    using namespace diagram;
    switch (r.jl) {
    case jeBeforeChange: {
        if (!LocateElement(elements, r.ysts)) return;
        const ElementRecord e = ReadElementRecord(elements);
        AppendJournal(redo, JournalFromElement(e, r.jl, redoStep));
        ElementRecord restored = ElementFromJournal(r);
        restored.dqh = e.dqh;
        restored.lx = e.lx;   // kind and link keep their current values
        restored.lj = e.lj;
        EditElement(elements, restored);
        return;
    }
    case jePasted:
    case jeAdded: {
        if (!LocateElement(elements, r.ysts)) return;
        if (r.jl == jePasted) {
            AppendJournal(redo, JournalFromElement(ReadElementRecord(elements), r.jl, redoStep));
        } else {
            JournalRecord n = r;
            n.tiaoshu = redoStep;
            AppendJournal(redo, n);
        }
        elements.Delete();
        return;
    }
    case jeCut:
    case jeDeleted: {
        JournalRecord n = r;
        n.tiaoshu = redoStep;
        AppendJournal(redo, n);
        ElementRecord e = ElementFromJournal(r);
        if (r.jl == jeCut) e.lj = kNoLink;
        AppendElement(elements, e);
        return;
    }
    default:
        return;   // no writer makes other kinds: the row just goes
    }
}

// One redo row: the change is made again, the inverse row goes to the undo journal.
void RedoRow(cl::TTable& elements, cl::TTable& undo, const diagram::JournalRecord& r, int undoStep) {
    using namespace diagram;
    switch (r.jl) {
    case jeBeforeChange: {
        if (!LocateElement(elements, r.ysts)) return;
        const ElementRecord e = ReadElementRecord(elements);
        AppendJournal(undo, JournalFromElement(e, r.jl, undoStep));
        ElementRecord applied = ElementFromJournal(r);
        applied.dqh = e.dqh;
        applied.xz = e.xz;   // the selection stays as it is now
        EditElement(elements, applied);
        return;
    }
    case jePasted:
    case jeAdded: {
        ElementRecord e = ElementFromJournal(r);
        if (r.jl == jePasted) e.lj = kNoLink;
        AppendElement(elements, e);
        AppendJournal(undo, JournalFromElement(e, r.jl, undoStep));
        return;
    }
    case jeCut:
    case jeDeleted: {
        if (!LocateElement(elements, r.ysts)) return;
        AppendJournal(undo, JournalFromElement(ReadElementRecord(elements), r.jl, undoStep));
        elements.Delete();
        return;
    }
    default:
        return;
    }
}

// Handles every row of `step` in `from`, in table order, deleting each.
template <typename Handle>
void ConsumeStep(cl::TTable& from, int step, Handle handle) {
    from.SetFiltered(false);
    if (from.RecordCount() == 0) return;
    cl::TField& tiaoshu = from.FieldByName(kTiaoshu);
    from.First();
    while (!from.Eof()) {
        if (tiaoshu.AsInteger() != step) {
            from.Next();
            continue;
        }
        handle(diagram::ReadJournalRecord(from));
        from.Delete();   // the cursor now stands on the next row
    }
}

}  // namespace

void TForm2::OpenUndoStep(TForm2* window) {
    cl::TTable& redo = host_->RedoTable();
    redo.SetFiltered(false);
    redo.First();
    while (!redo.Eof()) redo.Delete();
    window->RedoStep = 0;
    host_->SetUndoStep(host_->UndoStep() + 1);
    TrimUndoJournal();
}

void TForm2::TrimUndoJournal() {
    if (host_->UndoStep() <= kMaxUndoSteps) return;
    // One pass: the oldest step goes, every later row moves down one step.
    cl::TTable& undo = host_->UndoTable();
    undo.SetFiltered(false);
    if (undo.RecordCount() > 0) {
        cl::TField& tiaoshu = undo.FieldByName(kTiaoshu);
        undo.First();
        while (!undo.Eof()) {
            const int step = tiaoshu.AsInteger();
            if (step == 1) {
                undo.Delete();
                continue;
            }
            if (step > 1) {
                undo.Edit();
                tiaoshu.SetAsInteger(step - 1);
                undo.Post();
            }
            undo.Next();
        }
    }
    host_->SetUndoStep(kMaxUndoSteps);
}

void TForm2::UndoLastStep() {
    if (!host_->ActiveDocument()) return;
    const int step = host_->UndoStep();
    if (step <= 0) {
        if (step == 0) retu->setEnabled(false);
        return;
    }
    ++RedoStep;
    cl::TTable& elements = host_->ElementTable();
    cl::TTable& redo = host_->RedoTable();
    redo.SetFiltered(false);
    const int redoStep = RedoStep;
    ConsumeStep(host_->UndoTable(), step,
                [&](const diagram::JournalRecord& r) { UndoRow(elements, redo, r, redoStep); });
    RepaintDocument();
    // The document differs from what was saved: closing must ask.
    Modified = true;
    N1->setEnabled(true);
    host_->SetUndoStep(step - 1);
    if (step - 1 == 0) retu->setEnabled(false);
}

void TForm2::RedoNextStep() {
    if (!host_->ActiveDocument()) return;
    if (RedoStep <= 0) {
        N1->setEnabled(false);
        return;
    }
    if (RedoStep <= kMaxUndoSteps) {
        const int step = host_->UndoStep() + 1;
        host_->SetUndoStep(step);
        cl::TTable& elements = host_->ElementTable();
        cl::TTable& undo = host_->UndoTable();
        undo.SetFiltered(false);
        ConsumeStep(host_->RedoTable(), RedoStep,
                    [&](const diagram::JournalRecord& r) { RedoRow(elements, undo, r, step); });
        Modified = true;   // as for undo: the change is unsaved again
    }
    RepaintDocument();
    --RedoStep;
    if (RedoStep == 0) N1->setEnabled(false);
    retu->setEnabled(true);
}
