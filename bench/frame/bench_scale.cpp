// The main window with large documents: the memory of ten open documents of
// 10,000 elements each at zoom level 1 and at level 7 (goals: under 300 MB
// and under 500 MB), one zoom step of a 10,000-element document (goal:
// under 100 ms) and scrolling a screenful at level 7 (goal: under 16 ms),
// each followed by the paint that shows it.
// Commands on the whole selection of 10,000 and 50,000 elements on 2 and 8
// drawing threads, each shown: a band over everything, the click that
// deselects all, an arrow-key nudge, a drag step and a drag release of
// everything, and a zoom step in the document window as opened and
// maximised; beside them the full redraw they replace (every element and
// every handle drawn on the whole surface). Goal: each under 16 ms at
// 10,000 elements on 2 threads.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <unistd.h>

#include "bench/common/powerline.h"
#include "classlib/graphics/canvas.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "frame/programfolder.h"

namespace {

constexpr int kElements = 10000;
constexpr int kDocuments = 10;

double ResidentMiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    if (parts.size() < 2) return 0;
    return parts[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

struct Fixture {
    QTemporaryDir home, docs;
    std::shared_ptr<cl::ScriptedDialogs> script = std::make_shared<cl::ScriptedDialogs>();
    std::unique_ptr<cl::DialogPortScope> port;
    std::unique_ptr<TForm1> form;

    Fixture() {
        qputenv("CORVANE_HOME", home.path().toUtf8());
        QDir(home.path()).mkdir(QStringLiteral("temp"));
        CreateClipboardTable(home.path() + QStringLiteral("/zt.db"));
        CreateOpenDocumentsTable(home.path() + QStringLiteral("/mc.db"));
        port = std::make_unique<cl::DialogPortScope>(script);
        form = std::make_unique<TForm1>();
        form->ApplyRights(QStringLiteral("张三"), 10);
        form->resize(1280, 900);
        form->show();
    }

    TForm2* Open(int i) {
        const QString file = docs.filePath(QStringLiteral("line%1.pic").arg(i));
        docfiles::WriteDocumentFile(file, PowerLineDiagram(kElements, 3000, 20261215u + static_cast<unsigned>(i)),
                                    docfiles::FileOrder::FirstSave);
        script->expectOpen(file);
        form->N3Click();
        Settle();
        return form->ActiveDocumentWindow();
    }

    // The binding timer's tick and the paints that follow.
    void Settle() {
        for (int k = 0; k < 3; ++k) QApplication::processEvents();
        form->Timer2Timer();
        QApplication::processEvents();
    }
};

Fixture* fixture = nullptr;

Fixture& F() {
    if (!fixture) fixture = new Fixture;   // lives to the end of the run
    return *fixture;
}

void BM_TenDocumentsMemory(benchmark::State& state) {
    Fixture& f = F();
    const double before = ResidentMiB();
    std::vector<TForm2*> docs;
    for (auto _ : state) {
        for (int i = 0; i < kDocuments; ++i) docs.push_back(f.Open(i));
    }
    const double level1 = ResidentMiB();
    for (TForm2* doc : docs) {
        f.form->MdiClient->setActiveSubWindow(doc);
        f.Settle();
        for (int k = 0; k < 6; ++k) f.form->ToolButton24Click();
        f.Settle();
    }
    const double level7 = ResidentMiB();
    std::size_t tiles = 0;
    for (TForm2* doc : docs) tiles += doc->GMovPan1->Surface().allocatedBytes();
    state.counters["MiB_before"] = before;
    state.counters["MiB_level1"] = level1;
    state.counters["MiB_level7"] = level7;
    state.counters["tiles_MiB_level7"] = static_cast<double>(tiles) / 1048576.0;
}
BENCHMARK(BM_TenDocumentsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One step in or out between levels 1 and 7 on the active document, shown.
void BM_ZoomStep(benchmark::State& state) {
    Fixture& f = F();
    TForm2* doc = f.form->ActiveDocumentWindow();
    while (f.form->ZoomLevel > 1) f.form->ToolButton25Click();
    f.Settle();
    int steps = 0;
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i, ++steps) {
            f.form->ToolButton24Click();
            QApplication::processEvents();
        }
        for (int i = 0; i < 6; ++i, ++steps) {
            f.form->ToolButton25Click();
            QApplication::processEvents();
        }
    }
    state.counters["s_per_step"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["elements"] = kElements;
    (void)doc;
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->Iterations(3);

// A new screenful at level 7: the view moves by its own size and is painted.
void BM_ScrollAtLevel7(benchmark::State& state) {
    Fixture& f = F();
    TForm2* doc = f.form->ActiveDocumentWindow();
    doc->showMaximized();   // a screenful as large as the main window allows
    while (f.form->ZoomLevel < 7) f.form->ToolButton24Click();
    f.Settle();
    QScrollBar* h = doc->ScrollBox->horizontalScrollBar();
    QScrollBar* v = doc->ScrollBox->verticalScrollBar();
    h->setValue(0);
    v->setValue(0);
    f.Settle();
    const int pageX = doc->ScrollBox->viewport()->width(), pageY = doc->ScrollBox->viewport()->height();
    int dir = 1;
    for (auto _ : state) {
        if (h->value() + dir * pageX > h->maximum() || h->value() + dir * pageX < 0) {
            dir = -dir;
            v->setValue(v->value() + pageY > v->maximum() ? 0 : v->value() + pageY);
        } else {
            h->setValue(h->value() + dir * pageX);
        }
        QApplication::processEvents();
    }
    state.counters["tiles_MiB"] = static_cast<double>(doc->GMovPan1->Surface().allocatedBytes()) / 1048576.0;
    state.counters["view_w"] = pageX;
    state.counters["view_h"] = pageY;
}
BENCHMARK(BM_ScrollAtLevel7)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- Commands on the whole selection ----

constexpr int kInset = 50;

// A power-line diagram kept kInset pixels inside the surface's edges, so
// that a band from (10, 10) to the far corner takes every element and a
// click at (10, 10) hits nothing.
std::vector<diagram::ElementRecord> InsetDiagram(int elements) {
    auto rows = PowerLineDiagram(elements, 3000 - 2 * kInset, 20261216u);
    for (auto& r : rows) {
        r.x1 += kInset, r.x2 += kInset;
        r.y1 += kInset, r.y2 += kInset;
    }
    return rows;
}

struct WholeDoc {
    TForm2* doc = nullptr;
    QPoint grab;   // the centre of an element, where a drag of the selection starts
};

// One document per size, opened once and made the active one when asked for.
WholeDoc& Whole(int elements) {
    static auto& docs = *new std::map<int, WholeDoc>;
    Fixture& f = F();
    WholeDoc& w = docs[elements];
    if (!w.doc) {
        const auto rows = InsetDiagram(elements);
        for (const auto& r : rows)
            if (r.lx != diagram::ekLine && r.lx != diagram::ekText) {
                w.grab = QPoint((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
                break;
            }
        const QString file = f.docs.filePath(QStringLiteral("whole%1.pic").arg(elements));
        docfiles::WriteDocumentFile(file, rows, docfiles::FileOrder::FirstSave);
        f.script->expectOpen(file);
        f.form->N3Click();
        f.Settle();
        w.doc = f.form->ActiveDocumentWindow();
    } else if (f.form->ActiveDocumentWindow() != w.doc) {
        f.form->MdiClient->setActiveSubWindow(w.doc);
        f.Settle();
    }
    return w;
}

struct Threads {
    explicit Threads(int n) : saved(cl::DrawingThreads()) { cl::SetDrawingThreads(n); }
    ~Threads() { cl::SetDrawingThreads(saved); }
    int saved;
};

// The gestures go through the document window's mouse and key handlers;
// the paint that shows a command's result follows it.
void Press(TForm2* d, int x, int y) { d->GMovPan1MouseDown(d->GMovPan1, diagram::mbLeft, 0, x, y); }
void Move(TForm2* d, int x, int y) { d->GMovPan1MouseMove(d->GMovPan1, 0, x, y); }
void Release(TForm2* d, int x, int y) { d->GMovPan1MouseUp(d->GMovPan1, diagram::mbLeft, 0, x, y); }
void Show(TForm2* d) {
    QApplication::processEvents();
    d->GMovPan1->repaint();
}
void DeselectAll(TForm2* d) {
    Press(d, 10, 10);
    Release(d, 10, 10);
}
constexpr int kFar = 2990;
void BandStart(TForm2* d) {
    Press(d, 10, 10);
    Move(d, 1500, 1500);
    Move(d, kFar, kFar);
}
void SelectAll(TForm2* d) {
    BandStart(d);
    Release(d, kFar, kFar);
}

void ReportWhole(benchmark::State& state, TForm2* d) {
    state.counters["elements"] = static_cast<double>(state.range(0));
    state.counters["threads"] = static_cast<double>(state.range(1));
    state.counters["tiles_MiB"] = static_cast<double>(d->GMovPan1->Surface().allocatedBytes()) / 1048576.0;
}

void WholeArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"elements", "threads"});
    for (int n : {10000, 50000})
        for (int t : {2, 8}) b->Args({n, t});
    b->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

// The band's release: every element selected, its handles drawn.
void BM_BandAll(benchmark::State& state) {
    TForm2* d = Whole(static_cast<int>(state.range(0))).doc;
    Threads threads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        DeselectAll(d);
        Show(d);
        BandStart(d);
        Show(d);
        state.ResumeTiming();
        Release(d, kFar, kFar);
        Show(d);
    }
    ReportWhole(state, d);
}

// A click on empty space with everything selected.
void BM_DeselectAll(benchmark::State& state) {
    TForm2* d = Whole(static_cast<int>(state.range(0))).doc;
    Threads threads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        SelectAll(d);
        Show(d);
        state.ResumeTiming();
        DeselectAll(d);
        Show(d);
    }
    ReportWhole(state, d);
}

// An arrow key with everything selected (right and left in turn), once the
// undo journal is full: from then on every press also drops the oldest step,
// as it does for a user who keeps nudging.
void BM_NudgeAll(benchmark::State& state) {
    TForm2* d = Whole(static_cast<int>(state.range(0))).doc;
    Threads threads(static_cast<int>(state.range(1)));
    SelectAll(d);
    Show(d);
    int n = 0;
    for (; n < 16; ++n) d->FormKeyDown(n % 2 ? Qt::Key_Left : Qt::Key_Right);
    Show(d);
    for (auto _ : state) {
        d->FormKeyDown(n++ % 2 ? Qt::Key_Left : Qt::Key_Right);
        Show(d);
    }
    ReportWhole(state, d);
}

// One step of a drag of everything, after the first.
void BM_DragStepAll(benchmark::State& state) {
    WholeDoc& w = Whole(static_cast<int>(state.range(0)));
    TForm2* d = w.doc;
    Threads threads(static_cast<int>(state.range(1)));
    SelectAll(d);
    Show(d);
    Press(d, w.grab.x(), w.grab.y());
    Move(d, w.grab.x() + 1, w.grab.y());
    Show(d);
    int step = 0;
    for (auto _ : state) {
        ++step;
        Move(d, w.grab.x() + step % 2, w.grab.y());
        Show(d);
    }
    Release(d, w.grab.x(), w.grab.y());
    F().form->ToolButton15Click();   // back in place
    Show(d);
    ReportWhole(state, d);
}

// The release of a drag of everything, one pixel to the right.
void BM_DragReleaseAll(benchmark::State& state) {
    WholeDoc& w = Whole(static_cast<int>(state.range(0)));
    TForm2* d = w.doc;
    Threads threads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        DeselectAll(d);
        SelectAll(d);
        Show(d);
        Press(d, w.grab.x(), w.grab.y());
        Move(d, w.grab.x() + 1, w.grab.y());
        Show(d);
        state.ResumeTiming();
        Release(d, w.grab.x() + 1, w.grab.y());
        Show(d);
        state.PauseTiming();
        F().form->ToolButton15Click();
        Show(d);
        state.ResumeTiming();
    }
    ReportWhole(state, d);
}

