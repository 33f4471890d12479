#include "wizard/run.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <atomic>
#include <exception>
#include <thread>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
#include "engine/session.h"
#include "engine/table.h"
#include "wizard/databases.h"
#include "wizard/indexes.h"
#include "wizard/integrity.h"
#include "wizard/report.h"
#include "wizard/smalldialogs.h"
#include "wizard/sqltext.h"
#include "wizard/strings.h"
#include "wizard/upsizingform.h"

namespace wizard {
namespace {

const svc::EntryPoints& E() { return svc::api(); }
bool is(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

std::atomic<bool> running{false};
std::atomic<bool> stopRequested{false};
int lastProgress = 0;
std::vector<int> moveOrder;

// Runs `work` on a thread of its own while this thread keeps the window
// painting; the engine calls of one move stay on that one thread.
void runBeside(const std::function<void()>& work) {
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    while (!done) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!done) QThread::msleep(2);
    }
    worker.join();
    if (error) std::rethrow_exception(error);
}

struct CursorGuard {
    svc::CursorHandle cur = nullptr;
    ~CursorGuard() {
        if (cur) E().closeCursor(&cur);
    }
};

// The progress page of the window as a run's progress.
class FormProgress : public RunProgress {
public:
    explicit FormProgress(TUpsizingForm& f) : form_(f) {}
    QWidget* Parent() override { return &form_; }
    void Step(const QString& text) override {
        form_.PrgInfoLbl->setText(text);
        form_.PrgInfoLbl->repaint();
        QApplication::processEvents();
    }
    void Advance(int progress) override { form_.PrgPercentGauge->setValue(std::min(progress, form_.PrgPercentGauge->maximum())); }

private:
    TUpsizingForm& form_;
};

// The run's phases over the mappings, told to a progress.
class Run {
public:
    explicit Run(RunProgress& p) : out_(p), maps_(TableMappings()) {}
    void go(const FieldTypeList& items);

private:
    void label(const QString& text) { out_.Step(text); }
    void advance(int n) {
        progress_ += n;
        out_.Advance(progress_);
        lastProgress = progress_;
    }
    // One step under the error rule: an engine error goes into the step's
    // row and the run goes on.
    template <class Step, class Ok>
    void step(int cost, Step&& body, Ok&& onResult) {
        QString failure;
        bool caught = false;
        bool result = false;
        try {
            result = body();
        } catch (const engine::EngineError& e) {
            failure = QString::fromUtf8(e.what());
            caught = true;
        } catch (const cl::EDBEngineError& e) {
            failure = e.Message();
            caught = true;
        }
        if (caught)
            ReportFailure(failure.isEmpty() ? Str(5817) : failure);
        else
            onResult(result);
        advance(cost);
    }
    bool stopping() const { return stopRequested.load(); }
    QString name(int i) const { return maps_[static_cast<std::size_t>(i)].TargetName; }

