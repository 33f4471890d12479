// The document commands end to end through the real main window: menus,
// shortcuts and mouse drags on the drawing surface, with message boxes and
// file dialogs answered by the scripted dialog port.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <unistd.h>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/login.h"
#include "frame/mainwindow.h"
#include "tests/frame/support_login.h"
#include "tests/frame/support_mainwindow.h"

using diagram::ElementRecord;

namespace {

const QString kCloseQuestion = QStringLiteral("当前文本已经改变，是否保存此修改");

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a freshly shown and activated main window with rights level 10 applied; the
// view-only test switches to 20, under which new documents are refused. The dialog script and
// program folder come from env, and document files go into docs, which disappears with the
// fixture.
class DocumentsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>();
        mwtest::ShowActive(*form);
        form->ApplyRights(QStringLiteral("张三"), 10);
    }

    // The order matters: the main window is destroyed first, then Settle runs the deferred deletes
    // of its child windows, and only then is the global Form10, when present, told to close its
    // tables and clear its caption. The save hook is reset last so that a throwing hook installed
    // by one test cannot reach the next.
    void TearDown() override {
        form.reset();
        Settle();
        if (Form10) {
            Form10->CloseTables();
            Form10->ActiveCaption.clear();
        }
        docfiles::SetSaveHook({});
    }

    // Lets closed windows go, as the event loop does between two commands.
    static void Settle() {
        // processEvents delivers pending events but does not run DeferredDelete events, so the
        // explicit sendPostedEvents is what actually destroys windows that were closed with
        // deleteLater; MDIChildCount and DocumentWindows only drop a closed window after this.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The shortcut goes to the main window, not to a child, and the settle afterwards lets any
    // window the command opened or closed finish before the test looks at it.
    void Ctrl(Qt::Key key) {
        QTest::keyClick(form.get(), key, Qt::ControlModifier);
        Settle();
    }

    // Yields nullptr both when no child is active and when the active child is not a TForm2.
    TForm2* Active() const { return qobject_cast<TForm2*>(form->ActiveMDIChild()); }

    // Linear search over the document windows by caption; when two windows share a caption the
    // first one listed wins, and nullptr means none is open.
    TForm2* Window(const QString& caption) const {
        for (TForm2* w : docfiles::DocumentWindows(form->MdiClient))
            if (w->Caption() == caption) return w;
        return nullptr;
    }

    // Hidden subwindows are skipped, so a window that has been closed but not yet deleted does not
    // appear; creation order lets the ten-window test compare against 画面1 through 画面10 in
    // sequence.
    QStringList Captions() const {
        QStringList out;
        for (QMdiSubWindow* w : form->MdiClient->subWindowList(QMdiArea::CreationOrder))
            if (w->isVisible()) out << w->windowTitle();
        return out;
    }

    // Arms a kind on the palette and drags it out on the active window.
    void Draw(const char* paletteButton, QPoint from, QPoint to) {
        // Clicking the palette button arms the element kind before the drag. The drag itself is
        // press, a move to the midpoint, a move to the end point and a release, all on GMovPan1 of
        // the active window; for (60,60) to (160,120) the middle move lands on (110,90). An ASSERT
        // failing here returns only from this helper, so the calling test carries on.
        QToolButton* button = form->Button(QString::fromLatin1(paletteButton));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        TForm2* w = Active();
        ASSERT_NE(w, nullptr);
        QWidget* surface = w->GMovPan1;
        QTest::mousePress(surface, Qt::LeftButton, {}, from);
        QTest::mouseEvent(QTest::MouseMove, surface, Qt::NoButton, {}, from + (to - from) / 2);
        QTest::mouseEvent(QTest::MouseMove, surface, Qt::NoButton, {}, to);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
    }
    // The tests expect SpeedButton2 to give rows with lx 2, while SpeedButton3, the ellipse, gives
    // lx 1.
    void DrawRectangle(QPoint from, QPoint to) { Draw("SpeedButton2", from, to); }

    // Rows of the bound element table, in table order.
    std::vector<ElementRecord> BoundRows() { return docfiles::ReadElementRows(form->TableHolder().Table1); }
    // Rows of a window's element table as they stand on disk.
    std::vector<ElementRecord> WorkingRows(const QString& caption) {
        // Reads the caption's element working file straight from disk, so the result only reflects
        // the latest rows after the bound tables have been written back, as CloseTables does in
        // the tests that call this.
        const docfiles::WorkingTablePaths p = docfiles::WorkingTables(env.programFolder(), caption);
        return docfiles::ReadElementTable(p.elements);
    }

    // The path comes from the savelj column of the caption's row in Table4; an untitled document
    // holds kUntitled, and a caption that is not open gives an empty string.
    QString SavePath(const QString& caption) {
        auto row = docfiles::FindOpenDocument(form->Table4, caption);
        return row ? row->savelj : QString();
    }

    // Members are destroyed in reverse order, form, docs, then env, but TearDown already drops
    // form before any of them.
    mwtest::Environment env;
    QTemporaryDir docs;
    std::unique_ptr<TForm1> form;
};

