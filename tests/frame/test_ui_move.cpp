// Moving the selection through the real main window: dragging with the
// mouse (ghosts, borders, locks, the undo step) and nudging with the arrow
// keys.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "tests/frame/support_mainwindow.h"

using diagram::ElementRecord;

namespace {

const QString kLocked = QStringLiteral("对不起，你所选中的图形中有被锁定的");

// Each test starts on a fresh document window held in w, so every helper below acts on that
// window's drawing surface GMovPan1 and on the main form's tables.
class MoveUi : public mwtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        w = NewDocument();
        ASSERT_NE(w, nullptr);
    }

    // These forward to the base helpers bound to w with the left button; only Press takes
    // modifiers.
    void Press(QPoint p, Qt::KeyboardModifiers m = {}) { MainWindowTest::Press(w, p, Qt::LeftButton, m); }
    void Move(QPoint p) { MainWindowTest::Move(w, p); }
    void Release(QPoint p) { MainWindowTest::Release(w, p); }

    // Clicks empty surface, then selects the elements inside a rubber band.
    void Band(QPoint from, QPoint to) {
        // The click at (2900, 2900) lands on empty surface and clears the old selection, so the
        // band replaces it rather than adding to it; the midpoint move gives the drag an
        // intermediate step before the far corner.
        QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(2900, 2900));
        Press(from);
        Move((from + to) / 2);
        Move(to);
        Release(to);
    }
    void Key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(w->GMovPan1, k, m);
        // Settle lets queued events finish, so rows read right after a key already show its
        // effect.
        Settle();
    }

    // The tests use Table1 as the element table, Table2 as the undo journal and Table3 as the redo
    // journal.
    cl::TTable& Elements() { return form->TableHolder().Table1; }
    cl::TTable& Undo() { return form->TableHolder().Table2; }
    cl::TTable& Redo() { return form->TableHolder().Table3; }
    std::vector<ElementRecord> Rows() { return docfiles::ReadElementRows(Elements()); }
    // Unfilters first so index counts every row, walks from First, and sets field "sd" to 1, which
    // the locked-selection test expects to make the move refused; index must be below the row
    // count, since nothing checks Eof.
    void Lock(int index) {
        cl::TTable& t = Elements();
        t.SetFiltered(false);
        t.First();
        for (int i = 0; i < index; ++i) t.Next();
        t.Edit();
        t.FieldByName(QStringLiteral("sd")).SetAsInteger(1);
        t.Post();
    }

    TForm2* w = nullptr;
};

TEST_F(MoveUi, ADragMovesTheSelectionAsOneUndoStepAndUndoRestoresIt) {
    DrawRectangle({40, 40}, {140, 100});
    DrawRectangle({200, 40}, {300, 100});
    DrawRectangle({400, 300}, {500, 360});
    Band({20, 20}, {320, 120});
    // The band from (20,20) to (320,120) holds the first two rectangles; the third, at (400,300),
    // stays outside it.
    const auto before = Rows();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before[0].xz, diagram::ssSelected);
    ASSERT_EQ(before[1].xz, diagram::ssSelected);
    // Something to redo: the new step must drop it.
    Ctrl(Qt::Key_Z);
    ASSERT_EQ(Rows().size(), 2u);
    DrawRectangle({400, 300}, {500, 360});
    Ctrl(Qt::Key_Z);
    ASSERT_FALSE(Journal(Redo()).empty());
    Band({20, 20}, {320, 120});
    const int stepBefore = form->UndoStep;
    // Cleared so the check further down proves the drag itself marks the document modified.
    w->Modified = false;

    const QImage untouched = w->GMovPan1->Surface().copy(0, 0, 700, 500);
    Press({40, 70});
    Move({50, 80});   // first step: outlines inverted in place
    EXPECT_NE(w->GMovPan1->Surface().copy(0, 0, 700, 500), untouched);
    // The press at (40,70) and release at (70,100) give an offset of (30,30), so each coordinate
    // below moves by 30.
    Move({70, 100});
    Release({70, 100});

    auto after = Rows();
    ASSERT_EQ(after.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].x1, before[i].x1 + 30);
        EXPECT_EQ(after[i].x2, before[i].x2 + 30);
        EXPECT_EQ(after[i].y1, before[i].y1 + 30);
        EXPECT_EQ(after[i].y2, before[i].y2 + 30);
        EXPECT_EQ(after[i].xz, diagram::ssSelected);
    }
    // The whole two-element drag is one undo step, holding one jeBeforeChange row per moved
    // element, and it empties the redo journal.
    EXPECT_EQ(form->UndoStep, stepBefore + 1);
    const auto journal = Journal(Undo());
    int moveRows = 0;
    for (const auto& r : journal)
        if (r.tiaoshu == form->UndoStep) {
            ++moveRows;
            EXPECT_EQ(r.jl, diagram::jeBeforeChange);
        }
    EXPECT_EQ(moveRows, 2);
    EXPECT_TRUE(Journal(Redo()).empty());
    EXPECT_TRUE(w->Modified);
    // The surface shows the moved elements as a fresh drawing would.
    const QImage shown = w->GMovPan1->Surface().copy(0, 0, 700, 500);
    // A full repaint must give the same pixels, so the drag leaves no inverted outline behind.
    w->RepaintDocument();
    EXPECT_EQ(shown, w->GMovPan1->Surface().copy(0, 0, 700, 500));

    Ctrl(Qt::Key_Z);
    after = Rows();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].x1, before[i].x1);
        EXPECT_EQ(after[i].y2, before[i].y2);
    }
}

