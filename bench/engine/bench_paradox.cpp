// Paradox driver speed: 100,000 element-like rows (15 texts of 20/30 bytes,
// 13 integers) appended and flushed, then opened and scanned; the same file
// scanned through pxlib in the same run gives the ratio ours / pxlib.
// GCC 12 reports a false maybe-uninitialized inside std::variant's move
// constructor when vectors of Value grow at -O2.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/table.h"

#ifdef ENGINE_BENCH_PXLIB
#include "bench/common/pxlib_scan.h"
#endif

namespace {

constexpr int kRows = 100000;

const char* const kIntFields[] = {"xz", "x1", "y1", "x2", "y2", "hslx", "hblx", "cx", "bing", "lian", "lx", "dqh", "sd"};
const char* const kEquipment[] = {"yjm", "mpcs", "xlmc", "gx", "gh", "kjdq", "byqjscs", "pdbyqfh", "pdbyqty", "jxjl"};

std::vector<engine::FieldDef> elementFields() {
    using engine::FieldType;
    std::vector<engine::FieldDef> f = {{"lj", FieldType::Alpha, 30, true},   {"hsys", FieldType::Alpha, 20, true},
                                       {"hbys", FieldType::Alpha, 20, true}, {"san", FieldType::Alpha, 30, true},
                                       {"key", FieldType::Alpha, 20, true}};
    for (const char* n : kIntFields) f.push_back({n, FieldType::Long, 0, true});
    for (const char* n : kEquipment) f.push_back({n, FieldType::Alpha, 30, true});
    return f;
}

engine::Row elementRow(int i) {
    engine::Row r;
    r.reserve(28);
    r.emplace_back(std::in_place_type<std::string>, "yww");
    r.emplace_back(std::in_place_type<std::string>, i % 3 ? "clRed" : "$00C08040");
    r.emplace_back(std::in_place_type<std::string>, "clBlack");
    r.emplace_back(std::in_place_type<std::string>, "画面" + std::to_string(i % 100));
    r.emplace_back(std::in_place_type<std::string>, i % 7 ? "mc" : "ctrl");
    for (int k = 0; k < 13; ++k) r.push_back(static_cast<std::int64_t>((i * 31 + k * 7) % 3000 - (k == 9 ? 0 : 5)));
    for (int k = 0; k < 10; ++k) r.emplace_back(std::in_place_type<std::string>, k == 2 ? "10kV城东线" : "未定义");
    return r;
}

std::string benchDir() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-engine-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(benchDir()); });
        return tmpl;
    }();
    return dir;
}

const std::string& elementTable() {
    static const std::string path = [] {
        std::string p = benchDir() + "/elements.db";
        engine::createTable(p, engine::TableType::Paradox, elementFields());
        auto t = engine::openTable(p);
        for (int i = 0; i < kRows; ++i) t->append(elementRow(i));
        t->close();
        return p;
    }();
    return path;
}

// Opens the table and touches every value; returns a checksum.
long long scanOurs(const std::string& path) {
    auto t = engine::openTable(path);
    long long sum = 0;
    for (std::size_t i = 0; i < t->rowCount(); ++i) {
        for (const auto& v : t->row(i)) {
            if (auto* n = std::get_if<std::int64_t>(&v))
                sum += *n;
            else if (auto* s = std::get_if<std::string>(&v))
                sum += static_cast<long long>(s->size());
        }
    }
    return sum;
}

void BM_AppendAndFlush(benchmark::State& state) {
    const std::string p = benchDir() + "/append.db";
    std::vector<engine::Row> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(elementRow(i));
    for (auto _ : state) {
        engine::createTable(p, engine::TableType::Paradox, elementFields());
        auto t = engine::openTable(p);
        for (const auto& r : rows) t->append(r);
        t->flush();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AppendAndFlush)->Unit(benchmark::kMillisecond);

void BM_OpenAndScan(benchmark::State& state) {
    const std::string& p = elementTable();
    for (auto _ : state) benchmark::DoNotOptimize(scanOurs(p));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenAndScan)->Unit(benchmark::kMillisecond);

// Open, change one number in one row, save: the other rows go back as they
// were read, without converting their texts again.
void BM_OpenEditOneRowAndFlush(benchmark::State& state) {
    const std::string p = benchDir() + "/edit.db";
    std::filesystem::copy_file(elementTable(), p, std::filesystem::copy_options::overwrite_existing);
    std::int64_t n = 0;
    for (auto _ : state) {
        auto t = engine::openTable(p);
        engine::Row r = t->row(0);
        r[5] = ++n;
        t->update(0, std::move(r));
        t->close();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenEditOneRowAndFlush)->Unit(benchmark::kMillisecond);

#ifdef ENGINE_BENCH_PXLIB
// The same values through pxlib: every record, every field, texts converted
// to UTF-8 as ours are.
long long scanPxlib(const std::string& path) {
    return benchcommon::scanPxlib(path.c_str(), [](const char* s) { return std::strlen(s); });
}

void BM_PxlibScan(benchmark::State& state) {
    const std::string& p = elementTable();
    for (auto _ : state) {
        long long s = scanPxlib(p);
        if (s < 0) state.SkipWithError("pxlib cannot open the table");
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PxlibScan)->Unit(benchmark::kMillisecond);

// Both scans in one iteration; ratio < 1 means ours is faster.
void BM_ScanRatioOursToPxlib(benchmark::State& state) {
    const std::string& p = elementTable();
    double ours = 0, theirs = 0;
    bool same = true;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        long long a = scanOurs(p);
        auto t1 = std::chrono::steady_clock::now();
        long long b = scanPxlib(p);
        auto t2 = std::chrono::steady_clock::now();
        same = same && a == b;
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    if (!same) state.SkipWithError("the two scans disagree");
    const double it = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / it;
    state.counters["pxlib_ms"] = theirs / it;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_ScanRatioOursToPxlib)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef ENGINE_BENCH_PXLIB
    PX_boot();
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef ENGINE_BENCH_PXLIB
    PX_shutdown();
#endif
    return 0;
}
