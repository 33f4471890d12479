// Faults found by trying every command as a new user would, each driven
// through the real main window with mouse and key events: a cancelled
// placement leaves the canvas drawing in copy mode; the Del key deletes; a
// nudge leaves the handles draggable; a placement starts at its own press; a
// message box belongs to the window it is about; errors of the working
// tables name the user's own file.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "frame/elementwindows.h"
#include "frame/form3.h"
#include "tests/frame/editing_fixture.h"

namespace {

using edittest::Element;
using edittest::Rows;

const QString kSure = QStringLiteral("你确定吗?");

class CommandFaults : public edittest::EditingTest {
protected:
    static int CountColour(const QImage& image, const QRect& r, const QColor& colour) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += image.pixelColor(x, y) == colour;
        return n;
    }
};

// A placement drag shorter than 5 pixels places nothing; what is drawn next
// is drawn in copy mode, as a full redraw draws it.
TEST_F(CommandFaults, ACancelledPlacementLeavesTheCanvasDrawingInCopyMode) {
    TForm2* w = OpenRows({Element(1, 2, 60, 40, 120, 100)});
    ASSERT_NE(w, nullptr);
    Arm("SpeedButton2");
    Drag(w, {300, 300}, {303, 302});
    Settle();
    ASSERT_EQ(BoundRows().size(), 1u);
    ASSERT_FALSE(form->Placing);

    env.script().expectColor(QColor(Qt::blue));
    ASSERT_TRUE(Choose(w, w->xd, {90, 70}));
    EXPECT_TRUE(env.script().allAnswered());
    ASSERT_EQ(BoundRows()[0].hbys, QStringLiteral("clBlue"));
    // Drawn in the new colour, as a full redraw draws it: the outline blue
    // from end to end, nothing in another colour where it runs.
    const QImage shown = Pixels(w);
    EXPECT_EQ(CountColour(shown, {60, 40, 60, 1}, Qt::blue), 60) << "top edge";
    EXPECT_EQ(CountColour(shown, {60, 41, 1, 58}, Qt::blue), 58) << "left edge";
    const QImage fresh = FreshPixels(w);
    EXPECT_EQ(CountColour(fresh, {60, 40, 60, 1}, Qt::blue), 60);
}

// Del deletes the selection after the question, as the popup's "删除" does;
// with nothing clicked it is disabled like the popup item.
TEST_F(CommandFaults, TheDelKeyDeletesTheSelection) {
    TForm2* w = OpenRows({Element(1, 2, 60, 40, 120, 100), Element(2, 1, 200, 40, 260, 100)});
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(90, 70));
    Settle();
    ASSERT_TRUE(w->sc->isEnabled());
    env.script().expectMessage(cl::IDNO, kSure);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w->GMovPan1, Qt::Key_Delete);
    Settle();
    EXPECT_TRUE(env.script().allAnswered());
    EXPECT_EQ(BoundRows().size(), 2u);

    env.script().expectMessage(cl::IDYES, kSure);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w->GMovPan1, Qt::Key_Delete);
    Settle();
    EXPECT_TRUE(env.script().allAnswered());
    const Rows rows = BoundRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].dqh, 2);

    // A click on empty space disables the item, and the key with it.
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(500, 400));
    Settle();
    ASSERT_FALSE(w->sc->isEnabled());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w->GMovPan1, Qt::Key_Delete);
    Settle();
    EXPECT_EQ(BoundRows().size(), 1u);
}

// After an arrow key the handles drawn around the moved element can be
// dragged at once, without clicking the element again.
TEST_F(CommandFaults, TheHandlesCanBeDraggedRightAfterANudge) {
    TForm2* w = OpenRows({Element(1, 2, 100, 100, 200, 160)});
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(150, 130));
    Settle();
    QTest::keyClick(w->GMovPan1, Qt::Key_Right);
    Settle();
    ASSERT_EQ(BoundRows()[0].x1, 102);
    // The bottom-right handle of the box (102, 100)-(202, 160).
    Move(w, {206, 156});
    EXPECT_TRUE(w->Resizing);
    Press(w, {206, 156});
    Move(w, {230, 180});
    Move(w, {252, 201});
    Release(w, {252, 201});
    Settle();
    const Rows rows = BoundRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].x1, 102);
    EXPECT_EQ(rows[0].y1, 100);
    EXPECT_GT(rows[0].x2, 240);
    EXPECT_GT(rows[0].y2, 190);
}

// A placement starts where its own press was. A press that reached the
// surface before the palette click was handled (fast input) starts no
// placement; the tool stays armed for the press that follows.
TEST_F(CommandFaults, APlacementStartsAtItsOwnPress) {
    TForm2* w = NewDocument();
    ASSERT_NE(w, nullptr);
    Press(w, {20, 20});
    Arm("SpeedButton2");
    Move(w, {100, 80});
    Release(w, {100, 80});
    Settle();
    EXPECT_TRUE(BoundRows().empty());
    EXPECT_TRUE(form->Placing) << "the tool waits for a press of its own";

    Drag(w, {100, 80}, {220, 160});
    Settle();
    const Rows rows = BoundRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].lx, 2);
    EXPECT_EQ(rows[0].x1, 100);
    EXPECT_EQ(rows[0].y1, 80);
    EXPECT_EQ(rows[0].x2, 220);
    EXPECT_EQ(rows[0].y2, 160);
    EXPECT_FALSE(form->Placing);
}

