#pragma once
// The upsizing run: creates the selected tables on the target, moves their
// data masters first, adds indexes, foreign keys and integrity rules, and
// leaves a report row for every step.
#include <QString>
#include <vector>

class QWidget;

namespace wizard {

class TUpsizingForm;
struct TableMapping;

// The overwrite question for an existing target table: mrOk, mrIgnore or
// mrCancel.
int AskOverwrite(QWidget* parent, const QString& tableName);

void AppendTableExtension(QString& name);
// Creates mapping i on a desktop target; false when the user refused to
// overwrite. Engine failures raise the engine error.
bool CreateTargetTable(QWidget* parent, int i);
// What a move did: the rows that arrived, the rows set aside and where,
// and, when the target failed as a whole, the failure's own message.
struct MoveOutcome {
    unsigned moved = 0, problems = 0, keyViolations = 0, changed = 0;
    QString firstProblem;             // the reason of the first problem row
    QString problemsFile, keyViolFile, changedFile;  // full paths of the side tables
    bool failed = false;              // the move stopped: the target failed
    QString failure;
};
// Moves the rows of mapping i; false when not every row arrived. Rows set
// aside land in the run's folder, one problems and one key-violation table
// per moved table, named after it. A failure of the target as a whole ends
// the move and is told in the outcome.
bool MoveTableData(int i, MoveOutcome* outcome = nullptr);
// The report's text of a move that did not deliver every row: "Not all data
// could be moved." with the cause, the counts and the side tables.
QString MoveFailureText(const MoveOutcome& outcome);

// The folder of the current (or last) run where the rows set aside are
// kept after the program ends: <data home>/Tarvesk/runs/<date-time>.
// Empty before the first run.
QString RunFolder();
// Starts a fresh run folder (made when a side table needs it).
void StartRunFolder();
// The side tables the run wrote, with their files, for the report's copy.
QStringList RunSideFiles();

// The server cut the table's name to its longest (PostgreSQL keeps 63
// bytes): the create row says so.
bool NameShortened(const TableMapping& m);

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
