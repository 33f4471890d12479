#pragma once
// TForm10 holds the three tables of the active document (elements, undo
// journal, redo journal). Binding points them at a document window's working
// tables and restores that document's counters; it happens as soon as a
// window becomes active, so no command ever writes into another document.
#include <QPointer>
#include <QString>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "frame/docfiles.h"

class QMdiArea;

class TForm10 {
public:
    cl::TTable Table1;   // elements of the active document
    cl::TTable Table2;   // its undo journal
    cl::TTable Table3;   // its redo journal

    // Caption and window whose tables were bound last.
    QString ActiveCaption;
    QPointer<TForm2> BoundWindow;

    void CloseTables();
    // Close, point at the working tables of `caption`, open in order.
    void OpenTables(const QString& programDir, const QString& caption);

    // Bind `window`: its open-documents row must exist (false and nothing
    // changed otherwise). Opens its tables, then re-derives LastDqh,
    // LastGroup, UndoStep, RedoStep, the undo/redo item states and the zoom
    // level, and repaints the window.
    bool BindDocument(docfiles::DocumentEnvironment& env, TForm2* window);

    // What the main window calls when a document window becomes active
    // (QMdiArea::subWindowActivated): binds it unless it is the bound one.
    bool ActivateDocument(docfiles::DocumentEnvironment& env, TForm2* window);

    // The binding timer's tick: binds the active window when it changed. A
    // window whose tables cannot be opened is reported once, not at every tick.
    void TimerTick(docfiles::DocumentEnvironment& env);

private:
    QString failedCaption_;
};

// Delete the working tables and validity files of "画面1".."画面10" in temp.
void ClearTempFiles(const QString& programDir);

// A modified document window about to be asked whether to save is brought
// to the front, active and not minimised (the main window too), so that the
// operator sees which document the question means.
void ShowBeforeAsking(QMdiArea* area, TForm2* window);

// Program exit, in two parts. First every document window is asked whether it
// may close (a modified one offers to save); false when one refused, and then
// nothing else happens. Then the tables are closed, the working files
// deleted and the open-documents rows removed (in memory only).
bool QueryCloseDocuments(docfiles::DocumentEnvironment& env);
void ExitCleanup(docfiles::DocumentEnvironment& env);

// The one table holder of the run.
extern TForm10* Form10;