TEST_F(MoveUi, TheDragStopsAtTheBordersAxisByAxis) {
    struct Case {
        const char* name;
        QPoint press, overshoot, back;
        // Left case: the overshoot to x=-10 would push the left edge below 0, so x holds at offset
        // 0; moving back to x=20 gives -20. Right case: from 140 the press point may reach 3000,
        // so 3100 holds x; 2990 gives 2850. y goes 70→90→110, so +20 then +40.
        int dxStopped, dxBack;   // x offset while held at the border, and after moving back
    };
    // Rectangle 40..140; the surface is 3000 wide.
    const Case cases[] = {
        {"left", {40, 70}, {-10, 90}, {20, 110}, 0, -20},
        {"right", {140, 70}, {3100, 90}, {2990, 110}, 0, 2850},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawRectangle({40, 40}, {140, 100});
        // back() is this case's rectangle, since the previous case was undone away.
        const ElementRecord start = Rows().back();
        Press(c.press);
        Move(c.overshoot);
        // Vertical still follows; horizontal holds where it last fitted.
        EXPECT_EQ(w->LastX - w->DownX, c.dxStopped);
        EXPECT_EQ(w->LastY - w->DownY, 20);
        Move(c.back);
        EXPECT_EQ(w->LastX - w->DownX, c.dxBack);
        Release(c.back);
        const ElementRecord moved = Rows().back();
        EXPECT_EQ(moved.x1, start.x1 + c.dxBack);
        EXPECT_EQ(moved.y1, start.y1 + 40);
        // The first undo reverts the move, the second the drawing, leaving no elements for the
        // next case.
        Ctrl(Qt::Key_Z);   // back in place for the next case
        Ctrl(Qt::Key_Z);   // and gone
    }
}

TEST_F(MoveUi, ASelectionHoldingALockedElementIsNotMoved) {
    struct Case {
        const char* name;
        std::vector<int> locked;
    };
    const Case cases[] = {{"all locked", {0, 1}}, {"one of two locked", {1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawRectangle({40, 40}, {140, 100});
        DrawRectangle({200, 40}, {300, 100});
        // Locked before the band so the band selects the locked rectangles too.
        for (int i : c.locked) Lock(i);
        Band({20, 20}, {320, 120});
        const auto before = Rows();
        const int step = form->UndoStep;
        // Queued once, since the refusal comes once per press and not on each move.
        env.script().expectMessage(cl::IDOK, kLocked);   // once per press
        Press({40, 70});
        Move({60, 90});
        Move({80, 110});
        Release({80, 110});
        // Rows compare whole, so coordinates and selection state are both unchanged.
        EXPECT_EQ(Rows(), before);
        // The arrow keys refuse too.
        env.script().expectMessage(cl::IDOK, kLocked);
        Key(Qt::Key_Right);
        EXPECT_EQ(Rows(), before);
        EXPECT_EQ(form->UndoStep, step);
        // Cleared directly rather than by undo; the loop relies on Delete moving the cursor onward
        // until Eof.
        Elements().First();
        while (!Elements().Eof()) Elements().Delete();
    }
}

TEST_F(MoveUi, EachArrowKeyNudgesByTwoPixelsAndTheJournalKeepsFifteenSteps) {
    DrawRectangle({40, 40}, {140, 100});
    const ElementRecord start = Rows().back();
    ASSERT_EQ(start.xz, diagram::ssSelected);
    w->Modified = false;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int dx, dy;
    };
    // Shift and Control do not change the step: each press moves 2 pixels, and the four cases
    // cancel out to the start.
    const Case cases[] = {{Qt::Key_Right, {}, 2, 0},
                          {Qt::Key_Down, Qt::ShiftModifier, 0, 2},
                          {Qt::Key_Left, Qt::ControlModifier, -2, 0},
                          {Qt::Key_Up, {}, 0, -2}};
    ElementRecord last = start;
    for (const Case& c : cases) {
        Key(c.key, c.mods);
        const ElementRecord now = Rows().back();
        EXPECT_EQ(now.x1, last.x1 + c.dx);
        EXPECT_EQ(now.x2, last.x2 + c.dx);
        EXPECT_EQ(now.y1, last.y1 + c.dy);
        EXPECT_EQ(now.y2, last.y2 + c.dy);
        last = now;
    }
    EXPECT_TRUE(w->Modified);
    // 16 presses: the oldest step is dropped, 15 remain.
    for (int i = 0; i < 16; ++i) Key(Qt::Key_Right);
    // After the four nudges and these 16 there are 20 steps but UndoStep stays at 15; undoing 15
    // leaves only the first of the 16 presses, +2, and keeps the rectangle itself.
    EXPECT_EQ(Rows().back().x1, start.x1 + 32);
    EXPECT_EQ(form->UndoStep, 15);
    for (int i = 0; i < 15; ++i) Ctrl(Qt::Key_Z);
    EXPECT_EQ(Rows().back().x1, start.x1 + 2);
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(MoveUi, AnArrowKeyWithNothingSelectedChangesNothing) {
    DrawRectangle({40, 40}, {140, 100});
    DrawRectangle({200, 40}, {300, 100});
    // Undoing the second rectangle leaves a redo entry, and the click on empty surface clears the
    // selection, so the Left key has nothing to move and must not touch the rows, the step or the
    // redo journal.
    Ctrl(Qt::Key_Z);
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(2900, 2900));
    const auto rows = Rows();
    const auto redo = Journal(Redo());
    ASSERT_FALSE(redo.empty());
    const int step = form->UndoStep;
    Key(Qt::Key_Left);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(form->UndoStep, step);
    EXPECT_EQ(Journal(Redo()).size(), redo.size());
}

}  // namespace
