// The main window with large documents: the memory of ten open documents of
// 10,000 elements each at zoom level 1 and at level 7 (goals: under 300 MB
// and under 500 MB), one zoom step of a 10,000-element document (goal:
// under 100 ms) and scrolling a screenful at level 7 (goal: under 16 ms),
// each followed by the paint that shows it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

#include "bench/common/powerline.h"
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

Fixture& F() {
    static Fixture* f = new Fixture;   // lives to the end of the run
    return *f;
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
