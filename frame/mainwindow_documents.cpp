// The main window's document routines: new, open, save, undo, redo, repaint,
// the deselection of a palette command, the binding of the active document's
// tables and the program's exit. The work on files and tables is in
// docfiles.cpp and form10.cpp; this wires it to the menus and windows.
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/documenthost.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "frame/programfolder.h"

namespace {

// A closed window lingers until its deferred delete; it no longer counts.
bool IsOpen(const QMdiSubWindow* w) {
    return w && !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

// Point the holder at `doc` unless it is already bound there. With
// `skipFailed` a caption whose tables failed before is not tried again, so
// the timer reports a broken document once.
void Bind(TForm1& form, TForm2* doc, bool skipFailed) {
    TForm10& holder = form.TableHolder();
    auto& host = static_cast<TForm1DocumentHost&>(form.Host());
    if (holder.BoundWindow == doc && holder.ActiveCaption == doc->Caption() && holder.Table1.Active()) {
        form.ActiveCaption = holder.ActiveCaption;
        return;
    }
    if (skipFailed && doc->Caption() == host.failedBindCaption) return;
    docfiles::DocumentEnvironment env = form.DocumentEnv();
    try {
        if (holder.BindDocument(env, doc)) {
            form.ActiveCaption = holder.ActiveCaption;
            host.failedBindCaption.clear();
        }
    } catch (...) {
        host.failedBindCaption = doc->Caption();
        throw;
    }
}

}  // namespace

diagram::DocumentHost& TForm1::Host() {
    if (!documentHost_) documentHost_ = std::make_shared<TForm1DocumentHost>(*this);
    return *documentHost_;
}

TForm10& TForm1::TableHolder() {
    if (!Form10) Form10 = new TForm10;
    return *Form10;
}

docfiles::DocumentEnvironment TForm1::DocumentEnv() {
    docfiles::DocumentEnvironment env;
    env.programDir = ProgramFolder();
    env.mdiArea = MdiClient;
    env.openDocuments = &Table4;
    env.holder = &TableHolder();
    env.host = &Host();
    env.dialogParent = this;
    return env;
}

void TForm1::ConnectDocuments() {
    // The tables follow the active window at once, not at the next timer
    // tick: a command given right after switching works on the new document.
    connect(MdiClient, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        auto* doc = qobject_cast<TForm2*>(w);
        if (!doc || exiting_ || !IsOpen(doc)) return;
        cl::Guard([&] { Bind(*this, doc, false); });
    });
}

TForm2* TForm1::ActiveDocumentWindow() {
    auto* doc = qobject_cast<TForm2*>(ActiveMDIChild());
    if (doc) Bind(*this, doc, false);
    return doc;
}

void TForm1::NewDocument() {
    docfiles::DocumentEnvironment env = DocumentEnv();
    docfiles::NewDocument(env);
    ActiveCaption = TableHolder().ActiveCaption;
}

void TForm1::OpenDocument() {
    docfiles::DocumentEnvironment env = DocumentEnv();
    // A file that cannot be read still leaves its (empty) window bound.
    struct Sync {
        TForm1& f;
        ~Sync() { f.ActiveCaption = f.TableHolder().ActiveCaption; }
    } sync{*this};
    docfiles::OpenDocument(env);
}

void TForm1::SaveDocument(QMdiSubWindow* window) {
    auto* doc = qobject_cast<TForm2*>(window);
    if (!doc) return;
    docfiles::DocumentEnvironment env = DocumentEnv();
    docfiles::SaveDocument(env, doc);
}

void TForm1::UndoActiveDocument() {
    if (TForm2* doc = ActiveDocumentWindow()) doc->UndoLastStep();
}

void TForm1::RedoActiveDocument() {
    if (TForm2* doc = ActiveDocumentWindow()) doc->RedoNextStep();
}

void TForm1::RepaintActiveDocument() {
    if (TForm2* doc = ActiveDocumentWindow()) doc->RepaintDocument();
}

void TForm1::DeselectForPlacing() {
    // A late binding repaints, which resets CurrentKind: the kind just
    // armed must survive it.
    const int armed = CurrentKind;
    TForm2* doc = ActiveDocumentWindow();
    CurrentKind = armed;
    if (!doc) return;
    doc->HasSelection = false;
    cl::TTable& t = TableHolder().Table1;
    if (!t.Active()) return;
    // Selected elements become deselected with their handles still drawn;
    // the next refresh of the marks erases them.
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    try {
        cl::TField& xz = t.FieldByName(QStringLiteral("xz"));
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            xz.SetAsInteger(diagram::ssDeselected);
            t.Post();
        }
    } catch (...) {
        t.SetFiltered(false);
        throw;
    }
    t.SetFiltered(false);
}

void TForm1::BindActiveDocument(QMdiSubWindow* window) {
    auto* doc = qobject_cast<TForm2*>(window);
    if (!doc) return;
    Bind(*this, doc, true);
}

bool TForm1::QueryCloseDocumentWindows() {
    for (QMdiSubWindow* w : MdiClient->subWindowList(QMdiArea::CreationOrder)) {
        if (!IsOpen(w)) continue;
        if (auto* doc = qobject_cast<TForm2*>(w)) {
            if (!AskToClose(MdiClient, doc)) return false;   // everything stays open
        } else {
            // A window of another kind can only be asked by closing it.
            w->close();
            if (IsOpen(w)) return false;
        }
    }
    return true;
}

void TForm1::CloseAgreeingDocumentWindows() {
    for (QMdiSubWindow* w : MdiClient->subWindowList(QMdiArea::CreationOrder)) {
        if (!IsOpen(w)) continue;
        if (auto* doc = qobject_cast<TForm2*>(w)) {
            if (!AskToClose(MdiClient, doc)) continue;
            // Saved or given up: its own close does not ask again.
            doc->Modified = false;
        }
        w->close();
    }
}

void TForm1::CloseOtherTopLevelWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || qobject_cast<QMenu*>(w)) continue;
        w->close();
        if (w->isVisible()) w->hide();
    }
}

void TForm1::DiscardDocumentWindows() {
    // Every window has agreed: they go without their own close handling.
    for (QMdiSubWindow* w : MdiClient->subWindowList(QMdiArea::CreationOrder)) {
        if (!qobject_cast<TForm2*>(w)) continue;
        w->hide();
        w->deleteLater();
    }
}

void TForm1::FormClose() {
    docfiles::DocumentEnvironment env = DocumentEnv();
    ExitCleanup(env);
}
