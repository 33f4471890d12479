// dBASE driver speed: 1,000,000 rows of a small record (two texts, four
// numbers, a date and a logical) written through the appender, then read
// back through the streaming reader (also a table of NUMERIC(12,2) amounts,
// read as exact decimals). A Paradox table of the same fields is
// streamed in the same run, so the two scans compare per byte of file.
// An append of 1,000,000 rows to a table with three index tags (one
// unique) runs in a child process, so its peak memory is its own.
// GCC 12 reports a false maybe-uninitialized inside std::variant's move
// constructor when vectors of Value grow at -O2.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/table.h"

namespace {

// The row count used by the write, the scan, the amounts table and the tagged append; each of them
// writes or reads exactly this many rows.
constexpr int kDbaseRows = 1000000;
constexpr int kParadoxRows = 200000;  // whole-table writes of Paradox hold every row in memory

std::string benchDir() {
    // A function-local static runs the lambda once per process. The first call creates a unique
    // directory from the XXXXXX template, and every later call returns the same path. mkdtemp
    // fills the template in place, which is why tmpl.data() is passed, and a failure aborts
    // because no benchmark can run without the directory.
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-dbase-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        // The exit handler calls benchDir() again, which only returns the static that is already
        // built, and then removes the directory with every table in it.
        std::atexit([] { std::filesystem::remove_all(benchDir()); });
        return tmpl;
    }();
    return dir;
}

std::vector<engine::FieldDef> fields(bool dbase) {
    using engine::FieldType;
    std::vector<engine::FieldDef> f = {{"NAME", FieldType::Alpha, 20}, {"CODE", FieldType::Alpha, 10}};
    for (const char* n : {"X1", "Y1", "X2", "Y2"}) {
        // dBASE gets Number fields of width 10 and Paradox gets Long fields of width 0, so the
        // same integers from row() fit both formats.
        engine::FieldDef d{n, dbase ? FieldType::Number : FieldType::Long, dbase ? 10 : 0};
        f.push_back(d);
    }
    f.push_back({"DUE", FieldType::Date});
    f.push_back({"OK", FieldType::Logical});
    return f;
}

// Values come in the order of fields(). For example, i = 8 gives the text prefix plus "8", code
// "mc" (8 % 7 != 0), numbers 248 % 3000 - 5 = 243, then 250, 257 and 264, date 730008 and true.
engine::Row row(int i) {
    engine::Row r;
    // Reserving eight slots keeps the eight emplace_back calls from reallocating.
    r.reserve(8);
    r.emplace_back(std::in_place_type<std::string>, "线路" + std::to_string(i % 1000));
    r.emplace_back(std::in_place_type<std::string>, i % 7 ? "mc" : "ctrl");
    // The numbers range from -5 to 2994, well within a width-10 Number field.
    for (int k = 0; k < 4; ++k) r.emplace_back(std::in_place_type<std::int64_t>, (i * 31 + k * 7) % 3000 - 5);
    r.emplace_back(engine::Date{730000 + i % 5000});
    r.emplace_back(i % 2 == 0);
    return r;
}

// Creates the table at a fixed name, appends the rows and closes the writer before returning the
// path, so readers see every row. BM_DbaseWrite1M deletes rows.dbf before each call.
std::string makeTable(engine::TableType type, int rows) {
    const bool dbase = type == engine::TableType::DBase;
    const std::string p = benchDir() + (dbase ? "/rows.dbf" : "/rows.db");
    engine::createTable(p, type, fields(dbase));
    auto w = engine::appendToTable(p, type);
    for (int i = 0; i < rows; ++i) w->append(row(i));
    w->close();
    return p;
}

const std::string& dbaseTable() {
    // The million-row table is built the first time it is asked for and is then reused by every
    // later iteration.
    static const std::string p = makeTable(engine::TableType::DBase, kDbaseRows);
    return p;
}

const std::string& paradoxTable() {
    static const std::string p = makeTable(engine::TableType::Paradox, kParadoxRows);
    return p;
}

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is in kilobytes and covers the whole process, including the tables built
    // before the scan.
    return u.ru_maxrss;
}

