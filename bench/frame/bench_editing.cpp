// The main window's editing commands on a 10,000-element document: one zoom
// step in and out between levels 1 and 7, a paste of 1,000 elements and an
// align of 1,000 (each with its journal rows); on the canvas, one drag step
// of a 1,000-element selection and its release, an arrow-key nudge of it,
// and one resize step of a 100-element group and its release. Goal: a zoom
// step under 100 ms; paste and align under 16 ms plus their journal; a drag
// or resize step under 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "frame/programfolder.h"

namespace {

constexpr int kElements = 10000;
constexpr int kSelected = 1000;

struct Fixture {
    QTemporaryDir home, docs;
    std::shared_ptr<cl::ScriptedDialogs> script = std::make_shared<cl::ScriptedDialogs>();
    std::unique_ptr<cl::DialogPortScope> port;
    std::unique_ptr<TForm1> form;
    TForm2* doc = nullptr;

    Fixture() {
        qputenv("CORVANE_HOME", home.path().toUtf8());
        QDir(home.path()).mkdir(QStringLiteral("temp"));
        CreateClipboardTable(home.path() + QStringLiteral("/zt.db"));
        CreateOpenDocumentsTable(home.path() + QStringLiteral("/mc.db"));
        port = std::make_unique<cl::DialogPortScope>(script);
        docfiles::ElementRows rows;
        for (int i = 0; i < kElements; ++i) {
            diagram::ElementRecord r;
            r.xz = 0, r.x1 = 10 + (i % 100) * 29, r.y1 = 10 + (i / 100) * 29, r.x2 = r.x1 + 20, r.y2 = r.y1 + 20;
            r.hslx = 3, r.hsys = QStringLiteral("clWhite"), r.hblx = 1, r.hbys = QStringLiteral("clBlack");
            r.lx = i % 7 == 0 ? 11 : 2, r.cx = r.lx == 11 ? 10 : 1, r.bing = i < kSelected ? 1 + i / 10 : 0;
            r.dqh = i + 1;
            rows.push_back(r);
        }
        const QString file = docs.filePath(QStringLiteral("big.pic"));
        docfiles::WriteDocumentFile(file, rows, docfiles::FileOrder::FirstSave);
        form = std::make_unique<TForm1>();
        form->ApplyRights(QStringLiteral("张三"), 10);
        form->show();
        script->expectOpen(file);
        form->N3Click();
        QApplication::processEvents();
        doc = form->ActiveDocumentWindow();
    }

