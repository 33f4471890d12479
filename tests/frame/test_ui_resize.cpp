// Resizing by the handles through the real main window: the size cursors
// over each handle, each handle of a box, the ends of lines, groups (also one
// without width), locks, the undo step and what the surface shows afterwards.
#include <QCursor>
#include <QImage>
#include <QMouseEvent>

#include "tests/frame/editing_fixture.h"

namespace {

using edittest::Element;
using edittest::Rows;
using diagram::ElementRecord;

const QString kLocked = QStringLiteral("对不起，你所选中的图形中有被锁定的");

struct Box {
    int x1, y1, x2, y2;
    bool operator==(const Box&) const = default;
};
Box BoxOf(const ElementRecord& r) { return {r.x1, r.y1, r.x2, r.y2}; }
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << '(' << b.x1 << ',' << b.y1 << ")-(" << b.x2 << ',' << b.y2 << ')';
}

class ResizeUi : public edittest::EditingTest {
protected:
    TForm2* w = nullptr;

    void Open(const Rows& rows) {
        w = OpenRows(rows);
        ASSERT_NE(w, nullptr);
    }
    // A pointer move over the surface, with the left button held or not. Sent
    // to the surface itself: points may lie outside the part the window shows.
    void Hover(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, p, w->GMovPan1->mapToGlobal(p), Qt::NoButton,
                      held_ ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w->GMovPan1, &e);
    }
    void Press(QPoint p) {
        QTest::mousePress(w->GMovPan1, Qt::LeftButton, {}, p);
        held_ = true;
    }
    void Release(QPoint p) {
        QTest::mouseRelease(w->GMovPan1, Qt::LeftButton, {}, p);
        held_ = false;
        Settle();
    }
    bool held_ = false;
    void Click(QPoint p) {
        Press(p);
        Release(p);
    }
    // Points the handle at `grab`, presses there and drags through `path`.
    void Drag(QPoint grab, const std::vector<QPoint>& path) {
        Hover(grab);
        Press(grab);
        QPoint last = grab;
        for (QPoint p : path) Hover(last = p);
        Release(last);
    }
    Qt::CursorShape Cursor() const { return w->GMovPan1->cursor().shape(); }

    const ElementRecord& Row(const Rows& rows, int dqh) {
        const ElementRecord* r = ByDqh(rows, dqh);
        EXPECT_NE(r, nullptr) << dqh;
        static const ElementRecord none;
        return r ? *r : none;
    }
    Box BoxNow(int dqh) { return BoxOf(Row(BoundRows(), dqh)); }
    std::vector<Box> Boxes() {
        std::vector<Box> out;
        for (const ElementRecord& r : BoundRows()) out.push_back(BoxOf(r));
        return out;
    }

    QImage Shown() { return w->GMovPan1->Surface().copy(0, 0, 700, 500); }
    // What a fresh redraw of the whole document with its handles shows.
    QImage Fresh() {
        w->RepaintDocument();
        w->RefreshSelectionMarks();
        return Shown();
    }

    // The rows of the newest undo step.
    std::vector<diagram::JournalRecord> NewestStep() {
        std::vector<diagram::JournalRecord> out;
        for (const diagram::JournalRecord& r : UndoRows())
            if (r.tiaoshu == form->UndoStep) out.push_back(r);
        return out;
    }
};

