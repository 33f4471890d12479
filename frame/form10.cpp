#include "frame/form10.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

#include "classlib/ui/dialogs.h"
#include "diagram/document/document_host.h"

TForm10* Form10 = nullptr;

void TForm10::CloseTables() {
    Table1.Close();
    Table2.Close();
    Table3.Close();
}

void TForm10::OpenTables(const QString& programDir, const QString& caption) {
    CloseTables();
    const docfiles::WorkingTablePaths p = docfiles::WorkingTables(programDir, caption);
    for (cl::TTable* t : {&Table1, &Table2, &Table3}) t->SetTableType(cl::ttParadox);
    Table1.SetTableName(p.elements);
    Table2.SetTableName(p.undo);
    Table3.SetTableName(p.redo);
    for (cl::TTable* t : {&Table1, &Table2, &Table3}) {
        try {
            t->Open();
        } catch (const cl::EDBEngineError& e) {
            throw cl::EDBEngineError(e.ErrorCode(),
                                     docfiles::FileErrorText(QStringLiteral("打开"), t->TableName(),
                                                             QStringLiteral("窗口 %1 的工作表无法打开").arg(caption),
                                                             e.Message()));
        }
    }
}

bool TForm10::BindDocument(docfiles::DocumentEnvironment& env, TForm2* w) {
    const QString caption = w->Caption();
    cl::TTable& mc = *env.openDocuments;
    if (!docfiles::LocateOpenDocument(mc, caption)) return false;
    OpenTables(env.programDir, caption);
    ActiveCaption = caption;
    BoundWindow = w;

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

void ShowBeforeAsking(QMdiArea* area, TForm2* w) {
    if (!area || !w || !w->Modified) return;
    if (QWidget* top = area->window(); top && top->isMinimized()) top->showNormal();
    if (w->isMinimized()) w->showNormal();
    area->setActiveSubWindow(w);
    w->raise();
    if (QWidget* top = area->window()) top->activateWindow();
}

bool QueryCloseDocuments(docfiles::DocumentEnvironment& env) {
    for (TForm2* w : docfiles::DocumentWindows(env.mdiArea)) {
        ShowBeforeAsking(env.mdiArea, w);
        // A save that fails while exiting keeps the program open: the
        // operator sees why and the changes are still there.
        bool agreed = false;
        cl::Guard([&] { agreed = w->FormCloseQuery(); });
        if (!agreed) return false;
    }
    return true;
}

void ExitCleanup(docfiles::DocumentEnvironment& env) {
    if (env.holder) env.holder->CloseTables();
    ClearTempFiles(env.programDir);
    if (env.openDocuments && env.openDocuments->Active()) docfiles::DeleteAllOpenDocuments(*env.openDocuments);
}
