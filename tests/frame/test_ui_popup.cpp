// The surface's popup menu through the real main window: a right click opens
// it, a click on an item runs the command.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <QToolButton>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/elementwindows.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "tests/frame/support_mainwindow.h"

namespace {

// Each test starts from a new document holding three rectangles. The first two, (40,40)-(140,100)
// and (200,40)-(300,100), fall inside SelectTwo's band. The third, at (400,300)-(500,360), stays
// outside it, so tests can check that an item touched only the selection.
class PopupUi : public mwtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The tests reach the popup items, the surface and the Modified flag through w; the ASSERT
        // stops the test when no document window came back.
        w = NewDocument();
        ASSERT_NE(w, nullptr);
        DrawRectangle({40, 40}, {140, 100});
        DrawRectangle({200, 40}, {300, 100});
        DrawRectangle({400, 300}, {500, 360});
    }

    // Selects the first two rectangles with a band.
    void SelectTwo() {
        // The click at (2900, 2900) lies away from every rectangle. The band from (20, 20) to
        // (320, 120) then encloses the first two rectangles completely and misses the third.
        QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(2900, 2900));
        Drag(w, {20, 20}, {320, 120});
    }
    // Right click on an element, then a click on the popup item.
    void Choose(QAction* item, QPoint at = {90, 70}) { ASSERT_TRUE(MainWindowTest::Choose(w, item, at)); }
    // The tests treat indices 0 and 1 as the two band-selected rectangles and index 2 as the
    // third, and compare whole vectors to prove nothing changed.
    std::vector<diagram::ElementRecord> Rows() { return BoundRows(); }

    TForm2* w = nullptr;
};

TEST_F(PopupUi, LineColourChangesEverySelectedElementAndCancelChangesNothing) {
    SelectTwo();
    // Cleared here so that the check after the cancelled choice sees only what the item itself
    // did.
    w->Modified = false;
    const auto before = Rows();
    // nullopt scripts the colour dialog as cancelled; allAnswered then proves the dialog really
    // was shown.
    env.script().expectColor(std::nullopt);
    Choose(w->xd);
    EXPECT_TRUE(env.script().allAnswered());
    EXPECT_EQ(Rows(), before);
    EXPECT_FALSE(w->Modified);

    // The colour change must leave the undo step count where it was, which is compared below.
    const int step = form->UndoStep;
    env.script().expectColor(QColor(Qt::blue));
    Choose(w->xd);
    const auto rows = Rows();
    EXPECT_EQ(rows[0].hbys, QStringLiteral("clBlue"));
    EXPECT_EQ(rows[1].hbys, QStringLiteral("clBlue"));
    EXPECT_EQ(rows[2].hbys, before[2].hbys);
    EXPECT_TRUE(w->Modified);   // closing must ask
    EXPECT_EQ(form->UndoStep, step);
    // The selected rectangles are drawn again in the new colour at once.
    const QImage shown = w->GMovPan1->Surface().copy(0, 0, 700, 500);
    // Counts the pixels that are exactly Qt::blue on row y, from x0 up to but not including x1.
    auto blueOnRow = [&](int x0, int x1, int y) {
        int n = 0;
        for (int x = x0; x < x1; ++x) n += shown.pixelColor(x, y) == QColor(Qt::blue);
        return n;
    };
    // The test expects the first rectangle's edges on rows 40 and 99. Sixty pixels per row on two
    // rows give at most 120, and at least 50 must be blue.
    EXPECT_GT(blueOnRow(60, 120, 40) + blueOnRow(60, 120, 99), 50);
    EXPECT_GT(blueOnRow(220, 280, 40) + blueOnRow(220, 280, 99), 50);
    // The third rectangle's top and bottom rows must hold no blue at all.
    EXPECT_EQ(blueOnRow(420, 480, 300) + blueOnRow(420, 480, 359), 0);
}