TEST_F(ResizeUi, TheCursorShowsTheHandleUnderThePointer) {
    // A box, an oblique line, a vertical line and a group, each selected in turn.
    Rows rows{Element(1, 2, 100, 100, 200, 160), Element(2, 3, 300, 100, 400, 150), Element(3, 3, 500, 200, 500, 100),
              Element(4, 2, 100, 300, 140, 340, 7), Element(5, 2, 160, 320, 200, 360, 7)};
    Open(rows);
    struct Case {
        const char* name;
        QPoint select, at;
        Qt::CursorShape shape;
        int corner;   // 0: not armed
    };
    const Case cases[] = {
        {"box top left", {150, 130}, {104, 96}, Qt::SizeFDiagCursor, 1},
        {"box bottom left", {150, 130}, {96, 164}, Qt::SizeBDiagCursor, 2},
        {"box bottom right", {150, 130}, {204, 156}, Qt::SizeFDiagCursor, 2},
        {"box top right", {150, 130}, {196, 104}, Qt::SizeBDiagCursor, 1},
        {"box top side, above the edge", {150, 130}, {154, 96}, Qt::SizeVerCursor, 1},
        {"box top side, on the edge", {150, 130}, {150, 100}, Qt::ArrowCursor, 0},
        {"box bottom side", {150, 130}, {146, 164}, Qt::SizeVerCursor, 2},
        {"box left side", {150, 130}, {96, 134}, Qt::SizeHorCursor, 1},
        {"box left side, inside", {150, 130}, {101, 130}, Qt::ArrowCursor, 0},
        {"box right side", {150, 130}, {204, 126}, Qt::SizeHorCursor, 2},
        {"box, 5 beyond a corner", {150, 130}, {95, 100}, Qt::ArrowCursor, 0},
        {"oblique line upper end", {350, 125}, {304, 96}, Qt::PointingHandCursor, 1},
        {"oblique line lower end", {350, 125}, {396, 154}, Qt::PointingHandCursor, 2},
        {"oblique line, 5 beyond its end", {350, 125}, {405, 150}, Qt::ArrowCursor, 0},
        {"vertical line above its upper end", {500, 150}, {501, 96}, Qt::PointingHandCursor, 1},
        {"vertical line below its lower end", {500, 150}, {499, 204}, Qt::PointingHandCursor, 2},
        {"vertical line, 2 aside", {500, 150}, {502, 96}, Qt::ArrowCursor, 0},
        {"vertical line, on its end", {500, 150}, {500, 100}, Qt::ArrowCursor, 0},
        {"group top left", {120, 320}, {96, 296}, Qt::SizeFDiagCursor, 1},
        {"group top right", {120, 320}, {204, 296}, Qt::SizeBDiagCursor, 1},
        {"group bottom left", {120, 320}, {96, 364}, Qt::SizeBDiagCursor, 2},
        {"group bottom right", {120, 320}, {204, 364}, Qt::SizeFDiagCursor, 2},
        {"group top side", {120, 320}, {152, 296}, Qt::SizeVerCursor, 1},
        {"group bottom side", {120, 320}, {148, 364}, Qt::SizeVerCursor, 2},
        {"group left side", {120, 320}, {96, 332}, Qt::SizeHorCursor, 1},
        {"group right side", {120, 320}, {204, 328}, Qt::SizeHorCursor, 2},
        {"group, on its corner", {120, 320}, {100, 300}, Qt::ArrowCursor, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click(c.select);
        Hover(c.at);
        EXPECT_EQ(Cursor(), c.shape);
        EXPECT_EQ(w->Resizing, c.corner != 0);
        EXPECT_EQ(w->ResizeCorner, c.corner);
    }
    // Nothing was written by hovering.
    EXPECT_EQ(form->UndoStep, 0);
}

TEST_F(ResizeUi, EachHandleOfABoxResizesItAsOneUndoStep) {
    Open({Element(1, 2, 100, 100, 200, 160), Element(2, 11, 300, 100, 400, 140)});
    struct Case {
        const char* name;
        int dqh;
        QPoint grab;
        std::vector<QPoint> path;
        Box expected;
    };
    const Case cases[] = {
        {"top left", 1, {101, 101}, {{90, 95}, {80, 90}}, {80, 90, 200, 160}},
        {"bottom left", 1, {99, 161}, {{90, 170}, {70, 180}}, {70, 100, 200, 180}},
        {"bottom right", 1, {201, 161}, {{210, 170}, {230, 190}}, {100, 100, 230, 190}},
        {"top right", 1, {199, 99}, {{220, 80}, {240, 70}}, {100, 70, 240, 160}},
        {"top side", 1, {150, 97}, {{160, 80}, {150, 60}}, {100, 60, 200, 160}},
        {"bottom side", 1, {150, 163}, {{140, 180}, {155, 200}}, {100, 100, 200, 200}},
        {"left side", 1, {97, 130}, {{70, 120}, {50, 130}}, {50, 100, 200, 160}},
        {"right side", 1, {203, 130}, {{230, 140}, {260, 135}}, {100, 100, 260, 160}},
        // A corner stops while the pointer is beyond the opposite corner.
        {"top left past the far corner", 1, {101, 101}, {{90, 95}, {250, 120}}, {90, 95, 200, 160}},
        // A side goes wherever it is taken: the top below the bottom.
        {"top side below the bottom", 1, {150, 97}, {{150, 120}, {150, 190}}, {100, 190, 200, 160}},
        {"text, bottom right", 2, {401, 141}, {{420, 150}, {450, 170}}, {300, 100, 450, 170}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rows before = BoundRows();
        const ElementRecord& old = Row(before, c.dqh);
        Click({(old.x1 + old.x2) / 2, (old.y1 + old.y2) / 2});
        const int step = form->UndoStep;
        w->Modified = false;

        Drag(c.grab, c.path);
        EXPECT_EQ(BoxNow(c.dqh), c.expected);
        EXPECT_EQ(Cursor(), Qt::ArrowCursor);
        EXPECT_TRUE(w->Modified);
        EXPECT_EQ(form->UndoStep, step + 1);
        const auto journal = NewestStep();
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].jl, diagram::jeBeforeChange);
        EXPECT_EQ(journal[0].ysts, c.dqh);
        EXPECT_EQ((Box{journal[0].x1, journal[0].y1, journal[0].x2, journal[0].y2}), BoxOf(old));
        // What the release leaves is what a fresh redraw shows.
        const QImage shown = Shown();
        EXPECT_EQ(shown, Fresh());

        Ctrl(Qt::Key_Z);
        EXPECT_EQ(BoxNow(c.dqh), BoxOf(old));
    }
}

