// A whole upsizing run through the run's own code (no window): 10 Paradox
// tables of 100,000 rows each (1,000,000 rows, about 140 bytes a row) into
// PostgreSQL and into SQLite, beside the batch moves of the same tables
// alone and the same anchors as the engine's benchmarks (pgdbf | psql of
// the same rows as dBASE tables, sqlite3 .import of them as CSV). Each run
// is a fresh process, so its peak memory is its own. Rows in all:
// CORVANE_BENCH_ROWS (default 1,000,000).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bench/engine/sqlite/benchsupport.h"
#include "classlib/data/ttable.h"
#include "engine/config.h"
#include "engine/sqlite/sqlshared.h"
#include "engine/table.h"
#include "wizard/databases.h"
#include "wizard/mappings.h"
#include "wizard/report.h"
#include "wizard/run.h"

namespace {

constexpr int kTables = 10;
std::map<std::string, std::string> g_env;

std::string srcDir() { return sqlbench::workDir() + "/wizsrc"; }
std::string tableName(int t) { return "line" + std::to_string(t); }

engine::Row sourceRow(std::size_t i) {
    using namespace engine;
    return {static_cast<std::int64_t>(i),
            Value(i % 3 == 0 ? "10kV城东线 " + std::to_string(i) : "line " + std::to_string(i) + " north feeder"),
            static_cast<double>(static_cast<std::int64_t>(i % 100000) * 125 - 50050) / 100.0,
            Date{static_cast<std::int32_t>(730000 + i % 5000)},
            i % 2 == 0,
            Value("pole " + std::to_string(i % 977) + ", transformer " + std::to_string(i % 61) + ", inspected and found in order"),
            static_cast<std::int64_t>(i % 9973)};
}

// 10 Paradox tables, and the same rows as dBASE tables and CSV files.
void makeSources() {
    using namespace engine;
    if (std::filesystem::exists(srcDir() + "/done")) return;
    std::filesystem::create_directories(srcDir());
    std::filesystem::create_directories(srcDir() + "/dbf");
    const std::size_t per = sqlbench::rowCount() / kTables;
    auto px = sqlbench::sourceFields();
    px[0].type = px[6].type = FieldType::Long;
    px[0].size = px[6].size = 0;
    px[2].size = px[2].decimals = 0;
    CreateOptions co;
    co.codePage = 936;
    std::size_t id = 0;
    for (int t = 0; t < kTables; ++t) {
        const std::string name = tableName(t);
        createTable(srcDir() + "/" + name + ".db", TableType::Paradox, px, co);
        createTable(srcDir() + "/dbf/" + name + ".dbf", TableType::DBase, sqlbench::sourceFields(), co);
        auto pdx = appendToTable(srcDir() + "/" + name + ".db", TableType::Paradox);
        auto dbf = appendToTable(srcDir() + "/dbf/" + name + ".dbf", TableType::DBase);
        std::FILE* csv = std::fopen((srcDir() + "/" + name + ".csv").c_str(), "w");
        if (!csv) std::abort();
        for (std::size_t k = 0; k < per; ++k, ++id) {
            const Row r = sourceRow(id);
            pdx->append(r);
            dbf->append(r);
            std::fprintf(csv, "%lld,\"%s\",%s,%s,%s,\"%s\",%lld\n", static_cast<long long>(id),
                         std::get<std::string>(r[1]).c_str(), sql::numberText(std::get<double>(r[2])).c_str(),
                         sql::dateText(std::get<Date>(r[3]), true).c_str(), std::get<bool>(r[4]) ? "true" : "false",
                         std::get<std::string>(r[5]).c_str(), static_cast<long long>(std::get<std::int64_t>(r[6])));
        }
        pdx->close();
        dbf->close();
        std::fclose(csv);
    }
    std::ofstream(srcDir() + "/done") << "made\n";
}

engine::DatabaseParams pgParams() {
    return {{"SERVER NAME", g_env["PGHOST"]}, {"PORT", g_env["PGPORT"]}, {"DATABASE NAME", g_env["PGDATABASE"]}};
}

// ---- In the child: one whole run -------------------------------------------

class QuietProgress : public wizard::RunProgress {
public:
    QWidget* Parent() override { return nullptr; }
    void Step(const QString&) override {}
    void Advance(int) override {}
};

int runMain(int argc, char** argv) {
    // argv: --run TYPE KEY=VALUE...
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("CORVANE_ENGINE_CONFIG", "/nonexistent/corvane-bench-engine.cfg", 1);
    auto& cfg = engine::sessionConfig();
    cfg = engine::ConfigTree::defaults();
    cfg.setValue("\\DATABASES\\SRC\\DB INFO", "TYPE", "STANDARD");
    cfg.setValue("\\DATABASES\\SRC\\DB INFO", "PATH", srcDir());
    cfg.setValue("\\DATABASES\\TGT\\DB INFO", "TYPE", argv[2]);
    for (int i = 3; i < argc; ++i) {
        std::string kv = argv[i];
        const auto eq = kv.find('=');
        cfg.setValue(kv.substr(0, eq) == "PATH" ? "\\DATABASES\\TGT\\DB INFO" : "\\DATABASES\\TGT\\DB OPEN", kv.substr(0, eq),
                     kv.substr(eq + 1));
    }
    QApplication app(argc, argv);
    wizard::ReadDefaultDriver();
    if (!wizard::OpenSourceDatabase(nullptr, QStringLiteral("SRC"), false)) return 2;
    if (!wizard::OpenTargetDatabase(nullptr, QStringLiteral("TGT"))) return 3;
    wizard::CreateReportTable(wizard::ReportTable());
    QStringList tables, items;
    for (int t = 0; t < kTables; ++t) tables << QString::fromStdString(tableName(t) + ".db");
    if (!wizard::AnalyzeSelectedTables(nullptr, tables, items)) return 4;
    QuietProgress progress;
    wizard::RunPhases(progress);
    // Every report row must read "Success" (field rows "N/A").
    auto& report = wizard::ReportTable();
    int failures = 0;
    report.First();
    while (!report.Eof()) {
        const QString status = report.FieldByName(QStringLiteral("Status")).AsString();
        if (status != QStringLiteral("Success") && status != QStringLiteral("N/A")) {
            std::fprintf(stderr, "report: %s\n", status.toUtf8().constData());
            ++failures;
        }
        report.Next();
    }
    wizard::DropReportTable(report);
    wizard::CloseTargetDatabase();
    wizard::CloseSourceDatabase();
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
void dropPgTables() {
    std::string text;
    for (int t = 0; t < kTables; ++t) text += "DROP TABLE IF EXISTS " + tableName(t) + ";";
    sqlbench::runShell(psql() + " -c '" + text + "' >/dev/null 2>&1");
}

void BM_RunIntoPgsql(benchmark::State& st) {
    makeSources();
    for (auto _ : st) {
        dropPgTables();
        std::vector<std::string> args = {"/proc/self/exe", "--run", "PGSQL"};
        for (const auto& [k, v] : pgParams()) args.push_back(k + "=" + v);
        reportRun(st, "run_into_pgsql", sqlbench::run(args));
    }
}

void BM_RunIntoSqlite(benchmark::State& st) {
    makeSources();
    for (auto _ : st) {
        const std::string file = sqlbench::workDir() + "/run.sqlite";
        std::filesystem::remove(file);
        reportRun(st, "run_into_sqlite", sqlbench::run({"/proc/self/exe", "--run", "SQLITE", "PATH=" + file}));
    }
}

// The same tables by the batch move alone, one process per table; the
// figures of the ten added up.
void movesAlone(benchmark::State& st, const std::string& type, const std::string& name) {
    makeSources();
    for (auto _ : st) {
        sqlbench::RunResult sum;
        sum.exitCode = 0;
        if (type == "PGSQL") dropPgTables();
        const std::string file = sqlbench::workDir() + "/moves.sqlite";
        std::filesystem::remove(file);
        for (int t = 0; t < kTables; ++t) {
            const auto params = type == "PGSQL" ? pgParams() : engine::DatabaseParams{{"PATH", file}};
            auto r = sqlbench::run(sqlbench::moveArgs(type, params, srcDir() + "/" + tableName(t) + ".db", tableName(t)));
            sum.seconds += r.seconds;
            sum.cpuSeconds += r.cpuSeconds;
            sum.peakMiB = std::max(sum.peakMiB, r.peakMiB);
            if (r.exitCode != 0) sum.exitCode = r.exitCode;
        }
        reportRun(st, name, sum);
    }
}
void BM_MovesIntoPgsql(benchmark::State& st) { movesAlone(st, "PGSQL", "moves_into_pgsql"); }
void BM_MovesIntoSqlite(benchmark::State& st) { movesAlone(st, "SQLITE", "moves_into_sqlite"); }

void BM_PgdbfPsql(benchmark::State& st) {
    makeSources();
    for (auto _ : st) {
        std::string cmd = "set -e; ";
        for (int t = 0; t < kTables; ++t)
            cmd += "pgdbf -s GBK '" + srcDir() + "/dbf/" + tableName(t) + ".dbf' | " + psql() + " >/dev/null; ";
        reportRun(st, "pgdbf_psql", sqlbench::runShell(cmd));
    }
}

void BM_Sqlite3ImportCsv(benchmark::State& st) {
    makeSources();
    for (auto _ : st) {
        const std::string file = sqlbench::workDir() + "/import.sqlite";
        std::filesystem::remove(file);
        std::vector<std::string> args = {"sqlite3", file};
        for (int t = 0; t < kTables; ++t) {
            args.push_back("CREATE TABLE " + tableName(t) +
                           " (ID INTEGER, NAME VARCHAR(40), AMOUNT DOUBLE, DAY DATE, OK BOOLEAN, NOTE VARCHAR(60), QTY INTEGER)");
        }
        args.push_back(".mode csv");
        for (int t = 0; t < kTables; ++t) args.push_back(".import " + srcDir() + "/" + tableName(t) + ".csv " + tableName(t));
        reportRun(st, "sqlite3_import_csv", sqlbench::run(args));
    }
}

BENCHMARK(BM_RunIntoPgsql)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovesIntoPgsql)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgdbfPsql)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunIntoSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovesIntoSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3ImportCsv)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string g_state;
void stopCluster() { sqlbench::run({"bash", std::string(CORVANE_SOURCE_DIR) + "/tools/pg-test-cluster.sh", "stop", g_state}); }

}  // namespace

int main(int argc, char** argv) {
    int rc = 0;
    if (sqlbench::moveMain(argc, argv, rc)) return rc;
    if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) return runMain(argc, argv);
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
    sqlbench::printSummary({{"run_into_pgsql", "moves_into_pgsql"},
                            {"run_into_pgsql", "pgdbf_psql"},
                            {"run_into_sqlite", "moves_into_sqlite"},
                            {"run_into_sqlite", "sqlite3_import_csv"}});
    return 0;
}
