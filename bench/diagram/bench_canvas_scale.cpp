// Each canvas command on power-line diagrams of 10,000 and 50,000 elements,
// with 1, 2 and 8 drawing threads: a click that selects, a rubber band (on
// the same diagram with a small clear patch to start from), a
// placement, an undo and a redo, each through the mouse handlers of a real
// document window and followed by the paint that shows it. Goal: under
// 16 ms at 10,000 elements on 2 threads and at 50,000 on 8.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <map>
#include <memory>

#include "bench/common/powerline.h"
#include "diagram/document/selection.h"
#include "tests/document/canvas_test_host.h"

namespace {

struct Diagram {
    std::unique_ptr<CanvasHost> host;
    std::vector<QPoint> targets;   // centres of elements in view, to click on
    std::vector<QPoint> empty;     // points in view that hit nothing
    std::vector<QPoint> place;     // where placements start
};

// The paint that shows what the command drew: the part of the surface in
// view is copied to the screen (tiles not drawn yet are drawn for it).
CanvasHost* gShown = nullptr;
void Show() {
    QApplication::processEvents();
    if (gShown) gShown->window->GMovPan1->repaint();
}

// A clear patch of the view where a band can start: a dense diagram has no
// empty point anywhere (its station frames alone cover every point several
// times over), so the band's diagram keeps this patch free by moving the
// elements that would reach into it to the right, where they stay in the
// diagram; the band then reaches out over the elements around the patch.
constexpr int kClearLeft = 300, kClearTop = 200, kClearRight = 460, kClearBottom = 360;
constexpr int kClearShift = 600;

void ClearPatch(std::vector<diagram::ElementRecord>& rows) {
    for (auto& r : rows) {
        // Lines hit within 2 pixels of them.
        const int l = std::min(r.x1, r.x2) - 3, rr = std::max(r.x1, r.x2) + 3;
        const int t = std::min(r.y1, r.y2) - 3, b = std::max(r.y1, r.y2) + 3;
        if (l > kClearRight || rr < kClearLeft || t > kClearBottom || b < kClearTop) continue;
        r.x1 += kClearShift;
        r.x2 += kClearShift;
    }
}

Diagram& For(int elements, bool clearPatch = false) {
    // Kept to the end of the run: windows must not outlive the application
    // object into static destruction.
    static auto& made = *new std::map<std::pair<int, bool>, std::unique_ptr<Diagram>>;
    auto& d = made[{elements, clearPatch}];
    if (!d) {
        d = std::make_unique<Diagram>();
        d->host = std::make_unique<CanvasHost>();
        auto rows = PowerLineDiagram(elements);
        if (clearPatch) ClearPatch(rows);
        d->host->AddElements(rows);
        for (const auto& r : rows) {
            const QPoint c((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
            if (c.x() > 20 && c.x() < 900 && c.y() > 20 && c.y() < 650 && r.lx != diagram::ekLine)
                d->targets.push_back(c);
        }
        for (int y = 30; y < 600; y += 37)
            for (int x = 30; x < 800; x += 41) {
                bool hit = false;
                for (const auto& r : rows)
                    if (diagram::HitsElement(r.lx, r.x1, r.y1, r.x2, r.y2, x, y)) {
                        hit = true;
                        break;
                    }
                if (!hit) d->empty.emplace_back(x, y);
            }
        // A dense diagram may leave no empty point on the grid: placements
        // then start on elements, and a band has nowhere to start.
        if (d->empty.empty()) d->place = d->targets;
        else d->place = d->empty;
        QApplication::processEvents();
    }
    gShown = d->host.get();
    return *d;
}


struct Threads {
    explicit Threads(int n) : saved(cl::DrawingThreads()) { cl::SetDrawingThreads(n); }
    ~Threads() { cl::SetDrawingThreads(saved); }
    int saved;
};

void Report(benchmark::State& state, Diagram& d) {
    state.counters["elements"] = static_cast<double>(state.range(0));
    state.counters["threads"] = static_cast<double>(state.range(1));
    state.counters["tiles_MiB"] = static_cast<double>(d.host->window->GMovPan1->Surface().allocatedBytes()) / 1048576.0;
}

void Place(CanvasHost& h, QPoint at) {
    h.Arm(diagram::ekEllipse);
    h.Drag(at, at + QPoint(40, 30));
}

void BM_Click(benchmark::State& state) {
    Diagram& d = For(static_cast<int>(state.range(0)));
    Threads threads(static_cast<int>(state.range(1)));
    std::size_t i = 0;
    for (auto _ : state) {
        d.host->Click(d.targets[(i++ * 7919) % d.targets.size()]);
        Show();
    }
    Report(state, d);
}

// The band starts at a point that hits nothing, as a band does, in the
// clear patch of its diagram (or anywhere empty in a sparse one).
void BM_RubberBand(benchmark::State& state) {
    Diagram& d = For(static_cast<int>(state.range(0)), true);
    Threads threads(static_cast<int>(state.range(1)));
    if (d.empty.empty()) {
        state.SkipWithError("no empty space in view to start a band");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const QPoint from = d.empty[(i++ * 31) % d.empty.size()];
        d.host->Drag(from, from + QPoint(120, 90));
        Show();
    }
    Report(state, d);
}

void BM_Place(benchmark::State& state) {
    Diagram& d = For(static_cast<int>(state.range(0)));
    Threads threads(static_cast<int>(state.range(1)));
    std::size_t i = 0;
    for (auto _ : state) {
        Place(*d.host, d.place[(i++ * 13) % d.place.size()]);
        Show();
        state.PauseTiming();
        d.host->window->UndoLastStep();
        Show();
        state.ResumeTiming();
    }
    Report(state, d);
}

void BM_Undo(benchmark::State& state) {
    Diagram& d = For(static_cast<int>(state.range(0)));
    Threads threads(static_cast<int>(state.range(1)));
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Place(*d.host, d.place[(i++ * 13) % d.place.size()]);
        Show();
        state.ResumeTiming();
        d.host->window->UndoLastStep();
        Show();
    }
    Report(state, d);
}

void BM_Redo(benchmark::State& state) {
    Diagram& d = For(static_cast<int>(state.range(0)));
    Threads threads(static_cast<int>(state.range(1)));
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Place(*d.host, d.place[(i++ * 13) % d.place.size()]);
        d.host->window->UndoLastStep();
        Show();
        state.ResumeTiming();
        d.host->window->RedoNextStep();
        Show();
        state.PauseTiming();
        d.host->window->UndoLastStep();
        Show();
        state.ResumeTiming();
    }
    Report(state, d);
}

void Arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"elements", "threads"});
    for (int n : {10000, 50000})
        for (int t : {1, 2, 8}) b->Args({n, t});
    b->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

// The drawing read again and the surface told what changed, with nothing
// changed: the part of every command that grows with the document.
void BM_RepaintUnchanged(benchmark::State& state) {
    Diagram& d = For(static_cast<int>(state.range(0)));
    Threads threads(static_cast<int>(state.range(1)));
    for (auto _ : state) d.host->window->RepaintDocument();
    Report(state, d);
}

BENCHMARK(BM_Click)->Apply(Arguments);
BENCHMARK(BM_RepaintUnchanged)->Apply(Arguments);
BENCHMARK(BM_RubberBand)->Apply(Arguments);
BENCHMARK(BM_Place)->Apply(Arguments);
BENCHMARK(BM_Undo)->Apply(Arguments);
BENCHMARK(BM_Redo)->Apply(Arguments);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CanvasTestApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
