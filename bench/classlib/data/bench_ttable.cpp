// TTable over element tables: append, scan, filtered walk and Locate; and,
// where pxlib is at hand, the same scan through pxlib for a ratio.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <map>

#include "bench/classlib/data/element_table.h"
#include "classlib/data/ttable.h"

#ifdef CL_BENCH_PXLIB
#include "bench/common/pxlib_scan.h"
#endif

namespace {

const char* const kIntFields[] = {"xz", "x1", "y1", "x2", "y2", "hslx", "hblx", "cx", "bing", "lian", "lx", "dqh", "sd"};
using benchdata::defineElementTable;
using benchdata::kEquipment;

// `step` >= 0 fills the step field of a journal row too.
void appendElement(cl::TTable& t, int i, int step = -1) {
    t.Append();
    t.FieldByName("lj").SetAsString(QStringLiteral("yww"));
    t.FieldByName("xz").SetAsInteger(i % 10 == 0 ? 1 : 0);
    t.FieldByName("x1").SetAsInteger(i % 3000);
    t.FieldByName("y1").SetAsInteger(i % 2900);
    t.FieldByName("x2").SetAsInteger(i % 3000 + 40);
    t.FieldByName("y2").SetAsInteger(i % 2900 + 30);
    t.FieldByName("hslx").SetAsInteger(1);
    t.FieldByName("hsys").SetAsString(QStringLiteral("clRed"));
    t.FieldByName("hblx").SetAsInteger(1);
    t.FieldByName("cx").SetAsInteger(1);
    t.FieldByName("hbys").SetAsString(QStringLiteral("clBlack"));
    t.FieldByName("bing").SetAsInteger(0);
    t.FieldByName("san").SetAsString(QStringLiteral("0"));
    t.FieldByName("lian").SetAsInteger(0);
    t.FieldByName("lx").SetAsInteger(i % 69 + 1);
    t.FieldByName("key").SetAsString(QStringLiteral("mc"));
    t.FieldByName("dqh").SetAsInteger(i + 1);
    t.FieldByName("sd").SetAsInteger(0);
    for (const char* n : kEquipment) t.FieldByName(n).SetAsString(QStringLiteral("未定义"));
    if (step >= 0) t.FieldByName("tiaoshu").SetAsInteger(step);
    t.Post();
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QString writeElements(const QString& name, int rows) {
    const QString path = folder().path() + QLatin1Char('/') + name + QStringLiteral(".db");
    cl::TTable t;
    t.SetTableName(path);
    t.SetTableType(cl::ttParadox);
    defineElementTable(t);
    t.CreateTable();
    t.Open();
    for (int i = 0; i < rows; ++i) appendElement(t, i);
    t.Close();
    return path;
}

// Element files written once per run, by row count.
QString elements(int rows) {
    static std::map<int, QString> made;
    auto it = made.find(rows);
    if (it == made.end()) it = made.emplace(rows, writeElements(QStringLiteral("e%1").arg(rows), rows)).first;
    return it->second;
}

void BM_AppendElements(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) writeElements(QStringLiteral("append"), rows);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_AppendElements)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A command on every element of a held table: each row edited and posted,
// two coordinates moved (what an arrow key does to the selection).
void BM_EditEveryHeldRow(benchmark::State& state) {
    cl::TTable t;
    t.SetTableName(elements(static_cast<int>(state.range(0))));
    t.SetHeldInMemory(true);
    t.Open();
    cl::TField& x1 = t.FieldByName("x1");
    cl::TField& x2 = t.FieldByName("x2");
    int step = 1;
    for (auto _ : state) {
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            x1.SetAsInteger(x1.AsInteger() + step);
            x2.SetAsInteger(x2.AsInteger() + step);
            t.Post();
        }
        step = -step;
    }
    t.CloseDiscarding();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EditEveryHeldRow)->Arg(10000)->Unit(benchmark::kMillisecond);

