/*
 * Keeps the tables of the active document bound in Table1..Table3, and parks each other open
 * document's three tables, still open, in held_. BindDocument is the entry point. It drops parked
 * sets whose window or open-documents row is gone. AttachTables then flushes and parks the bound
 * set and brings in the new window's set, either from held_ or from its working files. Finally
 * BindDocument re-derives the window's counters from those tables. At exit the tables are closed
 * before their working files are deleted.
 */
#include "frame/form10.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

#include "classlib/ui/dialogs.h"
#include "diagram/document/document_host.h"

TForm10* Form10 = nullptr;

TForm10::~TForm10() {
    try {
        CloseAllTables();
    } catch (...) {
        // Working files only: nothing to report at the end of the run.
    }
}

void TForm10::CloseTables() {
    Table1.Close();
    Table2.Close();
    Table3.Close();
}

void TForm10::DiscardTables() {
    Table1.CloseDiscarding();
    Table2.CloseDiscarding();
    Table3.CloseDiscarding();
}

void TForm10::CloseAllTables() {
    CloseTables();
    // held_ is emptied before any Close runs, so a Close that throws still leaves held_ empty, and
    // the rest of the tables are destroyed with the local vector as the exception unwinds.
    std::vector<HeldDocument> held = std::move(held_);
    held_.clear();
    for (HeldDocument& h : held)
        for (auto& t : h.tables) t->Close();
}

cl::TTable* TForm10::HeldElementTable(const TForm2* window) {
    for (HeldDocument& h : held_)
        if (window && h.window == window && h.caption == window->Caption()) return h.tables[0].get();
    return nullptr;
}

void TForm10::ForgetClosedDocuments(cl::TTable& mc) {
    // i advances only when an entry is kept; after an erase the next entry has slid into slot i.
    for (std::size_t i = 0; i < held_.size();) {
        HeldDocument& h = held_[i];
        // An entry stays only while its window exists, still has the caption it was parked under,
        // and that caption is found in mc. The lookup moves mc's cursor.
        if (h.window && h.window->Caption() == h.caption && mc.Active() && docfiles::LocateOpenDocument(mc, h.caption)) {
            ++i;
            continue;
        }
        HeldDocument gone = std::move(h);
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& t : gone.tables) t->Close();
    }
}

