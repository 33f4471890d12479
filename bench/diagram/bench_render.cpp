// A full redraw of a large diagram: 10,000 mixed elements on a 3000 x 3000
// surface, pen and brush set per element from its row as the redraw does.
// Two mixes: every kind equally often (BM_RedrawAll, the heavier one) and a
// realistic power-line diagram (BM_RedrawPowerLine). Goal: one full redraw
// well under a frame (16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <random>
#include <vector>

#include "bench/common/powerline.h"
#include "classlib/graphics/canvas.h"
#include "diagram/gmovpan.h"
#include "diagram/records.h"
#include "diagram/renderer.h"

namespace {

struct Row {
    int lx, x1, y1, x2, y2, hslx, hblx, cx;
    QString hsys, hbys, san;
};

std::vector<Row> MakeRows(int n) {
    std::mt19937 rng(20261214);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QString colours[] = {QStringLiteral("clRed"), QStringLiteral("clBlack"), QStringLiteral("clBlue"),
                               QStringLiteral("$00C08040"), QStringLiteral("clGreen"), QStringLiteral("clYellow")};
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Row r;
        // About 2% text, the rest any drawing kind.
        r.lx = in(0, 99) < 2 ? diagram::ekText : in(1, 69);
        if (r.lx == diagram::ekNoFigure) r.lx = diagram::ekLine;
        const int w = in(8, 120), h = in(8, 90);
        r.x1 = in(0, 3000 - w - 1);
        r.y1 = in(0, 3000 - h - 1);
        r.x2 = r.x1 + w;
        r.y2 = r.y1 + h;
        r.hslx = in(0, 3) == 0 ? 1 : 3;   // mostly unfilled, some solid
        r.hblx = in(0, 9) == 0 ? 3 : 1;   // mostly solid lines, some dotted
        r.cx = r.lx == diagram::ekText ? 10 : in(1, 2);
        r.hsys = colours[in(0, 5)];
        r.hbys = colours[in(0, 5)];
        r.san = QStringLiteral("10kV 线路");
        rows.push_back(r);
    }
    return rows;
}

// The realistic power-line mix shared with the other scale benchmarks.
std::vector<Row> MakePowerLineRows(int n) {
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (const diagram::ElementRecord& e : PowerLineDiagram(n))
        rows.push_back(Row{e.lx, e.x1, e.y1, e.x2, e.y2, e.hslx, e.hblx, e.cx, e.hsys, e.hbys, e.san});
    return rows;
}

void EnsureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "bench_diagram_render";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);   // lives until the process ends
}

// The redraw's two passes: text first, then every other element with its
// own pen and brush, collected in one batch as the document redraws.
void RedrawAll(cl::TCanvas& c, const std::vector<Row>& rows) {
    cl::CanvasBatch batch(c);
    c.Brush()->SetColor(cl::clYellow);
    c.Pen()->SetColor(cl::clRed);
    for (const Row& r : rows) {
        if (r.lx != diagram::ekText) continue;
        const diagram::TextElementData t{r.hbys, r.cx, r.san};
        diagram::DrawElement(c, r.lx, {r.x1, r.y1, r.x2, r.y2}, &t);
    }
    for (const Row& r : rows) {
        if (r.lx == diagram::ekText) continue;
        c.Brush()->SetColor(cl::StringToColor(r.hsys));
        c.Pen()->SetColor(cl::StringToColor(r.hbys));
        c.Pen()->SetWidth(r.cx);
        diagram::ApplyBrushStyleCode(*c.Brush(), r.hslx);
        diagram::ApplyPenStyleCode(*c.Pen(), r.hblx);
        diagram::DrawElement(c, r.lx, {r.x1, r.y1, r.x2, r.y2});
    }
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetWidth(1);
}

// A full redraw of the given diagram onto a 3000 x 3000 surface.
void RedrawBench(benchmark::State& state, const std::vector<Row>& rows) {
    EnsureApp();
    cl::TiledSurface surface(3000, 3000, cl::clWhite);
    cl::TCanvas canvas(&surface);
    for (auto _ : state) RedrawAll(canvas, rows);
    state.counters["elements"] = static_cast<double>(rows.size());
    state.counters["ns_per_element"] = benchmark::Counter(
        static_cast<double>(rows.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RedrawAll(benchmark::State& state) { RedrawBench(state, MakeRows(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_RedrawAll)->Arg(10000)->Unit(benchmark::kMillisecond);

// The realistic diagram above; BM_RedrawAll, every kind equally often
// (arc-heavy coils and waves included), is the heavier case.
void BM_RedrawPowerLine(benchmark::State& state) {
    RedrawBench(state, MakePowerLineRows(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RedrawPowerLine)->Arg(10000)->Unit(benchmark::kMillisecond);

// Both diagrams drawn by the calling thread alone, for comparison.
void BM_RedrawOneThread(benchmark::State& state) {
    const int saved = cl::DrawingThreads();
    cl::SetDrawingThreads(1);
    RedrawBench(state, state.range(0) ? MakePowerLineRows(10000) : MakeRows(10000));
    cl::SetDrawingThreads(saved);
}
BENCHMARK(BM_RedrawOneThread)->ArgName("powerline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Clear the whole surface, then redraw (what a full repaint does).
void BM_RepaintDocument(benchmark::State& state) {
    EnsureApp();
    const auto rows = MakeRows(static_cast<int>(state.range(0)));
    cl::TiledSurface surface(3000, 3000, cl::clWhite);
    cl::TCanvas canvas(&surface);
    for (auto _ : state) {
        canvas.Brush()->SetStyle(cl::bsSolid);
        canvas.Brush()->SetColor(cl::clWhite);
        canvas.FillRect({0, 0, 3000, 3000});
        RedrawAll(canvas, rows);
    }
}
BENCHMARK(BM_RepaintDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same redraw on the document panel's canvas, which also notes the
// drawn area for the next screen update.
void BM_RedrawAllOnPanel(benchmark::State& state) {
    EnsureApp();
    const auto rows = MakeRows(static_cast<int>(state.range(0)));
    diagram::TGMovPan panel;
    panel.SetWidth(3000);
    panel.SetHeight(3000);
    for (auto _ : state) RedrawAll(*panel.Canvas(), rows);
}
BENCHMARK(BM_RedrawAllOnPanel)->Arg(10000)->Unit(benchmark::kMillisecond);

// 1,000 elements of one kind, to see which primitives dominate a redraw.
void BM_DrawKind(benchmark::State& state) {
    EnsureApp();
    auto rows = MakeRows(1000);
    for (Row& r : rows) r.lx = static_cast<int>(state.range(0));
    cl::TiledSurface surface(3000, 3000, cl::clWhite);
    cl::TCanvas canvas(&surface);
    const int saved = cl::DrawingThreads();
    cl::SetDrawingThreads(1);   // the work itself, not how it spreads
    for (auto _ : state) RedrawAll(canvas, rows);
    cl::SetDrawingThreads(saved);
}
BENCHMARK(BM_DrawKind)->ArgName("kind")->DenseRange(1, 69)->Unit(benchmark::kMillisecond);

// The figures alone, without a canvas: the cost of the shared description.
void BM_DescribeFigures(benchmark::State& state) {
    const auto rows = MakeRows(10000);
    for (auto _ : state) {
        int ops = 0;
        for (const Row& r : rows) ops += diagram::DescribeFigure(r.lx, {r.x1, r.y1, r.x2, r.y2}).size();
        benchmark::DoNotOptimize(ops);
    }
}
BENCHMARK(BM_DescribeFigures)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