    RunProgress& out_;
    std::vector<TableMapping>& maps_;
    int progress_ = 0;
};

void Run::go(const FieldTypeList& items) {
    const int n = static_cast<int>(maps_.size());
    const bool sql = Db().TargetDriverCategory == 3;
    std::vector<bool> created(static_cast<std::size_t>(n), false);
    for (auto& m : maps_) m.Moved = false;
    moveOrder.clear();

    // Create phase.
    for (int i = 0; i < n && !stopping(); ++i) {
        SetReportContext(rkCreateTable, i);
        label(Str(5400) + name(i));
        auto& m = maps_[static_cast<std::size_t>(i)];
        step(
            5,
            [&] { return sql ? CreateTargetTableSql(out_.Parent(), m, items) : CreateTargetTable(out_.Parent(), i); },
            [&](bool ok) {
                created[static_cast<std::size_t>(i)] = ok;
                if (ok)
                    ReportSuccess();
                else
                    ReportFailure(Str(5816));
            });
    }
    if (sql) {
        for (int i = 0; i < n && !stopping(); ++i) {
            if (!created[static_cast<std::size_t>(i)]) continue;
            SetReportContext(rkCreateForeignKey, i);
            label(Str(5401) + name(i));
            step(
                1, [&] { AddForeignKeysSql(maps_[static_cast<std::size_t>(i)]); return true; },
                [](bool) { ReportSuccess(); });
        }
    }

    // Data phase: masters before their dependents.
    auto unmoved = [&] {
        std::vector<int> left;
        for (int i = 0; i < n; ++i)
            if (created[static_cast<std::size_t>(i)] && !maps_[static_cast<std::size_t>(i)].Moved) left.push_back(i);
        return left;
    };
    while (!stopping()) {
        const auto left = unmoved();
        if (left.empty()) break;
        std::vector<int> ready;
        for (int i : left)
            if (MastersMoved(maps_[static_cast<std::size_t>(i)], created)) ready.push_back(i);
        if (ready.empty()) {
            cl::ShowMessage(QString::number(left.size()) + Str(5301));
            for (int i : left) {
                SetReportContext(rkMoveData, i);
                ReportFailure(Str(5801));
                advance(20);
            }
            break;
        }
        for (int i : ready) {
            if (stopping()) break;
            SetReportContext(rkMoveData, i);
            label(Str(5402) + name(i));
            moveOrder.push_back(i);
            MoveOutcome outcome;
            step(
                20, [&] { return MoveTableData(i, &outcome); },
                [&](bool ok) {
                    if (ok)
                        ReportSuccess();
                    else
                        ReportFailure(MoveFailureText(outcome));
                });
            maps_[static_cast<std::size_t>(i)].Moved = true;
        }
    }

    // Index phase: the primary index first.
    for (int i = 0; i < n && !stopping(); ++i) {
        if (!created[static_cast<std::size_t>(i)]) continue;
        auto& m = maps_[static_cast<std::size_t>(i)];
        std::vector<int> order;
        for (int k = 0; k < static_cast<int>(m.TargetIndexes.size()); ++k)
            if (m.TargetIndexes[static_cast<std::size_t>(k)].primary) {
                order.push_back(k);
                break;
            }
        for (int k = 0; k < static_cast<int>(m.TargetIndexes.size()); ++k)
            if (!m.TargetIndexes[static_cast<std::size_t>(k)].primary) order.push_back(k);
        for (int k : order) {
            if (stopping()) break;
            SetReportContext(rkCreateIndex, i, k);
            label(Str(5403) + QString::number(k + 1) + Str(5404) + name(i));
            step(
                5, [&] { CreateTargetIndex(m, k); return true; }, [](bool) { ReportSuccess(); });
        }
    }

    // Integrity phase, desktop targets.
    for (int i = 0; i < n && !stopping(); ++i) {
        auto& m = maps_[static_cast<std::size_t>(i)];
        if (!created[static_cast<std::size_t>(i)] || m.Links.empty()) continue;
        if (!is(m.TargetTableType, "DBASE") && !is(m.TargetTableType, "PARADOX")) continue;
        for (int k = 0; k < static_cast<int>(m.Links.size()) && !stopping(); ++k) {
            if (m.Links[static_cast<std::size_t>(k)].kind != svc::LinkKind::Dependent) continue;
            SetReportContext(rkCreateRi, i, k);
            label(Str(5405) + QString::number(k + 1) + Str(5406) + name(i));
            step(
                5, [&] { CreateReferentialIntegrity(m, k); return true; }, [](bool) { ReportSuccess(); });
        }
    }

    // Field rows.
    for (int i = 0; i < n && !stopping(); ++i) {
        if (!created[static_cast<std::size_t>(i)]) continue;
        for (int k = 0; k < static_cast<int>(maps_[static_cast<std::size_t>(i)].TargetFields.size()); ++k) {
            SetReportContext(rkField, i, k);
            ReportSuccess();
        }
    }
}

}  // namespace

// The dialog names no table: the progress label above it says which one.
int AskOverwrite(QWidget* parent, const QString& /*tableName*/) {
    if (!OverWriteDlg) {
        // Made on first need, owned by the window and forgotten with it.
        OverWriteDlg = new TOverWriteDlg(parent ? parent->window() : nullptr);
        QObject::connect(OverWriteDlg, &QObject::destroyed, [] { OverWriteDlg = nullptr; });
    }
    return OverWriteDlg->ShowModal();
}

void AppendTableExtension(QString& name) {
    if (is(Db().TargetTableType, "PARADOX"))
        name += QStringLiteral(".DB");
    else if (is(Db().TargetTableType, "DBASE") || is(Db().TargetTableType, "FOXPRO"))
        name += QStringLiteral(".DBF");
}