    void SelectFirst() {
        cl::TTable& t = form->TableHolder().Table1;
        t.SetFiltered(false);
        int n = 0;
        for (t.First(); !t.Eof(); t.Next(), ++n) {
            t.Edit();
            t.FieldByName(QStringLiteral("xz")).SetAsInteger(n < kSelected ? 1 : 0);
            t.Post();
        }
    }
};

Fixture& F() {
    static Fixture* f = new Fixture;   // lives to the end of the run
    return *f;
}

void BM_ZoomOneToSevenAndBack(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) f.form->ToolButton24Click();
        for (int i = 0; i < 6; ++i) f.form->ToolButton25Click();
    }
    state.counters["steps"] = 12;
    state.counters["s_per_step"] = benchmark::Counter(12, benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_ZoomOneToSevenAndBack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Paste1000(benchmark::State& state) {
    Fixture& f = F();
    f.SelectFirst();
    f.form->CopySelection();
    for (auto _ : state) {
        f.form->PasteClipboard();
        state.PauseTiming();
        f.doc->UndoLastStep();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Paste1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Align1000(benchmark::State& state) {
    Fixture& f = F();
    f.SelectFirst();
    int side = 0;
    for (auto _ : state) f.form->AlignSelection(TForm1::AlignSide(side++ % 4));
}
BENCHMARK(BM_Align1000)->Unit(benchmark::kMillisecond)->Iterations(8);

// The canvas gestures go through the document window's mouse and key handlers.
void Press(TForm2* d, int x, int y) { d->GMovPan1MouseDown(d->GMovPan1, diagram::mbLeft, 0, x, y); }
void Move(TForm2* d, int x, int y) { d->GMovPan1MouseMove(d->GMovPan1, 0, x, y); }
void Release(TForm2* d, int x, int y) { d->GMovPan1MouseUp(d->GMovPan1, diagram::mbLeft, 0, x, y); }

// The first 1,000 elements as one multi-selection, which a press on a member keeps.
void SelectFirstAsMulti(Fixture& f) {
    cl::TTable& t = f.form->TableHolder().Table1;
    t.SetFiltered(false);
    int n = 0;
    for (t.First(); !t.Eof(); t.Next(), ++n) {
        t.Edit();
        t.FieldByName(QStringLiteral("xz")).SetAsInteger(n < kSelected ? 1 : 0);
        t.FieldByName(QStringLiteral("key")).SetAsString(n < kSelected ? QStringLiteral("ctrl") : QStringLiteral("mc"));
        t.Post();
    }
}

// Element 0 lies at (10, 10)-(30, 30).
void BM_DragStep1000(benchmark::State& state) {
    Fixture& f = F();
    SelectFirstAsMulti(f);
    TForm2* d = f.doc;
    Press(d, 20, 20);
    int step = 0;
    for (auto _ : state) {
        ++step;
        Move(d, 20 + step % 2, 20);
    }
    Release(d, 20, 20);
    f.form->ToolButton15Click();   // back in place
}
BENCHMARK(BM_DragStep1000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DragRelease1000(benchmark::State& state) {
    Fixture& f = F();
    SelectFirstAsMulti(f);
    TForm2* d = f.doc;
    for (auto _ : state) {
        state.PauseTiming();
        Press(d, 20, 20);
        Move(d, 21, 20);
        state.ResumeTiming();
        Release(d, 21, 20);
        state.PauseTiming();
        f.form->ToolButton15Click();
        SelectFirstAsMulti(f);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DragRelease1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Nudge1000(benchmark::State& state) {
    Fixture& f = F();
    f.SelectFirst();
    int n = 0;
    for (auto _ : state) f.doc->FormKeyDown(n++ % 2 ? Qt::Key_Left : Qt::Key_Right);
}
BENCHMARK(BM_Nudge1000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Elements 1,000 to 1,099 (one grid row, boxes from (10, 300) to (2901, 320))
// made one group, the only selection; its bottom-right handle lies just
// beyond (2901, 320).
constexpr int kResizeGroup = 900001;
void SelectGroupOf100(Fixture& f) {
    cl::TTable& t = f.form->TableHolder().Table1;
    t.SetFiltered(false);
    int n = 0;
    for (t.First(); !t.Eof(); t.Next(), ++n) {
        const bool member = n >= 1000 && n < 1100;
        t.Edit();
        t.FieldByName(QStringLiteral("xz")).SetAsInteger(member ? 1 : 0);
        t.FieldByName(QStringLiteral("key")).SetAsString(QStringLiteral("mc"));
        if (member) t.FieldByName(QStringLiteral("bing")).SetAsInteger(kResizeGroup);
        t.Post();
    }
    f.doc->HasSelection = true;
}

void BM_ResizeStepGroup100(benchmark::State& state) {
    Fixture& f = F();
    SelectGroupOf100(f);
    TForm2* d = f.doc;
    Move(d, 2903, 322);   // the hover arms the handle
    if (!d->Resizing) {
        state.SkipWithError("the handle was not armed");
        return;
    }
    Press(d, 2903, 322);
    int step = 0;
    for (auto _ : state) {
        ++step;
        Move(d, 2800 - step % 50, 340);
    }
    Release(d, 2800, 340);
    f.form->ToolButton15Click();
}
BENCHMARK(BM_ResizeStepGroup100)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ResizeReleaseGroup100(benchmark::State& state) {
    Fixture& f = F();
    TForm2* d = f.doc;
    for (auto _ : state) {
        state.PauseTiming();
        SelectGroupOf100(f);
        Move(d, 2903, 322);
        Press(d, 2903, 322);
        Move(d, 2700, 340);
        state.ResumeTiming();
        Release(d, 2700, 340);
        state.PauseTiming();
        f.form->ToolButton15Click();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResizeReleaseGroup100)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
