// Batch move speed: 1,000,000 rows (a long, a 20-byte text, a number and a
// date) moved through the engine services from one desktop table to a new
// one, as the wizard's run moves them (target made beforehand): Paradox -> Paradox (unkeyed and keyed), and dBASE -> Paradox and Paradox -> dBASE when
// the dBASE driver is built in. Each move runs in a child process, so its
// peak memory (reported as peak_MiB) is the move's alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/config.h"
#include "engine/driver.h"
#include "engine/services/services.h"
#include "engine/session.h"
#include "engine/table.h"

namespace {

using namespace engine;
using namespace engine::services;

constexpr int kRows = 1000000;

std::string benchDir() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-services-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(benchDir()); });
        const std::string cfg = tmpl + "/engine.cfg";
        const std::string text = "[\\DATABASES\\BENCH\\DB INFO]\nTYPE=STANDARD\nPATH=" + tmpl + "\n";
        FILE* f = std::fopen(cfg.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        setenv("CORVANE_ENGINE_CONFIG", cfg.c_str(), 1);
        reloadSessionConfig();
        return tmpl;
    }();
    return dir;
}

bool hasDriver(const char* name) {
    for (const Driver* d : drivers())
        if (d->name == name) return true;
    return false;
}

std::vector<FieldDef> benchFields() {
    return {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 20}, {"AMOUNT", FieldType::Number, 0},
            {"DAY", FieldType::Date, 0}};
}

// The source table, written once per driver.
std::string sourceTable(TableType type, const char* ext) {
    const std::string path = benchDir() + "/source" + ext;
    if (std::filesystem::exists(path)) return path;
    std::vector<FieldDef> fields = benchFields();
    if (type == TableType::DBase) {
        fields[0] = {"ID", FieldType::Number, 11};
        fields[2] = {"AMOUNT", FieldType::Number, 20};
        fields[2].decimals = 4;
    }
    // Written by a child, so that the memory it takes is not counted as the moves'.
    const pid_t pid = fork();
    if (pid == 0) {
        createTable(path, type, fields);
        auto w = appendToTable(path, type);
        Row r(4);
        for (int i = 0; i < kRows; ++i) {
            r[0] = type == TableType::DBase ? Value(static_cast<double>(i + 1)) : Value(std::int64_t{i + 1});
            r[1] = std::string("name ") + std::to_string(i % 1000);
            r[2] = (i % 10000) / 4.0;
            r[3] = Date{730000 + i % 3650};
            w->append(r);
        }
        w->close();
        _exit(0);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) std::abort();
    return path;
}

// The target table, created from the source's translated description the
// way the wizard's analysis does, in a child of its own (the analysis reads
// the source's description, which is not part of the move).
void createTarget(const std::string& source, const char* targetDriver, bool keyed) {
    const pid_t pid = fork();
    if (pid == 0) {
        const auto& a = api();
        DbHandle db = nullptr;
        if (a.openDatabase("BENCH", nullptr, &db)) _exit(2);
        CursorHandle src = nullptr;
        const std::string srcName = std::filesystem::path(source).filename().string();
        if (a.openTable(db, srcName.c_str(), nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &src))
            _exit(3);
        CursorProps p;
        if (a.getCursorProps(src, &p)) _exit(4);
        std::vector<FieldDesc> in(p.fieldCount), out(p.fieldCount);
        if (a.getFieldDescs(src, in.data())) _exit(5);
        if (a.translateRecordStructure(p.tableType, p.fieldCount, in.data(), targetDriver, nullptr, out.data(), true)) _exit(6);
        TableCreateDesc desc;
        std::strcpy(desc.tableName, "target");
        std::strcpy(desc.tableType, targetDriver);
        desc.fields = out;
        if (keyed) {
            IndexDesc pk;
            pk.primary = pk.unique = true;
            pk.keyFieldCount = 1;
            pk.keyFields[0] = 1;
            desc.indexes.push_back(pk);
        }
        if (a.createTable(db, true, &desc)) _exit(7);
        _exit(0);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) std::abort();
}

// One move in a child process, as the wizard's run makes it (both cursors
// unidirectional); returns the child's peak memory in MiB and the wall
// time, or -1 when it failed.
double moveOnce(const std::string& source, const char* targetDriver, bool keyed, double& seconds) {
    createTarget(source, targetDriver, keyed);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const auto& a = api();
        DbHandle db = nullptr;
        if (a.openDatabase("BENCH", nullptr, &db)) _exit(2);
        CursorHandle src = nullptr, dst = nullptr;
        const std::string srcName = std::filesystem::path(source).filename().string();
        if (a.openTable(db, srcName.c_str(), nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &src))
            _exit(3);
        if (a.openTable(db, "target", targetDriver, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &dst))
            _exit(8);
        BatchMoveOptions opts;
        BatchMoveResult res;
        if (a.batchMove(src, dst, &opts, &res)) _exit(9);
        a.closeCursor(&src);
        a.closeCursor(&dst);
        a.closeDatabase(&db);
        _exit(res.moved == static_cast<std::uint32_t>(kRows) && res.problems == 0 ? 0 : 10);
    }
    int st = 0;
    struct rusage ru {};
    if (pid < 0 || wait4(pid, &st, 0, &ru) < 0) return -1;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::fprintf(stderr, "move failed with code %d\n", WIFEXITED(st) ? WEXITSTATUS(st) : -1);
        return -1;
    }
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void runMove(benchmark::State& state, TableType srcType, const char* srcExt, const char* target, bool keyed = false) {
    const std::string source = sourceTable(srcType, srcExt);
    double peak = 0;
    for (auto _ : state) {
        double seconds = 0;
        peak = moveOnce(source, target, keyed, seconds);
        if (peak < 0) {
            state.SkipWithError("the move failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["peak_MiB"] = peak;
}

void BM_MoveParadoxToParadox(benchmark::State& state) { runMove(state, TableType::Paradox, ".db", "PARADOX"); }
// Into a table keyed on ID: the new rows go through sorted runs in a
// scratch file and a merge on close.
void BM_MoveParadoxToKeyedParadox(benchmark::State& state) { runMove(state, TableType::Paradox, ".db", "PARADOX", true); }
void BM_MoveDbaseToParadox(benchmark::State& state) {
    if (!hasDriver("DBASE")) return state.SkipWithError("no dBASE driver built in");
    runMove(state, TableType::DBase, ".dbf", "PARADOX");
}
void BM_MoveParadoxToDbase(benchmark::State& state) {
    if (!hasDriver("DBASE")) return state.SkipWithError("no dBASE driver built in");
    runMove(state, TableType::Paradox, ".db", "DBASE");
}

BENCHMARK(BM_MoveParadoxToParadox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MoveParadoxToKeyedParadox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MoveDbaseToParadox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MoveParadoxToDbase)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