bool CreateTargetTable(QWidget* parent, int i) {
    auto& m = TableMappings().at(static_cast<std::size_t>(i));
    svc::TableCreateDesc desc;
    svc::copyText(desc.tableName, sizeof desc.tableName, m.TargetNameNative);
    const bool standard = is(Db().TargetDriverType, "STANDARD");
    svc::copyText(desc.tableType, sizeof desc.tableType,
                  (standard ? Db().TargetTableType : Db().TargetDriverType).toStdString());
    desc.fields = m.TargetFields;
    desc.valChecks = m.TargetChecks;
    QString withExt = m.TargetName;
    AppendTableExtension(withExt);
    bool overwrite = false;
    if (Db().TargetTableNames.contains(withExt, Qt::CaseInsensitive) ||
        Db().TargetTableNames.contains(m.TargetName, Qt::CaseInsensitive)) {
        const int answer = AskOverwrite(parent, m.TargetName);
        if (answer == mrCancel) return false;
        if (answer == mrIgnore) return true;
        overwrite = true;
    }
    Check(E().createTable(Db().TargetDatabase, overwrite, &desc));
    return true;
}

bool MoveTableData(int i, MoveOutcome* outcome) {
    const auto& m = TableMappings().at(static_cast<std::size_t>(i));
    const std::string sourceName = m.SourceProps.tableName;
    const std::string sourceType = m.SourceProps.tableType;
    const std::string targetName = m.TargetNameNative;
    svc::BatchMoveResult result;
    std::string firstProblem;
    runBeside([&] {
        CursorGuard src, dst;
        Check(E().openTable(Db().SourceDatabase, sourceName.c_str(), sourceType.c_str(), nullptr, 0,
                            svc::OpenMode::ReadOnly, svc::ShareMode::Exclusive, false, true, &src.cur));
        Check(E().openTable(Db().TargetDatabase, targetName.c_str(), nullptr, nullptr, 0, svc::OpenMode::ReadWrite,
                            svc::ShareMode::Exclusive, false, true, &dst.cur));
        svc::BatchMoveOptions opts;  // "keyviol", "problems", "changed"; never abort
        Check(E().batchMove(src.cur, dst.cur, &opts, &result));
        if (result.problems > 0 && outcome) {
            // The reason stands in the last field of the problems table's first row.
            try {
                auto problems = engine::streamTable(engine::privateDirectory() + "/" + opts.problemTable + ".db");
                engine::Row row;
                if (problems->next(row) && !row.empty())
                    if (auto* why = std::get_if<std::string>(&row.back())) firstProblem = *why;
            } catch (const engine::EngineError&) {
                // The counts still tell what happened.
            }
        }
    });
    if (outcome) {
        outcome->moved = result.moved;
        outcome->problems = result.problems;
        outcome->keyViolations = result.keyViolations;
        outcome->firstProblem = QString::fromStdString(firstProblem);
    }
    return result.problems == 0;
}

QString MoveFailureText(const MoveOutcome& o) {
    QString text = Str(5817);
    if (o.problems == 0) return text;
    text += QStringLiteral(" %1 %2 set aside in \"%3\"")
                .arg(o.problems)
                .arg(o.problems == 1 ? QStringLiteral("row was") : QStringLiteral("rows were"))
                .arg(QString::fromStdString(svc::BatchMoveOptions{}.problemTable));
    if (!o.firstProblem.isEmpty()) text += QStringLiteral(": ") + o.firstProblem;
    return text;
}

int RunGaugeMaximum() {
    int max = 0;
    for (const auto& m : TableMappings())
        max += 5 * static_cast<int>(m.TargetIndexes.size()) + 25 + (Db().TargetDriverCategory == 3 ? 1 : 0);
    return max;
}

void RunUpsizing(TUpsizingForm& form) {
    if (running) return;
    running = true;
    stopRequested = false;
    lastProgress = 0;
    struct Done {
        TUpsizingForm& f;
        ~Done() {
            running = false;
            QApplication::restoreOverrideCursor();
            FillReportModel(*f.RptReportModel, ReportTable());
            f.ShowPage(7);
            if (stopRequested) f.close();
        }
    } done{form};
    form.ShowPage(6);
    form.PrgPercentGauge->setRange(0, std::max(1, RunGaugeMaximum()));
    form.PrgPercentGauge->setValue(0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    form.PrgHelpLbl->repaint();
    CreateReportTable(ReportTable());
    FormProgress progress(form);
    Run(progress).go(FieldTypeLists().Target);
}

void RunPhases(RunProgress& progress) {
    if (running) return;
    running = true;
    stopRequested = false;
    lastProgress = 0;
    struct Done {
        ~Done() { running = false; }
    } done;
    Run(progress).go(FieldTypeLists().Target);
}

bool RunActive() { return running; }
void RequestRunStop() { stopRequested = true; }
int LastRunProgress() { return lastProgress; }
const std::vector<int>& LastRunMoveOrder() { return moveOrder; }

}  // namespace wizard
