#pragma once
// Test support for the main window: a program folder with the supplied
// tables, the scripted dialog port and help launcher, a main window whose
// document routines record their calls instead of working on documents, and
// a fixture holding the real main window with the mouse and key events a
// user gives it.
#include <gtest/gtest.h>

#include <QImage>
#include <QMdiSubWindow>
#include <QPoint>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <vector>

#include "classlib/ui/dialogs.h"
#include "classlib/ui/help.h"
#include "diagram/records.h"
#include "frame/mainwindow.h"

class QAction;
class TForm2;
namespace cl {
class TTable;
}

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

QByteArray FileBytes(const QString& path);

// An element as a diagram file holds it, not selected: clear fill, solid
// black line of width 1 (a text: size 10).
diagram::ElementRecord FileElement(int dqh, int lx, int x1, int y1, int x2, int y2, int bing = 0);

// Typing as a user does: plain keys for ASCII, the input method's commit for
// other characters.
void TypeText(QWidget* w, const QString& text);

// The real main window, shown and active, with an operator who may edit
// ("张三", rights 10); documents opened or drawn with real mouse and key
// events. Whatever a test leaves modified goes without a question.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs posted events and deferred deletes.
    static void Settle();
    // Ctrl+key on the main window (made the active window first).
    void Ctrl(Qt::Key key);
    // Clicks a tool button or palette button by its form name.
    void Click(const char* button);

    TForm2* Active() const;
    // The open document window captioned `caption`, or nullptr.
    TForm2* Window(const QString& caption) const;
    TForm2* NewDocument();
    // Opens `file` through "打开" with the open dialog answered.
    TForm2* Open(const QString& file);
    // Writes `rows` as a document file in `docs` and opens it.
    TForm2* OpenRows(const std::vector<diagram::ElementRecord>& rows, const QString& name = QStringLiteral("doc.pic"));

    // Arms a palette kind by its button.
    void Arm(const char* paletteButton);
    static void Press(TForm2* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {});
    static void Move(TForm2* w, QPoint p);
    static void Release(TForm2* w, QPoint p, Qt::MouseButton b = Qt::LeftButton);
    // Press, two moves, release.
    static void Drag(TForm2* w, QPoint from, QPoint to);
    // A rectangle drawn on the active document.
    void DrawRectangle(QPoint from, QPoint to);
    // A rubber band from `from` to `to`: selects what lies strictly inside.
    static void Band(TForm2* w, QPoint from, QPoint to);

    // A right click at `at` on the surface of `w`, then a click on `item` in
    // the menu that opens. False, the menu closed, when the item is disabled.
    bool Choose(TForm2* w, QAction* item, QPoint at);

    // The rows of the bound element table, and of a journal.
    std::vector<diagram::ElementRecord> BoundRows();
    static std::vector<diagram::JournalRecord> Journal(cl::TTable& t);
    std::vector<diagram::JournalRecord> UndoRows();
    std::vector<diagram::JournalRecord> RedoRows();

    // The top-left 700 x 500 pixels of a document's surface, as shown and as
    // drawn afresh (the elements, then the handles of the selection once).
    static QImage Pixels(TForm2* w);
    static QImage FreshPixels(TForm2* w);

    Environment env;
    QTemporaryDir docs;
    std::unique_ptr<TForm1> form;
};

}  // namespace mwtest