void TForm10::AttachTables(docfiles::DocumentEnvironment& env, TForm2* w) {
    const QString caption = w->Caption();
    const docfiles::WorkingTablePaths paths = docfiles::WorkingTables(env.programDir, caption);
    if (BoundWindow == w && Table1.Active() && Table1.TableName() == paths.elements) return;   // already here

    // The bound document steps aside: written back when it changed, kept open
    // while its window is; a closed window's tables are simply closed.
    cl::TTable& mc = *env.openDocuments;
    if (Table1.Active()) {
        TForm2* previous = BoundWindow;
        const QString previousCaption = previous ? previous->Caption() : QString();
        // Parked only when the bound tables belong to a different window that is still open. The
        // same window, a caption that no longer names Table1, or a missing row sends them to
        // CloseTables instead.
        const bool stillOpen =
            previous && previous != w &&
            Table1.TableName() == docfiles::WorkingTables(env.programDir, previousCaption).elements &&
            docfiles::LocateOpenDocument(mc, previousCaption);
        if (stillOpen) {
            // Flushed before parking so the working files match the tables that stay in memory. A
            // failure is rethrown with the previous document's name and save path.
            try {
                for (cl::TTable* t : {&Table1, &Table2, &Table3}) t->FlushBuffers();
            } catch (const cl::EDBEngineError& e) {
                const auto row = docfiles::FindOpenDocument(mc, previousCaption);
                throw cl::EDBEngineError(
                    e.ErrorCode(), docfiles::DocumentErrorText(env.programDir, QStringLiteral("暂存"),
                                                               row ? row->savelj : QString(), previousCaption,
                                                               QStringLiteral("它的工作表无法写入"), e.Message()));
            }
            HeldDocument h;
            h.window = previous;
            h.caption = previousCaption;
            cl::TTable* bound[] = {&Table1, &Table2, &Table3};
            for (std::size_t i = 0; i < 3; ++i) {
                h.tables[i] = std::make_unique<cl::TTable>();
                // Swap moves the open tables into the held set and leaves Table1..Table3 with the
                // state of the new, unopened tables.
                h.tables[i]->Swap(*bound[i]);
            }
            held_.push_back(std::move(h));
        } else {
            CloseTables();
        }
    }
    for (std::size_t i = 0; i < held_.size(); ++i) {
        HeldDocument& h = held_[i];
        if (h.window != w || h.caption != caption) continue;
        cl::TTable* bound[] = {&Table1, &Table2, &Table3};
        for (std::size_t k = 0; k < 3; ++k) bound[k]->Swap(*h.tables[k]);
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    try {
        // Not parked, so the tables are opened from the working files. An error is rewrapped to
        // name this document.
        OpenTables(env.programDir, caption);
    } catch (const cl::EDBEngineError& e) {
        const auto row = docfiles::FindOpenDocument(mc, caption);
        throw cl::EDBEngineError(e.ErrorCode(),
                                 docfiles::DocumentErrorText(env.programDir, QStringLiteral("打开"),
                                                             row ? row->savelj : QString(), caption,
                                                             QStringLiteral("它的工作表无法打开"), e.Message()));
    }
}

void TForm10::OpenTables(const QString& programDir, const QString& caption) {
    CloseTables();
    const docfiles::WorkingTablePaths p = docfiles::WorkingTables(programDir, caption);
    for (cl::TTable* t : {&Table1, &Table2, &Table3}) {
        t->SetTableType(cl::ttParadox);
        t->SetHeldInMemory(true);
    }
    Table1.SetTableName(p.elements);
    Table2.SetTableName(p.undo);
    Table3.SetTableName(p.redo);
    for (cl::TTable* t : {&Table1, &Table2, &Table3}) {
        t->Open();   // the caller names the document when this fails
    }
}

bool TForm10::BindDocument(docfiles::DocumentEnvironment& env, TForm2* w, const docfiles::ElementRows* initialRows) {
    const QString caption = w->Caption();
    cl::TTable& mc = *env.openDocuments;
    // Checked before anything is touched, so a false return leaves the bound tables and counters
    // as they were.
    if (!docfiles::LocateOpenDocument(mc, caption)) return false;
    ForgetClosedDocuments(mc);
    AttachTables(env, w);
    ActiveCaption = caption;
    BoundWindow = w;
    if (initialRows) docfiles::AppendElementRows(Table1, *initialRows);

    // LastDqh is the largest dqh, 0 for an empty table. LastGroup is the largest bing, never below
    // 1.
    int lastDqh = 0, lastGroup = 1;
    {
        cl::TField& dqh = Table1.FieldByName(QStringLiteral("dqh"));
        cl::TField& bing = Table1.FieldByName(QStringLiteral("bing"));
        for (Table1.First(); !Table1.Eof(); Table1.Next()) {
            lastDqh = std::max(lastDqh, dqh.AsInteger());
            lastGroup = std::max(lastGroup, bing.AsInteger());
        }
    }
    w->LastDqh = lastDqh;
    w->LastGroup = lastGroup;

    // Seeded from the first row whatever its jl, then the max over rows whose jl is not 1. Rows
    // (tiaoshu 2, jl 1), (4, 0), (7, 1) give 4; a first row (9, 1) would give 9. An empty journal
    // gives 0.
    int undoStep = 0;
    Table2.First();
    if (!Table2.Eof()) {
        cl::TField& tiaoshu = Table2.FieldByName(QStringLiteral("tiaoshu"));
        cl::TField& jl = Table2.FieldByName(QStringLiteral("jl"));
        undoStep = tiaoshu.AsInteger();
        for (; !Table2.Eof(); Table2.Next())
            if (jl.AsInteger() != 1) undoStep = std::max(undoStep, tiaoshu.AsInteger());
    }
    env.host->SetUndoStep(undoStep);

    int redoStep = 0;
    Table3.First();
    if (!Table3.Eof()) {
        cl::TField& tiaoshu = Table3.FieldByName(QStringLiteral("tiaoshu"));
        redoStep = tiaoshu.AsInteger();
        for (; !Table3.Eof(); Table3.Next()) redoStep = std::max(redoStep, tiaoshu.AsInteger());
    }
    w->RedoStep = redoStep;

    w->retu->setEnabled(undoStep > 0);
    w->N1->setEnabled(redoStep > 0);

    // Located again because ForgetClosedDocuments and AttachTables moved mc's cursor to other
    // rows.
    if (docfiles::LocateOpenDocument(mc, caption)) env.host->SetZoomLevel(mc.FieldByName(QStringLiteral("ls")).AsInteger());
    w->RepaintDocument();
    return true;
}

bool TForm10::ActivateDocument(docfiles::DocumentEnvironment& env, TForm2* w) {
    if (!w) return false;
    if (w->Caption() == ActiveCaption && BoundWindow == w) return true;
    return BindDocument(env, w);
}

void TForm10::TimerTick(docfiles::DocumentEnvironment& env) {
    if (!env.mdiArea) return;
    auto* w = qobject_cast<TForm2*>(env.mdiArea->activeSubWindow());
    if (!w || (w->Caption() == ActiveCaption && BoundWindow == w)) return;
    // A caption whose bind threw is skipped until another window binds, so its error is reported
    // once. A false return (no row) is not recorded and is retried each tick.
    if (w->Caption() == failedCaption_) return;
    try {
        ActivateDocument(env, w);
        failedCaption_.clear();
    } catch (...) {
        failedCaption_ = w->Caption();
        throw;
    }
}

void ClearTempFiles(const QString& programDir) {
    const QString temp = docfiles::TempFolder(programDir);
    for (int n = 1; n <= 10; ++n) {
        for (const char* suffix : {"1.db", "2.db", "3.db", "1.val", "2.val", "3.val"}) {
            const QString f = temp + docfiles::WindowCaption(n) + QLatin1String(suffix);
            if (QFile::exists(f)) QFile::remove(f);
        }
    }
}

bool AskToClose(QMdiArea* area, TForm2* w) {
    // Only a modified window is brought forward. The main window is restored first so the
    // subwindow can be seen.
    if (area && w && w->Modified) {
        if (QWidget* top = area->window(); top && top->isMinimized()) top->showNormal();
        if (w->isMinimized()) w->showNormal();
        area->setActiveSubWindow(w);
        w->raise();
        if (QWidget* top = area->window()) top->activateWindow();
    }
    // A save that fails here is shown and counts as a refusal: the changes
    // are still there.
    bool agreed = false;
    cl::Guard([&] { agreed = w->FormCloseQuery(); });
    return agreed;
}

bool QueryCloseDocuments(docfiles::DocumentEnvironment& env) {
    // After a refusal, the windows after it are not asked.
    for (TForm2* w : docfiles::DocumentWindows(env.mdiArea)) {
        if (!AskToClose(env.mdiArea, w)) return false;   // the program stays open
    }
    return true;
}

void ExitCleanup(docfiles::DocumentEnvironment& env) {
    // Closed before the files are deleted, so nothing is written back into files that are about to
    // go.
    if (env.holder) env.holder->CloseAllTables();
    ClearTempFiles(env.programDir);
    if (env.openDocuments && env.openDocuments->Active()) docfiles::DeleteAllOpenDocuments(*env.openDocuments);
}