TEST_F(ResizeUi, UndoAndRedoOfAResize) {
    Open({Element(1, 2, 100, 100, 200, 160), Element(2, 2, 300, 100, 400, 160)});
    // Something to redo: the resize must drop it.
    Click({350, 130});
    QTest::keyClick(w->GMovPan1, Qt::Key_Right);
    Ctrl(Qt::Key_Z);
    ASSERT_FALSE(RedoRows().empty());

    Click({150, 130});
    const Rows before = BoundRows();
    Drag({201, 161}, {{230, 190}});
    const Rows resized = BoundRows();
    EXPECT_EQ(BoxOf(Row(resized, 1)), (Box{100, 100, 230, 190}));
    EXPECT_TRUE(RedoRows().empty());
    EXPECT_TRUE(w->retu->isEnabled());

    Ctrl(Qt::Key_Z);
    EXPECT_EQ(BoxOf(Row(BoundRows(), 1)), BoxOf(Row(before, 1)));
    Ctrl(Qt::Key_R);
    EXPECT_EQ(BoxOf(Row(BoundRows(), 1)), BoxOf(Row(resized, 1)));
    EXPECT_EQ(Row(BoundRows(), 2), Row(before, 2));
}

TEST_F(ResizeUi, APressAndReleaseOnAHandleChangesNothing) {
    Open({Element(1, 2, 100, 100, 200, 160)});
    Click({150, 130});
    const auto before = Boxes();
    Drag({201, 161}, {});
    EXPECT_EQ(Boxes(), before);
    EXPECT_EQ(form->UndoStep, 0);
    EXPECT_FALSE(w->Modified);
    EXPECT_FALSE(w->Resizing);
}

