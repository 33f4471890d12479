// A diagram redraw's table work on 10,000 elements: walk every row and read
// the fields a redraw reads, unfiltered and under "xz=1" (one row in ten),
// with the TField references resolved once, as the drawing code does.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "bench/classlib/data/element_table.h"
#include "classlib/data/ttable.h"

namespace {

constexpr int kRows = 10000;

// Colours and texts as a drawn diagram holds them: mostly the same few.
QString fillColour(int i) { return i % 7 == 0 ? QStringLiteral("clRed") : QStringLiteral("clBlack"); }
QString lineColour(int i) { return i % 5 == 0 ? QStringLiteral("clBlue") : QStringLiteral("clBlack"); }
QString label(int i) { return i % 50 == 0 ? QStringLiteral("主变%1").arg(i) : QStringLiteral("0"); }

void appendElement(cl::TTable& t, int i) {
    t.Append();
    t.FieldByName("lj").SetAsString(QStringLiteral("yww"));
    t.FieldByName("xz").SetAsInteger(i % 10 == 0 ? 1 : 0);
    t.FieldByName("x1").SetAsInteger(10 + 30 * (i % 100));
    t.FieldByName("y1").SetAsInteger(10 + 30 * (i / 100));
    t.FieldByName("x2").SetAsInteger(30 + 30 * (i % 100));
    t.FieldByName("y2").SetAsInteger(30 + 30 * (i / 100));
    t.FieldByName("hslx").SetAsInteger(1 + i % 3);
    t.FieldByName("hsys").SetAsString(fillColour(i));
    t.FieldByName("hblx").SetAsInteger(1);
    t.FieldByName("cx").SetAsInteger(1);
    t.FieldByName("hbys").SetAsString(lineColour(i));
    t.FieldByName("bing").SetAsInteger(i % 40 == 0 ? i / 40 : 0);
    t.FieldByName("san").SetAsString(label(i));
    t.FieldByName("lian").SetAsInteger(0);
    t.FieldByName("lx").SetAsInteger(i % 50 == 0 ? 11 : 1 + i % 10);
    t.FieldByName("key").SetAsString(QStringLiteral("mc"));
    t.FieldByName("dqh").SetAsInteger(i + 1);
    t.FieldByName("sd").SetAsInteger(0);
    for (const char* n : benchdata::kEquipment) t.FieldByName(n).SetAsString(QStringLiteral("未定义"));
    t.Post();
}

// One open element table for every bench of the run.
struct Elements {
    QTemporaryDir dir;
    cl::TTable table;
    Elements() {
        table.SetTableName(dir.path() + QStringLiteral("/elements.db"));
        table.SetTableType(cl::ttParadox);
        benchdata::defineElementTable(table);
        table.CreateTable();
        table.Open();
        for (int i = 0; i < kRows; ++i) appendElement(table, i);
        table.FlushBuffers();
    }
};

cl::TTable& elements() {
    static Elements e;
    return e.table;
}

// The fields a redraw reads, looked up once.
struct RowFields {
    explicit RowFields(cl::TTable& t)
        : x1(t.FieldByName("x1")), y1(t.FieldByName("y1")), x2(t.FieldByName("x2")), y2(t.FieldByName("y2")),
          lx(t.FieldByName("lx")), xz(t.FieldByName("xz")), bing(t.FieldByName("bing")), cx(t.FieldByName("cx")),
          hslx(t.FieldByName("hslx")), hblx(t.FieldByName("hblx")), hsys(t.FieldByName("hsys")),
          hbys(t.FieldByName("hbys")), san(t.FieldByName("san")) {}
    cl::TField &x1, &y1, &x2, &y2, &lx, &xz, &bing, &cx, &hslx, &hblx, &hsys, &hbys, &san;

    long long read() const {
        long long sum = x1.AsInteger() + y1.AsInteger() + x2.AsInteger() + y2.AsInteger() + lx.AsInteger() +
                        xz.AsInteger() + bing.AsInteger() + cx.AsInteger() + hslx.AsInteger() + hblx.AsInteger();
        sum += hsys.AsString().size() + hbys.AsString().size() + san.AsString().size();
        return sum;
    }
};

long long walk(cl::TTable& t, const RowFields& f) {
    long long sum = 0;
    t.First();
    while (!t.Eof()) {
        sum += f.read();
        t.Next();
    }
    return sum;
}

void BM_WalkAllFields(benchmark::State& state) {
    cl::TTable& t = elements();
    const RowFields f(t);
    for (auto _ : state) benchmark::DoNotOptimize(walk(t, f));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkAllFields)->Unit(benchmark::kMicrosecond);

// Setting the filter, switching it on, counting and walking the selected
// rows, as the selection code does on every click (always the same text).
void BM_WalkFiltered(benchmark::State& state) {
    cl::TTable& t = elements();
    const RowFields f(t);
    long long visited = 0;
    for (auto _ : state) {
        t.SetFilter(QStringLiteral("xz=1"));
        t.SetFiltered(true);
        visited += t.RecordCount();
        benchmark::DoNotOptimize(walk(t, f));
        t.SetFiltered(false);
    }
    state.counters["rows"] = static_cast<double>(visited) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkFiltered)->Unit(benchmark::kMicrosecond);

// The same with a filter text that differs from the one before, so the
// rows it selects are worked out each time.
void BM_WalkNewFilter(benchmark::State& state) {
    cl::TTable& t = elements();
    const RowFields f(t);
    const QString texts[] = {QStringLiteral("xz=1"), QStringLiteral("xz>0")};
    int k = 0;
    for (auto _ : state) {
        t.SetFilter(texts[k++ % 2]);
        t.SetFiltered(true);
        benchmark::DoNotOptimize(t.RecordCount());
        benchmark::DoNotOptimize(walk(t, f));
        t.SetFiltered(false);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkNewFilter)->Unit(benchmark::kMicrosecond);

// Walking under a filter that stays on: only the steps between visible rows.
void BM_WalkFilterKept(benchmark::State& state) {
    cl::TTable& t = elements();
    const RowFields f(t);
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.RecordCount());
        benchmark::DoNotOptimize(walk(t, f));
    }
    t.SetFiltered(false);
    state.SetItemsProcessed(state.iterations() * kRows / 10);
}
BENCHMARK(BM_WalkFilterKept)->Unit(benchmark::kMicrosecond);

// A selection pass: under the filter, edit every visible row and post it.
void BM_EditFilteredRows(benchmark::State& state) {
    cl::TTable& t = elements();
    cl::TField& key = t.FieldByName("key");
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    int flip = 0;
    for (auto _ : state) {
        const QString k = (flip++ % 2) ? QStringLiteral("ctrl") : QStringLiteral("mc");
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            key.SetAsString(k);
            t.Post();
        }
    }
    t.SetFiltered(false);
    state.SetItemsProcessed(state.iterations() * kRows / 10);
}
BENCHMARK(BM_EditFilteredRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
