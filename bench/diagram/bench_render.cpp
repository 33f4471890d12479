// A full redraw of a large diagram: 10,000 mixed elements on a 3000 x 3000
// surface, pen and brush set per element from its row as the redraw does.
// Two mixes: every kind equally often (BM_RedrawAll, the heavier one) and a
// realistic power-line diagram (BM_RedrawPowerLine). Goal: one full redraw
// well under a frame (16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <random>
#include <vector>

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

// A power-line diagram as drawn in practice: mostly feeder lines (long,
// nearly all horizontal or vertical) and their connectors, symbols of 20 to
// 80 pixels, a label beside many of them, a few station frames and many
// small connection nodes. Mostly thin pens, few filled shapes.
std::vector<Row> MakePowerLineRows(int n) {
    std::mt19937 rng(20261215);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QString colours[] = {QStringLiteral("clRed"), QStringLiteral("clBlack"), QStringLiteral("clBlue"),
                               QStringLiteral("$00C08040"), QStringLiteral("clGreen"), QStringLiteral("clYellow")};
    const QString labels[] = {QStringLiteral("10kV 线路"), QStringLiteral("1#主变"), QStringLiteral("城东变电站"),
                              QStringLiteral("QF12"), QStringLiteral("35kV II段母线"), QStringLiteral("2#电容器"),
                              QStringLiteral("出线 105"), QStringLiteral("PT"), QStringLiteral("接地刀闸 1QS"),
                              QStringLiteral("站用变")};
    const int symbols[] = {4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                           28, 29, 31, 32, 33, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56};
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Row r;
        const int pick = in(0, 99);
        int w = 0, h = 0;
        r.hslx = 3;
        r.hblx = in(0, 19) == 0 ? 3 : 1;
        r.cx = in(0, 4) == 0 ? 2 : 1;
        if (pick < 45) {            // feeder line
            r.lx = diagram::ekLine;
            const int len = in(40, 400);
            const int kind = in(0, 9);
            w = kind < 5 ? len : kind < 9 ? 0 : in(20, 200);
            h = kind < 5 ? 0 : kind < 9 ? len : in(20, 200);
        } else if (pick < 60) {     // connector
            r.lx = in(0, 1) ? in(57, 64) : in(66, 69);
            w = in(20, 80);
            h = in(20, 80);
        } else if (pick < 80) {     // symbol
            r.lx = symbols[in(0, static_cast<int>(std::size(symbols)) - 1)];
            w = in(20, 80);
            h = in(20, 80);
            if (in(0, 4) == 0) r.hslx = 1;
        } else if (pick < 92) {     // label
            r.lx = diagram::ekText;
            w = in(40, 120);
            h = in(16, 24);
            r.cx = in(9, 10);
        } else if (pick < 95) {     // station frame
            r.lx = diagram::ekRectangle;
            w = in(150, 400);
            h = in(100, 300);
            if (in(0, 4) == 0) r.hslx = 1;
        } else {                    // connection node
            r.lx = diagram::ekNode;
            w = h = in(6, 10);
            r.hslx = 1;
        }
        r.x1 = in(0, 3000 - w - 1);
        r.y1 = in(0, 3000 - h - 1);
        r.x2 = r.x1 + w;
        r.y2 = r.y1 + h;
        r.hsys = colours[in(0, 5)];
        r.hbys = colours[in(0, 5)];
        r.san = labels[in(0, static_cast<int>(std::size(labels)) - 1)];
        rows.push_back(r);
    }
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
