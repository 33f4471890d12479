#pragma once
// What a document window needs of the program that hosts it: the shared
// editing state, the tables of the active document, saving, and the
// open-documents rows. The main window implements it; tests use their own.
#include <QString>
#include <optional>

namespace cl {
class TTable;
}
class TForm2;

namespace diagram {

class DocumentHost {
public:
    virtual ~DocumentHost() = default;

    // Editing state shared by every document window.
    virtual int CurrentKind() const = 0;
    virtual void SetCurrentKind(int kind) = 0;
    virtual int ZoomLevel() const = 0;
    virtual void SetZoomLevel(int level) = 0;
    virtual bool CanEdit() const = 0;
    virtual int UndoStep() const = 0;
    virtual void SetUndoStep(int step) = 0;

    // The three tables of the active document: elements, undo and redo journal.
    virtual cl::TTable& ElementTable() = 0;
    virtual cl::TTable& UndoTable() = 0;
    virtual cl::TTable& RedoTable() = 0;

    // The active document window: the one whose tables are bound (nullptr
    // before the first binding). Binding happens when a window becomes
    // active, so this is the main window's active document window.
    virtual TForm2* ActiveDocument() = 0;

    // Save the document of `window` (not necessarily the active one). False
    // when nothing was saved: the save dialog was cancelled or the write failed.
    virtual bool SaveDocument(TForm2* window) = 0;

    // The element palette and the element menu.
    virtual void SetPaletteEnabled(bool enabled) = 0;
    // The timer that binds the active document's tables.
    virtual void SetBindingTimerEnabled(bool enabled) = 0;

    // Open-documents rows, looked up by window caption without regard to case.
    // The row's stored caption, or nothing when no row matches.
    virtual std::optional<QString> FindOpenDocument(const QString& caption) = 0;
    virtual void DeleteOpenDocument(const QString& caption) = 0;

    // The folder holding the program's tables and the "temp" folder.
    virtual QString ProgramDir() const = 0;

    // ---- Canvas interaction (added for the mouse handlers; defaults keep
    // older hosts compiling, the main window overrides them all) ----
    // A palette tool or a library picture is armed for the next release.
    virtual bool Placing() const { return false; }
    virtual void SetPlacing(bool) {}
    // The armed placement inserts the library picture PictureName().
    virtual bool LibraryInsert() const { return false; }
    // Text of a main-window status-bar panel (1: the pointer position).
    virtual void SetStatusPanelText(int /*panel*/, const QString& /*text*/) {}
    // The picture library's table (nullptr when no library window exists)
    // and the chosen picture's name.
    virtual cl::TTable* PictureTable() { return nullptr; }
    virtual QString PictureName() const { return {}; }
    virtual void SetPictureName(const QString&) {}
    // The main window's save button.
    virtual void SetSaveButtonEnabled(bool) {}
    // The main window's commands on the selection, run from the canvas menu.
    enum class SelectionCommand { Cut, Copy, Paste, Delete };
    virtual void RunSelectionCommand(SelectionCommand) {}

    // The canvas menu's element windows, opened modeless for `document`
    // (the window the menu belongs to), whose elements they then change.
    enum class ElementWindow { LineFill, Text, EquipmentView, EquipmentModify, EquipmentEnter };
    virtual void ShowElementWindow(ElementWindow, TForm2* /*document*/) {}
    // The caption of the open document whose file the link `lj` of an
    // element of `from` names (paths compared without regard to case).
    virtual std::optional<QString> FindLinkedDocument(TForm2* /*from*/, const QString& /*lj*/) { return std::nullopt; }
    // Opens the file that the element table's current row links to in a new
    // document window.
    virtual void OpenSubDiagram() {}
};

}  // namespace diagram
