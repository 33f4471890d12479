#pragma once
// The upsizing run: creates the selected tables on the target, moves their
// data masters first, adds indexes, foreign keys and integrity rules, and
// leaves a report row for every step.
#include <QString>
#include <vector>

class QWidget;

namespace wizard {

class TUpsizingForm;

// The overwrite question for an existing target table: mrOk, mrIgnore or
// mrCancel.
int AskOverwrite(QWidget* parent, const QString& tableName);

void AppendTableExtension(QString& name);
// Creates mapping i on a desktop target; false when the user refused to
// overwrite. Engine failures raise the engine error.
bool CreateTargetTable(QWidget* parent, int i);
// What a move set aside: its counts, and the reason the first problem row
// gives in the "problems" table.
struct MoveOutcome {
    unsigned moved = 0, problems = 0, keyViolations = 0;
    QString firstProblem;
};
// Moves the rows of mapping i; false when rows could not be moved. A
// refused row's reason lands in the private directory's "problems" table.
bool MoveTableData(int i, MoveOutcome* outcome = nullptr);
// The report's text of a move that set rows aside: "Not all data could be
// moved." with how many rows and why.
QString MoveFailureText(const MoveOutcome& outcome);

// Gauge cost of a run over the current mappings.
int RunGaugeMaximum();

// What a run shows while it goes: each step's text and the gauge's
// progress; the window for the questions a step may ask.
class RunProgress {
public:
    virtual ~RunProgress() = default;
    virtual QWidget* Parent() = 0;
    virtual void Step(const QString& text) = 0;
    virtual void Advance(int progress) = 0;
};

// The whole run, driving the form's progress and report pages.
void RunUpsizing(TUpsizingForm& form);
// The run's phases over the current mappings and databases, into the
// report table already created, without a window of its own.
void RunPhases(RunProgress& progress);
// A run is under way (the window asks before closing and then stops it).
bool RunActive();
void RequestRunStop();
// Where the gauge stood at the end of the last run.
int LastRunProgress();
// Table numbers in the order their data were moved by the last run.
const std::vector<int>& LastRunMoveOrder();

}  // namespace wizard
