#pragma once
// Shared by the SQL server benchmarks: the same rows (about 140 bytes
// each, mixed types) as a dBASE table, a Paradox table and a CSV file;
// moves through our engine run in a fresh process of this program, so
// their peak memory is theirs alone; other tools run the same way.
#include <map>
#include <string>
#include <vector>

#include "engine/database.h"

namespace sqlbench {

// Rows per source: CORVANE_BENCH_ROWS, else 1,000,000.
std::size_t rowCount();

// A fresh folder, removed at exit; or CORVANE_BENCH_DIR, kept, whose
// sources are made once and reused.
const std::string& workDir();

// Writes bench.dbf (code page 936), bench.db (Paradox) and bench.csv
// (UTF-8) into workDir() once (with CORVANE_BENCH_DIR, when not there yet).
void makeSources();
std::vector<engine::FieldDef> sourceFields();

struct RunResult {
    double seconds = 0;
    double peakMiB = 0;
    double cpuSeconds = 0;  // user + system time of the process and what it waited for
    int exitCode = -1;
};
// Runs argv, timing it and reading its (and its children's) peak memory.
RunResult run(const std::vector<std::string>& argv);
RunResult runShell(const std::string& command);

// In the child: "--move TYPE KEY=VALUE... -- SOURCE TABLE" streams SOURCE
// into TABLE of the database (created from the source's fields). Returns
// true (and sets exitCode) when argv was such a call.
bool moveMain(int argc, char** argv, int& exitCode);
// argv for moveMain in a fresh process of this program.
std::vector<std::string> moveArgs(const std::string& type, const engine::DatabaseParams& params,
                                  const std::string& source, const std::string& table);

// Results by name, printed with ratios at the end.
void record(const std::string& name, const RunResult& r);
void printSummary(const std::vector<std::pair<std::string, std::string>>& ratios);

}  // namespace sqlbench
