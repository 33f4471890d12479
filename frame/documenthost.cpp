/*
 * Forwards the document windows' host interface to the main window TForm1. Counters, zoom, undo
 * step and flags read and write the form's own fields, and the three working tables and the bound
 * window come from the form's table holder. The open-documents lookups work on the form's Table4
 * (the mc.db rows) and do nothing when that table is not open. FindLinkedDocument turns a stored
 * link into a path and looks for an open window with that path. OpenSubDiagram copies the holder's
 * active caption back into the form after the open, whether the open returns or raises.
 */
#include "frame/documenthost.h"

#include <QAction>
#include <QLineEdit>

#include "diagram/document/links.h"
#include "diagram/document/tform2.h"
#include "frame/docfiles.h"
#include "frame/elementwindows.h"
#include "frame/form10.h"
#include "frame/form5.h"
#include "frame/mainwindow.h"
#include "frame/programfolder.h"

int TForm1DocumentHost::CurrentKind() const { return form_.CurrentKind; }
void TForm1DocumentHost::SetCurrentKind(int kind) { form_.CurrentKind = kind; }
int TForm1DocumentHost::ZoomLevel() const { return form_.ZoomLevel; }
void TForm1DocumentHost::SetZoomLevel(int level) { form_.ZoomLevel = level; }
bool TForm1DocumentHost::CanEdit() const { return form_.CanEdit; }
int TForm1DocumentHost::UndoStep() const { return form_.UndoStep; }
void TForm1DocumentHost::SetUndoStep(int step) { form_.UndoStep = step; }

// The holder's Table1..Table3 are the bound document's element, undo and redo tables, and its
// BoundWindow is reported as the active document.
cl::TTable& TForm1DocumentHost::ElementTable() { return form_.TableHolder().Table1; }
cl::TTable& TForm1DocumentHost::UndoTable() { return form_.TableHolder().Table2; }
cl::TTable& TForm1DocumentHost::RedoTable() { return form_.TableHolder().Table3; }
TForm2* TForm1DocumentHost::ActiveDocument() { return form_.TableHolder().BoundWindow; }

bool TForm1DocumentHost::SaveDocument(TForm2* window) {
    // A fresh environment is built from the form at each call, because docfiles::SaveDocument
    // takes it by reference.
    docfiles::DocumentEnvironment env = form_.DocumentEnv();
    return docfiles::SaveDocument(env, window);
}

void TForm1DocumentHost::SetPaletteEnabled(bool enabled) { form_.SetPaletteEnabled(enabled); }
void TForm1DocumentHost::SetBindingTimerEnabled(bool enabled) { form_.SetBindingTimerEnabled(enabled); }

std::optional<QString> TForm1DocumentHost::FindOpenDocument(const QString& caption) {
    // An inactive mc table answers "not open" rather than raising. When a row is found, the
    // caption comes back as the table stores it, though the search ignores case.
    if (!form_.Table4.Active()) return std::nullopt;
    if (auto row = docfiles::FindOpenDocument(form_.Table4, caption)) return row->filename;
    return std::nullopt;
}

void TForm1DocumentHost::DeleteOpenDocument(const QString& caption) {
    if (form_.Table4.Active()) docfiles::DeleteOpenDocument(form_.Table4, caption);
}

QString TForm1DocumentHost::ProgramDir() const { return ProgramFolder(); }

bool TForm1DocumentHost::Placing() const { return form_.Placing; }
void TForm1DocumentHost::SetPlacing(bool placing) { form_.Placing = placing; }
bool TForm1DocumentHost::LibraryInsert() const { return form_.LibraryInsert; }
void TForm1DocumentHost::SetStatusPanelText(int panel, const QString& text) { form_.SetPanelText(panel, text); }
// Null when there is no library window or that window has no table.
cl::TTable* TForm1DocumentHost::PictureTable() { return Form5 && Form5->Table1 ? Form5->Table1.get() : nullptr; }

// pictureName_ keeps the last name set, so it can still be returned when no library window exists.
QString TForm1DocumentHost::PictureName() const { return Form5 ? Form5->FlatEdit1->text() : pictureName_; }

void TForm1DocumentHost::SetPictureName(const QString& name) {
    pictureName_ = name;
    if (Form5) Form5->FlatEdit1->setText(name);
}

void TForm1DocumentHost::RunSelectionCommand(SelectionCommand command) {
    switch (command) {
    case SelectionCommand::Cut: form_.CutSelection(); break;
    case SelectionCommand::Copy: form_.CopySelection(); break;
    case SelectionCommand::Paste: form_.PasteClipboard(); break;
    case SelectionCommand::Delete: form_.DeleteSelection(); break;
    }
}

void TForm1DocumentHost::SetSaveButtonEnabled(bool enabled) {
    // The button is found by object name; if there is none, nothing happens.
    if (QAction* button = form_.Item(QStringLiteral("ToolButton3"))) button->setEnabled(enabled);
}

void TForm1DocumentHost::ShowElementWindow(ElementWindow which, TForm2* document) {
    ::ShowElementWindow(form_, which, document);
}

std::optional<QString> TForm1DocumentHost::FindLinkedDocument(TForm2* from, const QString& lj) {
    cl::TTable& mc = form_.Table4;
    if (!mc.Active()) return std::nullopt;
    QString linking;
    // With no linking window, or no row for it, `linking` stays empty and the link is resolved
    // without a document folder.
    if (from) {
        if (auto row = docfiles::FindOpenDocument(mc, from->Caption())) linking = row->savelj;
    }
    // A link may be stored relative to the folder of the document holding it.
    const QString target = diagram::ResolveStoredLink(linking, lj);
    // The filter is switched off so every open document is compared. The table is left on the
    // matching row, or after the last row when none matches.
    mc.SetFiltered(false);
    cl::TField& savelj = mc.FieldByName(QStringLiteral("savelj"));
    cl::TField& filename = mc.FieldByName(QStringLiteral("filename"));
    for (mc.First(); !mc.Eof(); mc.Next())
        if (savelj.AsString().compare(target, Qt::CaseInsensitive) == 0) return filename.AsString();
    return std::nullopt;
}

void TForm1DocumentHost::OpenSubDiagram() {
    docfiles::DocumentEnvironment env = form_.DocumentEnv();
    // A file that cannot be read still leaves its (empty) window bound.
    struct Sync {
        TForm1& f;
        ~Sync() { f.ActiveCaption = f.TableHolder().ActiveCaption; }
    } sync{form_};
    docfiles::OpenSubDiagram(env);
}