TEST_F(ResizeUi, ALineIsResizedByItsEnds) {
    // An oblique line, a vertical one, and a box whose stroke stops a dragged end.
    Open({Element(1, 3, 100, 100, 200, 150), Element(2, 3, 300, 200, 300, 100), Element(3, 2, 40, 200, 60, 260)});
    struct Case {
        const char* name;
        int dqh;
        QPoint select, grab;
        std::vector<QPoint> path;
        Box expected;
        bool stopped = false;   // the pointer ends over a stroke
    };
    const Case cases[] = {
        {"oblique, upper end", 1, {150, 125}, {97, 97}, {{90, 95}, {80, 90}}, {80, 90, 200, 150}},
        {"oblique, lower end", 1, {150, 125}, {203, 153}, {{210, 160}, {230, 170}}, {100, 100, 230, 170}},
        // The upper end of this line is end 2, stored second.
        {"vertical, upper end", 2, {300, 150}, {300, 97}, {{305, 90}, {310, 80}}, {300, 200, 310, 80}},
        {"vertical, lower end", 2, {300, 150}, {300, 203}, {{295, 215}, {290, 230}}, {290, 230, 300, 100}},
        // Over the box's left stroke the end stays at the last free point.
        {"stopped by a stroke", 1, {150, 125}, {97, 97}, {{70, 180}, {40, 230}}, {70, 180, 200, 150}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Box old = BoxNow(c.dqh);
        Click(c.select);
        Hover(c.grab);
        ASSERT_EQ(Cursor(), Qt::PointingHandCursor);
        Press(c.grab);
        for (QPoint p : c.path) Hover(p);
        EXPECT_EQ(Cursor(), c.stopped ? Qt::SizeAllCursor : Qt::PointingHandCursor);
        Release(c.path.back());
        EXPECT_EQ(BoxNow(c.dqh), c.expected);
        const QImage shown = Shown();
        EXPECT_EQ(shown, Fresh());
        Ctrl(Qt::Key_Z);
        EXPECT_EQ(BoxNow(c.dqh), old);
    }
}

TEST_F(ResizeUi, AGroupIsScaledAboutTheSideOppositeItsHandleOnRelease) {
    // Group box 100..200 x 100..160; a text member inside it.
    const Rows start{Element(1, 2, 100, 100, 135, 140, 3), Element(2, 2, 165, 120, 200, 160, 3),
                     Element(3, 11, 110, 145, 150, 158, 3), Element(4, 2, 400, 100, 450, 150)};
    Open(start);
    struct Case {
        const char* name;
        QPoint grab;
        std::vector<QPoint> path;
        std::vector<Box> expected;   // members 1..3
        bool endsPastAnchor = false;  // the drag ends beyond the anchor: no ghost is left
    };
    const Case cases[] = {
        // Factor 2 on both axes about the top-left corner.
        {"bottom right", {202, 162}, {{250, 190}, {300, 220}},
         {{100, 100, 170, 180}, {230, 140, 300, 220}, {120, 190, 200, 216}}},
        // Factor 0.5 on x, halves going to the even neighbour; y keeps 1.0.
        // Beyond the anchor the ghost goes and the last factors stay.
        {"right side, then past the anchor", {202, 130}, {{170, 130}, {150, 130}, {50, 130}},
         {{100, 100, 118, 140}, {132, 120, 150, 160}, {105, 145, 125, 158}}},
        // Factor 2 on y about the bottom; x unchanged.
        {"bottom right, then past the anchor", {202, 162}, {{250, 190}, {300, 220}, {50, 50}, {40, 40}},
         {{100, 100, 170, 180}, {230, 140, 300, 220}, {120, 190, 200, 216}}, true},
        {"top side", {148, 97}, {{150, 70}, {150, 40}},
         {{100, 40, 135, 120}, {165, 80, 200, 160}, {110, 130, 150, 156}}},
        // 1.5 on x about the left side, 2 on y about the bottom.
        {"top right", {202, 98}, {{230, 70}, {250, 40}},
         {{100, 40, 152, 120}, {198, 80, 250, 160}, {115, 130, 175, 156}}},
        // 1.5 on x about the right side, 0.5 on y about the top.
        {"bottom left", {98, 162}, {{70, 150}, {50, 130}},
         {{50, 100, 102, 120}, {148, 110, 200, 130}, {65, 122, 125, 129}}},
        {"bottom side", {150, 162}, {{140, 175}, {150, 190}},
         {{100, 100, 135, 160}, {165, 130, 200, 190}, {110, 168, 150, 187}}},
        {"left side", {98, 130}, {{70, 130}, {50, 130}},
         {{50, 100, 102, 140}, {148, 120, 200, 160}, {65, 145, 125, 158}}},
        // Factor 1.5 on both axes about the bottom-right corner.
        {"top left", {98, 98}, {{70, 85}, {50, 70}},
         {{50, 70, 102, 130}, {148, 100, 200, 160}, {65, 138, 125, 157}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click({120, 120});
        const Rows before = BoundRows();
        const auto boxesBefore = Boxes();
        const int step = form->UndoStep;
        w->Modified = false;
        const QImage untouched = Shown();
        Hover(c.grab);
        Press(c.grab);
        for (QPoint p : c.path) Hover(p);
        // Only a ghost so far: the rows are written on release.
        EXPECT_EQ(Boxes(), boxesBefore);
        EXPECT_NE(Shown(), untouched);
        // Right of the group nothing but the ghost was drawn.
        if (c.endsPastAnchor) {
            EXPECT_EQ(Shown().copy(210, 0, 490, 500), untouched.copy(210, 0, 490, 500));
        }
        Release(c.path.back());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(BoxNow(i + 1), c.expected[i]) << "member " << i + 1;
        EXPECT_EQ(Row(BoundRows(), 4), Row(before, 4));
        EXPECT_EQ(form->UndoStep, step + 1);
        EXPECT_EQ(NewestStep().size(), 3u);
        EXPECT_TRUE(w->Modified);
        const QImage shown = Shown();
        EXPECT_EQ(shown, Fresh());

        Ctrl(Qt::Key_Z);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(BoxNow(i + 1), BoxOf(start[i]));
    }
}

TEST_F(ResizeUi, AGroupWithoutWidthKeepsThatAxis) {
    // Two vertical lines on x = 300: the box has no width.
    Open({Element(1, 3, 300, 100, 300, 150, 5), Element(2, 3, 300, 170, 300, 220, 5)});
    Click({300, 120});
    const auto before = Boxes();
    Drag({302, 160}, {{350, 160}, {400, 160}});   // right side: nothing to scale
    EXPECT_EQ(Boxes(), before);
    EXPECT_EQ(form->UndoStep, 0);
    EXPECT_FALSE(w->Modified);

    Click({300, 120});
    Drag({302, 222}, {{330, 250}, {350, 280}});   // bottom right: only y scales, by 1.5
    EXPECT_EQ(BoxNow(1), (Box{300, 100, 300, 175}));
    EXPECT_EQ(BoxNow(2), (Box{300, 205, 300, 280}));
    const QImage shown = Shown();
    EXPECT_EQ(shown, Fresh());
}

TEST_F(ResizeUi, ALockedElementOrGroupIsNotResized) {
    struct Case {
        const char* name;
        Rows rows;
        QPoint select, grab;
        QString file;
    };
    ElementRecord locked = Element(1, 2, 100, 100, 200, 160);
    locked.sd = 1;
    ElementRecord lockedMember = Element(2, 2, 160, 120, 200, 160, 4);
    lockedMember.sd = 1;
    const Case cases[] = {
        {"locked box", {locked}, {150, 130}, {201, 161}, QStringLiteral("box.pic")},
        {"group with a locked member", {Element(1, 2, 100, 100, 140, 140, 4), lockedMember}, {120, 120}, {202, 162},
         QStringLiteral("group.pic")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w = OpenRows(c.rows, c.file);
        ASSERT_NE(w, nullptr);
        Click(c.select);
        const auto before = Boxes();
        env.script().expectMessage(cl::IDOK, kLocked);   // once for the whole drag
        Drag(c.grab, {{230, 190}, {260, 210}, {280, 230}});
        EXPECT_TRUE(env.script().allAnswered());
        EXPECT_EQ(Boxes(), before);
        EXPECT_EQ(form->UndoStep, 0);
        EXPECT_FALSE(w->Modified);
        const QImage shown = Shown();
        EXPECT_EQ(shown, Fresh());
    }
}

}  // namespace
