/*
 * Builds the benchmark's three source files once, runs each measured command in a child process
 * while timing it and reading its resource use, and does the child's side of an engine move. A
 * benchmark first calls makeSources, which fills workDir() with rowCount() rows made by sourceRow.
 * It then passes run(moveArgs(...)) to record. run forks and execs this same program with
 * "--move", and that child's main hands the arguments to moveMain, which creates the target table
 * and moves the rows through the services API. Results are kept by name in one static map, which
 * printSummary prints at the end with speed ratios.
 */
#include "bench/engine/sqlite/benchsupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/config.h"
#include "engine/pgsql/pgdb.h"
#include "engine/services/services.h"
#include "engine/session.h"
#include "engine/sqlite/sqlshared.h"
#include "engine/table.h"

namespace sqlbench {
namespace {

// The map is a function-local static, so it exists before the first record call. Keying by name
// means a repeated name replaces the earlier result, and the summary comes out in name order.
std::map<std::string, RunResult>& results() {
    static std::map<std::string, RunResult> r;
    return r;
}

// Each row depends only on i, so the dBASE, Paradox and CSV sources hold the same rows. Every
// third row takes the non-ASCII NAME form. Traced for i = 3: AMOUNT is (375 - 50050) / 100 =
// -496.75, DAY is 730003, OK is false and QTY is 3.
engine::Row sourceRow(std::size_t i) {
    using namespace engine;
    Row r;
    r.reserve(7);
    r.emplace_back(static_cast<std::int64_t>(i));
    r.emplace_back(i % 3 == 0 ? "10kV城东线 " + std::to_string(i) : "line " + std::to_string(i) + " north feeder");
    // AMOUNT is computed in integers and then divided by 100, so it has at most two decimals. This
    // matches the 2 decimals of the field. The range runs from -500.50 at i % 100000 = 0 to
    // 124498.25 at 99999.
    r.emplace_back(static_cast<double>(static_cast<std::int64_t>(i % 100000) * 125 - 50050) / 100.0);
    r.emplace_back(Date{static_cast<std::int32_t>(730000 + i % 5000)});
    r.emplace_back(i % 2 == 0);
    r.emplace_back("pole " + std::to_string(i % 977) + ", transformer " + std::to_string(i % 61) +
                   ", inspected and found in order");
    r.emplace_back(static_cast<std::int64_t>(i % 9973));
    return r;
}

}  // namespace

std::size_t rowCount() {
    const char* e = std::getenv("CORVANE_BENCH_ROWS");
    // When the variable is unset or empty, the count is 1,000,000. Text that is not a number makes
    // strtoull return 0, which gives zero rows.
    return e && *e ? std::strtoull(e, nullptr, 10) : 1000000;
}

// The lambda runs once, during static initialisation, so every call returns the same folder.
const std::string& workDir() {
    static const std::string dir = [] {
        // A folder kept between runs (sources made once) when named.
        if (const char* keep = std::getenv("CORVANE_BENCH_DIR"); keep && *keep) {
            std::filesystem::create_directories(keep);
            return std::string(keep);
        }
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-sql-XXXXXX").string();
        // mkdtemp writes the unique name into tmpl's buffer in place. If it fails, the process
        // aborts, because there is no folder to work in.
        if (!mkdtemp(tmpl.data())) std::abort();
        // Readable by the server's own user, which reads the CSV for COPY.
        std::filesystem::permissions(tmpl, std::filesystem::perms::all, std::filesystem::perm_options::replace);
        // A forked copy inherits exit handlers. The pid check means only the process that created
        // the folder removes it.
        static const pid_t owner = getpid();
        std::atexit([] {
            if (getpid() == owner) std::filesystem::remove_all(workDir());
        });
        return tmpl;
    }();
    return dir;
}

std::vector<engine::FieldDef> sourceFields() {
    using engine::FieldType;
    // 10 + 40 + 14 + 8 + 1 + 60 + 8 = 141 bytes in the dBASE record.
    return {{"ID", FieldType::Number, 10, false, 0, 0},     {"NAME", FieldType::Alpha, 40, false, 0, 0},
            {"AMOUNT", FieldType::Number, 14, false, 2, 0}, {"DAY", FieldType::Date, 0, false, 0, 0},
            {"OK", FieldType::Logical, 0, false, 0, 0},     {"NOTE", FieldType::Alpha, 60, false, 0, 0},
            {"QTY", FieldType::Number, 8, false, 0, 0}};
}

void makeSources() {
    // Each benchmark calls this, but the static flag means the sources are built once per process.
    static bool made = false;
    if (made) return;
    made = true;
    // With a kept folder, an existing bench.csv is taken to mean that all three sources are there,
    // and they are reused as they stand.
    if (std::getenv("CORVANE_BENCH_DIR") && std::filesystem::exists(workDir() + "/bench.csv")) return;
    using namespace engine;
    const std::size_t n = rowCount();
    CreateOptions co;
    co.codePage = 936;
    createTable(workDir() + "/bench.dbf", TableType::DBase, sourceFields(), co);
    auto px = sourceFields();
    // The Paradox table differs from the dBASE one in three fields. ID and QTY become Long with
    // size 0, and AMOUNT drops its size and decimals. The other fields are the same.
    px[0].type = px[6].type = FieldType::Long;
    px[0].size = px[6].size = 0;
    px[2].size = 0;
    px[2].decimals = 0;
    createTable(workDir() + "/bench.db", TableType::Paradox, px, co);
    // Rows go to both writers and to the CSV in a single loop, so all three get the same rows in
    // the same order.
    auto dbf = appendToTable(workDir() + "/bench.dbf", TableType::DBase);
    auto pdx = appendToTable(workDir() + "/bench.db", TableType::Paradox);
    std::FILE* csv = std::fopen((workDir() + "/bench.csv").c_str(), "w");
    if (!csv) std::abort();
    for (std::size_t i = 0; i < n; ++i) {
        Row r = sourceRow(i);
        dbf->append(r);
        pdx->append(r);
        // NAME and NOTE are quoted because NOTE always contains commas. The generated text never
        // contains a double quote.
        std::fprintf(csv, "%lld,\"%s\",%s,%s,%s,\"%s\",%lld\n", static_cast<long long>(i), std::get<std::string>(r[1]).c_str(),
                     sql::numberText(std::get<double>(r[2])).c_str(), sql::dateText(std::get<Date>(r[3]), true).c_str(),
                     std::get<bool>(r[4]) ? "true" : "false", std::get<std::string>(r[5]).c_str(),
                     static_cast<long long>(std::get<std::int64_t>(r[6])));
    }
    // The closes come after the loop so that the last rows reach the files before any benchmark
    // reads them.
    dbf->close();
    pdx->close();
    std::fclose(csv);
}

// Wall time runs from before fork to after the child is reaped, so process start-up counts as part
// of the run.
RunResult run(const std::vector<std::string>& argv) {
    RunResult r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // If exec fails, _exit(127) ends the child without running exit handlers or flushing the
        // parent's copied stdio buffers.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For a pipeline the shell's figure covers the largest of what it waited for.
    r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Seconds and microseconds are summed separately. For example, 1 s 600000 µs of user time plus
    // 0 s 500000 µs of system time gives 1 + 1.1 = 2.1 s.
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A child killed by a signal gets -1, which reportRun treats as a failed run.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// With pipefail set, a failure in any stage of a pipeline gives a nonzero exit code, not just a
// failure in the last stage.
RunResult runShell(const std::string& command) { return run({"bash", "-o", "pipefail", "-c", command}); }

std::vector<std::string> moveArgs(const std::string& type, const engine::DatabaseParams& params, const std::string& source,
                                  const std::string& table) {
    // For example, moveArgs("SQLITE", {{"PATH", f}}, src, "t") gives /proc/self/exe --move SQLITE
    // PATH=f -- src t, which moveMain parses.
    std::vector<std::string> a = {"/proc/self/exe", "--move", type};
    for (const auto& [k, v] : params) a.push_back(k + "=" + v);
    a.push_back("--");
    a.push_back(source);
    a.push_back(table);
    // execvp resolves /proc/self/exe in the child to the same program.
    return a;
}

bool moveMain(int argc, char** argv, int& exitCode) {
    // Any other argv returns false, and main goes on to run the benchmarks.
    if (argc < 2 || std::strcmp(argv[1], "--move") != 0) return false;
    // The exit code starts at 1, so an exception or set-aside rows leave the run marked as failed.
    // Only the end of the try block sets 0.
    exitCode = 1;
    // The move's alias lives in this process only, never in a user's file.
    setenv("CORVANE_ENGINE_CONFIG", "/nonexistent/corvane-bench-engine.cfg", 1);
    try {
        const std::string type = argv[2];
        engine::DatabaseParams params;
        int i = 3;
        // Parameters are read up to "--". If a key appears twice, the later value wins.
        for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
            std::string kv = argv[i];
            auto eq = kv.find('=');
            params[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        // The source and the table are the two arguments after "--".
        const std::string source = argv[i + 1], table = argv[i + 2];
        if (const char* b = std::getenv("CORVANE_COPY_BATCH_ROWS")) engine::pgsql::setCopyBatchRows(std::strtoull(b, nullptr, 10));
        {
            // The block ends the engine's own handle before the services open the same target.
            auto db = engine::openDatabase(type, params);
            db->createTable(table, engine::streamTable(source)->fields());
        }
        // The rows go as the wizard moves them: the services' batch move,
        // with its conversions and its tables of refused rows.
        using namespace engine::services;
        const std::filesystem::path src(source);
        engine::setPrivateDirectory(src.parent_path().string());
        auto& config = engine::sessionConfig();
        // These settings register the alias BENCHTARGET in this session: the parameters go under
        // DB OPEN and the type under DB INFO. openDatabase("BENCHTARGET") below finds the target
        // through them.
        for (const auto& [k, v] : params) config.setValue("\\DATABASES\\BENCHTARGET\\DB OPEN", k, v);
        config.setValue("\\DATABASES\\BENCHTARGET\\DB INFO", "TYPE", type);
        DbHandle from = nullptr, to = nullptr;
        CursorHandle in = nullptr, out = nullptr;
        BatchMoveResult res;
        const BatchMoveOptions opts;
        check(api().openDatabase(src.parent_path().c_str(), nullptr, &from));
        check(api().openDatabase("BENCHTARGET", nullptr, &to));
        check(api().openTable(from, src.filename().c_str(), nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false,
                              true, &in));
        check(api().openTable(to, table.c_str(), nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &out));
        check(api().batchMove(in, out, &opts, &res));
        check(api().closeCursor(&out));
        check(api().closeCursor(&in));
        check(api().closeDatabase(&to));
        check(api().closeDatabase(&from));
        // Rows set aside count as a failure, and the exit code stays 1.
        if (res.problems || res.keyViolations) {
            std::fprintf(stderr, "move set aside %u problem rows and %u key violations\n", res.problems, res.keyViolations);
            return true;
        }
        exitCode = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "move failed: %s\n", e.what());
    }
    return true;
}

void record(const std::string& name, const RunResult& r) { results()[name] = r; }

// The rows/s column divides the current rowCount() by each run's seconds.
void printSummary(const std::vector<std::pair<std::string, std::string>>& ratios) {
    const double n = static_cast<double>(rowCount());
    std::printf("\n%-28s %10s %12s %10s %12s\n", "run", "seconds", "rows/s", "peak MiB", "client CPU s");
    for (const auto& [name, r] : results())
        std::printf("%-28s %10.2f %12.0f %10.1f %12.2f%s\n", name.c_str(), r.seconds, n / r.seconds, r.peakMiB, r.cpuSeconds,
                    r.exitCode == 0 ? "" : "  (failed)");
    std::printf("\n");
    for (const auto& [a, b] : ratios) {
        auto x = results().find(a), y = results().find(b);
        if (x == results().end() || y == results().end()) continue;
        // The ratio is the second run's time over the first's. For example, an import taking 8 s
        // against our 2 s prints 4.00x. A pair with a missing name is skipped.
        std::printf("%s vs %s: %.2fx the speed\n", a.c_str(), b.c_str(), y->second.seconds / x->second.seconds);
    }
}

}  // namespace sqlbench
