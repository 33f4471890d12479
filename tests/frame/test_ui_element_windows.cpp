// The property and equipment-data windows through the real main window: opened
// from the canvas menu by a right click, used with mouse and keys, messages
// answered by the scripted dialog port. Each change is checked in the rows of
// the selected and the other elements, in the document's modified flag and in
// the pixels, which must equal a fresh redraw.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/elementwindows.h"
#include "frame/mainwindow.h"
#include "frame/spinedit.h"
#include "tests/frame/support_mainwindow.h"

using diagram::ElementRecord;

namespace {

// Builds one document with four elements through the canvas tools, then drives the line-and-fill,
// text and equipment-data windows opened from the canvas menu with typed text, keys and button
// clicks. Each case snapshots the bound rows, clears the Modified flag, and queues the dialog
// answers it expects on the script. It then acts, settles, and checks four things: every queued
// answer was used, only the listed rows changed and only in the listed field, the flag matches,
// and the shown pixels equal a fresh redraw. The last two tests tie a window to the document it
// was opened from. kClosed is the message expected when that document is gone.
const QString kClosed = QStringLiteral("这个窗口所属的画面已经关闭");

// Replaces a field's text as a user does: select all, type, Enter.
void Retype(QWidget* field, const QString& text, bool enter = true) {
    // Ctrl+A then Delete empties the field first, so the typed text replaces the old value rather
    // than being added to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    mwtest::TypeText(field, text);
    // With enter false the text stays uncommitted: the "without Enter" text case expects no
    // change, and the equipment edits are committed only by the window's confirm button.
    if (enter) QTest::keyClick(field, Qt::Key_Return);
    // Runs queued handlers so that changes caused by Enter are in place before the caller reads
    // rows or pixels.
    QApplication::processEvents();
}

// Each test starts from the document built in SetUp. The rows come in drawing order: 0 is the
// first rectangle, 1 the ellipse, 2 the text, 3 the second rectangle.
class ElementWindows : public mwtest::MainWindowTest {
protected:
    // A rectangle, an ellipse, a text and a second rectangle; the first
    // two selected together.
    void SetUp() override {
        MainWindowTest::SetUp();
        w = NewDocument();
        ASSERT_NE(w, nullptr);
        // The first element drawn becomes row 0, which the windows show and which the
        // line-and-fill cases change together with row 1.
        DrawRectangle({40, 40}, {140, 100});
        Arm("SpeedButton3");
        Drag(w, {200, 40}, {300, 100});
        // The text spans 400..480 by 200..230, so the click at (440, 215) in
        // SelectTextAndRectangle lands on it.
        Arm("SpeedButton9");
        Drag(w, {400, 200}, {480, 230});
        DrawRectangle({40, 300}, {140, 360});
        // Stops here if any placement failed, because every row index used below assumes exactly
        // these four elements.
        ASSERT_EQ(BoundRows().size(), 4u);
    }