// ---------------------------------------------------------------------------

TEST_F(DocumentsEndToEnd, DrawnDiagramSurvivesSaveCloseAndOpen) {
    // With no windows open, the first new document is captioned 画面1 and is registered as untitled.
    Ctrl(Qt::Key_N);
    TForm2* w = Active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Caption(), QStringLiteral("画面1"));
    EXPECT_EQ(SavePath(QStringLiteral("画面1")), docfiles::kUntitled);

    DrawRectangle({60, 60}, {160, 120});
    Draw("SpeedButton3", {220, 80}, {300, 170});   // ellipse
    DrawRectangle({80, 220}, {200, 300});
    // A click on the first rectangle's edge selects it alone.
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(60, 90));
    // Trace of the expected rows: the first row is the rectangle dragged from (60,60) to
    // (160,120), so x1 is 60 and y2 is 120. The second row is the ellipse with lx 1. The click at
    // (60,90) lies on that rectangle's left edge, between its y values 60 and 120, so exactly one
    // row should carry ssSelected.
    const std::vector<ElementRecord> drawn = BoundRows();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].lx, 2);
    EXPECT_EQ(drawn[1].lx, 1);
    EXPECT_EQ(drawn[0].x1, 60);
    EXPECT_EQ(drawn[0].y2, 120);
    std::vector<int> selection;
    for (const ElementRecord& r : drawn) selection.push_back(r.xz);
    EXPECT_EQ(std::count(selection.begin(), selection.end(), diagram::ssSelected), 1) << "one element selected";
    EXPECT_TRUE(w->Modified);

    // First save: a name without extension gets ".pic".
    const QString typed = docs.filePath(QStringLiteral("plan"));
    // The script answers the save dialog with "plan", which has no extension, and the document is
    // expected under "plan.pic"; the file must hold exactly the bound rows, selection state
    // included.
    const QString file = typed + QStringLiteral(".pic");
    env.script().expectSave(typed);
    Ctrl(Qt::Key_S);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(SavePath(QStringLiteral("画面1")), file);
    EXPECT_FALSE(w->Modified);
    EXPECT_EQ(docfiles::ReadElementTable(file), drawn);

    // Not modified: it closes without a question.
    w->close();
    // With Modified false after the save, no question is scripted, so a close prompt here would
    // leave the script unmatched.
    Settle();
    EXPECT_EQ(form->MDIChildCount(), 0);
    // Closing also removes the caption's row from the open-document table.
    EXPECT_FALSE(docfiles::FindOpenDocument(form->Table4, QStringLiteral("画面1")));

    // Opening the saved file reuses the caption 画面1 because no window holds it, and records the
    // file as the save path.
    env.script().expectOpen(file);
    Ctrl(Qt::Key_O);
    TForm2* opened = Active();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Caption(), QStringLiteral("画面1"));
    EXPECT_EQ(SavePath(QStringLiteral("画面1")), file);
    EXPECT_EQ(BoundRows(), drawn);   // same rows, same order, selection kept
    // The window's last element number is restored from the highest dqh read from the file.
    EXPECT_EQ(opened->LastDqh, drawn.back().dqh);
    EXPECT_TRUE(QFile::exists(file));
    // Opening leaves no db file beside the document file.
    EXPECT_FALSE(QFile::exists(docfiles::FileNameStem(file) + QStringLiteral("db")));

    // The next element drawn continues the numbering.
    DrawRectangle({400, 60}, {480, 130});
    // With three rows read back, the fourth drawn element must get the last dqh plus one, not
    // restart its numbering from the start.
    const std::vector<ElementRecord> after = BoundRows();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after.back().dqh, drawn.back().dqh + 1);
}

