// The canvas at 10,000 elements: placing one element, a click that selects,
// a rubber band, and undoing and redoing one step, each through the mouse
// handlers of a real document window (no event loop, so no paint between).
#include <benchmark/benchmark.h>

#include "diagram/records.h"
#include "tests/document/canvas_test_host.h"

namespace {

constexpr int kGrid = 100;   // 100 x 100 rectangles, 20 x 20 every 30 pixels

std::unique_ptr<CanvasHost> MakeHost() {
    auto host = std::make_unique<CanvasHost>();
    std::vector<diagram::ElementRecord> rows;
    int dqh = 0;
    for (int gy = 0; gy < kGrid; ++gy)
        for (int gx = 0; gx < kGrid; ++gx)
            rows.push_back(TestElement(++dqh, diagram::ekRectangle, 10 + 30 * gx, 10 + 30 * gy, 30 + 30 * gx,
                                       30 + 30 * gy));
    host->AddElements(rows);
    return host;
}

CanvasHost& Host() {
    static std::unique_ptr<CanvasHost> host = MakeHost();
    return *host;
}

void Press(TForm2* w, int x, int y, diagram::TShiftState s = 0) {
    w->GMovPan1MouseDown(w->GMovPan1, diagram::mbLeft, s, x, y);
}
void Move(TForm2* w, int x, int y, diagram::TShiftState s = 0) { w->GMovPan1MouseMove(w->GMovPan1, s, x, y); }
void Release(TForm2* w, int x, int y) { w->GMovPan1MouseUp(w->GMovPan1, diagram::mbLeft, 0, x, y); }

void Place(CanvasHost& h) {
    h.Arm(diagram::ekEllipse);
    Press(h.window, 1200, 1200);
    Move(h.window, 1230, 1220);
    Move(h.window, 1250, 1240);
    Release(h.window, 1250, 1240);
}

void BM_PlaceOneElement(benchmark::State& state) {
    CanvasHost& h = Host();
    for (auto _ : state) {
        Place(h);
        state.PauseTiming();
        h.window->UndoLastStep();   // back to 10,000
        state.ResumeTiming();
    }
    state.counters["elements"] = h.elements.RecordCount();
}
BENCHMARK(BM_PlaceOneElement)->Unit(benchmark::kMillisecond);

void BM_ClickSelect(benchmark::State& state) {
    CanvasHost& h = Host();
    int i = 0;
    for (auto _ : state) {
        const int g = (i++ * 37) % (kGrid * kGrid);
        const int x = 20 + 30 * (g % kGrid), y = 20 + 30 * (g / kGrid);
        Press(h.window, x, y);
        Release(h.window, x, y);
    }
}
BENCHMARK(BM_ClickSelect)->Unit(benchmark::kMillisecond);

void BM_MoveWithoutButton(benchmark::State& state) {
    CanvasHost& h = Host();
    for (auto _ : state) Move(h.window, 1505, 1505);   // counts the selection every time
}
BENCHMARK(BM_MoveWithoutButton)->Unit(benchmark::kMillisecond);

void BM_RubberBand(benchmark::State& state) {
    CanvasHost& h = Host();
    for (auto _ : state) {
        Press(h.window, 1505, 1505);   // empty space between rectangles
        Move(h.window, 1560, 1540);
        Move(h.window, 1625, 1595);
        Release(h.window, 1625, 1595);
    }
}
BENCHMARK(BM_RubberBand)->Unit(benchmark::kMillisecond);

void BM_UndoOneStep(benchmark::State& state) {
    CanvasHost& h = Host();
    for (auto _ : state) {
        state.PauseTiming();
        Place(h);
        state.ResumeTiming();
        h.window->UndoLastStep();
    }
}
BENCHMARK(BM_UndoOneStep)->Unit(benchmark::kMillisecond);

void BM_RedoOneStep(benchmark::State& state) {
    CanvasHost& h = Host();
    for (auto _ : state) {
        state.PauseTiming();
        Place(h);
        h.window->UndoLastStep();
        state.ResumeTiming();
        h.window->RedoNextStep();
        state.PauseTiming();
        h.window->UndoLastStep();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RedoOneStep)->Unit(benchmark::kMillisecond);

// What a click costs without its redraw: the table work of SelectAt alone.
void BM_RedrawAll(benchmark::State& state) {
    CanvasHost& h = Host();
    for (auto _ : state) h.window->RedrawAll();
}
BENCHMARK(BM_RedrawAll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CanvasTestApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
