// Hit testing, and the journals as undo and redo read and write them: the
// trim to 15 steps, every row kind both ways, rows whose element is gone.
#include <gtest/gtest.h>

#include <QAction>
#include <climits>
#include <vector>

#include "canvas_test_dialogs.h"
#include "canvas_test_host.h"
#include "diagram/document/selection.h"

using diagram::ElementRecord;
using diagram::JournalRecord;

namespace {

struct HitCase {
    int lx, x1, y1, x2, y2, x, y;
    bool hit;
};

class HitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTest, Decides) {
    const HitCase& c = GetParam();
    EXPECT_EQ(diagram::HitsElement(c.lx, c.x1, c.y1, c.x2, c.y2, c.x, c.y), c.hit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HitTest,
    ::testing::Values(
        // Horizontal line: within 2 pixels, strictly between the ends.
        HitCase{3, 100, 50, 200, 50, 150, 52, true}, HitCase{3, 100, 50, 200, 50, 150, 48, true},
        HitCase{3, 100, 50, 200, 50, 150, 53, false}, HitCase{3, 100, 50, 200, 50, 100, 50, false},
        HitCase{3, 200, 50, 100, 50, 199, 50, true},
        // Vertical line.
        HitCase{3, 40, 10, 40, 90, 42, 50, true}, HitCase{3, 40, 10, 40, 90, 43, 50, false},
        HitCase{3, 40, 90, 40, 10, 40, 10, false},
        // A line of zero length is never hit.
        HitCase{3, 40, 40, 40, 40, 40, 40, false},
        // Oblique line (0,0)-(100,100): |a - b| = 800 hits, 1100 does not.
        HitCase{3, 0, 0, 100, 100, 50, 58, true}, HitCase{3, 0, 0, 100, 100, 50, 61, false},
        HitCase{3, 100, 100, 0, 0, 50, 58, true},
        // ... strictly inside its box.
        HitCase{3, 0, 0, 100, 100, 100, 100, false}, HitCase{3, 0, 0, 100, 100, 0, 0, false},
        // Every other kind: the box, edges included, whatever the figure.
        HitCase{1, 10, 10, 110, 60, 12, 12, true}, HitCase{2, 10, 10, 110, 60, 110, 60, true},
        HitCase{2, 10, 10, 110, 60, 111, 60, false}, HitCase{65, 10, 10, 20, 20, 15, 15, true},
        // Coordinates at the ends of the integer range: no overflow, the
        // same answers as for small ones.
        HitCase{3, INT_MIN, 50, INT_MAX, 50, 200, 51, true}, HitCase{3, INT_MIN, 50, INT_MIN + 10, 50, 200, 51, false},
        HitCase{3, INT_MAX - 10, 50, INT_MAX, 50, 200, 51, false},
        HitCase{3, 50, INT_MIN, 50, INT_MAX, 51, 200, true}, HitCase{3, 50, INT_MIN, 50, INT_MIN + 10, 51, 200, false},
        HitCase{3, 50, INT_MAX - 10, 50, INT_MAX, 51, 200, false},
        HitCase{3, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 200, 200, true},
        HitCase{3, INT_MIN, INT_MAX, INT_MAX, INT_MIN, 200, 200, false},
        HitCase{3, INT_MIN, INT_MIN, 600, 450, 650, 480, false},
        HitCase{3, INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MIN, INT_MAX, false},
        HitCase{2, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, true}));

// Handles of boxes at the ends of the range stay off the surface instead of
// wrapping around onto it.
TEST(Handles, ABoxAtTheEndsOfTheRangeKeepsItsHandlesOffTheSurface) {
    const SelectionBox boxes[] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                                  {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {INT_MIN, 10, 100, 60}};
    for (const SelectionBox& b : boxes) {
        std::vector<HandleRect> all;
        for (const auto& set : {BoxHandles(b), SingleEraseAreas(b), GroupEraseAreas(b)})
            all.insert(all.end(), set.begin(), set.end());
        for (const HandleRect& r : LineHandles(b, b.MinX, b.MinY, b.MaxX, b.MaxY)) all.push_back(r);
        for (const HandleRect& r : all) {
            EXPECT_LE(r.Left, r.Right);
            EXPECT_LE(r.Top, r.Bottom);
        }
    }
    // The left edge at the bottom of the range: the top-left handle is held
    // there, the right ones are where they always are.
    const auto h = BoxHandles({INT_MIN, 10, 100, 60});
    EXPECT_EQ(h[0], (HandleRect{INT_MIN, 5, INT_MIN + 1, 11}));
    EXPECT_EQ(h[3], (HandleRect{99, 59, 105, 65}));
    EXPECT_EQ(h[4].Left, (INT_MIN / 2 + 50) - 3);
}

ElementRecord Row(int dqh, int x1, int y1, int x2, int y2) { return TestElement(dqh, diagram::ekRectangle, x1, y1, x2, y2); }

void AddJournal(cl::TTable& t, const JournalRecord& r) {
    t.Append();
    diagram::WriteJournalRecord(t, r);
    t.Post();
}

TEST(Trim, OpeningTheSixteenthStepForgetsTheOldestAndRenumbers) {
    CanvasHost host;
    // Steps 1..15 with 1, 2, 3, 1, 2, 3 ... rows.
    for (int step = 1; step <= 15; ++step)
        for (int i = 0; i < 1 + (step - 1) % 3; ++i)
            AddJournal(host.undo, diagram::JournalFromElement(Row(step * 10 + i, 0, 0, 9, 9), diagram::jeAdded, step));
    host.undoStep = 15;
    AddJournal(host.redo, diagram::JournalFromElement(Row(1, 0, 0, 9, 9), diagram::jeAdded, 1));
    host.window->RedoStep = 1;

    host.window->OpenUndoStep(host.window);
    EXPECT_EQ(host.undoStep, 15);
    EXPECT_EQ(host.window->RedoStep, 0);
    EXPECT_TRUE(host.Journal(host.redo).empty());
    const auto rows = host.Journal(host.undo);
    ASSERT_EQ(rows.size(), 29u);   // 30 rows less the one of step 1
    for (const auto& r : rows) EXPECT_EQ(r.tiaoshu, r.ysts / 10 - 1) << r.ysts;
}

TEST(Trim, NothingHappensUpToFifteen) {
    CanvasHost host;
    AddJournal(host.undo, diagram::JournalFromElement(Row(1, 0, 0, 9, 9), diagram::jeAdded, 1));
    host.undoStep = 14;
    host.window->OpenUndoStep(host.window);
    EXPECT_EQ(host.undoStep, 15);
    ASSERT_EQ(host.Journal(host.undo).size(), 1u);
    EXPECT_EQ(host.Journal(host.undo)[0].tiaoshu, 1);
}

// One step of every kind, undone and redone.
TEST(Journal, EveryRowKindIsUndoneAndRedone) {
    CanvasHost host;
    ElementRecord moved = Row(1, 50, 50, 90, 90);
    moved.lj = QStringLiteral("/plans/a.pic");
    moved.xz = 1;
    ElementRecord pasted = Row(2, 10, 10, 20, 20);
    pasted.lj = QStringLiteral("/plans/b.pic");
    const ElementRecord added = Row(3, 30, 30, 40, 40);
    ElementRecord cut = Row(4, 60, 60, 70, 70);
    cut.lj = QStringLiteral("/plans/c.pic");
    ElementRecord deleted = Row(5, 80, 80, 95, 95);
    deleted.lj = QStringLiteral("/plans/d.pic");
    host.AddElements({moved, pasted, added});

    ElementRecord before = moved;   // where it was before the move, with another kind
    before.x1 = 0, before.x2 = 40, before.lx = 1, before.sd = 1;
    before.lj = QStringLiteral("yww");
    AddJournal(host.undo, diagram::JournalFromElement(before, diagram::jeBeforeChange, 1));
    AddJournal(host.undo, diagram::JournalFromElement(pasted, diagram::jePasted, 1));
    AddJournal(host.undo, diagram::JournalFromElement(added, diagram::jeAdded, 1));
    AddJournal(host.undo, diagram::JournalFromElement(cut, diagram::jeCut, 1));
    AddJournal(host.undo, diagram::JournalFromElement(deleted, diagram::jeDeleted, 1));
    AddJournal(host.undo, diagram::JournalFromElement(Row(9, 0, 0, 1, 1), 1, 1));   // no writer makes kind 1
    host.undoStep = 1;

    host.window->UndoLastStep();
    auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 3u);
    // The move is undone, but kind and link stay as they are now.
    ElementRecord expectMoved = before;
    expectMoved.lx = moved.lx;
    expectMoved.lj = moved.lj;
    EXPECT_EQ(rows[0], expectMoved);
    ElementRecord expectCut = cut;
    expectCut.lj = QStringLiteral("yww");   // a cut comes back without its link
    EXPECT_EQ(rows[1], expectCut);
    EXPECT_EQ(rows[2], deleted);            // a delete comes back with it
    EXPECT_TRUE(host.Journal(host.undo).empty());
    const auto redo = host.Journal(host.redo);
    ASSERT_EQ(redo.size(), 5u);
    for (const auto& r : redo) EXPECT_EQ(r.tiaoshu, 1);
    EXPECT_EQ(redo[0], diagram::JournalFromElement(moved, diagram::jeBeforeChange, 1));
    EXPECT_EQ(host.undoStep, 0);
    EXPECT_EQ(host.window->RedoStep, 1);