    void SelectFirstTwo() {
        // A click at (2900, 2900) hits no element and clears any earlier selection. The band from
        // (20, 20) to (320, 120) then encloses the rectangle (40..140) and the ellipse (200..300),
        // but neither the text nor the lower rectangle.
        QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(2900, 2900));
        Band(w, {20, 20}, {320, 120});
    }
    // The text and the first rectangle, by Ctrl+clicks.
    void SelectTextAndRectangle() {
        // A plain click selects the text alone; the Ctrl-click at (90, 70), inside the first
        // rectangle, adds that rectangle to the selection.
        QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(440, 215));
        QTest::mouseClick(w->GMovPan1, Qt::LeftButton, Qt::ControlModifier, QPoint(90, 70));
        Settle();
    }

    // Compares the rows after an action with those before: `field` of the
    // rows `changed` (indexes) must read `value`, everything else is as it was.
    void ExpectOnly(const std::vector<ElementRecord>& before, std::initializer_list<int> changed,
                    const std::function<void(ElementRecord&)>& change) {
        // Starts from the old rows and applies `change` to the listed indexes only. For example,
        // {0, 1} with cx = 10 expects rows 0 and 1 at width 10 and rows 2 and 3 exactly as before.
        std::vector<ElementRecord> expected = before;
        for (int i : changed) change(expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(BoundRows(), expected);
    }

    void ExpectFreshPixels() {
        const QImage shown = Pixels(w);
        // Comparing with a full redraw catches pixels a partial repaint left stale or never drew.
        EXPECT_TRUE(shown == FreshPixels(w)) << "the surface differs from a full redraw";
    }

    TForm7* OpenLineFill() {
        SelectFirstTwo();
        // Opens the menu at (90, 70), over the selected rectangle, and chooses item sx. With two
        // elements selected this opens Form7; the returned pointer is null if no window opened.
        EXPECT_TRUE(Choose(w, w->sx, {90, 70}));
        return Form7;
    }

    TForm2* w = nullptr;
};

// ---------------------------------------------------------------------------
// Line and fill

TEST_F(ElementWindows, LineAndFillChangesEverySelectedElementAndRefusesWhatIsNoValue) {
    struct Case {
        const char* name;
        std::function<void(TForm7*)> act;
        std::function<void(ElementRecord&)> change;   // empty: nothing changes
        QString message;                              // part of the refusal; empty: none
    };
    // The arrow-key case expects fill + 1, so the starting fill must lie in 1..7 for that value to
    // stay in range.
    const int fill = BoundRows()[0].hslx;
    ASSERT_GE(fill, 1);
    ASSERT_LE(fill, 7);
    // The cases share one open window and their effects carry over in order. After "width back to
    // 1", the single Up press must give 2. The refusals of 11 and 0 must then leave the width at
    // 2.
    const Case cases[] = {
        {"fill chosen with the arrow key", [](TForm7* f) {
             // The key reaches the combo box only if it has the focus.
             f->ComboBox1->setFocus();
             QTest::keyClick(f->ComboBox1, Qt::Key_Down);   // the next fill in the list
         }, [fill](ElementRecord& r) { r.hslx = fill + 1; }, {}},
        {"fill name typed that is no fill", [](TForm7* f) { Retype(f->ComboBox1->lineEdit(), QStringLiteral("红色")); },
         {}, QStringLiteral("红色")},
        {"line style typed", [](TForm7* f) { Retype(f->ComboBox2->lineEdit(), QStringLiteral("点线")); },
         [](ElementRecord& r) { r.hblx = 3; }, {}},
        {"fill colour cancelled", [this](TForm7* f) {
             // A null colour scripts the colour dialog as cancelled, so nothing may change.
             env.script().expectColor(std::nullopt);
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
         }, {}, {}},
        {"fill colour chosen", [this](TForm7* f) {
             env.script().expectColor(QColor(Qt::blue));
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
         }, [](ElementRecord& r) { r.hsys = QStringLiteral("clBlue"); }, {}},
        {"line colour chosen", [this](TForm7* f) {
             env.script().expectColor(QColor(Qt::green));
             QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
         }, [](ElementRecord& r) { r.hbys = QStringLiteral("clLime"); }, {}},
        {"width typed", [](TForm7* f) { Retype(f->SpinEdit1, QStringLiteral("10")); },
         [](ElementRecord& r) { r.cx = 10; }, {}},
        {"width back to 1 leaves no trace", [](TForm7* f) { Retype(f->SpinEdit1, QStringLiteral("1")); },
         [](ElementRecord& r) { r.cx = 1; }, {}},
        {"width one step up", [](TForm7* f) {
             f->SpinEdit1->setFocus();
             QTest::keyClick(f->SpinEdit1, Qt::Key_Up);
         }, [](ElementRecord& r) { r.cx = 2; }, {}},
        {"width out of range", [](TForm7* f) { Retype(f->SpinEdit1, QStringLiteral("11")); }, {},
         QStringLiteral("1 到 10")},
        {"width zero", [](TForm7* f) { Retype(f->SpinEdit1, QStringLiteral("0")); }, {}, QStringLiteral("1 到 10")},
    };
    TForm7* f = OpenLineFill();
    ASSERT_NE(f, nullptr);
    // It shows the first selected element.
    const ElementRecord first = BoundRows()[0];
    // Before any change the window shows the values of row 0, the first selected element.
    EXPECT_EQ(f->ComboBox1->currentText(), diagram::BrushStyleText(first.hslx));
    EXPECT_EQ(f->ComboBox2->currentText(), diagram::PenStyleText(first.hblx));
    EXPECT_EQ(f->SpinEdit1->value(), first.cx);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal must not close or replace the window; every case uses the same Form7.
        ASSERT_EQ(Form7, f);
        const auto before = BoundRows();
        // Property changes must not add undo steps; this is checked after the action.
        const int step = form->UndoStep;
        // Cleared so that each case's own effect on the flag is what gets checked.
        w->Modified = false;
        // The answer is queued before the action because the action raises the dialog.
        if (!c.message.isEmpty()) env.script().expectMessage(cl::IDOK, c.message);
        c.act(f);
        Settle();
        // Fails if a queued message never appeared, such as a refusal that was not shown.
        EXPECT_TRUE(env.script().allAnswered());
        if (c.change) {
            ExpectOnly(before, {0, 1}, c.change);
            EXPECT_TRUE(w->Modified);
        } else {
            EXPECT_EQ(BoundRows(), before);
            EXPECT_FALSE(w->Modified);
        }
        EXPECT_EQ(form->UndoStep, step);   // not an undo step
        ExpectFreshPixels();
    }
}