TEST_F(DocumentsEndToEnd, TenWindowsAtMostAndCaptionsReusedWithFreshTables) {
    // A document file for the refused open.
    const QString file = docs.filePath(QStringLiteral("kept.pic"));
    // A single rectangle row is written directly in the file order used by a first save, so that
    // the byte comparison below can show the refused open left the file untouched.
    ElementRecord r;
    r.dqh = 1, r.lx = 2, r.x1 = 1, r.y1 = 2, r.x2 = 30, r.y2 = 40;
    r.hsys = QStringLiteral("clWhite"), r.hbys = QStringLiteral("clBlack");
    r.san = QStringLiteral("0"), r.key = QStringLiteral("mc"), r.lj = QStringLiteral("yww");
    docfiles::WriteDocumentFile(file, {r}, docfiles::FileOrder::FirstSave);
    const QByteArray before = FileBytes(file);

    // Ten new-document commands must fill captions WindowCaption(1) through WindowCaption(10) in
    // creation order, and the tenth window's working file already exists in temp/.
    for (int i = 0; i < 10; ++i) Ctrl(Qt::Key_N);
    QStringList want;
    for (int n = 1; n <= 10; ++n) want << docfiles::WindowCaption(n);
    EXPECT_EQ(Captions(), want);
    EXPECT_TRUE(QFile::exists(env.programFolder() + QStringLiteral("temp/画面101.db")));

    // Both the eleventh new document and an open beyond the limit end in the kTooManyWindows
    // message, answered OK. For the open, the file dialog is scripted to pick the file before the
    // refusal.
    env.script().expectMessage(cl::IDOK, docfiles::kTooManyWindows);
    Ctrl(Qt::Key_N);
    env.script().expectOpen(file);
    env.script().expectMessage(cl::IDOK, docfiles::kTooManyWindows);
    Ctrl(Qt::Key_O);
    EXPECT_EQ(form->MDIChildCount(), 10);
    // A refused open neither rewrites the document file nor leaves kept.db beside it.
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_FALSE(QFile::exists(docs.filePath(QStringLiteral("kept.db"))));

    // "画面2" gets an element and an undo step, then closes without saving.
    TForm2* second = Window(QStringLiteral("画面2"));
    ASSERT_NE(second, nullptr);
    form->MdiClient->setActiveSubWindow(second);
    DrawRectangle({50, 50}, {120, 110});
    EXPECT_EQ(BoundRows().size(), 1u);
    // Answering No to the close question discards the drawn element and the window closes,
    // dropping the count to nine.
    env.script().expectMessage(cl::IDNO, kCloseQuestion);
    second->close();
    Settle();
    EXPECT_EQ(form->MDIChildCount(), 9);

    // The freed caption 画面2 is given to the next new window, but with empty Table1 and Table2,
    // undo step 0 and the undo item disabled, so nothing of the closed document comes back.
    Ctrl(Qt::Key_N);
    TForm2* again = Active();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Caption(), QStringLiteral("画面2"));
    EXPECT_EQ(form->TableHolder().Table1.RecordCount(), 0);
    EXPECT_EQ(form->TableHolder().Table2.RecordCount(), 0);
    EXPECT_EQ(form->UndoStep, 0);
    EXPECT_FALSE(again->retu->isEnabled());
    EXPECT_EQ(form->MDIChildCount(), 10);
}

// One row of the close-question table: the answer given, whether the save dialog appears, whether
// a file results, and whether the window survives the close.
struct CloseCase {
    const char* name;
    int answer;
    bool saveDialog;        // the save dialog comes up (answer Yes on an untitled document)
    // True when the scripted save dialog picks a file, so the .pic file must exist and hold the
    // one drawn row.
    bool saveAccepted;
    // True when the close is abandoned, either by Cancel or by a Yes whose save dialog picks no
    // file.
    bool windowStays;
};

TEST_F(DocumentsEndToEnd, CloseQuestionAnswers) {
    // The four answers cover the full matrix: Yes with a save closes and writes, No closes without
    // a file, Cancel keeps the window, and Yes with a cancelled save dialog also keeps it. Each
    // case ends with no windows open, so every case starts from the same state.
    const CloseCase cases[] = {
        {"yes", cl::IDYES, true, true, false},
        {"no", cl::IDNO, false, false, false},
        {"cancel", cl::IDCANCEL, false, false, true},
        {"yes, save dialog cancelled", cl::IDYES, true, false, true},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ctrl(Qt::Key_N);
        TForm2* w = Active();
        ASSERT_NE(w, nullptr);
        const QString caption = w->Caption();
        DrawRectangle({40, 40}, {140, 100});
        ASSERT_TRUE(w->Modified);
        // The file name comes from the case name with spaces turned into underscores, for example
        // "yes, save dialog cancelled" becomes "yes,_save_dialog_cancelled.pic".
        const QString file = docs.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')) +
                                           QStringLiteral(".pic"));

        env.script().expectMessage(c.answer, kCloseQuestion);
        // The save dialog is scripted only for the Yes cases; saveAccepted decides whether it is
        // given this case's file path.
        if (c.saveDialog) env.script().expectSave(c.saveAccepted ? file : QString());
        w->close();
        Settle();

        EXPECT_EQ(QFile::exists(file), c.saveAccepted);
        if (c.saveAccepted) {
            EXPECT_EQ(docfiles::ReadElementTable(file).size(), 1u);
        }
        // A surviving window must be the same object, still visible and modified, still untitled,
        // and still holding its one row. It is then closed with No so that the next case starts
        // with zero windows.
        if (c.windowStays) {
            ASSERT_EQ(Window(caption), w);
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->Modified);
            EXPECT_EQ(SavePath(caption), docfiles::kUntitled);
            EXPECT_EQ(BoundRows().size(), 1u);
            // Let it go for the next case.
            env.script().expectMessage(cl::IDNO, kCloseQuestion);
            w->close();
            Settle();
        }
        // Whatever the path taken, the window and its Table4 row must be gone at the end of each
        // case.
        EXPECT_EQ(Window(caption), nullptr);
        EXPECT_FALSE(docfiles::FindOpenDocument(form->Table4, caption));
        EXPECT_EQ(form->MDIChildCount(), 0);
    }
}

