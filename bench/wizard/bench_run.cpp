// The program itself, from start to report: its window made as the program
// makes it, the source alias, the target alias and the table chosen and the
// Upsize button pressed, then every report row read; on one 1,000,000-row
// dBASE table (about 140 bytes a row, code page 936) into PostgreSQL and
// into SQLite, side by side with `pgdbf | psql` of the same table and the
// sqlite3 shell's .import of the same rows as CSV, and with the engine's
// batch move of the table alone. Each run is a fresh process, so its peak
// memory is its own; "program_idle" is the program started and ended with
// nothing moved. A question the program would ask ends the run with its
// text: a benchmark never waits for a click. Rows: CORVANE_BENCH_ROWS
// (default 1,000,000).
#include <benchmark/benchmark.h>

#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bench/engine/sqlite/benchsupport.h"
#include "classlib/ui/application.h"
#include "classlib/ui/dialogs.h"
#include "engine/config.h"
#include "wizard/smalldialogs.h"
#include "wizard/upsizingform.h"

namespace {

std::map<std::string, std::string> g_env;

engine::DatabaseParams pgParams() {
    return {{"SERVER NAME", g_env["PGHOST"]}, {"PORT", g_env["PGPORT"]}, {"DATABASE NAME", g_env["PGDATABASE"]}};
}

// ---- In the child: the program from start to report ------------------------

[[noreturn]] void give_up(const QString& why, int code) {
    std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(code);
}

bool choose(QListWidget* list, const QString& text) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty()) return false;
    list->clearSelection();
    list->setCurrentItem(found.first());
    found.first()->setSelected(true);
    return true;
}

// argv: --program TYPE|idle KEY=VALUE...
int programMain(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("CORVANE_ENGINE_CONFIG", "/nonexistent/corvane-bench-engine.cfg", 1);
    // The rows a run sets aside stay with the benchmark's files.
    setenv("XDG_DATA_HOME", (sqlbench::workDir() + "/data").c_str(), 1);
    const std::string type = argv[2];
    auto& cfg = engine::sessionConfig();
    cfg = engine::ConfigTree::defaults();
    cfg.setValue("\\DATABASES\\SRC\\DB INFO", "TYPE", "STANDARD");
    cfg.setValue("\\DATABASES\\SRC\\DB INFO", "PATH", sqlbench::workDir());
    cfg.setValue("\\DATABASES\\TGT\\DB INFO", "TYPE", type == "idle" ? "STANDARD" : type);
    for (int i = 3; i < argc; ++i) {
        std::string kv = argv[i];
        const auto eq = kv.find('=');
        cfg.setValue(kv.substr(0, eq) == "PATH" ? "\\DATABASES\\TGT\\DB INFO" : "\\DATABASES\\TGT\\DB OPEN", kv.substr(0, eq),
                     kv.substr(eq + 1));
    }
    cl::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvesk"));
    cl::SetApplicationTitle(QStringLiteral("Tarvesk"));
    // Every question the program asks ends the run with its text.
    auto answers = std::make_shared<cl::ScriptedDialogs>();
    answers->onUnexpected = [](const QString& what) { give_up(QStringLiteral("the program asked: ") + what, 6); };
    cl::DialogPortScope scope(answers);

    wizard::TUpsizingForm form;
    wizard::UpsizingForm = &form;
    wizard::TOverWriteDlg overwrite(&form);
    wizard::OverWriteDlg = &overwrite;
    form.show();
    QApplication::processEvents();
    if (type == "idle") return 0;

    auto page = [&](int expected, const char* what) {
        QApplication::processEvents();
        if (form.CurrentPage() != expected)
            give_up(QStringLiteral("stayed on page %1 instead of %2 (%3)").arg(form.CurrentPage()).arg(expected).arg(what), 2);
    };
    if (!choose(form.SrcAliasLBox, QStringLiteral("SRC"))) give_up(QStringLiteral("no source alias"), 2);
    form.NextBtn->click();
    page(1, "source");
    if (!choose(form.TgtAliasLBox, QStringLiteral("TGT"))) give_up(QStringLiteral("no target alias"), 2);
    form.NextBtn->click();
    page(2, "target");
    if (!choose(form.TblLeftLBox, QStringLiteral("bench.dbf"))) give_up(QStringLiteral("no bench.dbf"), 2);
    form.TblIncBtn->click();
    form.NextBtn->click();
    page(3, "tables");
    form.UpsizeBtn->click();
    page(7, "run");

    // Every row of the report reads "Success" (field rows "N/A").
    int failures = 0;
    const auto* model = form.RptReportModel;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString status = model->item(r, 6)->text();
        if (status != QStringLiteral("Success") && status != QStringLiteral("N/A")) {
            std::fprintf(stderr, "report: %s\n", status.toUtf8().constData());
            ++failures;
        }
    }
    if (model->rowCount() == 0) ++failures;
    return failures ? 5 : 0;
}

// ---- In the parent -----------------------------------------------------------

void reportRun(benchmark::State& st, const std::string& name, const sqlbench::RunResult& r) {
    st.SetIterationTime(r.seconds);
    sqlbench::record(name, r);
    st.counters["rows_per_s"] = static_cast<double>(sqlbench::rowCount()) / r.seconds;
    st.counters["peak_MiB"] = r.peakMiB;
    if (r.exitCode != 0) st.SkipWithError("the run failed");
}