    // Redo: the move again (keeping the selection as it is now), the paste and
    // the drawing back, the cut and the delete done again.
    host.elements.Locate(QStringLiteral("dqh"), 1);
    host.elements.Edit();
    host.elements.FieldByName(QStringLiteral("xz")).SetAsInteger(0);
    host.elements.Post();
    host.window->RedoNextStep();
    rows = host.Elements();
    ASSERT_EQ(rows.size(), 3u);
    ElementRecord expectRedone = moved;
    expectRedone.xz = 0;
    EXPECT_EQ(rows[0], expectRedone);
    ElementRecord expectPasted = pasted;
    expectPasted.lj = QStringLiteral("yww");
    EXPECT_EQ(rows[1], expectPasted);
    EXPECT_EQ(rows[2], added);
    EXPECT_EQ(host.undoStep, 1);
    EXPECT_EQ(host.window->RedoStep, 0);
    EXPECT_EQ(host.Journal(host.undo).size(), 5u);
    EXPECT_TRUE(host.Journal(host.redo).empty());
}

TEST(Journal, ARowWhoseElementIsGoneIsSkipped) {
    CanvasHost host;
    host.AddElements({Row(1, 10, 10, 20, 20), Row(2, 30, 30, 40, 40)});
    ElementRecord ghost = Row(99, 500, 500, 600, 600);
    AddJournal(host.undo, diagram::JournalFromElement(ghost, diagram::jeBeforeChange, 1));
    AddJournal(host.undo, diagram::JournalFromElement(ghost, diagram::jeAdded, 1));
    host.undoStep = 1;
    const auto before = host.Elements();
    host.elements.First();   // the table stands on a row that must stay untouched

    host.window->UndoLastStep();
    EXPECT_EQ(host.Elements(), before);
    EXPECT_TRUE(host.Journal(host.undo).empty());
    EXPECT_TRUE(host.Journal(host.redo).empty());
    EXPECT_EQ(host.undoStep, 0);

    AddJournal(host.redo, diagram::JournalFromElement(ghost, diagram::jeBeforeChange, 1));
    AddJournal(host.redo, diagram::JournalFromElement(ghost, diagram::jeDeleted, 1));
    host.window->RedoNextStep();
    EXPECT_EQ(host.Elements(), before);
    EXPECT_TRUE(host.Journal(host.undo).empty());
}

