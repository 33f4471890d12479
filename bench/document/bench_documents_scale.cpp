// Documents of 10,000 and 50,000 elements as the operator handles them:
// opening one from its file to a drawn window, switching between two open
// documents, closing ten, and undoing and redoing one step that touched
// every element (a move of all of them, and a delete of all of them).
//
// Measured on the shared 8-core machine under heavy load (RelWithDebInfo),
// wall time, 10,000 / 50,000 elements:
//   working tables rewritten with fsync and read back, undo by scans:
//     open 258 / 1855 ms, switch 19 / 95 ms, undo of a step of every
//     element 0.5 to 1.5 s / about 35 s (quadratic)
//   working tables held in memory, elements found through an index:
//     open 66 / 556 ms, switch 3 / 16 ms, close ten 43 / 187 ms,
//     undo of a move of all 129 / 624 ms, redo 74 / 378 ms,
//     undo of a delete of all 61 / 324 ms, redo 52 / 276 ms (linear;
//     each includes the full repaint)
//   undo and redo copying rows field by field, fields found once per step
//   (Release, load 11 to 13 on 8 cores; before, the same build and load):
//     undo of a move of all 38-48 / 104-126 ms (before 85-142 / 393-406),
//     redo 20 / 146-181 ms (before 75-77 / 399-631),
//     undo of a delete of all 18-28 / 131-181 ms (before 71-105 / 333-541),
//     redo 22 / 66-77 ms (before 61-84 / 417-467); at load 9, undo of a
//     move of all 26 / 117 ms. What is left is mostly Edit and Post copying
//     each row, and the repaint (2 to 6 ms at 10,000).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QMdiSubWindow>

#include "bench/document/power_line_diagram.h"
#include "classlib/ui/dialogs.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "tests/frame/documents_test_host.h"

namespace {

struct Session {
    explicit Session(int count) {
        file = host.dir.filePath(QStringLiteral("plan.pic"));
        docfiles::WriteDocumentFile(file, PowerLineDiagram(count), docfiles::FileOrder::FirstSave);
        script->onUnexpected = [](const QString&) { std::abort(); };
        cl::setDialogPort(script);
    }
    ~Session() {
        CloseAll();
        cl::setDialogPort(nullptr);
    }
    TForm2* Open() {
        script->expectOpen(file);
        return docfiles::OpenDocument(host.env);
    }
    void Close(TForm2* w) {
        w->Modified = false;   // nothing to ask: the bench saves nothing
        w->close();            // the window's own close: its row goes, the next one is bound
        delete w;
    }
    void CloseAll() {
        for (TForm2* w : docfiles::DocumentWindows(host.area.get())) Close(w);
    }
    TestDocumentHost host;
    QString file;
    std::shared_ptr<cl::ScriptedDialogs> script = std::make_shared<cl::ScriptedDialogs>();
};

void BM_OpenToDrawnWindow(benchmark::State& state) {
    Session s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        s.CloseAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.Open());
    }
    state.counters["elements"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OpenToDrawnWindow)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SwitchDocument(benchmark::State& state) {
    Session s(static_cast<int>(state.range(0)));
    TForm2* a = s.Open();
    TForm2* b = s.Open();
    bool toA = true;
    for (auto _ : state) {
        s.host.area->setActiveSubWindow(toA ? a : b);
        toA = !toA;
    }
    state.counters["elements"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SwitchDocument)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_CloseTenDocuments(benchmark::State& state) {
    Session s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        s.CloseAll();
        std::vector<TForm2*> open;
        for (int i = 0; i < docfiles::kMaxDocuments; ++i) open.push_back(s.Open());
        s.host.area->setActiveSubWindow(open.front());
        state.ResumeTiming();
        for (TForm2* w : open) s.Close(w);
    }
    state.counters["elements"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CloseTenDocuments)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);

// One step of every element, journalled as its writer does it: a move keeps
// each element's state before the change (and the change is made), a delete
// keeps each removed element.
void WriteStepOfAll(Session& s, TForm2* w, int jl) {
    cl::TTable& elements = s.host.holder.Table1;
    cl::TTable& undo = s.host.holder.Table2;
    w->OpenUndoStep(w);
    const int step = s.host.UndoStep();
    elements.SetFiltered(false);
    elements.First();
    while (!elements.Eof()) {
        diagram::ElementRecord e = diagram::ReadElementRecord(elements);
        undo.Append();
        diagram::WriteJournalRecord(undo, diagram::JournalFromElement(e, jl, step));
        undo.Post();
        if (jl == diagram::jeDeleted) {
            elements.Delete();
            continue;
        }
        elements.Edit();
        elements.FieldByName(QStringLiteral("x1")).SetAsInteger(e.x1 + 5);
        elements.FieldByName(QStringLiteral("x2")).SetAsInteger(e.x2 + 5);
        elements.Post();
        elements.Next();
    }
}

void UndoRedo(benchmark::State& state, int jl, bool undo) {
    Session s(static_cast<int>(state.range(0)));
    TForm2* w = s.Open();
    WriteStepOfAll(s, w, jl);
    for (auto _ : state) {
        if (undo) {
            w->UndoLastStep();
            state.PauseTiming();
            w->RedoNextStep();
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            w->UndoLastStep();
            state.ResumeTiming();
            w->RedoNextStep();
        }
    }
    state.counters["elements"] = static_cast<double>(state.range(0));
}

void BM_UndoMoveOfAll(benchmark::State& state) { UndoRedo(state, diagram::jeBeforeChange, true); }
void BM_RedoMoveOfAll(benchmark::State& state) { UndoRedo(state, diagram::jeBeforeChange, false); }
void BM_UndoDeleteOfAll(benchmark::State& state) { UndoRedo(state, diagram::jeDeleted, true); }
void BM_RedoDeleteOfAll(benchmark::State& state) { UndoRedo(state, diagram::jeDeleted, false); }
BENCHMARK(BM_UndoMoveOfAll)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RedoMoveOfAll)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoDeleteOfAll)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RedoDeleteOfAll)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
