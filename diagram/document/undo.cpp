// Undo and redo: numbered steps in the undo and redo journals, one row per
// element touched, at most 15 steps kept.
#include <QAction>
#include <optional>
#include <span>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"

namespace {

constexpr int kMaxUndoSteps = 15;

const QString kTiaoshu = QStringLiteral("tiaoshu");
const QString kDqh = QStringLiteral("dqh");

// The element table and the two journals of a step, each field found once
// for the whole step rather than by name on every row.
struct StepTables {
    StepTables(cl::TTable& elements, cl::TTable& from, cl::TTable& to) : elements(elements), from(from), to(to) {}
    diagram::ElementFieldRefs elements;
    diagram::JournalFieldRefs from;   // the journal the step is taken from
    diagram::JournalFieldRefs to;     // the journal its inverse goes to
};

// Finds the element a journal row is about; the element table stands on it.
bool LocateElement(cl::TTable& elements, int dqh) {
    elements.SetFiltered(false);
    return elements.Locate(kDqh, dqh);
}

// The rows go from table to table value for value, never through records:
// a step of every element copies tens of thousands of fields.

// The element's row as it is now goes to the other journal.
void JournalElement(const StepTables& t, int jl, int step) {
    diagram::AppendElementToJournal(t.to, t.elements, jl, step);
    t.to.table->Post();
}

// The journal row goes to the other journal as it is, in `step`.
void JournalRow(const StepTables& t, int step) {
    diagram::AppendJournalCopy(t.to, t.from, step);
    t.to.table->Post();
}

// The element comes back as the journal row holds it; `noLink` drops its link.
void AppendElement(const StepTables& t, bool noLink) {
    cl::TTable& elements = *t.elements.table;
    elements.SetFiltered(false);
    elements.Append();
    diagram::CopyJournalToElement(t.elements, t.from);
    if (noLink) t.elements.lj->SetAsString(diagram::kNoLink);
    elements.Post();
}

// The element the table stands on takes the journal row's values but those in `keep`.
void EditElement(const StepTables& t, std::span<cl::TField* const> keep) {
    t.elements.table->Edit();
    diagram::CopyJournalToElement(t.elements, t.from, keep);
    t.elements.table->Post();
}

// One undo row: the element goes back, the inverse row goes to the redo
// journal. A row naming an element that is not there is dropped without
// touching whatever row the element table stands on.
void UndoRow(const StepTables& t, int jl, int ysts, int redoStep) {
    using namespace diagram;
    cl::TTable& elements = *t.elements.table;
    switch (jl) {
    case jeBeforeChange: {
        if (!LocateElement(elements, ysts)) return;
        JournalElement(t, jl, redoStep);
        // Kind and link keep their current values.
        cl::TField* const keep[] = {t.elements.dqh, t.elements.lx, t.elements.lj};
        EditElement(t, keep);
        return;
    }
    case jePasted:
    case jeAdded: {
        if (!LocateElement(elements, ysts)) return;
        if (jl == jePasted) JournalElement(t, jl, redoStep);
        else JournalRow(t, redoStep);
        elements.Delete();
        return;
    }
    case jeCut:
    case jeDeleted:
        JournalRow(t, redoStep);
        AppendElement(t, jl == jeCut);
        return;
    default:
        return;   // no writer makes other kinds: the row just goes
    }
}

// One redo row: the change is made again, the inverse row goes to the undo journal.
void RedoRow(const StepTables& t, int jl, int ysts, int undoStep) {
    using namespace diagram;
    cl::TTable& elements = *t.elements.table;
    switch (jl) {
    case jeBeforeChange: {
        if (!LocateElement(elements, ysts)) return;
        JournalElement(t, jl, undoStep);
        // The selection stays as it is now.
        cl::TField* const keep[] = {t.elements.dqh, t.elements.xz};
        EditElement(t, keep);
        return;
    }
    case jePasted:
    case jeAdded:
        AppendElement(t, jl == jePasted);
        // The inverse row holds the element as appended.
        JournalElement(t, jl, undoStep);
        return;
    case jeCut:
    case jeDeleted: {
        if (!LocateElement(elements, ysts)) return;
        JournalElement(t, jl, undoStep);
        elements.Delete();
        return;
    }
    default:
        return;
    }
}

// Handles every row of `step` in `from`, in table order, deleting each. The
// fields are found on the first row of the step, so a step with no rows
// asks nothing of the other tables.
template <typename Handle>
void ConsumeStep(cl::TTable& elements, cl::TTable& from, cl::TTable& to, int step, Handle handle) {
    from.SetFiltered(false);
    if (from.RecordCount() == 0) return;
    cl::TField& tiaoshu = from.FieldByName(kTiaoshu);
    std::optional<StepTables> tables;
    from.First();
    while (!from.Eof()) {
        if (tiaoshu.AsInteger() != step) {
            from.Next();
            continue;
        }
        if (!tables) tables.emplace(elements, from, to);
        handle(*tables, tables->from.jl->AsInteger(), tables->from.ysts->AsInteger());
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
    // The table does it at once; a step field of another kind is walked.
    cl::TTable& undo = host_->UndoTable();
    undo.SetFiltered(false);
    if (undo.RecordCount() > 0 && !undo.CountDownInteger(kTiaoshu, 1)) {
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
    ConsumeStep(elements, host_->UndoTable(), redo, step,
                [&](const StepTables& t, int jl, int ysts) { UndoRow(t, jl, ysts, redoStep); });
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
        ConsumeStep(elements, host_->RedoTable(), undo, RedoStep,
                    [&](const StepTables& t, int jl, int ysts) { RedoRow(t, jl, ysts, step); });
        Modified = true;   // as for undo: the change is unsaved again
    }
    RepaintDocument();
    --RedoStep;
    if (RedoStep == 0) N1->setEnabled(false);
    retu->setEnabled(true);
}