// What the commands replace: the whole surface drawn afresh, every element
// and, with everything selected, every handle.
void BM_FullRedrawAll(benchmark::State& state) {
    TForm2* d = Whole(static_cast<int>(state.range(0))).doc;
    Threads threads(static_cast<int>(state.range(1)));
    SelectAll(d);
    Show(d);
    cl::TiledSurface& s = d->GMovPan1->Surface();
    for (auto _ : state) {
        d->RepaintDocument();
        s.invalidate({0, 0, s.width(), s.height()});
        s.ensure({0, 0, s.width(), s.height()});
        d->RefreshSelectionMarks();
        s.ensure({0, 0, s.width(), s.height()});
        Show(d);
    }
    ReportWhole(state, d);
}

// One zoom step in or out (up to level 7 and back), shown, nothing
// selected, in the document window as opened (state.range(2) = 0) or
// maximised (1).
void BM_ZoomStepShown(benchmark::State& state) {
    Fixture& f = F();
    TForm2* d = Whole(static_cast<int>(state.range(0))).doc;
    Threads threads(static_cast<int>(state.range(1)));
    const bool maximised = state.range(2) == 1;
    if (maximised) d->showMaximized();
    while (f.form->ZoomLevel > 1) f.form->ToolButton25Click();
    DeselectAll(d);
    f.Settle();
    bool in = true;
    for (auto _ : state) {
        if (in && f.form->ZoomLevel >= 7) in = false;
        if (!in && f.form->ZoomLevel <= 1) in = true;
        if (in)
            f.form->ToolButton24Click();
        else
            f.form->ToolButton25Click();
        Show(d);
    }
    state.counters["view_w"] = d->ScrollBox->viewport()->width();
    state.counters["view_h"] = d->ScrollBox->viewport()->height();
    while (f.form->ZoomLevel > 1) f.form->ToolButton25Click();
    if (maximised) d->showNormal();
    f.Settle();
    ReportWhole(state, d);
}

void ZoomArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"elements", "threads", "maximised"});
    for (int n : {10000, 50000})
        for (int t : {2, 8})
            for (int m : {0, 1}) b->Args({n, t, m});
    b->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

// Zoom first: the commands after it leave undo journals that a zoom scales.
BENCHMARK(BM_ZoomStepShown)->Apply(ZoomArguments);
BENCHMARK(BM_FullRedrawAll)->Apply(WholeArguments);
BENCHMARK(BM_BandAll)->Apply(WholeArguments);
BENCHMARK(BM_DeselectAll)->Apply(WholeArguments);
BENCHMARK(BM_DragStepAll)->Apply(WholeArguments);
BENCHMARK(BM_DragReleaseAll)->Apply(WholeArguments);
BENCHMARK(BM_NudgeAll)->Apply(WholeArguments);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The windows stay to the end, but the documents written for the run
    // (tens of megabytes) do not stay behind in the temporary folder.
    if (fixture) {
        fixture->docs.remove();
        fixture->home.remove();
    }
    return 0;
}