std::string psql() {
    return "psql -q -v ON_ERROR_STOP=1 -h '" + g_env["PGHOST"] + "' -p " + g_env["PGPORT"] + " -U " + g_env["PGUSER"] + " -d " +
           g_env["PGDATABASE"];
}
void dropPgTable() { sqlbench::runShell(psql() + " -c 'DROP TABLE IF EXISTS bench' >/dev/null 2>&1"); }

// The program runs in a child process, which must find the sources this
// process made rather than make a folder of its own.
void makeSharedSources() {
    sqlbench::makeSources();
    setenv("CORVANE_BENCH_DIR", sqlbench::workDir().c_str(), 0);
}

void BM_ProgramIdle(benchmark::State& st) {
    makeSharedSources();
    for (auto _ : st) reportRun(st, "program_idle", sqlbench::run({"/proc/self/exe", "--program", "idle"}));
}

void BM_ProgramIntoPgsql(benchmark::State& st) {
    makeSharedSources();
    for (auto _ : st) {
        dropPgTable();
        std::vector<std::string> args = {"/proc/self/exe", "--program", "PGSQL"};
        for (const auto& [k, v] : pgParams()) args.push_back(k + "=" + v);
        reportRun(st, "program_into_pgsql", sqlbench::run(args));
    }
}

void BM_MoveIntoPgsql(benchmark::State& st) {
    sqlbench::makeSources();
    for (auto _ : st) {
        dropPgTable();
        reportRun(st, "move_into_pgsql",
                  sqlbench::run(sqlbench::moveArgs("PGSQL", pgParams(), sqlbench::workDir() + "/bench.dbf", "bench")));
    }
}

void BM_PgdbfPsql(benchmark::State& st) {
    sqlbench::makeSources();
    for (auto _ : st) {
        dropPgTable();
        reportRun(st, "pgdbf_psql",
                  sqlbench::runShell("pgdbf -s GBK '" + sqlbench::workDir() + "/bench.dbf' | " + psql() +
                                     " >/dev/null"));
    }
}

void BM_ProgramIntoSqlite(benchmark::State& st) {
    makeSharedSources();
    for (auto _ : st) {
        const std::string file = sqlbench::workDir() + "/program.sqlite";
        std::filesystem::remove(file);
        reportRun(st, "program_into_sqlite", sqlbench::run({"/proc/self/exe", "--program", "SQLITE", "PATH=" + file}));
    }
}

void BM_MoveIntoSqlite(benchmark::State& st) {
    sqlbench::makeSources();
    for (auto _ : st) {
        const std::string file = sqlbench::workDir() + "/move.sqlite";
        std::filesystem::remove(file);
        reportRun(st, "move_into_sqlite",
                  sqlbench::run(sqlbench::moveArgs("SQLITE", {{"PATH", file}}, sqlbench::workDir() + "/bench.dbf", "bench")));
    }
}

void BM_Sqlite3ImportCsv(benchmark::State& st) {
    sqlbench::makeSources();
    for (auto _ : st) {
        const std::string file = sqlbench::workDir() + "/import.sqlite";
        std::filesystem::remove(file);
        sqlbench::run({"sqlite3", file,
                       "CREATE TABLE bench (ID INTEGER, NAME VARCHAR(40), AMOUNT DOUBLE, DAY DATE, OK BOOLEAN, NOTE "
                       "VARCHAR(60), QTY INTEGER)"});
        reportRun(st, "sqlite3_import_csv",
                  sqlbench::run({"sqlite3", file, ".mode csv", ".import " + sqlbench::workDir() + "/bench.csv bench"}));
    }
}

BENCHMARK(BM_ProgramIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramIntoPgsql)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgdbfPsql)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveIntoPgsql)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramIntoSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3ImportCsv)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveIntoSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string g_state;
void stopCluster() { sqlbench::run({"bash", std::string(CORVANE_SOURCE_DIR) + "/tools/pg-test-cluster.sh", "stop", g_state}); }

}  // namespace

int main(int argc, char** argv) {
    int rc = 0;
    if (sqlbench::moveMain(argc, argv, rc)) return rc;
    if (argc >= 3 && std::strcmp(argv[1], "--program") == 0) return programMain(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_state = sqlbench::workDir() + "/wizard-cluster.env";
    if (sqlbench::run({"bash", std::string(CORVANE_SOURCE_DIR) + "/tools/pg-test-cluster.sh", "start", g_state}).exitCode != 0) {
        std::fprintf(stderr, "the PostgreSQL cluster did not start\n");
        return 1;
    }
    std::atexit(stopCluster);
    std::ifstream in(g_state);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) g_env[line.substr(0, eq)] = line.substr(eq + 1);
    // The runs connect as the cluster's user without naming it in the alias
    // (an alias that names a user asks for a password).
    setenv("PGUSER", g_env["PGUSER"].c_str(), 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlbench::printSummary({{"program_into_pgsql", "pgdbf_psql"},
                            {"program_into_pgsql", "move_into_pgsql"},
                            {"program_into_sqlite", "sqlite3_import_csv"},
                            {"program_into_sqlite", "move_into_sqlite"}});
    return 0;
}