// An undo journal of 15 steps of range(0) rows each, held in memory, made
// ready for a new step: the oldest step goes and the others count down,
// in one pass (range(1) = 1) or by the walk it replaces (0). The step that
// refills it is not timed.
void BM_UndoJournalTrim(benchmark::State& state) {
    const int perStep = static_cast<int>(state.range(0));
    const QString path = folder().path() + QStringLiteral("/journal%1.db").arg(state.range(1));
    {
        cl::TTable maker;
        maker.SetTableName(path);
        maker.SetTableType(cl::ttParadox);
        defineElementTable(maker);
        maker.FieldDefs.Add(QStringLiteral("tiaoshu"), cl::ftInteger, 0, true);
        maker.CreateTable();
    }
    cl::TTable t;
    t.SetTableName(path);
    t.SetHeldInMemory(true);
    t.Open();
    cl::TField& tiaoshu = t.FieldByName("tiaoshu");
    auto addStep = [&](int step) {
        for (int i = 0; i < perStep; ++i) appendElement(t, i, step);
    };
    for (int step = 1; step <= 15; ++step) addStep(step);
    for (auto _ : state) {
        if (state.range(1) == 1) {
            t.CountDownInteger(QStringLiteral("tiaoshu"), 1);
        } else {
            for (t.First(); !t.Eof();) {
                const int v = tiaoshu.AsInteger();
                if (v == 1) {
                    t.Delete();
                    continue;
                }
                if (v > 1) {
                    t.Edit();
                    tiaoshu.SetAsInteger(v - 1);
                    t.Post();
                }
                t.Next();
            }
        }
        state.PauseTiming();
        addStep(15);
        state.ResumeTiming();
    }
    t.CloseDiscarding();
    state.counters["rows"] = 15.0 * perStep;
}
BENCHMARK(BM_UndoJournalTrim)
    ->ArgNames({"per_step", "one_pass"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// Open, read every field of every row by name, close.
long long scanTTable(const QString& path) {
    cl::TTable t;
    t.SetTableName(path);
    t.Open();
    long long sum = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        for (const char* n : kIntFields) sum += t.FieldByName(n).AsInteger();
        for (const char* n : {"lj", "hsys", "hbys", "san", "key"}) sum += t.FieldByName(n).AsString().size();
        for (const char* n : kEquipment) sum += t.FieldByName(n).AsString().size();
    }
    t.Close();
    return sum;
}

void BM_ScanTTable(benchmark::State& state) {
    const QString path = elements(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scanTTable(path));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanTTable)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FilteredWalk(benchmark::State& state) {
    cl::TTable t;
    t.SetTableName(elements(static_cast<int>(state.range(0))));
    t.Open();
    t.SetFilter(QStringLiteral("xz=1"));
    long long visited = 0;
    for (auto _ : state) {
        t.SetFiltered(true);
        for (; !t.Eof(); t.Next()) visited += t.FieldByName("dqh").AsInteger() > 0;
    }
    state.counters["rows_visited"] = static_cast<double>(visited) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FilteredWalk)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LocateDqh(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    cl::TTable t;
    t.SetTableName(elements(rows));
    t.Open();
    unsigned x = 12345;
    for (auto _ : state) {
        x = x * 1103515245u + 12345u;
        const int dqh = static_cast<int>(x % static_cast<unsigned>(rows)) + 1;
        if (!t.Locate(QStringLiteral("dqh"), dqh)) state.SkipWithError("dqh not found");
    }
}
BENCHMARK(BM_LocateDqh)->Arg(10000)->Unit(benchmark::kMicrosecond);

#ifdef CL_BENCH_PXLIB
// The same reading as scanTTable, through pxlib.
long long scanPxlib(const QString& path) {
    return benchcommon::scanPxlib(path.toLocal8Bit().constData(),
                                  [](const char* s) { return QString::fromUtf8(s).size(); });
}

void BM_ScanPxlib(benchmark::State& state) {
    const QString path = elements(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const long long sum = scanPxlib(path);
        if (sum < 0) state.SkipWithError("pxlib cannot open the file");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanPxlib)->Arg(100000)->Unit(benchmark::kMillisecond);

// Both scans of one file in one iteration; the ratio is TTable time / pxlib time.
void BM_ScanRatio(benchmark::State& state) {
    const QString path = elements(static_cast<int>(state.range(0)));
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    bool same = true;
    for (auto _ : state) {
        const auto a = Clock::now();
        const long long s1 = scanTTable(path);
        const auto b = Clock::now();
        const long long s2 = scanPxlib(path);
        const auto c = Clock::now();
        same = same && s1 == s2;
        ours += std::chrono::duration<double, std::milli>(b - a).count();
        theirs += std::chrono::duration<double, std::milli>(c - b).count();
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["ttable_ms"] = ours / it;
    state.counters["pxlib_ms"] = theirs / it;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["same_sums"] = same ? 1 : 0;
}
BENCHMARK(BM_ScanRatio)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef CL_BENCH_PXLIB
    PX_boot();
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef CL_BENCH_PXLIB
    PX_shutdown();
#endif
    return 0;
}
