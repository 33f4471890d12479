// Opening and saving a diagram of 10,000 elements: the file read, the
// working tables made from it, and the save back (read the working table,
// write the file beside it, rename into place). Goal: under 100 ms each.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include "bench/document/power_line_diagram.h"
#include "classlib/ui/dialogs.h"
#include "frame/docfiles.h"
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

}  // namespace

BENCHMARK_MAIN();
