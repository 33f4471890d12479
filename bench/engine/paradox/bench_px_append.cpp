// Streaming appends of 1,000,000 rows to a Paradox table with two
// secondary indexes (a text and a date), as a batch move into an indexed
// table makes them. Each append runs in a child process, so its peak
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

void BM_AppendWithSecondaryIndexes1M(benchmark::State& state) {
    using engine::FieldType;
    const std::string p = benchDir() + "/indexed.db";
    double peak = -1;
    for (auto _ : state) {
        engine::createTable(p, engine::TableType::Paradox,
                            {{"ID", FieldType::Long}, {"NAME", FieldType::Alpha, 20}, {"DUE", FieldType::Date}});
        {
            auto t = engine::openTable(p);
            engine::IndexDef d;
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
                r[0] = std::int64_t{i};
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

BENCHMARK(BM_AppendWithSecondaryIndexes1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