TEST_F(DocumentsEndToEnd, ExitAsksEveryWindowAndACancelKeepsThemAll) {
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 40}, {140, 100});
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 40}, {140, 100});
    DrawRectangle({200, 40}, {300, 100});
    TForm2* first = Window(QStringLiteral("画面1"));
    TForm2* second = Window(QStringLiteral("画面2"));
    ASSERT_TRUE(first && second);
    // Working files live under temp/ in the program folder, named after the window caption.
    const QString temp = env.programFolder() + QStringLiteral("temp/");

    // No on the first, Cancel on the second: nothing closes, nothing is removed.
    env.script().expectMessage(cl::IDNO, kCloseQuestion);
    env.script().expectMessage(cl::IDCANCEL, kCloseQuestion);
    // Both questions are asked, in window order, during a single exit. The Cancel on the second
    // window undoes the whole exit, so even the first window, answered No, stays open with its
    // working file and its Table4 row.
    form->N13->trigger();
    Settle();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Captions(), QStringList({QStringLiteral("画面1"), QStringLiteral("画面2")}));
    EXPECT_TRUE(first->Modified);
    EXPECT_TRUE(second->Modified);
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("画面11.db")));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("画面21.db")));
    EXPECT_TRUE(docfiles::FindOpenDocument(form->Table4, QStringLiteral("画面1")));
    EXPECT_TRUE(docfiles::FindOpenDocument(form->Table4, QStringLiteral("画面2")));

    // Yes on the first saves its own elements though "画面2" is active.
    const QString file = docs.filePath(QStringLiteral("first.pic"));
    // The first window is saved to first.pic and the second is discarded. The file must hold one
    // row, the first window's own, even though the active second window holds two.
    env.script().expectMessage(cl::IDYES, kCloseQuestion);
    env.script().expectSave(file);
    env.script().expectMessage(cl::IDNO, kCloseQuestion);
    form->N13->trigger();
    Settle();
    // A completed exit hides the main window, removes the working files of both documents and
    // leaves Table4 empty.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(docfiles::ReadElementTable(file).size(), 1u);
    EXPECT_EQ(form->MDIChildCount(), 0);
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("画面11.db")));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("画面23.db")));
    EXPECT_EQ(form->Table4.RecordCount(), 0);
}

TEST_F(DocumentsEndToEnd, SwitchingWindowsBindsTheirTablesAtOnce) {
    // Only the activation binds here: the timer is stopped.
    form->SetBindingTimerEnabled(false);
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 40}, {140, 100});
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 200}, {140, 260});
    DrawRectangle({300, 200}, {340, 260});
    // UndoStep counts the two drawings made in the second window, not all three.
    EXPECT_EQ(form->UndoStep, 2);

    // "前一个窗口": back to "画面1", whose tables and counters come back.
    form->N43->trigger();
    TForm2* first = Active();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->Caption(), QStringLiteral("画面1"));
    EXPECT_EQ(form->TableHolder().BoundWindow, first);
    EXPECT_EQ(form->ActiveCaption, QStringLiteral("画面1"));
    EXPECT_EQ(form->UndoStep, 1);
    // Drawn right away: the element goes into "画面1".
    DrawRectangle({400, 300}, {480, 380});
    EXPECT_EQ(BoundRows().size(), 2u);

    // The next-window command brings back 画面2 together with its undo step of 2.
    form->N44->trigger();
    ASSERT_EQ(Active()->Caption(), QStringLiteral("画面2"));
    EXPECT_EQ(form->UndoStep, 2);
    // Undo right away takes the last element of "画面2", not of "画面1".
    Ctrl(Qt::Key_Z);
    EXPECT_EQ(BoundRows().size(), 1u);
    form->TableHolder().CloseTables();   // written back: read both from disk
    EXPECT_EQ(WorkingRows(QStringLiteral("画面1")).size(), 2u);
    EXPECT_EQ(WorkingRows(QStringLiteral("画面2")).size(), 1u);
    // Timer binding is turned back on before the fixture's teardown runs.
    form->SetBindingTimerEnabled(true);
}

