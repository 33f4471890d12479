#pragma once
// The main window as the document windows see it. TForm1's own fields
// (CurrentKind, ZoomLevel, UndoStep, CanEdit ...) bear the names of the
// interface's methods, so a small object forwards between the two.
#include <QString>
#include <optional>

#include "diagram/document/document_host.h"

class TForm1;

class TForm1DocumentHost : public diagram::DocumentHost {
public:
    explicit TForm1DocumentHost(TForm1& form) : form_(form) {}

    int CurrentKind() const override;
    void SetCurrentKind(int kind) override;
    int ZoomLevel() const override;
    void SetZoomLevel(int level) override;
    bool CanEdit() const override;
    int UndoStep() const override;
    void SetUndoStep(int step) override;

    cl::TTable& ElementTable() override;
    cl::TTable& UndoTable() override;
    cl::TTable& RedoTable() override;
    TForm2* ActiveDocument() override;

    bool SaveDocument(TForm2* window) override;

    void SetPaletteEnabled(bool enabled) override;
    void SetBindingTimerEnabled(bool enabled) override;

    std::optional<QString> FindOpenDocument(const QString& caption) override;
    void DeleteOpenDocument(const QString& caption) override;

    QString ProgramDir() const override;

    bool Placing() const override;
    void SetPlacing(bool placing) override;
    bool LibraryInsert() const override;
    void SetStatusPanelText(int panel, const QString& text) override;
    // The picture library's window supplies its table when it exists.
    cl::TTable* PictureTable() override;
    // The newest library window's name field.
    QString PictureName() const override;
    void SetPictureName(const QString& name) override;
    void SetSaveButtonEnabled(bool enabled) override;
    void RunSelectionCommand(SelectionCommand command) override;
    void ShowElementWindow(ElementWindow which, TForm2* document) override;
    std::optional<QString> FindLinkedDocument(TForm2* from, const QString& lj) override;
    void OpenSubDiagram() override;

    // The caption whose tables could not be bound: the binding timer reports
    // it once instead of at every tick.
    QString failedBindCaption;

private:
    TForm1& form_;
    QString pictureName_;
};
