#pragma once
// TForm10 holds the three tables of the active document (elements, undo
// journal, redo journal). Binding points them at a document window's working
// tables and restores that document's counters; it happens as soon as a
// window becomes active, so no command ever writes into another document.
//
// The working tables are held in memory while their document is open. A
// document that stops being the active one has its tables written back (when
// they changed) and kept aside, open, so switching back reads no file.
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <vector>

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

    TForm10() = default;
    ~TForm10();
    TForm10(const TForm10&) = delete;
    TForm10& operator=(const TForm10&) = delete;

    // Closes the bound tables (writing back what changed).
    void CloseTables();
    // Close, point at the working tables of `caption`, open in order.
    void OpenTables(const QString& programDir, const QString& caption);

    // Bind `window`: its open-documents row must exist (false and nothing
    // changed otherwise). Brings in its tables (kept aside in memory, or
    // opened from its working files), appends `initialRows` to its element
    // table when given (a document just read from its file), then
    // re-derives LastDqh, LastGroup, UndoStep, RedoStep, the undo/redo item
    // states and the zoom level, and repaints the window.
    bool BindDocument(docfiles::DocumentEnvironment& env, TForm2* window,
                      const docfiles::ElementRows* initialRows = nullptr);

    // The element table of `window` while it is kept aside; nullptr when it
    // is the bound one or not held.
    cl::TTable* HeldElementTable(const TForm2* window);
    // Closes and forgets the tables kept aside for windows that are gone or
    // no longer have an open-documents row.
    void ForgetClosedDocuments(cl::TTable& openDocuments);
    // Closes every table, the bound ones and those kept aside.
    void CloseAllTables();
    // Closes the bound tables without writing them: their files go next.
    void DiscardTables();

    // What the main window calls when a document window becomes active
    // (QMdiArea::subWindowActivated): binds it unless it is the bound one.
    bool ActivateDocument(docfiles::DocumentEnvironment& env, TForm2* window);

    // The binding timer's tick: binds the active window when it changed. A
    // window whose tables cannot be opened is reported once, not at every tick.
    void TimerTick(docfiles::DocumentEnvironment& env);

private:
    struct HeldDocument {
        QPointer<TForm2> window;
        QString caption;
        std::array<std::unique_ptr<cl::TTable>, 3> tables;
    };
    // Brings `window`'s tables into Table1..3, keeping the bound ones aside.
    void AttachTables(docfiles::DocumentEnvironment& env, TForm2* window);

    QString failedCaption_;
    std::vector<HeldDocument> held_;
};

// Delete the working tables and validity files of "画面1".."画面10" in temp.
void ClearTempFiles(const QString& programDir);

// Asks a document window whether it may close (FormCloseQuery). A modified
// one is first brought to the front, active and not minimised (the main
// window too), so that the operator sees which document the question means.
bool AskToClose(QMdiArea* area, TForm2* window);

// Program exit, in two parts. First every document window is asked whether it
// may close (a modified one offers to save); false when one refused, and then
// nothing else happens. Then the tables are closed, the working files
// deleted and the open-documents rows removed (in memory only).
bool QueryCloseDocuments(docfiles::DocumentEnvironment& env);
void ExitCleanup(docfiles::DocumentEnvironment& env);

// The one table holder of the run.
extern TForm10* Form10;