TEST_F(DocumentsEndToEnd, AWindowWhoseWorkingFileIsGoneKeepsItsRows) {
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 40}, {140, 100});
    Ctrl(Qt::Key_N);
    TForm2* first = Window(QStringLiteral("画面1"));
    TForm2* second = Window(QStringLiteral("画面2"));
    ASSERT_TRUE(first && second);
    // The working tables of an open document live in memory: a working file
    // removed behind the program's back neither stops it nor loses a row.
    ASSERT_TRUE(QFile::remove(env.programFolder() + QStringLiteral("temp/画面11.db")));

    // Activating the window whose working file was removed must not raise any dialog or drop its
    // binding, even across several timer ticks.
    form->MdiClient->setActiveSubWindow(first);
    QTest::qWait(300);   // several timer ticks
    EXPECT_TRUE(env.script().asked().empty());
    EXPECT_EQ(form->TableHolder().BoundWindow, first);
    EXPECT_EQ(BoundRows().size(), 1u);
    // The new element joins the row kept in memory, giving two rows.
    DrawRectangle({200, 40}, {260, 100});
    EXPECT_EQ(BoundRows().size(), 2u);

    // Stepping aside writes the file again.
    form->MdiClient->setActiveSubWindow(second);
    EXPECT_EQ(form->TableHolder().BoundWindow, second);
    DrawRectangle({40, 40}, {140, 100});
    EXPECT_EQ(BoundRows().size(), 1u);
    // Writing back recreates the removed working file with both rows.
    form->TableHolder().CloseTables();
    EXPECT_EQ(WorkingRows(QStringLiteral("画面1")).size(), 2u);
}

TEST_F(DocumentsEndToEnd, UndoAndRedoCommandsFollowTheActiveDocument) {
    Ctrl(Qt::Key_N);
    TForm2* w = Active();
    ASSERT_NE(w, nullptr);
    // retu is the undo item and N1 the redo item; a new document starts with both disabled, and
    // two drawings enable only undo.
    EXPECT_FALSE(w->retu->isEnabled());
    EXPECT_FALSE(w->N1->isEnabled());
    DrawRectangle({40, 40}, {140, 100});
    DrawRectangle({200, 40}, {300, 100});
    EXPECT_TRUE(w->retu->isEnabled());
    EXPECT_FALSE(w->N1->isEnabled());

    // One undo or redo action with the state expected afterwards: the bound row count, the form's
    // UndoStep, the window's RedoStep, and whether each item is enabled.
    struct Step {
        const char* how;
        std::size_t rows;
        int undoStep, redoStep;
        bool undoItem, redoItem;
    };
    // Trace from two rows with undo 2 and redo 0: Ctrl+Z gives 1/1/1, the menu undo gives 0/0/2, a
    // further Ctrl+Z changes nothing, Ctrl+R gives 1/1/1, the redo button gives 2/2/0, a further
    // Ctrl+R changes nothing, and the undo button gives 1/1/1. Across every step, undo plus redo
    // stays at 2.
    const Step steps[] = {
        {"Ctrl+Z", 1, 1, 1, true, true},
        {"menu 取消", 0, 0, 2, false, true},
        {"Ctrl+Z", 0, 0, 2, false, true},   // nothing left: no change
        {"Ctrl+R", 1, 1, 1, true, true},
        {"button 还原", 2, 2, 0, true, false},
        {"Ctrl+R", 2, 2, 0, true, false},   // nothing to redo
        {"button 取消", 1, 1, 1, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.how);
        const QString how = QString::fromUtf8(s.how);
        // The label picks the action: the menu label triggers N15, a label ending in 还原 clicks
        // ToolButton16, and any other label, here the undo button, clicks ToolButton15.
        if (how == QLatin1String("Ctrl+Z")) Ctrl(Qt::Key_Z);
        else if (how == QLatin1String("Ctrl+R")) Ctrl(Qt::Key_R);
        else if (how.startsWith(QLatin1String("menu"))) form->N15->trigger();
        else if (how.endsWith(QStringLiteral("还原"))) QTest::mouseClick(form->Button(QStringLiteral("ToolButton16")), Qt::LeftButton);
        else QTest::mouseClick(form->Button(QStringLiteral("ToolButton15")), Qt::LeftButton);
        EXPECT_EQ(BoundRows().size(), s.rows);
        EXPECT_EQ(form->UndoStep, s.undoStep);
        EXPECT_EQ(w->RedoStep, s.redoStep);
        EXPECT_EQ(w->retu->isEnabled(), s.undoItem);
        EXPECT_EQ(w->N1->isEnabled(), s.redoItem);
    }

    // A second document has its own history; switching back restores the first's.
    Ctrl(Qt::Key_N);
    TForm2* other = Active();
    ASSERT_NE(other, w);
    EXPECT_EQ(form->UndoStep, 0);
    Ctrl(Qt::Key_Z);
    EXPECT_FALSE(other->retu->isEnabled());
    form->MdiClient->setActiveSubWindow(w);
    EXPECT_EQ(form->UndoStep, 1);
    EXPECT_EQ(w->RedoStep, 1);
    EXPECT_TRUE(w->retu->isEnabled());
    EXPECT_TRUE(w->N1->isEnabled());
    Ctrl(Qt::Key_R);
    EXPECT_EQ(BoundRows().size(), 2u);
}

