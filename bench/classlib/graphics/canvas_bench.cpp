// Inverting figures on a document surface: our rasteriser against QPainter's
// raster operations, and a full redraw of a busy diagram.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <random>
#include <vector>

#include "classlib/graphics/canvas.h"

using namespace cl;

namespace {

struct Box {
    int x1, y1, x2, y2;
};

std::vector<Box> boxes(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(0, 2900), size(8, 100);
    std::vector<Box> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int x = pos(rng), y = pos(rng);
        out.push_back({x, y, x + size(rng), y + size(rng)});
    }
    return out;
}

const std::vector<Box>& rects() {
    static const auto b = boxes(10000, 1);
    return b;
}
const std::vector<Box>& ellipses() {
    static const auto b = boxes(10000, 2);
    return b;
}

void BM_NotXorTiled(benchmark::State& state) {
    TiledSurface surface(3000, 3000);
    TCanvas canvas(&surface);
    canvas.Pen()->SetMode(pmNotXor);
    canvas.Brush()->SetStyle(state.range(0) ? bsSolid : bsClear);
    for (auto _ : state) {
        for (const Box& b : rects())
            canvas.Rectangle(b.x1, b.y1, b.x2, b.y2);
        for (const Box& b : ellipses())
            canvas.Ellipse(b.x1, b.y1, b.x2, b.y2);
    }
    state.counters["figures"] = 20000;
    state.SetLabel(state.range(0) ? "filled" : "outlines");
}
BENCHMARK(BM_NotXorTiled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NotXorQPainter(benchmark::State& state) {
    QImage image(3000, 3000, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (auto _ : state) {
        QPainter p(&image);
        p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        p.setPen(QPen(Qt::black, 0));
        if (state.range(0))
            p.setBrush(Qt::white);
        else
            p.setBrush(Qt::NoBrush);
        for (const Box& b : rects())
            p.drawRect(b.x1, b.y1, b.x2 - b.x1 - 1, b.y2 - b.y1 - 1);
        for (const Box& b : ellipses())
            p.drawEllipse(b.x1, b.y1, b.x2 - b.x1 - 1, b.y2 - b.y1 - 1);
    }
    state.counters["figures"] = 20000;
    state.SetLabel(state.range(0) ? "filled" : "outlines");
}
BENCHMARK(BM_NotXorQPainter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A redraw of 10,000 mixed elements in copy mode, the diagram's usual
// repaint: rectangles, ellipses, lines, triangles and arcs of symbol size.
void BM_RedrawMixed(benchmark::State& state) {
    TiledSurface surface(3000, 3000);
    TCanvas canvas(&surface);
    const auto b = boxes(10000, 3);
    for (auto _ : state) {
        canvas.Brush()->SetColor(clWhite);
        canvas.FillRect({0, 0, 3000, 3000});
        int i = 0;
        for (const Box& e : b) {
            canvas.Pen()->SetColor(i % 3 ? clBlack : clRed);
            canvas.Brush()->SetStyle(i % 4 ? bsClear : bsSolid);
            switch (i++ % 5) {
            case 0: canvas.Rectangle(e.x1, e.y1, e.x2, e.y2); break;
            case 1: canvas.Ellipse(e.x1, e.y1, e.x2, e.y2); break;
            case 2: canvas.MoveTo(e.x1, e.y1); canvas.LineTo(e.x2, e.y2); break;
            case 3: canvas.Polygon({{(e.x1 + e.x2) / 2, e.y1}, {e.x1, e.y2}, {e.x2, e.y2}}); break;
            case 4: canvas.Arc(e.x1, e.y1, e.x2, e.y2 * 3 - 2 * e.y1, e.x2, e.y2, e.x1, e.y2); break;
            }
        }
    }
    state.counters["elements"] = 10000;
}
BENCHMARK(BM_RedrawMixed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
