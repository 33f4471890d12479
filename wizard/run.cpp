#include "wizard/run.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <exception>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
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

// A move's large buffers (a server batch, a spill window) are mapped on
// their own and go back to the system when freed. glibc would raise its
// threshold after the first such free and keep the later ones in the heap,
// which then stays as large as the largest batch for the rest of the run.
void keepLargeBuffersMapped() {
#if defined(__GLIBC__)
    static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1; }();
    (void)once;
#endif
}

// Runs `work` on a thread of its own while this thread keeps the window
// painting; the engine calls of one move stay on that one thread.
void runBeside(const std::function<void()>& work) {
    keepLargeBuffersMapped();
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
    StartRunFolder();
    // A run that set nothing aside leaves no folder behind.
    struct DropEmptyFolder {
        ~DropEmptyFolder() {
            if (!RunFolder().isEmpty()) QDir().rmdir(RunFolder());
        }
    } dropEmpty;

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
                if (!ok)
                    ReportFailure(Str(5816));
                else if (sql && NameShortened(m))
                    AddTableReportRow(Str(5836).arg(m.TargetName.toUtf8().size()));
                else
                    ReportSuccess();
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

    // Data phase: masters before their dependents. Each pass walks the
    // list once and moves every table whose masters are moved by then, so a
    // master earlier in the same pass already counts.
    auto unmoved = [&] {
        std::vector<int> left;
        for (int i = 0; i < n; ++i)
            if (created[static_cast<std::size_t>(i)] && !maps_[static_cast<std::size_t>(i)].Moved) left.push_back(i);
        return left;
    };
    while (!stopping()) {
        if (unmoved().empty()) break;
        int movedInPass = 0;
        for (int i = 0; i < n && !stopping(); ++i) {
            auto& m = maps_[static_cast<std::size_t>(i)];
            if (!created[static_cast<std::size_t>(i)] || m.Moved) continue;
            if (!MastersMoved(m, created)) continue;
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
            m.Moved = true;
            ++movedInPass;
        }
        if (stopping()) break;
        const auto left = unmoved();
        if (movedInPass == 0 && !left.empty()) {
            cl::ShowMessage(QString::number(left.size()) + Str(5301));
            for (int i : left) {
                SetReportContext(rkMoveData, i);
                ReportFailure(Str(5801));
                advance(20);
            }
            break;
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
    // A desktop table is written in its source's code page, so every
    // character the source holds has a place (an alias naming one wins).
    if (standard) svc::copyText(desc.langDriver, sizeof desc.langDriver, std::string(m.SourceProps.langDriver));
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

namespace {

QString runFolder;

// The file a side table of the given name gets in the run's folder.
QString sideFile(const QString& table) {
    char valid[svc::kTableNameSize] = {};
    if (E().validName("PARADOX", table.toStdString().c_str(), svc::NameKind::Table, nullptr, valid, sizeof valid) != 0)
        return QDir(runFolder).filePath(table + QStringLiteral(".db"));
    return QDir(runFolder).filePath(QString::fromUtf8(valid) + QStringLiteral(".db"));
}

// The reason a problems table gives in the last field of its first row.
std::string firstReason(const QString& file) {
    try {
        auto problems = engine::streamTable(file.toStdString());
        engine::Row row;
        if (problems->next(row) && !row.empty())
            if (auto* why = std::get_if<std::string>(&row.back())) return *why;
    } catch (const engine::EngineError&) {
        // A protected table opens only with its password; the counts still tell.
    }
    return {};
}

}  // namespace

QString RunFolder() { return runFolder; }

bool NameShortened(const TableMapping& m) {
    const QString base = StripPathAndExtension(m.SourceName);
    return m.TargetName.toUtf8().size() < base.toUtf8().size() && base.startsWith(m.TargetName, Qt::CaseInsensitive);
}

void StartRunFolder() {
    // Kept where the user's own data live, so the rows outlast the program.
    const QString base = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(QStringLiteral("Tarvesk/runs"));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString folder = QDir(base).filePath(stamp);
    for (int k = 2; QFileInfo::exists(folder); ++k) folder = QDir(base).filePath(stamp + QStringLiteral("_%1").arg(k));
    runFolder = folder;
}

QStringList RunSideFiles() {
    QStringList out;
    if (runFolder.isEmpty()) return out;
    const QDir dir(runFolder);
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name)) out << dir.filePath(f);
    return out;
}

bool MoveTableData(int i, MoveOutcome* outcome) {
    const auto& m = TableMappings().at(static_cast<std::size_t>(i));
    const std::string sourceName = m.SourceProps.tableName;
    const std::string sourceType = m.SourceProps.tableType;
    const std::string targetName = m.TargetNameNative;
    if (runFolder.isEmpty()) StartRunFolder();
    QDir().mkpath(runFolder);
    // One pair of side tables per moved table, named after it.
    const QString base = m.TargetName.isEmpty() ? StripPathAndExtension(m.SourceName) : m.TargetName;
    svc::BatchMoveOptions opts;
    opts.sideDirectory = runFolder.toStdString();
    opts.keyViolTable = (base + QLatin1Char('_') + Str(5900)).toStdString();
    opts.problemTable = (base + QLatin1Char('_') + Str(5901)).toStdString();
    opts.changedTable = (base + QLatin1Char('_') + Str(5902)).toStdString();
    MoveOutcome o;
    o.keyViolFile = sideFile(QString::fromStdString(opts.keyViolTable));
    o.problemsFile = sideFile(QString::fromStdString(opts.problemTable));
    o.changedFile = sideFile(QString::fromStdString(opts.changedTable));
    svc::BatchMoveResult result;
    svc::Status status = 0;
    std::string message;
    runBeside([&] {
        CursorGuard src, dst;
        // A table that cannot be opened is a move in which no row arrived.
        status = E().openTable(Db().SourceDatabase, sourceName.c_str(), sourceType.c_str(), nullptr, 0,
                               svc::OpenMode::ReadOnly, svc::ShareMode::Exclusive, false, true, &src.cur);
        if (status == 0)
            status = E().openTable(Db().TargetDatabase, targetName.c_str(), nullptr, nullptr, 0, svc::OpenMode::ReadWrite,
                                   svc::ShareMode::Exclusive, false, true, &dst.cur);
        if (status == 0) status = E().batchMove(src.cur, dst.cur, &opts, &result);
        if (status != 0) message = svc::lastErrorMessage();
    });
    o.moved = result.moved;
    o.problems = result.problems;
    o.keyViolations = result.keyViolations;
    o.changed = result.changed;
    o.failed = status != 0;
    o.failure = QString::fromStdString(message.empty() && status != 0 ? svc::statusMessage(status) : message);
    if (o.problems > 0) o.firstProblem = QString::fromStdString(firstReason(o.problemsFile));
    const bool whole = !o.failed && o.problems == 0 && o.keyViolations == 0;
    if (outcome) *outcome = o;
    return whole;
}

QString MoveFailureText(const MoveOutcome& o) {
    // What arrived and where the rest went come first; the causes, whose
    // length a server decides, last, where a full status cell cuts them.
    QStringList parts;
    parts << Str(5830).arg(o.moved);
    auto name = [](const QString& file) { return QFileInfo(file).fileName(); };
    if (o.problems > 0) parts << Str(5831).arg(o.problems).arg(name(o.problemsFile));
    if (o.keyViolations > 0) parts << Str(5832).arg(o.keyViolations).arg(name(o.keyViolFile));
    if (o.changed > 0) parts << Str(5833).arg(o.changed).arg(name(o.changedFile));
    if (o.problems > 0 || o.keyViolations > 0 || o.changed > 0)
        parts << Str(5834).arg(QDir::toNativeSeparators(QFileInfo(o.problemsFile).absolutePath()));
    if (o.failed) parts << o.failure.simplified();
    if (o.problems > 0 && !o.firstProblem.isEmpty()) parts << Str(5835).arg(o.firstProblem.simplified());
    for (QString& p : parts)
        while (p.endsWith(QLatin1Char('.'))) p.chop(1);
    return Str(5817) + QLatin1Char(' ') + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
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
    // Made on Next from the target page; a run without one still reports.
    if (!ReportTable().Active()) CreateReportTable(ReportTable());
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