TEST_F(DocumentsEndToEnd, ArmingAKindDeselectsTheActiveDocument) {
    Ctrl(Qt::Key_N);
    TForm2* w = Active();
    ASSERT_NE(w, nullptr);
    DrawRectangle({40, 40}, {140, 100});
    DrawRectangle({200, 40}, {300, 100});
    // The click at (40,70) lies on the left edge of the first rectangle, selecting it.
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(40, 70));
    std::vector<ElementRecord> before = BoundRows();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(before[0].xz, diagram::ssSelected);
    ASSERT_TRUE(w->HasSelection);

    // "元件(&P)" > "基本元件" > "椭圆".
    form->Item(QStringLiteral("N52"))->trigger();
    EXPECT_EQ(form->CurrentKind, 1);
    EXPECT_TRUE(form->Placing);
    EXPECT_FALSE(w->HasSelection);
    EXPECT_FALSE(form->TableHolder().Table1.Filtered());
    std::vector<ElementRecord> after = BoundRows();
    before[0].xz = diagram::ssDeselected;   // handles still drawn, erased by the next refresh
    EXPECT_EQ(after, before);

    // Arming binds a window whose binding was lost, and the kind stays armed.
    form->TableHolder().BoundWindow = nullptr;
    // Drawing through SpeedButton2 arms the rectangle kind again, which is why the new row has lx
    // 2, and the drag rebinds the active window.
    DrawRectangle({400, 40}, {480, 100});
    EXPECT_EQ(form->TableHolder().BoundWindow, w);
    after = BoundRows();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.back().lx, 2);
}

TEST_F(DocumentsEndToEnd, ViewOnlyOperatorOpensButNeitherCreatesNorSaves) {
    const QString file = docs.filePath(QStringLiteral("view.pic"));
    // An empty document file is written, and its bytes are kept so the toolbar click below can be
    // checked against them.
    docfiles::WriteDocumentFile(file, {}, docfiles::FileOrder::FirstSave);
    const QByteArray before = FileBytes(file);
    // Under rights 20, neither Ctrl+N nor ToolButton1 creates a window, but an open still
    // succeeds.
    form->ApplyRights(QStringLiteral("李四"), 20);
    Ctrl(Qt::Key_N);
    EXPECT_EQ(form->MDIChildCount(), 0);
    QTest::mouseClick(form->Button(QStringLiteral("ToolButton1")), Qt::LeftButton);
    EXPECT_EQ(form->MDIChildCount(), 0);
    env.script().expectOpen(file);
    Ctrl(Qt::Key_O);
    ASSERT_EQ(form->MDIChildCount(), 1);
    // The toolbar click must leave the opened file unchanged, byte for byte.
    QTest::mouseClick(form->Button(QStringLiteral("ToolButton3")), Qt::LeftButton);
    EXPECT_EQ(FileBytes(file), before);
}