// ---------------------------------------------------------------------------
// Text

TEST_F(ElementWindows, TextPropertiesChangeTheTextsOrEveryElementAndRefuseBadValues) {
    SelectTextAndRectangle();
    // With two objects selected the menu item opens the line-and-fill window, not the text window.
    ASSERT_TRUE(Choose(w, w->sx, {440, 215}));
    // Two objects selected: the line and fill window. With the text alone:
    ASSERT_NE(Form7, nullptr);
    Form7->close();
    // Clears the selection and selects the text alone, so that the same item now opens Form12.
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(2900, 2900));
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(440, 215));
    ASSERT_TRUE(Choose(w, w->sx, {440, 215}));
    TForm12* f = Form12;
    ASSERT_NE(f, nullptr);
    // A newly placed text carries the default content and size.
    EXPECT_EQ(f->MaskEdit1->text(), diagram::kNewText);
    EXPECT_EQ(f->SpinEdit1->value(), diagram::kNewTextSize);
    // Now the rectangle joins the selection while the window stays open.
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, Qt::ControlModifier, QPoint(90, 70));
    Settle();

    struct Case {
        const char* name;
        std::function<void()> act;
        std::initializer_list<int> rows;              // the rows changed
        std::function<void(ElementRecord&)> change;   // empty: nothing changes
        QString message;
    };
    // Sixteen copies of one character, which the trailing comment counts as 32 bytes; the "text
    // too long" case expects this to be refused.
    const QString tooLong = QString(16, QChar(0x7535));   // 32 bytes
    const Case cases[] = {
        {"text entered", [f] { Retype(f->MaskEdit1, QStringLiteral("变电站 A")); }, {2},
         [](ElementRecord& r) { r.san = QStringLiteral("变电站 A"); }, {}},
        {"empty text", [f] { Retype(f->MaskEdit1, QString()); }, {}, {}, QStringLiteral("第一个字不能为空格")},
        {"text too long", [f, tooLong] { Retype(f->MaskEdit1, tooLong); }, {}, {}, QStringLiteral("太长")},
        {"text typed without Enter", [f] { Retype(f->MaskEdit1, QStringLiteral("x"), false); }, {}, {}, {}},
        {"size typed", [f] { Retype(f->SpinEdit1, QStringLiteral("21")); }, {0, 2},
         [](ElementRecord& r) { r.cx = 21; }, {}},
        {"size zero", [f] { Retype(f->SpinEdit1, QStringLiteral("0")); }, {}, {}, QStringLiteral("对不起,不能为零")},
        {"size too large", [f] { Retype(f->SpinEdit1, QStringLiteral("1000")); }, {}, {}, QStringLiteral("9 到 999")},
        {"size two steps down", [f] {
             // After the two refused sizes the size is still 21; one Down press is expected to
             // give 19.
             f->SpinEdit1->setFocus();
             QTest::keyClick(f->SpinEdit1, Qt::Key_Down);
         }, {0, 2}, [](ElementRecord& r) { r.cx = 19; }, {}},
        {"colour cancelled", [this, f] {
             env.script().expectColor(std::nullopt);
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
         }, {}, {}, {}},
        {"colour of the texts only", [this, f] {
             env.script().expectColor(QColor(Qt::blue));
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
         }, {2}, [](ElementRecord& r) { r.hbys = QStringLiteral("clBlue"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = BoundRows();
        w->Modified = false;
        // Queued before the action, as in the line-and-fill test.
        if (!c.message.isEmpty()) env.script().expectMessage(cl::IDOK, c.message);
        c.act();
        Settle();
        EXPECT_TRUE(env.script().allAnswered());
        if (c.change) {
            ExpectOnly(before, c.rows, c.change);
            EXPECT_TRUE(w->Modified);
        } else {
            EXPECT_EQ(BoundRows(), before);
            EXPECT_FALSE(w->Modified);
        }
        ExpectFreshPixels();
    }
}

// ---------------------------------------------------------------------------
// Equipment data

TEST_F(ElementWindows, EquipmentDataIsWrittenOnlyWhenConfirmedAndComplete) {
    const QString texts[] = {QStringLiteral("开关柜"), QStringLiteral("10kV"),  QStringLiteral("东线"),
                             QStringLiteral("直线杆"), QStringLiteral("12"),    QStringLiteral("河东"),
                             QStringLiteral("S9"),     QStringLiteral("80%"),   QStringLiteral("1998"),
                             QStringLiteral("良好")};
    // Fills Edit10, Edit1..Edit9 (top to bottom) with `texts`.
    auto fill = [&](TEquipmentWindow* f) {
        // Edit10 gets texts[0] and Edit1..Edit9 get texts[1..9]; `written` maps the same order
        // onto the equipment fields.
        QLineEdit* edits[] = {f->Edit10, f->Edit1, f->Edit2, f->Edit3, f->Edit4,
                              f->Edit5,  f->Edit6, f->Edit7, f->Edit8, f->Edit9};
        // Enter is not pressed: the data is taken only when the confirm button BitBtn1 is clicked.
        for (int i = 0; i < 10; ++i) Retype(edits[i], texts[i], false);
    };
    auto written = [&](ElementRecord& r) {
        r.equipment.yjm = texts[0], r.equipment.mpcs = texts[1], r.equipment.xlmc = texts[2], r.equipment.gx = texts[3], r.equipment.gh = texts[4];
        r.equipment.kjdq = texts[5], r.equipment.byqjscs = texts[6], r.equipment.pdbyqfh = texts[7], r.equipment.pdbyqty = texts[8];
        r.equipment.jxjl = texts[9];
    };
    struct Case {
        const char* name;
        // The menu action to choose: sjsr opens Form9 and the other items open Form8.
        QAction* TForm2::*item;
        // Prepares the window and presses "确定" or "取消"; returns the edit
        // that must hold the focus afterwards (nullptr: none checked).
        std::function<QLineEdit*(TEquipmentWindow*)> act;
        bool writes, staysOpen;
    };
    // Only the confirmed entry writes. A "No" answer keeps the window open, while Cancel (BitBtn2)
    // closes it. Each incomplete or too-long case expects "Yes", then a refusal, and then the
    // focus on the offending edit.
    const Case cases[] = {
        {"modify, answered No", &TForm2::sjxg, [&](TEquipmentWindow* f) {
             fill(f);
             env.script().expectMessage(cl::IDNO, QStringLiteral("这些数据你确定吗?"));
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
             return nullptr;
         }, false, true},
        {"modify, Cancel", &TForm2::sjxg, [&](TEquipmentWindow* f) {
             fill(f);
             QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
             return nullptr;
         }, false, false},
        {"enter, Edit5 and Edit10 empty: Edit5 first", &TForm2::sjsr, [&](TEquipmentWindow* f) {
             fill(f);
             Retype(f->Edit5, QString(), false);
             Retype(f->Edit10, QString(), false);
             // Two answers, used in order: "Yes" to the confirmation, then "OK" to the refusal
             // that follows.
             env.script().expectMessage(cl::IDYES, QStringLiteral("这些数据你确定吗?"));
             env.script().expectMessage(cl::IDOK, QStringLiteral("对不起，你还未填完所有的内容，请继续"));
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
             // Edit5 is expected to get the focus even though Edit10 is also empty.
             return f->Edit5;
         }, false, true},
        {"enter, only Edit10 empty", &TForm2::sjsr, [&](TEquipmentWindow* f) {
             fill(f);
             Retype(f->Edit10, QString(), false);
             env.script().expectMessage(cl::IDYES);
             env.script().expectMessage(cl::IDOK, QStringLiteral("对不起，你还未填完所内容，请继续"));
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
             return f->Edit10;
         }, false, true},
        {"modify, only Edit10 empty", &TForm2::sjxg, [&](TEquipmentWindow* f) {
             fill(f);
             Retype(f->Edit10, QString(), false);
             env.script().expectMessage(cl::IDYES);
             env.script().expectMessage(cl::IDOK, QStringLiteral("对不起，你还未填完所有内容，请继续"));
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
             return f->Edit10;
         }, false, true},
        {"modify, a text too long", &TForm2::sjxg, [&](TEquipmentWindow* f) {
             fill(f);
             // Thirty-one characters in Edit3, which the scripted refusal names by its field
             // label.
             Retype(f->Edit3, QString(31, QLatin1Char('x')), false);
             env.script().expectMessage(cl::IDYES);
             env.script().expectMessage(cl::IDOK, QStringLiteral("“线路杆型”的内容太长"));
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
             return f->Edit3;
         }, false, true},
        {"enter, confirmed", &TForm2::sjsr, [&](TEquipmentWindow* f) {
             fill(f);
             env.script().expectMessage(cl::IDYES);
             QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
             return nullptr;
         }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case selects rows 0 and 1 afresh, so a confirmed write reaches both of them.
        SelectFirstTwo();
        const auto before = BoundRows();
        w->Modified = false;
        // Applies the member pointer to w to get the menu action this case chooses.
        ASSERT_TRUE(Choose(w, w->*c.item, {90, 70}));
        TEquipmentWindow* f = c.item == &TForm2::sjsr ? static_cast<TEquipmentWindow*>(Form9)
                                                      : static_cast<TEquipmentWindow*>(Form8);
        ASSERT_NE(f, nullptr);
        QLineEdit* focus = c.act(f);
        // Checked right after the click, before Settle, together with the focus check.
        EXPECT_TRUE(env.script().allAnswered());
        if (focus) {
            EXPECT_TRUE(focus->hasFocus());
        }
        Settle();
        if (c.writes) {
            ExpectOnly(before, {0, 1}, written);
        } else {
            EXPECT_EQ(BoundRows(), before);
        }
        // Only a confirmed, complete entry marks the document modified.
        EXPECT_EQ(w->Modified, c.writes);
        // Form9 and Form8 read null once their window has closed, so non-null means the window
        // stayed open.
        const bool open = (c.item == &TForm2::sjsr ? static_cast<QDialog*>(Form9) : static_cast<QDialog*>(Form8)) != nullptr;
        EXPECT_EQ(open, c.staysOpen);
        if (open) {
            // Closed so that the next case opens a fresh window.
            f->close();
            Settle();
        }
        // The table is left unfiltered: every element is there.
        EXPECT_EQ(BoundRows().size(), 4u);
    }
    // Details of the written element show what was entered.
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(2900, 2900));
    // The details item on the first rectangle opens Form8 filled from its stored equipment data.
    // Edit10 and Edit9 must show the first and last text entered.
    ASSERT_TRUE(Choose(w, w->xxzl, {90, 70}));
    ASSERT_NE(Form8, nullptr);
    EXPECT_EQ(Form8->Edit10->text(), texts[0]);
    EXPECT_EQ(Form8->Edit9->text(), texts[9]);
}

// ---------------------------------------------------------------------------
// A window belongs to its document

TEST_F(ElementWindows, AWindowWritesIntoItsOwnDocumentWhicheverIsActive) {
    TForm7* f = OpenLineFill();
    ASSERT_NE(f, nullptr);
    // The new document becomes active; the rows read next are its own.
    TForm2* other = NewDocument();
    ASSERT_NE(other, nullptr);
    DrawRectangle({40, 40}, {140, 100});
    Band(other, {20, 20}, {320, 120});   // selected in the other document too
    // Taken while the other document is active; checked again after switching back.
    const auto otherRows = BoundRows();
    ASSERT_EQ(Active(), other);
    w->Modified = false;
    other->Modified = false;

    // Typed into the window that was opened on w while the other document is active.
    Retype(f->SpinEdit1, QStringLiteral("6"));
    Settle();
    // The window's document came forward and got the change.
    EXPECT_EQ(Active(), w);
    const auto rows = BoundRows();
    ASSERT_EQ(rows.size(), 4u);
    // Rows 0 and 1 were selected when the window opened and get width 6. Row 3, not selected,
    // keeps width 1.
    EXPECT_EQ(rows[0].cx, 6);
    EXPECT_EQ(rows[1].cx, 6);
    EXPECT_EQ(rows[3].cx, 1);
    EXPECT_TRUE(w->Modified);
    EXPECT_FALSE(other->Modified);
    ExpectFreshPixels();
    // Switching back shows the other document's rows unchanged by the write.
    form->MdiClient->setActiveSubWindow(other);
    Settle();
    EXPECT_EQ(BoundRows(), otherRows);
}

TEST_F(ElementWindows, AWindowWhoseDocumentWasClosedWritesNothing) {
    SelectFirstTwo();
    ASSERT_TRUE(Choose(w, w->sjxg, {90, 70}));
    ASSERT_NE(Form8, nullptr);
    // A second document keeps one child open after w closes, so the window's confirm has an active
    // document it must not touch.
    TForm2* other = NewDocument();
    ASSERT_NE(other, nullptr);
    // Cleared so that closing w does not ask to save.
    w->Modified = false;
    w->close();
    Settle();
    ASSERT_EQ(form->MDIChildCount(), 1);

    // Confirming in a window whose document is gone must show this message and nothing else.
    env.script().expectMessage(cl::IDOK, kClosed);
    QTest::mouseClick(Form8->BitBtn1, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(env.script().allAnswered());
    // After the message the window closes itself.
    EXPECT_EQ(Form8, nullptr);
    EXPECT_FALSE(other->Modified);
    // The active document is the new, empty one, and it stayed empty.
    EXPECT_TRUE(BoundRows().empty());
}

}  // namespace
