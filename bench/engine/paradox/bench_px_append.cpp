// Streaming appends of 1,000,000 rows to a Paradox table with two
// secondary indexes (a text and a date), as a batch move into an indexed
// table makes them; also with a unique index on ID, and into a table keyed
// on ID with the rows out of key order. Each append runs in a child process, so its peak
// memory (peak_MiB) is its own.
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

constexpr int kRows = 1000000;

std::string benchDir() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-pxappend-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(benchDir()); });
        return tmpl;
    }();
    return dir;
}

// uniqueId: the first index is a unique one on ID (its values are checked
// in sorted runs on close once they outgrow the sort budget).
void appendIndexed(benchmark::State& state, bool keyed, bool uniqueId) {
    using engine::FieldType;
    const std::string p = benchDir() + "/indexed.db";
    double peak = -1;
    for (auto _ : state) {
        engine::CreateOptions co;
        co.keyFieldCount = keyed ? 1 : 0;
        engine::createTable(p, engine::TableType::Paradox,
                            {{"ID", FieldType::Long}, {"NAME", FieldType::Alpha, 20}, {"DUE", FieldType::Date}}, co);
        {
            auto t = engine::openTable(p);
            engine::IndexDef d;
            if (uniqueId) {
                engine::IndexDef u;
                u.name = "byId";
                u.fields = {"ID"};
                u.unique = true;
                t->addIndex(u);
            }
            d.fields = {"NAME"};
            t->addIndex(d);
            d.fields = {"DUE"};
            d.descending = true;
            t->addIndex(d);
            t->close();
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            auto w = engine::appendToTable(p);
            engine::Row r(3);
            for (int i = 0; i < kRows; ++i) {
                r[0] = std::int64_t{keyed ? (i * 7919LL) % kRows : i};
                r[1] = "线路" + std::to_string((i * 7919LL) % 100000);
                r[2] = engine::Date{730000 + i % 5000};
                w->append(r);
            }
            w->close();
            _exit(0);
        }
        int st = 0;
        rusage ru{};
        if (pid < 0 || wait4(pid, &st, 0, &ru) < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            state.SkipWithError("the append failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = static_cast<double>(ru.ru_maxrss) / 1024.0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(kRows) * state.iterations());
    state.counters["peak_MiB"] = peak;
}

void BM_AppendWithSecondaryIndexes1M(benchmark::State& state) { appendIndexed(state, false, false); }
void BM_AppendWithUniqueIndex1M(benchmark::State& state) { appendIndexed(state, false, true); }
// Keyed on ID, the rows given out of key order: sorted runs merged on close.
void BM_KeyedAppendWithIndexes1M(benchmark::State& state) { appendIndexed(state, true, false); }

BENCHMARK(BM_AppendWithSecondaryIndexes1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendWithUniqueIndex1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeyedAppendWithIndexes1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
