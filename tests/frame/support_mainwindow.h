#pragma once
// Test support for the main window: a program folder with the supplied
// tables, the scripted dialog port and help launcher, and a main window whose
// document routines record their calls instead of working on documents.
#include <QMdiSubWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "classlib/ui/dialogs.h"
#include "classlib/ui/help.h"
#include "frame/mainwindow.h"

namespace mwtest {

// The application object every widget test needs (created once).
void EnsureApplication();

// A temporary program folder (CORVANE_HOME) holding "zt.db", "mc.db" and
// "temp", a scripted dialog port that fails the test on any unexpected box,
// and a help launcher that records the URLs it is given. The current folder
// is an empty temporary one for the time of the test.
class Environment {
public:
    Environment();
    ~Environment();
    QString programFolder() const { return home_.path() + QLatin1Char('/'); }
    cl::ScriptedDialogs& script() { return *script_; }
    const QList<QUrl>& helpUrls() const { return urls_; }

private:
    QTemporaryDir home_;
    QTemporaryDir cwd_;
    QString oldCwd_;
    QByteArray oldHome_;
    bool hadHome_ = false;
    std::shared_ptr<cl::ScriptedDialogs> script_;
    std::unique_ptr<cl::DialogPortScope> port_;
    cl::HelpLauncher oldLauncher_;
    QList<QUrl> urls_;
};

// The main window with its document routines recording their names.
class ProbeForm : public TForm1 {
public:
    QStringList calls;
    std::function<void(const QString&)> onCall;   // e.g. to throw from a routine

    void NewDocument() override { record(QStringLiteral("NewDocument")); }
    void OpenDocument() override { record(QStringLiteral("OpenDocument")); }
    void SaveDocument(QMdiSubWindow*) override { record(QStringLiteral("SaveDocument")); }
    void PrintDocument() override { record(QStringLiteral("PrintDocument")); }
    void UndoActiveDocument() override { record(QStringLiteral("Undo")); }
    void RedoActiveDocument() override { record(QStringLiteral("Redo")); }
    void RepaintActiveDocument() override { record(QStringLiteral("Repaint")); }
    void CutSelection() override { record(QStringLiteral("Cut")); }
    void CopySelection() override { record(QStringLiteral("Copy")); }
    void PasteClipboard() override { record(QStringLiteral("Paste")); }
    void DeleteSelection() override { record(QStringLiteral("Delete")); }
    void LockSelection(bool lock) override { record(lock ? QStringLiteral("Lock") : QStringLiteral("Unlock")); }
    void AlignSelection(AlignSide side) override;
    void RotateSelection() override { record(QStringLiteral("Rotate")); }
    void ZoomIn() override { record(QStringLiteral("ZoomIn")); }
    void ZoomOut() override { record(QStringLiteral("ZoomOut")); }
    void ZoomNormal() override { record(QStringLiteral("ZoomNormal")); }
    void ShowPictureLibrary() override { record(QStringLiteral("PictureLibrary")); }
    void DeselectForPlacing() override { record(QStringLiteral("DeselectForPlacing")); }
    void BindActiveDocument(QMdiSubWindow* w) override;
    void FormClose() override { record(QStringLiteral("FormClose")); }

private:
    void record(const QString& name);
};

// Shows the window at a size that leaves every tool button on its bar and
// makes it the active window, so shortcuts reach it.
void ShowActive(TForm1& form);

// A plain document window stand-in, shown in the MDI area.
QMdiSubWindow* AddDocument(TForm1& form, const QString& caption);

}  // namespace mwtest
