// Batch move into SQLite: the same rows (about 140 bytes, mixed types) from
// a dBASE and a Paradox table through our writer (one prepared INSERT in
// one transaction), against the sqlite3 shell's .import of them as CSV.
// Rows: CORVANE_BENCH_ROWS (default 1,000,000).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/engine/sqlite/benchsupport.h"

namespace {

// The sqlite3 shell creates this table before the import. Because the table already exists,
// .import in csv mode appends every line of bench.csv as data.
const char* kCreate =
    "CREATE TABLE t (ID INTEGER, NAME VARCHAR(40), AMOUNT DOUBLE, DAY DATE, OK BOOLEAN, NOTE VARCHAR(60), QTY INTEGER)";

// The benchmark's time is the child's own wall time. For example, 1,000,000 rows in 4 s give
// rows_per_s = 250,000. A failed run is still recorded, so the summary shows it as failed.
void reportRun(benchmark::State& st, const std::string& name, const sqlbench::RunResult& r) {
    st.SetIterationTime(r.seconds);
    sqlbench::record(name, r);
    st.counters["rows_per_s"] = static_cast<double>(sqlbench::rowCount()) / r.seconds;
    st.counters["peak_MiB"] = r.peakMiB;
    if (r.exitCode != 0) st.SkipWithError("the run failed");
}

void ours(benchmark::State& st, const std::string& source, const std::string& name) {
    sqlbench::makeSources();
    for (auto _ : st) {
        const std::string file = sqlbench::workDir() + "/" + name + ".sqlite";
        // Removing the file first means each run writes into a new database. Removing a file that
        // is not there does nothing.
        std::filesystem::remove(file);
        reportRun(st, name, sqlbench::run(sqlbench::moveArgs("SQLITE", {{"PATH", file}}, source, "t")));
    }
}

void BM_OursFromDbase(benchmark::State& st) { ours(st, sqlbench::workDir() + "/bench.dbf", "ours_from_dbase"); }
void BM_OursFromParadox(benchmark::State& st) { ours(st, sqlbench::workDir() + "/bench.db", "ours_from_paradox"); }

void BM_Sqlite3ImportCsv(benchmark::State& st) {
    sqlbench::makeSources();
    for (auto _ : st) {
        const std::string file = sqlbench::workDir() + "/import.sqlite";
        std::filesystem::remove(file);
        // This first sqlite3 call only creates the table. It is not reported; only the .import run
        // below is timed.
        sqlbench::run({"sqlite3", file, kCreate});
        reportRun(st, "sqlite3_import_csv",
                  sqlbench::run({"sqlite3", file, ".mode csv", ".import " + sqlbench::workDir() + "/bench.csv t"}));
    }
}

// With one iteration and manual time, the reported time is the child's measured time, not the
// loop's.
BENCHMARK(BM_OursFromDbase)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursFromParadox)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3ImportCsv)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    int rc = 0;
    // In a child started through moveArgs, main only does the move and exits with its code, before
    // any benchmark setup.
    if (sqlbench::moveMain(argc, argv, rc)) return rc;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each of our moves is compared with the sqlite3 CSV import.
    sqlbench::printSummary({{"ours_from_dbase", "sqlite3_import_csv"}, {"ours_from_paradox", "sqlite3_import_csv"}});
    return 0;
}
