// Opening and saving a diagram of 10,000 elements: the file read, the
// working tables made from it, and the save back (read the working table,
// write the file beside it, rename into place). Goal: under 100 ms each.
// The open command of the main window is also measured in a fresh process
// each time, from the chosen file to the drawn window (goal: a median under
// 100 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench/document/power_line_diagram.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "frame/docfiles.h"
#include "frame/mainwindow.h"
#include "frame/programfolder.h"
#include "tests/frame/documents_test_host.h"

namespace {

constexpr int kElements = 10000;

struct Folder {
    Folder() {
        QDir(dir.path()).mkpath(QStringLiteral("temp"));
        file = dir.filePath(QStringLiteral("plan.pic"));
        docfiles::WriteDocumentFile(file, PowerLineDiagram(kElements), docfiles::FileOrder::FirstSave);
    }
    QTemporaryDir dir;
    QString file;
};

void BM_OpenDiagram(benchmark::State& state) {
    Folder f;
    for (auto _ : state) {
        const docfiles::ElementRows rows = docfiles::ReadElementTable(f.file);
        docfiles::DeleteWorkingTables(f.dir.path(), QStringLiteral("画面1"));
        docfiles::CreateWorkingTables(f.dir.path(), QStringLiteral("画面1"), docfiles::Creator::OpenDocument, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["elements"] = kElements;
}
BENCHMARK(BM_OpenDiagram)->Unit(benchmark::kMillisecond);

void BM_SaveDiagram(benchmark::State& state) {
    Folder f;
    docfiles::CreateWorkingTables(f.dir.path(), QStringLiteral("画面1"), docfiles::Creator::OpenDocument,
                                  docfiles::ReadElementTable(f.file));
    const QString working = docfiles::WorkingTables(f.dir.path(), QStringLiteral("画面1")).elements;
    for (auto _ : state) {
        const docfiles::ElementRows rows = docfiles::ReadElementTable(working);
        docfiles::WriteDocumentFile(f.file, rows, docfiles::FileOrder::ExistingFile);
    }
    state.counters["elements"] = kElements;
}
BENCHMARK(BM_SaveDiagram)->Unit(benchmark::kMillisecond);

// What the operator waits for: the open command from the chosen file to the
// drawn window (tables made, bound, counters derived, surface repainted), and
// the save command of that window.
void BM_OpenAndSaveWindow(benchmark::State& state) {
    TestDocumentHost host;
    const QString file = host.dir.filePath(QStringLiteral("plan.pic"));
    docfiles::WriteDocumentFile(file, PowerLineDiagram(kElements), docfiles::FileOrder::FirstSave);
    auto script = std::make_shared<cl::ScriptedDialogs>();
    script->onUnexpected = [](const QString&) { std::abort(); };
    cl::setDialogPort(script);
    const bool save = state.range(0) == 1;
    TForm2* w = nullptr;
    if (save) {
        script->expectOpen(file);
        w = docfiles::OpenDocument(host.env);
    }
    for (auto _ : state) {
        if (save) {
            docfiles::SaveDocument(host.env, w);
        } else {
            state.PauseTiming();
            for (TForm2* open : docfiles::DocumentWindows(host.area.get())) {
                open->FormClose();
                delete open;
            }
            script->expectOpen(file);
            state.ResumeTiming();
            benchmark::DoNotOptimize(docfiles::OpenDocument(host.env));
        }
    }
    cl::setDialogPort(nullptr);
    state.SetLabel(save ? "save" : "open");
}
BENCHMARK(BM_OpenAndSaveWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The parts: reading a document file, and writing one.
void BM_ReadDocumentFile(benchmark::State& state) {
    Folder f;
    for (auto _ : state) benchmark::DoNotOptimize(docfiles::ReadElementTable(f.file).size());
}
BENCHMARK(BM_ReadDocumentFile)->Unit(benchmark::kMillisecond);

void BM_WriteDocumentFile(benchmark::State& state) {
    Folder f;
    const docfiles::ElementRows rows = PowerLineDiagram(kElements);
    for (auto _ : state) docfiles::WriteDocumentFile(f.file, rows, docfiles::FileOrder::ExistingFile);
}
BENCHMARK(BM_WriteDocumentFile)->Unit(benchmark::kMillisecond);

// In a fresh process (this program, started again with --open-child): the
// main window is made and shown, then the open command runs on the file and
// the window it opens is painted; the child prints the nanoseconds from the
// command to the painted window.
const char* gSelf = nullptr;

int OpenChild(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("CORVANE_HOME", home.path().toUtf8());
    QDir(home.path()).mkdir(QStringLiteral("temp"));
    CreateClipboardTable(home.path() + QStringLiteral("/zt.db"));
    CreateOpenDocumentsTable(home.path() + QStringLiteral("/mc.db"));
    auto script = std::make_shared<cl::ScriptedDialogs>();
    cl::DialogPortScope port(script);
    TForm1 form;
    form.ApplyRights(QStringLiteral("张三"), 10);
    form.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    script->expectOpen(QString::fromLocal8Bit(argv[2]));
    form.N3Click();
    TForm2* doc = form.ActiveDocumentWindow();
    if (!doc) return 1;
    QApplication::processEvents();
    doc->GMovPan1->repaint();
    std::printf("%lld\n", static_cast<long long>(clock.nsecsElapsed()));
    return 0;
}

void BM_OpenFreshProcess(benchmark::State& state) {
    Folder f;
    std::vector<double> ms;
    for (auto _ : state) {
        QProcess child;
        child.start(QString::fromLocal8Bit(gSelf), {QStringLiteral("--open-child"), f.file});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        bool ok = false;
        const double ns = child.readAllStandardOutput().trimmed().toDouble(&ok);
        if (!ok) {
            state.SkipWithError("the child process printed no time");
            return;
        }
        state.SetIterationTime(ns / 1e9);
        ms.push_back(ns / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["elements"] = kElements;
}
BENCHMARK(BM_OpenFreshProcess)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--open-child") == 0) return OpenChild(argc, argv);
    gSelf = argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