// Each iteration opens a fresh stream and reads until next() returns false. rows keeps the count
// from the last pass. Bytes and items are multiplied by the iteration count, so the throughput is
// per byte of file, which lets dBASE and Paradox be compared.
void scan(benchmark::State& state, const std::string& path) {
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    std::size_t rows = 0;
    for (auto _ : state) {
        auto s = engine::streamTable(path);
        engine::Row r;
        long long sum = 0;
        rows = 0;
        while (s->next(r)) {
            // Adding the variant's alternative index keeps the loop from being optimized away
            // without converting any value.
            sum += static_cast<long long>(r[2].index());
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(bytes * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(rows) * state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peakRssKb()) / 1024.0;
}

void BM_DbaseWrite1M(benchmark::State& state) {
    for (auto _ : state) {
        // This is the same path that dbaseTable() uses, so the scan's table is rewritten with the
        // same rows. The delete is inside the timed loop.
        std::filesystem::remove(benchDir() + "/rows.dbf");
        makeTable(engine::TableType::DBase, kDbaseRows);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(kDbaseRows) * state.iterations());
}

void BM_DbaseAppendWithTags1M(benchmark::State& state) {
    using engine::FieldType;
    const std::string p = benchDir() + "/tagged.dbf";
    double peak = -1;
    for (auto _ : state) {
        engine::FieldDef id{"ID", FieldType::Number, 10};
        engine::createTable(p, engine::TableType::DBase, {id, {"NAME", FieldType::Alpha, 20}, {"DUE", FieldType::Date}});
        {
            auto t = engine::openTable(p);
            for (const char* f : {"ID", "NAME", "DUE"}) {
                engine::IndexDef d;
                d.name = f;
                d.fields = {f};
                d.unique = std::string(f) == "ID";
                t->addIndex(d);
            }
            t->close();
        }
        const auto start = std::chrono::steady_clock::now();
        // The append runs in a forked child, so wait4's rusage reports that child's own peak,
        // without the parent's memory.
        const pid_t pid = fork();
        if (pid == 0) {
            auto w = engine::appendToTable(p);
            engine::Row r(3);
            for (int i = 0; i < kDbaseRows; ++i) {
                // 7919 is prime and shares no factor with 1,000,000, so i = 0..999999 hits every
                // ID exactly once, out of order (i = 1 gives 7919, i = 2 gives 15838). The LL
                // suffix keeps i * 7919 from overflowing int.
                r[0] = std::int64_t{(i * 7919LL) % kDbaseRows};
                r[1] = "线路" + std::to_string(i % 1000);
                r[2] = engine::Date{730000 + i % 5000};
                w->append(r);
            }
            w->close();
            // _exit skips the inherited atexit handler, which would otherwise delete the benchmark
            // directory from the child.
            _exit(0);
        }
        int st = 0;
        rusage ru{};
        // A failed fork or wait, a death by signal or a nonzero exit stops the benchmark with an
        // error instead of reporting a time.
        if (pid < 0 || wait4(pid, &st, 0, &ru) < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            state.SkipWithError("the append failed");
            break;
        }
        // The manual time covers the fork, the child's append and its reaping, but not the table
        // and tag setup done before start.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = static_cast<double>(ru.ru_maxrss) / 1024.0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(kDbaseRows) * state.iterations());
    state.counters["peak_MiB"] = peak;
}

// The same scan over amounts: four NUMERIC(12,2) fields, each read as an
// exact decimal.
const std::string& amountsTable() {
    static const std::string p = [] {
        using engine::FieldType;
        const std::string path = benchDir() + "/amounts.dbf";
        std::vector<engine::FieldDef> f = {{"NAME", FieldType::Alpha, 20}};
        for (const char* n : {"NET", "TAX", "GROSS", "PAID"}) {
            engine::FieldDef d{n, FieldType::Number, 12};
            d.decimals = 2;
            f.push_back(d);
        }
        engine::createTable(path, engine::TableType::DBase, f);
        auto w = engine::appendToTable(path, engine::TableType::DBase);
        engine::Row r(5);
        for (int i = 0; i < kDbaseRows; ++i) {
            r[0] = "线路" + std::to_string(i % 1000);
            // For i = 1 and k = 1 this gives (31 + 7 - 5) / 100 = 0.33. Every value lies between
            // -0.05 and 29999.94, so it fits NUMERIC(12,2).
            for (int k = 1; k < 5; ++k) r[static_cast<std::size_t>(k)] = static_cast<double>((i * 31 + k * 7) % 3000000 - 5) / 100.0;
            w->append(r);
        }
        w->close();
        return path;
    }();
    return p;
}

// The table argument is evaluated before scan enters its timed loop, so building the table is not
// measured.
void BM_DbaseScan1M(benchmark::State& state) { scan(state, dbaseTable()); }
void BM_DbaseScanAmounts1M(benchmark::State& state) { scan(state, amountsTable()); }
void BM_ParadoxScan(benchmark::State& state) { scan(state, paradoxTable()); }

}  // namespace

// MinTime(2.0) lets the library repeat each scan until at least two seconds have run.
BENCHMARK(BM_DbaseScan1M)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DbaseScanAmounts1M)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParadoxScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The write and the tagged append each run exactly once, because each one writes a million rows.
BENCHMARK(BM_DbaseWrite1M)->Unit(benchmark::kMillisecond)->Iterations(1);
// With UseManualTime, the reported time is the value passed to SetIterationTime, measured around
// the child.
BENCHMARK(BM_DbaseAppendWithTags1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