// A save that breaks off leaves the previous file as it was and the
// document modified.
TEST_F(DocumentsEndToEnd, FailedSaveKeepsThePreviousFile) {
    Ctrl(Qt::Key_N);
    TForm2* w = Active();
    DrawRectangle({40, 40}, {140, 100});
    const QString file = docs.filePath(QStringLiteral("safe.pic"));
    env.script().expectSave(file);
    Ctrl(Qt::Key_S);
    const QByteArray saved = FileBytes(file);
    ASSERT_FALSE(saved.isEmpty());

    DrawRectangle({200, 40}, {300, 100});
    // The hook throws a database error at the RowsWritten stage, in the middle of the save. The
    // save must report it as a message with the error text and leave the earlier file intact.
    docfiles::SetSaveHook([](docfiles::SaveStage stage) {
        if (stage == docfiles::SaveStage::RowsWritten)
            throw cl::EDatabaseError(QStringLiteral("磁盘已满"));
    });
    env.script().expectMessage(cl::IDOK, QStringLiteral("磁盘已满"));
    Ctrl(Qt::Key_S);
    // The hook is removed before any assertion runs, so a failure cannot leave it throwing for the
    // save below.
    docfiles::SetSaveHook({});
    EXPECT_EQ(FileBytes(file), saved);
    EXPECT_TRUE(w->Modified);
    // The listing includes hidden files and must contain only safe.pic, so the broken save leaves
    // no partial or temporary file behind.
    EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("safe.pic")}));

    // The next save goes through.
    Ctrl(Qt::Key_S);
    EXPECT_EQ(docfiles::ReadElementTable(file).size(), 2u);
    EXPECT_FALSE(w->Modified);
}

TEST_F(DocumentsEndToEnd, SaveIntoAReadOnlyFolderKeepsThePreviousFile) {
    // Running as root would let the write succeed despite the folder permissions. The branch below
    // therefore runs this one test again in a child process under uid and gid 65534, and the
    // child's marker variable makes a child that is still root skip instead of spawning again.
    if (::geteuid() == 0) {
        // Root writes anywhere: run this test again as an ordinary user.
        if (qEnvironmentVariableIsSet("CORVANE_E2E_CHILD")) GTEST_SKIP() << "still root";
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString setpriv = QStringLiteral("/usr/bin/setpriv");
        if (!QFileInfo(setpriv).isExecutable()) GTEST_SKIP() << "no setpriv to drop root";
        QProcess child;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("CORVANE_E2E_CHILD"), QStringLiteral("1"));
        // The child gets /tmp for its home, temp folder and working directory, plus the offscreen
        // platform, and loses CORVANE_HOME and XDG_RUNTIME_DIR, so it does not use paths belonging
        // to root.
        e.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
        e.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.remove(QStringLiteral("CORVANE_HOME"));
        e.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        child.setProcessEnvironment(e);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(QStringLiteral("/tmp"));
        child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), self,
                              QStringLiteral("--gtest_filter=DocumentsEndToEnd.SaveIntoAReadOnlyFolderKeepsThePreviousFile")});
        // The child is given up to 120 seconds to finish.
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        // A failed exit that mentions Permission denied and shows no "[ RUN" line means the
        // program never started a test under the lower user, so the test is skipped rather than
        // failed.
        if (child.exitCode() != 0 && out.contains(QStringLiteral("Permission denied")) &&
            !out.contains(QStringLiteral("[ RUN")))
            GTEST_SKIP() << "the test program is not reachable without root: " << out.toStdString();
        // The root run passes only when the child exits with 0, reports exactly one passed test
        // and was not itself skipped.
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("[  SKIPPED ]"))) << out.toStdString();
        return;
    }

    Ctrl(Qt::Key_N);
    TForm2* w = Active();
    DrawRectangle({40, 40}, {140, 100});
    const QString folder = docs.filePath(QStringLiteral("plans"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/plan.pic");
    env.script().expectSave(file);
    Ctrl(Qt::Key_S);
    const QByteArray saved = FileBytes(file);
    ASSERT_FALSE(saved.isEmpty());

    DrawRectangle({200, 40}, {300, 100});
    // With write permission removed from the folder, the second save is expected to fail and show
    // a message; its text is not checked.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    env.script().expectMessage(cl::IDOK);
    Ctrl(Qt::Key_S);
    // Write permission is restored before the assertions below, so an assertion that returns early
    // cannot stop the temporary directory from being removed.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Exactly two dialogs are expected, the first save's file dialog and then the failure message.
    ASSERT_EQ(env.script().asked().size(), 2u);
    EXPECT_EQ(env.script().asked().back().kind, cl::DialogKind::Message);
    EXPECT_EQ(FileBytes(file), saved);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("plan.pic")}));
    EXPECT_TRUE(w->Modified);
}

// ---------------------------------------------------------------------------
// Log-out: every document window is asked in turn; one whose close is
// cancelled stays open under the next login, and the login still comes.
// No window of the old login stands over the login dialog.