TEST_F(PopupUi, LinkingASubDiagramSetsTheLinkOfTheSelection) {
    struct Case {
        const char* name;
        QString file;   // empty: cancelled
        bool linked;
    };
    // This path is 45 characters, more than the 30 bytes the link field holds.
    const QString longPath = QStringLiteral("/a/very/long/folder/name/for/diagrams/sub.pic");
    const Case cases[] = {
        {"cancelled", QString(), false},
        {"too long for the link field", longPath, false},
        {"short, but too many bytes for the link field", QStringLiteral("/d/变电站变电站变电站变电站.pic"), false},
        {"chosen", QStringLiteral("/d/sub.pic"), true},
    };
    // Each case selects again and clears Modified. Every unsuccessful case leaves "yww", the value
    // the rectangles carry before any link is made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectTwo();
        w->Modified = false;
        env.script().expectOpen(c.file);
        // A chosen but rejected path must bring exactly one message, answered IDOK, that contains
        // the path. A cancelled dialog brings none.
        if (!c.file.isEmpty() && !c.linked) env.script().expectMessage(cl::IDOK, c.file);
        Choose(w->ljlj);
        EXPECT_TRUE(env.script().allAnswered());
        const auto rows = Rows();
        EXPECT_EQ(rows[0].lj, c.linked ? c.file : QStringLiteral("yww"));
        EXPECT_EQ(rows[1].lj, c.linked ? c.file : QStringLiteral("yww"));
        EXPECT_EQ(rows[2].lj, QStringLiteral("yww"));
        // Only a stored link marks the document modified.
        EXPECT_EQ(w->Modified, c.linked);
    }
}