// The dialog port as the program asks it, noting the window each box is
// asked for before the scripted answer.
class WindowRecorder : public cl::DialogPort {
public:
    explicit WindowRecorder(cl::ScriptedDialogs& script) : script_(script) {}
    cl::DialogAnswer ask(const cl::DialogRequest& r, QWidget* parent) override {
        windows.push_back(parent ? parent->window() : nullptr);
        return script_.ask(r, parent);
    }
    std::vector<QWidget*> windows;

private:
    cl::ScriptedDialogs& script_;
};

// A box raised by a window that stays on top belongs to that window, so it
// opens in front of it.
TEST_F(CommandFaults, AMessageOfAWindowOnTopBelongsToThatWindow) {
    TForm2* w = OpenRows({Element(1, 2, 60, 40, 120, 100)});
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(90, 70));
    Settle();
    ASSERT_TRUE(Choose(w, w->sjsr, {90, 70}));
    TEquipmentWindow* f = Form9;
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QLineEdit* edits[] = {f->Edit10, f->Edit1, f->Edit2, f->Edit3, f->Edit4,
                          f->Edit5,  f->Edit6, f->Edit7, f->Edit8, f->Edit9};
    for (QLineEdit* e : edits) e->setText(QStringLiteral("东线"));
    f->Edit3->setText(QString(31, QLatin1Char('x')));

    auto recorder = std::make_shared<WindowRecorder>(env.script());
    cl::DialogPortScope scope(recorder);
    env.script().expectMessage(cl::IDYES);
    env.script().expectMessage(cl::IDOK, QStringLiteral("的内容太长"));
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(env.script().allAnswered());
    ASSERT_EQ(recorder->windows.size(), 2u);
    for (QWidget* owner : recorder->windows) EXPECT_EQ(owner, static_cast<QWidget*>(f));
    f->close();
    Settle();
}

// Working tables that cannot be made: the message names the user's own file
// (before a first save, the window), in Chinese, with the engine's detail
// after it, and no path of the program's temp folder.
TEST_F(CommandFaults, AWorkingTableErrorNamesTheUsersOwnFile) {
    const QString file = docs.filePath(QStringLiteral("变电站.pic"));
    docfiles::WriteDocumentFile(file, {Element(1, 2, 60, 40, 120, 100)}, docfiles::FileOrder::FirstSave);
    const QString temp = env.programFolder() + QStringLiteral("temp");
    ASSERT_TRUE(QDir(temp).removeRecursively());
    {
        QFile blocker(temp);   // a file where the folder belongs
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* name;
        std::function<void()> act;
        QString firstLine;
    };
    const Case cases[] = {
        {"open", [&] {
             env.script().expectOpen(file);
             env.script().expectMessage(cl::IDOK);
             Ctrl(Qt::Key_O);
         }, QStringLiteral("不能打开文件“%1”：它的工作表无法建立。").arg(QDir::toNativeSeparators(file))},
        {"new", [&] {
             env.script().expectMessage(cl::IDOK);
             Ctrl(Qt::Key_N);
         }, QStringLiteral("不能建立文档“画面1”：它的工作表无法建立。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_TRUE(env.script().allAnswered());
        ASSERT_FALSE(env.script().asked().empty());
        const QString text = env.script().asked().back().text;
        EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0), c.firstLine) << text.toStdString();
        EXPECT_FALSE(text.section(QStringLiteral("\n\n"), 1).trimmed().isEmpty()) << "the engine's detail follows";
        EXPECT_FALSE(text.contains(temp)) << text.toStdString();
        EXPECT_EQ(form->MDIChildCount(), 0);
    }
    QFile::remove(temp);
    ASSERT_TRUE(QDir().mkpath(temp));
}

}  // namespace

namespace {

// A preview of a window whose tables are neither bound nor kept aside reads
// its working table; when that is damaged the message names the user's own
// file, not the working file in the program's temp folder.
TEST_F(CommandFaults, APreviewOfADamagedWorkingTableNamesTheUsersOwnFile) {
    TForm2* w = OpenRows({Element(1, 2, 60, 40, 120, 100)}, QStringLiteral("馈线.pic"));
    ASSERT_NE(w, nullptr);
    const QString file = docs.filePath(QStringLiteral("馈线.pic"));
    Form10->CloseAllTables();
    const QString working = docfiles::WorkingTables(env.programFolder(), w->Caption()).elements;
    {
        QFile damaged(working);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("not a table at all");
    }
    env.script().expectMessage(cl::IDOK);
    auto* preview = new TForm3(w, true, form.get());
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->show();
    Settle();
    EXPECT_TRUE(env.script().allAnswered());
    ASSERT_FALSE(env.script().asked().empty());
    const QString text = env.script().asked().back().text;
    EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("不能预览文件“%1”：它的工作表无法读取。").arg(QDir::toNativeSeparators(file)))
        << text.toStdString();
    EXPECT_FALSE(text.contains(env.programFolder() + QStringLiteral("temp"))) << text.toStdString();
    preview->close();
    Settle();
}

}  // namespace