TEST(Journal, NothingToUndoOrRedoOnlySetsTheItems) {
    CanvasHost host;
    host.window->retu->setEnabled(true);
    host.window->N1->setEnabled(true);
    host.window->UndoLastStep();
    EXPECT_FALSE(host.window->retu->isEnabled());
    EXPECT_EQ(host.window->RedoStep, 0);
    host.window->RedoNextStep();
    EXPECT_FALSE(host.window->N1->isEnabled());
    EXPECT_EQ(host.undoStep, 0);
}

TEST(Journal, ARedoStepAboveFifteenRedoesNothing) {
    CanvasHost host;
    AddJournal(host.redo, diagram::JournalFromElement(Row(1, 0, 0, 9, 9), diagram::jeAdded, 16));
    host.window->RedoStep = 16;
    host.window->RedoNextStep();
    EXPECT_TRUE(host.Elements().empty());
    EXPECT_EQ(host.window->RedoStep, 15);
    EXPECT_EQ(host.undoStep, 0);
    EXPECT_EQ(host.Journal(host.redo).size(), 1u);
    EXPECT_TRUE(host.window->retu->isEnabled());
}

TEST(Bounds, TheBoxOfEverySelectedElementAndTheAlignEdge) {
    CanvasHost host;
    ElementRecord a = Row(1, 10, 40, 50, 60), b = TestElement(2, diagram::ekLine, 90, 30, 20, 80), c = Row(3, 0, 0, 200, 200);
    a.xz = 1, b.xz = 1;
    host.AddElements({a, b, c});
    const std::array<int, 6> expected{0, 0, 10, 90, 30, 80};
    for (int mode = 2; mode <= 5; ++mode) {
        host.window->AlignRef = -1;
        host.window->ComputeSelectionBounds(mode);
        EXPECT_EQ(host.window->AlignRef, expected[static_cast<std::size_t>(mode)]) << mode;
    }
    host.window->AlignRef = -1;
    host.window->ComputeSelectionBounds(0);
    EXPECT_EQ(host.window->AlignRef, -1);
    EXPECT_EQ((std::array{host.window->SelMinX, host.window->SelMinY, host.window->SelMaxX, host.window->SelMaxY}),
              (std::array{10, 30, 90, 80}));
}

TEST(Count, AGroupCountsOnce) {
    CanvasHost host;
    std::vector<ElementRecord> rows = {TestElement(1, 2, 0, 0, 5, 5, 3), TestElement(2, 2, 0, 0, 5, 5, 3),
                                       TestElement(3, 2, 0, 0, 5, 5, 0), TestElement(4, 2, 0, 0, 5, 5, 4),
                                       TestElement(5, 2, 0, 0, 5, 5, 3)};
    for (auto& r : rows) r.xz = 1;
    host.AddElements(rows);
    host.window->CountSelection();
    EXPECT_EQ(host.window->SelectedCount, 4);   // a group split by other rows counts per run
}

}  // namespace
