// Streaming scans of a 1,000,000-row Paradox table against pxlib in the
// same run: cold (the table's pages dropped from the page cache first) and
// warm, with the peak memory of each scan. Reported, not asserted: the
// goal is twice pxlib's speed and under 50 MiB.
// GCC 12 reports a false maybe-uninitialized inside std::variant's move
// constructor when vectors of Value grow at -O2.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/pxlib_scan.h"
#include "engine/table.h"

namespace {

constexpr int kRows = 1000000;

std::vector<engine::FieldDef> fields() {
    using engine::FieldType;
    // Nine fields: three texts, five longs, then one more text. Every definition passes false as
    // its fourth member.
    return {{"name", FieldType::Alpha, 30, false}, {"line", FieldType::Alpha, 20, false}, {"colour", FieldType::Alpha, 12, false},
            {"x1", FieldType::Long, 0, false},     {"y1", FieldType::Long, 0, false},     {"x2", FieldType::Long, 0, false},
            {"y2", FieldType::Long, 0, false},     {"kind", FieldType::Long, 0, false},   {"place", FieldType::Alpha, 30, false}};
}

const std::string& table() {
    static const std::string path = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-px-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        // The directory is kept in a static so the captureless lambda given to atexit can reach it
        // without a capture.
        static std::string dir = tmpl;
        std::atexit([] { std::filesystem::remove_all(dir); });
        std::string p = dir + "/scan.db";
        engine::createTable(p, engine::TableType::Paradox, fields());
        auto w = engine::appendToTable(p);
        engine::Row r(9);
        for (int i = 0; i < kRows; ++i) {
            r[0] = "元件" + std::to_string(i % 5000);
            // Both branches are made std::string so the conditional has a single type.
            r[1] = i % 3 ? std::string("10kV城东线") : std::string("line-") + std::to_string(i % 97);
            r[2] = i % 2 ? "clRed" : "$00C08040";
            for (int k = 0; k < 5; ++k) r[static_cast<std::size_t>(3 + k)] = static_cast<std::int64_t>((i * 31 + k * 7) % 3000 - 5);
            // Every 11th row (i % 11 == 0) gets a default-constructed Value in place; the other
            // rows hold a text.
            r[8] = i % 11 ? engine::Value("未定义") : engine::Value();
            w->append(r);
        }
        w->close();
        return p;
    }();
    return path;
}

// fdatasync writes out any dirty pages first, because POSIX_FADV_DONTNEED does not drop pages that
// are not yet written. Offset 0 and length 0 cover the whole file. If the file cannot be opened,
// the function does nothing.
void dropCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The peak resident size is reset before a scan and read after it.
void resetPeak() {
    // On Linux, writing 5 to clear_refs resets the peak resident size (VmHWM) to the current size,
    // so each later peak is the highest size reached during that scan.
    std::ofstream("/proc/self/clear_refs") << "5";
}
double peakMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The VmHWM value is in kB after the six-character label, and strtod skips the spaces before
    // it. If the line is not found, the function returns 0.
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// The file read raw in 1 MB pieces: the disk's (or cache's) own speed.
double rawReadMs(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    std::vector<char> buf(1 << 20);
    const auto t0 = std::chrono::steady_clock::now();
    // The loop reads until read returns 0 at end of file or -1 on error, so only the time matters.
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    const auto t1 = std::chrono::steady_clock::now();
    ::close(fd);
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Integers add their value and texts add their byte length; every other type adds nothing. This
// matches the strlen callback given to pxlib, so equal sums mean both readers saw the same
// integers and text lengths.
long long scanOurs(const std::string& path) {
    auto s = engine::streamTable(path);
    engine::Row r;
    long long sum = 0;
    while (s->next(r)) {
        for (const auto& v : r) {
            if (auto* n = std::get_if<std::int64_t>(&v))
                sum += *n;
            else if (auto* t = std::get_if<std::string>(&v))
                sum += static_cast<long long>(t->size());
        }
    }
    return sum;
}

long long scanPxlib(const std::string& path) {
    return benchcommon::scanPxlib(path.c_str(), [](const char* s) { return std::strlen(s); });
}

void scanPair(benchmark::State& state, bool cold) {
    const std::string& p = table();
    double ours = 0, theirs = 0, raw = 0, oursPeak = 0, theirsPeak = 0;
    bool same = true;
    for (auto _ : state) {
        // In cold mode the cache is dropped before each scan and before the raw read, so each of
        // them starts from disk.
        if (cold) dropCache(p);
        resetPeak();
        auto t0 = std::chrono::steady_clock::now();
        const long long a = scanOurs(p);
        auto t1 = std::chrono::steady_clock::now();
        oursPeak = std::max(oursPeak, peakMiB());
        if (cold) dropCache(p);
        resetPeak();
        auto t2 = std::chrono::steady_clock::now();
        const long long b = scanPxlib(p);
        auto t3 = std::chrono::steady_clock::now();
        theirsPeak = std::max(theirsPeak, peakMiB());
        // A mismatch in any iteration marks the whole run as failed after the loop.
        same = same && a == b;
        if (cold) dropCache(p);
        raw += rawReadMs(p);
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    if (!same) state.SkipWithError("the two scans disagree");
    const double it = static_cast<double>(state.iterations());
    const double mb = static_cast<double>(std::filesystem::file_size(p)) / (1024.0 * 1024.0);
    state.counters["ours_ms"] = ours / it;
    state.counters["pxlib_ms"] = theirs / it;
    // speedup is pxlib's time divided by ours, so 2 means our scan took half as long.
    state.counters["speedup"] = ours > 0 ? theirs / ours : 0;
    // Throughput is table MiB over the mean time in seconds; for example, 100 MiB at a mean of 500
    // ms gives 200 MiB/s.
    state.counters["ours_MiB_s"] = mb / (ours / it / 1000.0);
    state.counters["raw_read_MiB_s"] = raw > 0 ? mb / (raw / it / 1000.0) : 0;
    state.counters["ours_peak_MiB"] = oursPeak;
    state.counters["pxlib_peak_MiB"] = theirsPeak;
    state.counters["table_MiB"] = mb;
}

void BM_ColdScan1M(benchmark::State& state) { scanPair(state, true); }
void BM_WarmScan1M(benchmark::State& state) { scanPair(state, false); }
// Iterations are fixed at three, because each one reads the whole table three times.
BENCHMARK(BM_ColdScan1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WarmScan1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // pxlib is initialised before any benchmark runs and shut down after all of them, which is why
    // main is written out instead of using BENCHMARK_MAIN.
    PX_boot();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PX_shutdown();
    return 0;
}