// Delete and cut leave only the third rectangle. Copy followed by paste adds the two copied
// rectangles to the three, giving 5.
TEST_F(PopupUi, TheClipboardItemsRunTheMainWindowsCommands) {
    struct Case {
        const char* name;
        std::function<void()> choose;
        std::size_t rows;
    };
    const Case cases[] = {
        {"delete", [this] {
             // The sc item asks for confirmation, scripted to be answered IDYES.
             env.script().expectMessage(cl::IDYES, QStringLiteral("你确定吗"));
             Choose(w->sc);
         }, 1},
        {"cut", [this] { Choose(w->jq); }, 1},
        {"copy, then paste", [this] {
             Choose(w->fz);
             Choose(w->N2);
         }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectTwo();
        c.choose();
        EXPECT_TRUE(env.script().allAnswered());
        EXPECT_EQ(Rows().size(), c.rows);
        // Back to the three rectangles for the next case.
        while (Rows().size() != 3 && form->UndoStep > 0) {
            QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
            Settle();
        }
        ASSERT_EQ(Rows().size(), 3u);
    }
}

// Opens the menu with a right click at `at` and closes it again.
void RightClick(TForm2* w, QPoint at) {
    // The press at `at` acts on what lies under that point. A context menu event for the same
    // point, with its global position from mapToGlobal, is then delivered directly, and the caller
    // reads the items' enabled states afterwards.
    QTest::mouseClick(w->GMovPan1, Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->GMovPan1->mapToGlobal(at));
    QApplication::sendEvent(w->GMovPan1, &event);
    QApplication::processEvents();
    // An open popup grabs the input, so it is closed before the next case clicks elsewhere.
    if (QWidget* p = QApplication::activePopupWidget()) p->close();
    QApplication::processEvents();
}

TEST_F(PopupUi, TheItemsFollowTheClickAndTheOperatorsRight) {
    struct Case {
        const char* name;
        int rights;
        QPoint at;
        QString enabled;   // names of the enabled selection items
    };
    // Ten item names. They are compared with each action's objectName, so every objectName must
    // equal the member's name.
    const QString all = QStringLiteral("xd sc jq fz sx N4 ljlj xxzl sjsr sjxg");
    const Case cases[] = {
        {"editing operator on an element", 10, {90, 70}, all},
        {"editing operator on empty surface", 10, {900, 900}, QString()},
        {"view-only operator on an element", 20, {90, 70}, QStringLiteral("N4 xxzl")},
        {"view-only operator on empty surface", 20, {900, 900}, QStringLiteral("N4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rights 10 and 20 are the only values tried; the user name is the same in every case.
        form->ApplyRights(QStringLiteral("李四"), c.rights);
        RightClick(w, c.at);
        // SkipEmptyParts turns an empty string into an empty list, so for the editing operator on
        // empty surface every item must be disabled.
        const QStringList expected = c.enabled.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (QAction* item : {w->xd, w->sc, w->jq, w->fz, w->sx, w->N4, w->ljlj, w->xxzl, w->sjsr, w->sjxg})
            EXPECT_EQ(item->isEnabled(), expected.contains(item->objectName())) << item->objectName().toStdString();
    }
}

TEST_F(PopupUi, DetailsOpenForOneSelectedObjectOnlyAndLookWithoutChanging) {
    SelectTwo();
    // (90, 70) is on a member of the two-rectangle selection, so both stay selected and no Form8
    // opens.
    Choose(w->xxzl);   // a member of the two: both stay selected
    EXPECT_EQ(Form8, nullptr);

    // A right click on the third rectangle makes it the only selected object, and Form8 opens.
    Choose(w->xxzl, {450, 330});   // the third rectangle alone
    ASSERT_NE(Form8, nullptr);
    EXPECT_TRUE(Form8->isVisible());
    EXPECT_EQ(Form8->windowTitle(), QStringLiteral("详细资料"));
    // A fresh rectangle shows diagram::kUndefined; the disabled edits make the window look-only.
    EXPECT_EQ(Form8->Edit10->text(), diagram::kUndefined);
    EXPECT_FALSE(Form8->Edit1->isEnabled());
    EXPECT_FALSE(Form8->Edit10->isEnabled());
    const auto before = Rows();
    QTest::mouseClick(Form8->BitBtn1, Qt::LeftButton);
    Settle();
    // Settle also runs deferred deletes, after which Form8 must read null.
    EXPECT_EQ(Form8, nullptr);   // closed and gone
    EXPECT_EQ(Rows(), before);
}

TEST_F(PopupUi, PropertiesOpenTheTextWindowForOneTextAndTheLineAndFillWindowOtherwise) {
    // Arms the text tool; the drag below creates a text at (600,300)-(700,340), next to the three
    // rectangles.
    Arm("SpeedButton9");   // text
    Drag(w, {600, 300}, {700, 340});
    struct Case {
        const char* name;
        std::function<void()> select;
        QPoint at;
        bool text;
    };
    const Case cases[] = {
        {"one text", [] {}, {650, 320}, true},
        {"one rectangle", [] {}, {450, 330}, false},
        {"two rectangles", [this] { SelectTwo(); }, {90, 70}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        Choose(w->sx, c.at);
        // A single text expects Form12; a single rectangle or two rectangles expect Form7.
        QDialog* shown = c.text ? static_cast<QDialog*>(Form12) : static_cast<QDialog*>(Form7);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("属性"));
        EXPECT_EQ(shown->x(), 0);
        // The other window must not exist. Each case closes its window and settles, so the next
        // case starts with both null.
        EXPECT_EQ(c.text ? Form7 : static_cast<QDialog*>(Form12), nullptr);
        shown->close();
        Settle();
    }
}

TEST_F(PopupUi, TheDataItemsOpenTheEquipmentWindows) {
    // sjxg on the third rectangle opens Form8 with Edit5 editable; sjsr then opens Form9 with an
    // empty Edit5.
    Choose(w->sjxg, {450, 330});
    ASSERT_NE(Form8, nullptr);
    EXPECT_EQ(Form8->windowTitle(), QStringLiteral("数据修改"));
    EXPECT_TRUE(Form8->Edit5->isEnabled());
    EXPECT_EQ(Form8->Edit5->text(), diagram::kUndefined);
    Choose(w->sjsr, {450, 330});
    ASSERT_NE(Form9, nullptr);
    EXPECT_EQ(Form9->windowTitle(), QStringLiteral("数据输入"));
    EXPECT_TRUE(Form9->Edit5->text().isEmpty());
    // Both stay open side by side; "取消" closes each without writing.
    const auto before = Rows();
    // BitBtn2 on each window must close it, clear its pointer and leave the rows as they were.
    QTest::mouseClick(Form8->BitBtn2, Qt::LeftButton);
    QTest::mouseClick(Form9->BitBtn2, Qt::LeftButton);
    Settle();
    EXPECT_EQ(Form8, nullptr);
    EXPECT_EQ(Form9, nullptr);
    EXPECT_EQ(Rows(), before);
}

TEST_F(PopupUi, ViewingTheSubDiagramBringsItsWindowForwardOrOpensIt) {
    // Short paths: the link field holds 30 bytes.
    QTemporaryDir folder(QStringLiteral("/tmp/pXXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString closedFile = folder.filePath(QStringLiteral("a.pic"));
    // Holds one ellipse and is never opened here. The "not open" case expects a third window that
    // shows exactly this ellipse.
    docfiles::WriteDocumentFile(closedFile, {mwtest::FileElement(1, diagram::ekEllipse, 10, 10, 50, 50)},
                                docfiles::FileOrder::FirstSave);
    // A second document, saved, then back to the first.
    TForm2* other = NewDocument();
    ASSERT_NE(other, nullptr);
    DrawRectangle({40, 40}, {90, 90});
    const QString openFile = folder.filePath(QStringLiteral("b.pic"));
    // The scripted save dialog answers with openFile, so the second document is open under that
    // file name.
    env.script().expectSave(openFile);
    Ctrl(Qt::Key_S);
    form->MdiClient->setActiveSubWindow(w);
    Settle();
    // The links below must be set on w, so w has to be active again.
    ASSERT_EQ(Active(), w);

    // The first rectangle links to the open document's file, written in
    // other letter case; the second to the closed file.
    env.script().expectOpen(openFile.toUpper());
    // The open-already case passes only if matching this upper-cased path against the open
    // window's file ignores letter case.
    Choose(w->ljlj, {90, 70});
    env.script().expectOpen(closedFile);
    Choose(w->ljlj, {250, 70});
    // The link keeps the text as given, upper case included.
    ASSERT_EQ(Rows()[0].lj, openFile.toUpper());

    struct Case {
        const char* name;
        std::function<void()> select;
        QPoint at;
        QString message;   // empty: none
        // Gives the window that must end up active; null means a new third window.
        TForm2* (*expectActive)(TForm2* self, TForm2* other);
        int windows;
    };
    auto self = [](TForm2* s, TForm2*) { return s; };
    const Case cases[] = {
        {"two selected", [this] { SelectTwo(); }, {90, 70}, QStringLiteral("对不起，选中的图形太多"), self, 2},
        {"no link", [] {}, {450, 330}, QStringLiteral("对不起，你还未连接子图"), self, 2},
        {"open already", [] {}, {90, 70}, QString(), [](TForm2*, TForm2* o) { return o; }, 2},
        {"not open", [] {}, {250, 70}, QString(), nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have activated another window, so each case starts from w.
        form->MdiClient->setActiveSubWindow(w);
        Settle();
        c.select();
        if (!c.message.isEmpty()) env.script().expectMessage(cl::IDOK, c.message);
        Choose(w->N4, c.at);
        EXPECT_TRUE(env.script().allAnswered());
        // The number of child windows rises only when a linked file that was not yet open gets
        // opened.
        EXPECT_EQ(form->MDIChildCount(), c.windows);
        if (c.expectActive) {
            EXPECT_EQ(Active(), c.expectActive(w, other));
        } else {
            ASSERT_NE(Active(), w);
            ASSERT_NE(Active(), other);
            // The new active window must show the single ellipse written to closedFile.
            ASSERT_EQ(BoundRows().size(), 1u);
            EXPECT_EQ(BoundRows()[0].lx, diagram::ekEllipse);
        }
    }
}

}  // namespace
