// Align, rotate, lock and unlock through the real main window's tool
// buttons and keys.
#include "tests/frame/editing_fixture.h"

using namespace edittest;

namespace {

class Editing : public EditingTest {};

struct Box {
    int x1, y1, x2, y2;
};

TEST_F(Editing, AlignEachSideMovesElementsAndGroupsAsOneAndUndoes) {
    // A rectangle, a line drawn upwards, and a group of two rectangles.
    const Rows file = {Element(1, 2, 10, 20, 50, 60), Element(2, 3, 100, 90, 140, 30),
                       Element(3, 2, 200, 100, 240, 150, 7), Element(4, 2, 250, 120, 290, 200, 7)};
    struct Case {
        const char* button;
        Box rect, line, member1, member2;
    };
    const Case cases[] = {
        {"ToolButton18", {10, 20, 50, 60}, {100, 80, 140, 20}, {200, 20, 240, 70}, {250, 40, 290, 120}},
        {"ToolButton19", {10, 160, 50, 200}, {100, 200, 140, 140}, {200, 100, 240, 150}, {250, 120, 290, 200}},
        {"ToolButton20", {10, 20, 50, 60}, {10, 90, 50, 30}, {10, 100, 50, 150}, {60, 120, 100, 200}},
        {"ToolButton21", {250, 20, 290, 60}, {250, 90, 290, 30}, {200, 100, 240, 150}, {250, 120, 290, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        TForm2* w = OpenRows(file, QString::fromLatin1(c.button) + QStringLiteral(".pic"));
        ASSERT_NE(w, nullptr);
        Band(w, {5, 5}, {400, 300});
        const int step = form->UndoStep;
        Click(c.button);
        const Rows rows = BoundRows();
        ASSERT_EQ(rows.size(), 4u);
        const Box want[] = {c.rect, c.line, c.member1, c.member2};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].x1, want[i].x1);
            EXPECT_EQ(rows[i].y1, want[i].y1);
            EXPECT_EQ(rows[i].x2, want[i].x2);
            EXPECT_EQ(rows[i].y2, want[i].y2);
        }
        EXPECT_EQ(form->UndoStep, step + 1);
        int journalled = 0;
        for (const JournalRecord& j : UndoRows())
            if (j.tiaoshu == form->UndoStep && j.jl == diagram::jeBeforeChange) ++journalled;
        EXPECT_EQ(journalled, 4) << "one before-image per element, moved or not";
        EXPECT_TRUE(w->Modified);

        Ctrl(Qt::Key_Z);
        const Rows back = BoundRows();
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(back[i].x1, file[i].x1);
            EXPECT_EQ(back[i].y1, file[i].y1);
            EXPECT_EQ(back[i].x2, file[i].x2);
            EXPECT_EQ(back[i].y2, file[i].y2);
        }
        w->Modified = false;
        w->close();
        Settle();
    }
}

TEST_F(Editing, AlignWithNothingSelectedOpensNoStep) {
    TForm2* w = OpenRows({Element(1, 2, 10, 20, 50, 60)});
    ASSERT_NE(w, nullptr);
    const int step = form->UndoStep;
    Click("ToolButton18");
    EXPECT_EQ(form->UndoStep, step);
    EXPECT_FALSE(w->Modified);
}

// Kinds laid out on a grid whose box has an exact centre, so four turns
// bring every corner back.
TEST_F(Editing, FourTurnsReturnEveryKindAndBox) {
    Rows file;
    for (int k = 0; k < 70; ++k)
        file.push_back(Element(k + 1, k, 100 + (k % 10) * 60, 100 + (k / 10) * 60, 140 + (k % 10) * 60,
                               120 + (k / 10) * 60));
    TForm2* w = OpenRows(file);
    ASSERT_NE(w, nullptr);
    Band(w, {5, 5}, {900, 800});
    Click("ToolButton13");
    Rows rows = BoundRows();
    struct Turn {
        int from, to;
    };
    const Turn turns[] = {{0, 0},   {3, 3},   {10, 10}, {11, 11}, {4, 5},   {5, 4},   {60, 59}, {6, 7},
                          {7, 32},  {33, 6},  {31, 40}, {42, 31}, {56, 28}, {69, 66}, {65, 65}, {30, 30}};
    for (const Turn& t : turns) EXPECT_EQ(rows[std::size_t(t.from)].lx, t.to) << "kind " << t.from;
    // The first element (0, 0)-(40, 20) about (390, 290): turned and sorted.
    EXPECT_EQ(rows[0].x1, 200);
    EXPECT_EQ(rows[0].x2, 220);
    EXPECT_EQ(rows[0].y1, 540);
    EXPECT_EQ(rows[0].y2, 580);
    EXPECT_TRUE(w->Modified);

    Click("ToolButton13");
    Click("ToolButton13");
    Click("ToolButton13");
    rows = BoundRows();
    ASSERT_EQ(rows.size(), file.size());
    for (std::size_t i = 0; i < file.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].lx, file[i].lx);
        EXPECT_EQ(rows[i].x1, file[i].x1);
        EXPECT_EQ(rows[i].y1, file[i].y1);
        EXPECT_EQ(rows[i].x2, file[i].x2);
        EXPECT_EQ(rows[i].y2, file[i].y2);
    }
}

TEST_F(Editing, RotationCentreRoundsHalvesToEven) {
    struct Case {
        Box in;
        int lx;
        Box out;
    };
    const Case cases[] = {
        // Centre (104.5 -> 104, 105.5 -> 106).
        {{100, 100, 109, 111}, 2, {98, 101, 109, 110}},
        // A line keeps its end order: (100, 100)-(140, 100) about (120, 100).
        {{100, 100, 140, 100}, 3, {120, 120, 120, 80}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        TForm2* w = OpenRows({Element(1, c.lx, c.in.x1, c.in.y1, c.in.x2, c.in.y2)},
                             QStringLiteral("turn%1.pic").arg(n++));
        ASSERT_NE(w, nullptr);
        Band(w, {5, 5}, {400, 300});
        Click("ToolButton13");
        const ElementRecord r = BoundRows()[0];
        EXPECT_EQ(r.x1, c.out.x1);
        EXPECT_EQ(r.y1, c.out.y1);
        EXPECT_EQ(r.x2, c.out.x2);
        EXPECT_EQ(r.y2, c.out.y2);
        w->Modified = false;
        w->close();
        Settle();
    }
}

TEST_F(Editing, LockAndUnlockSetTheFlagOfTheSelectionOnly) {
    TForm2* w = OpenRows({Element(1, 2, 10, 20, 50, 60), Element(2, 2, 300, 20, 350, 60)});
    ASSERT_NE(w, nullptr);
    Ctrl(Qt::Key_L);
    EXPECT_FALSE(w->Modified) << "nothing selected, nothing changes";
    Band(w, {5, 5}, {100, 100});
    Ctrl(Qt::Key_L);
    Rows rows = BoundRows();
    EXPECT_EQ(rows[0].sd, 1);
    EXPECT_EQ(rows[1].sd, 0);
    EXPECT_TRUE(w->Modified);
    Ctrl(Qt::Key_U);
    EXPECT_EQ(BoundRows()[0].sd, 0);
}

}  // namespace