TEST(DocumentsLogout, AWindowWhoseCloseIsCancelledStaysOpenUnderTheNextLogin) {
    // TEST rather than TEST_F, so this test builds its own login home, dialog script and main
    // window. The main window lives in an inner block so that it is destroyed before Form10's
    // tables are closed.
    logintest::Home home;
    logintest::Script script;
    {
        TForm1 form;
        mwtest::ShowActive(form);
        form.ApplyRights(QStringLiteral("admin"), 10);
        auto ctrlN = [&] { QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier); };
        // Unlike the fixture's Draw, this drag makes a single move straight to the end point.
        auto draw = [&](QPoint from, QPoint to) {
            QTest::mouseClick(form.Button(QStringLiteral("SpeedButton2")), Qt::LeftButton);
            auto* w = qobject_cast<TForm2*>(form.ActiveMDIChild());
            ASSERT_NE(w, nullptr);
            QTest::mousePress(w->GMovPan1, Qt::LeftButton, {}, from);
            QTest::mouseEvent(QTest::MouseMove, w->GMovPan1, Qt::NoButton, {}, to);
            QTest::mouseRelease(w->GMovPan1, Qt::LeftButton, {}, to);
        };
        auto settle = [] {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        ctrlN();
        draw({40, 40}, {140, 100});
        ctrlN();
        draw({40, 40}, {140, 100});
        ASSERT_EQ(form.MDIChildCount(), 2);
        TForm2* second = qobject_cast<TForm2*>(form.ActiveMDIChild());
        ASSERT_NE(second, nullptr);

        // No on the first (it closes), Cancel on the second (it stays); the
        // login comes all the same.
        logintest::ModalDriver driver;
        // The logout confirmation is answered Yes, and then the two close questions are answered
        // No and Cancel, in window order.
        script->expectMessage(cl::IDYES, QStringLiteral("真的要注销admin吗?"));
        script->expectMessage(cl::IDNO, kCloseQuestion);
        script->expectMessage(cl::IDCANCEL, kCloseQuestion);
        // The callback runs when the login dialog comes up. At that moment one window must already
        // be left, showing that the close questions are asked before the login and that a Cancel
        // does not stop it.
        driver.then<TForm11>([&](TForm11& d) {
            EXPECT_EQ(form.MDIChildCount(), 1);
            logintest::SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1"));
        });
        form.N11->trigger();
        EXPECT_TRUE(driver.done());
        settle();
        // The cancelled window survives the new login still active and modified, with its Table4
        // row, and the user stays admin.
        ASSERT_EQ(form.MDIChildCount(), 1);
        EXPECT_EQ(form.ActiveMDIChild(), second);
        EXPECT_TRUE(second->Modified);
        EXPECT_EQ(form.Table4.RecordCount(), 1);
        EXPECT_EQ(form.UserName, QStringLiteral("admin"));

        // No to the one left: it closes, then the login.
        script->expectMessage(cl::IDYES, QStringLiteral("真的要注销admin吗?"));
        script->expectMessage(cl::IDNO, kCloseQuestion);
        driver.then<TForm11>([](TForm11& d) {
            logintest::SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1"));
        });
        form.N11->trigger();
        EXPECT_TRUE(driver.done());
        settle();
        EXPECT_EQ(form.MDIChildCount(), 0);
        EXPECT_EQ(form.Table4.RecordCount(), 0);
        // Every scripted answer must have been used, so no question went unasked.
        EXPECT_TRUE(script->allAnswered());
    }
    if (Form10) Form10->CloseTables();
}

TEST(DocumentsLogout, NoWindowOfTheOldLoginStandsOverTheLoginDialog) {
    logintest::Home home;
    logintest::Script script;
    {
        TForm1 form;
        mwtest::ShowActive(form);
        form.ApplyRights(QStringLiteral("admin"), 10);
        QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
        auto* w = qobject_cast<TForm2*>(form.ActiveMDIChild());
        ASSERT_NE(w, nullptr);
        // An equipment window and the picture library, both on top, left open.
        w->sjsr->setEnabled(true);
        w->sjsr->trigger();
        form.N49->trigger();
        QApplication::processEvents();
        // At least two other visible top-level windows are required here; otherwise the check made
        // inside the login callback would prove nothing.
        QWidgetList before;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t != &form && t->isVisible()) before << t;
        ASSERT_GE(before.size(), 2);

        logintest::ModalDriver driver;
        script->expectMessage(cl::IDYES, QStringLiteral("真的要注销admin吗?"));
        driver.then<TForm11>([&](TForm11& d) {
            // While the login dialog is up, any visible top-level window other than the main
            // window and the login dialog counts as a failure.
            for (QWidget* t : QApplication::topLevelWidgets()) {
                if (t == &form || t == &d || !t->isVisible()) continue;
                ADD_FAILURE() << "still shown: " << t->metaObject()->className() << " "
                              << t->windowTitle().toStdString();
            }
            logintest::SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1"));
        });
        form.N11->trigger();
        EXPECT_TRUE(driver.done());
        EXPECT_TRUE(script->allAnswered());
        // Events are settled and deferred deletes run before the main window leaves scope.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (Form10) Form10->CloseTables();
}

}  // namespace
