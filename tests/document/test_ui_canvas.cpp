// The canvas driven by real mouse events on a document window: placing every
// base kind, the 5-pixel minimum, the join question, Shift constraints, the
// ghost leaving no trace, click, Ctrl+click and rubber-band selection, undo
// and redo through the popup items, view-only clicks, the status bar and
// library inserts.
#include <gtest/gtest.h>

#include <QAction>
#include <climits>
#include <QMenu>

#include "canvas_test_dialogs.h"
#include "canvas_test_host.h"
#include "diagram/document/selection.h"

using diagram::ElementRecord;

namespace {

const QString kJoin = QStringLiteral("是否连接结点");

// ---- Placing -----------------------------------------------------------------

class PlaceKind : public ::testing::TestWithParam<int> {};

TEST_P(PlaceKind, PressDragReleaseStoresTheNewElement) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    const int kind = GetParam();
    host.Arm(kind);
    host.Drag({100, 100}, {160, 140});

    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 1u);
    ElementRecord expected;
    expected.lx = kind;
    expected.x1 = 100, expected.y1 = 100, expected.x2 = 160, expected.y2 = 140;
    expected.hslx = 3;   // the release clears the brush, which turns it white
    expected.hsys = kind == diagram::ekText ? QStringLiteral("clRed") : QStringLiteral("clWhite");
    expected.hblx = 1;
    expected.hbys = QStringLiteral("clRed");
    expected.cx = kind == diagram::ekText ? 10 : 1;
    expected.bing = 0;
    expected.san = QStringLiteral("0");
    expected.lian = 0;
    expected.sd = 0;
    expected.xz = diagram::ssSelected;
    expected.key = QStringLiteral("mc");
    expected.lj = QStringLiteral("yww");
    expected.dqh = 1;
    EXPECT_EQ(rows[0], expected);

    const auto journal = host.Journal(host.undo);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0], diagram::JournalFromElement(expected, diagram::jeAdded, 1));
    EXPECT_EQ(host.undoStep, 1);
    EXPECT_FALSE(host.placing);
    EXPECT_EQ(host.currentKind, 0);
    EXPECT_TRUE(host.window->HasSelection);
    EXPECT_TRUE(host.window->Modified);
    EXPECT_TRUE(host.window->retu->isEnabled());
    EXPECT_EQ(host.window->LastDqh, 1);
}

std::vector<int> BaseKindCodes() {
    std::vector<int> out;
    for (const auto& k : diagram::BaseKinds()) out.push_back(k.kind);
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryBaseKind, PlaceKind, ::testing::ValuesIn(BaseKindCodes()),
                         [](const ::testing::TestParamInfo<int>& p) { return "kind" + std::to_string(p.param); });

TEST(Placing, EveryBaseKindIsInTheTable) { EXPECT_EQ(BaseKindCodes().size(), 25u); }

TEST(Placing, BoxesAreNormalisedButALineKeepsItsDirection) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.Arm(diagram::ekRectangle);
    host.Drag({300, 200}, {200, 150});
    host.Arm(diagram::ekLine);
    host.Drag({500, 400}, {420, 330});
    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ((std::array{rows[0].x1, rows[0].y1, rows[0].x2, rows[0].y2}), (std::array{200, 150, 300, 200}));
    EXPECT_EQ((std::array{rows[1].x1, rows[1].y1, rows[1].x2, rows[1].y2}), (std::array{500, 400, 420, 330}));
    EXPECT_EQ(rows[1].dqh, 2);
    // The new element is the only one selected.
    EXPECT_EQ(rows[0].xz, diagram::ssNotSelected);
    EXPECT_EQ(rows[1].xz, diagram::ssSelected);
}

TEST(Placing, ADragUnderFivePixelsAddsNothingAndDisarms) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.Arm(diagram::ekEllipse);
    host.Drag({100, 100}, {104, 96});
    EXPECT_TRUE(host.Elements().empty());
    EXPECT_TRUE(host.Journal(host.undo).empty());
    EXPECT_EQ(host.undoStep, 0);
    EXPECT_FALSE(host.placing);
    EXPECT_EQ(host.currentKind, diagram::ekEllipse);   // a cancelled placement keeps the kind
    EXPECT_FALSE(host.window->Modified);

    host.Arm(diagram::ekEllipse);
    host.Drag({100, 100}, {105, 100});   // 5 on one axis is enough
    EXPECT_EQ(host.Elements().size(), 1u);
}

struct JoinCase {
    QPoint release;
    bool asked;
    int answer;
    QPoint end;   // stored second end
};

class JoinQuestion : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinQuestion, AskedOnlyCloserThanFivePixels) {
    const JoinCase& c = GetParam();
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    // A vertical line whose upper end is (400, 300).
    host.AddElements({TestElement(1, diagram::ekLine, 400, 300, 400, 400)});
    if (c.asked) dialogs.script->expectMessage(c.answer, kJoin);
    host.Arm(diagram::ekLine);
    host.Drag({300, c.release.y()}, c.release);
    EXPECT_TRUE(dialogs.script->allAnswered());
    if (c.asked) {
        ASSERT_EQ(dialogs.script->asked().size(), 1u);
        EXPECT_EQ(dialogs.script->asked()[0].caption, QStringLiteral("Ostrivel"));
        EXPECT_EQ(dialogs.script->asked()[0].flags, cl::MB_YESNO);
    }
    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(QPoint(rows[1].x2, rows[1].y2), c.end);
    EXPECT_EQ(QPoint(rows[1].x1, rows[1].y1), QPoint(300, c.release.y()));
}

// Yes ends the line on the existing end; No keeps the dragged end, which the
// pixel snap then moves along its row onto the existing line (x = 400).
INSTANTIATE_TEST_SUITE_P(SquaredDistance, JoinQuestion,
                         ::testing::Values(JoinCase{{403, 303}, true, cl::IDYES, {400, 300}},
                                           JoinCase{{403, 303}, true, cl::IDNO, {400, 303}},
                                           JoinCase{{403, 304}, false, 0, {400, 304}}));

TEST(Placing, APressNearALineEndStartsThereWithoutAQuestion) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekLine, 100, 100, 200, 100)});
    host.Arm(diagram::ekRectangle);
    host.Drag({203, 103}, {300, 200});   // squared distance 18 from (200, 100)
    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ((std::array{rows[1].x1, rows[1].y1, rows[1].x2, rows[1].y2}), (std::array{200, 100, 300, 200}));
}

TEST(Placing, AHorizontalLineEndSnapsToTheFirstDrawnPixel) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekLine, 200, 10, 200, 90)});
    host.Arm(diagram::ekLine);
    host.Drag({100, 50}, {197, 50});
    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ((std::array{rows[1].x1, rows[1].y1, rows[1].x2, rows[1].y2}), (std::array{100, 50, 200, 50}));
}

struct ShiftCase {
    int kind;
    QPoint to;
    QPoint end;
};

class ShiftConstraint : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftConstraint, ConstrainsTheGhostAndTheStoredElement) {
    const ShiftCase& c = GetParam();
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.Arm(c.kind);
    host.Drag({100, 100}, c.to, Qt::ShiftModifier);
    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(QPoint(rows[0].x1, rows[0].y1), QPoint(100, 100));
    EXPECT_EQ(QPoint(rows[0].x2, rows[0].y2), c.end);
}

INSTANTIATE_TEST_SUITE_P(
    SlopesAndSquares, ShiftConstraint,
    ::testing::Values(ShiftCase{diagram::ekLine, {200, 130}, {200, 100}},    // slope 0.3: horizontal
                      ShiftCase{diagram::ekLine, {200, 200}, {200, 200}},    // slope 1.0: 45 degrees
                      ShiftCase{diagram::ekLine, {160, 50}, {150, 50}},      // 45 degrees by dy, upwards
                      ShiftCase{diagram::ekLine, {130, 190}, {100, 190}},    // slope 3.0: vertical
                      ShiftCase{diagram::ekRectangle, {200, 140}, {140, 140}},   // 100 by 40: square 40
                      ShiftCase{diagram::ekRectangle, {110, 200}, {110, 110}},   // 10 by 100: square 10
                      ShiftCase{diagram::ekEllipse, {200, 157}, {157, 157}}));   // ratio exactly 0.57

// ---- Ghosts leave no trace ------------------------------------------------------------

TEST(Ghosts, AWanderingDragThatPlacesNothingLeavesTheSurfaceAsItWas) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 150, 150, 300, 260),
                      TestElement(2, diagram::ekLine, 120, 300, 420, 180),
                      TestElement(3, diagram::ekEllipse, 200, 100, 380, 330)});
    for (int kind : {diagram::ekLine, diagram::ekTriangle, diagram::ekText, diagram::ekMeter, diagram::ekSwitch,
                     diagram::ekTransistor}) {
        SCOPED_TRACE(kind);
        const QImage before = host.Pixels();
        host.Arm(kind);
        host.Press({200, 200});
        // Shift goes on and off in the middle: each move's ghost has its own renderer.
        const QPoint path[] = {{260, 230}, {330, 240}, {300, 330}, {230, 260}, {190, 280}, {202, 201}};
        for (int i = 0; i < 6; ++i) host.Move(path[i], i % 2 ? Qt::ShiftModifier : Qt::NoModifier);
        host.Release({202, 201});
        EXPECT_TRUE(host.Elements().size() == 3u);
        EXPECT_TRUE(host.Pixels() == before);
    }
}

TEST(Ghosts, APlacedElementLooksAsIfTheDocumentWereDrawnAfresh) {
    ScriptedDialogsScope dialogs;
    const std::vector<ElementRecord> existing = {TestElement(1, diagram::ekRectangle, 150, 150, 300, 260),
                                                 TestElement(2, diagram::ekEllipse, 200, 100, 380, 330)};
    CanvasHost host;
    host.AddElements(existing);
    host.Arm(diagram::ekTriangle);
    host.Press({180, 170});
    host.Move({300, 260}, Qt::ShiftModifier);
    host.Move({350, 240});
    host.Move({260, 300}, Qt::ShiftModifier);
    host.Move({340, 290});
    host.Release({340, 290});

    CanvasHost fresh;
    fresh.AddElements(existing);
    auto placed = host.Elements().back();
    fresh.AddElements({placed});
    fresh.window->RefreshSelectionMarks();
    EXPECT_TRUE(host.Pixels() == fresh.Pixels());
}

// ---- Selection ----------------------------------------------------------------------

TEST(Selection, AClickSelectsTheLastElementHit) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 200, 200),
                      TestElement(2, diagram::ekRectangle, 150, 150, 250, 250),
                      TestElement(3, diagram::ekLine, 300, 50, 400, 50)});
    host.Click({170, 170});
    auto rows = host.Elements();
    EXPECT_EQ(rows[0].xz, 0);
    EXPECT_EQ(rows[1].xz, 1);
    EXPECT_TRUE(host.window->HasSelection);
    EXPECT_TRUE(host.window->sc->isEnabled());
    EXPECT_TRUE(host.window->sjxg->isEnabled());

    host.Click({350, 52});   // 2 pixels beside a horizontal line
    rows = host.Elements();
    EXPECT_EQ(rows[1].xz, 0);
    EXPECT_EQ(rows[2].xz, 1);
    host.Click({350, 53});   // 3 pixels beside: nothing
    rows = host.Elements();
    EXPECT_EQ(rows[2].xz, 0);
    EXPECT_FALSE(host.window->HasSelection);
    EXPECT_FALSE(host.window->sc->isEnabled());
    EXPECT_FALSE(host.window->N4->isEnabled());
}

TEST(Selection, CtrlClickAddsAndAPlainClickOnAMemberKeepsTheMultiSelection) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 150, 150),
                      TestElement(2, diagram::ekEllipse, 200, 100, 250, 150),
                      TestElement(3, diagram::ekRectangle, 300, 100, 350, 150)});
    host.Click({120, 120});
    host.Click({220, 120}, Qt::ControlModifier);
    auto rows = host.Elements();
    EXPECT_EQ(rows[0].xz, 1);
    EXPECT_EQ(rows[1].xz, 1);
    EXPECT_EQ(rows[0].key, QStringLiteral("ctrl"));
    EXPECT_EQ(rows[1].key, QStringLiteral("ctrl"));
    host.window->CountSelection();
    EXPECT_EQ(host.window->SelectedCount, 2);

    host.Click({120, 120});   // a member: both stay
    rows = host.Elements();
    EXPECT_EQ(rows[0].xz, 1);
    EXPECT_EQ(rows[1].xz, 1);

    host.Click({320, 120});   // elsewhere: only that one, keys back to "mc"
    rows = host.Elements();
    EXPECT_EQ((std::array{rows[0].xz, rows[1].xz, rows[2].xz}), (std::array{0, 0, 1}));
    EXPECT_EQ(rows[0].key, QStringLiteral("mc"));
    EXPECT_EQ(rows[1].key, QStringLiteral("mc"));
}

TEST(Selection, CtrlClickOnAGroupMemberSelectsTheWholeGroup) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 150, 150, 1),
                      TestElement(2, diagram::ekRectangle, 160, 100, 190, 150, 1),
                      TestElement(3, diagram::ekRectangle, 300, 100, 350, 150, 2),
                      TestElement(4, diagram::ekRectangle, 360, 100, 390, 150, 2),
                      TestElement(5, diagram::ekRectangle, 400, 100, 430, 150, 2)});
    host.Click({120, 120});
    auto rows = host.Elements();
    EXPECT_EQ(rows[1].xz, 1);   // a plain click selects the group
    host.window->CountSelection();
    EXPECT_EQ(host.window->SelectedCount, 1);

    // A second group, while the first is selected: selected whole as well.
    host.Click({370, 120}, Qt::ControlModifier);
    rows = host.Elements();
    for (const auto& r : rows) {
        EXPECT_EQ(r.xz, 1) << r.dqh;
        EXPECT_EQ(r.key, QStringLiteral("ctrl")) << r.dqh;
    }
    host.window->CountSelection();
    EXPECT_EQ(host.window->SelectedCount, 2);
}

// Handles are inverted pixels; whatever the clicks, the surface shows every
// selected object's handles once, as a fresh drawing of the same rows does.
TEST(Selection, HandlesFollowTheSelection) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 150, 150),
                      TestElement(2, diagram::ekEllipse, 200, 100, 250, 150),
                      TestElement(3, diagram::ekLine, 300, 100, 380, 160),
                      TestElement(4, diagram::ekRectangle, 100, 250, 150, 300, 5),
                      TestElement(5, diagram::ekRectangle, 160, 250, 200, 300, 5)});
    const std::pair<QPoint, Qt::KeyboardModifiers> clicks[] = {
        {{120, 120}, Qt::NoModifier},   {{120, 120}, Qt::NoModifier},       {{220, 120}, Qt::ControlModifier},
        {{340, 130}, Qt::ControlModifier}, {{170, 270}, Qt::ControlModifier}, {{220, 120}, Qt::NoModifier},
        {{120, 270}, Qt::NoModifier},   {{600, 600}, Qt::NoModifier}};
    for (const auto& [p, m] : clicks) {
        host.Click(p, m);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        CanvasHost fresh;
        fresh.AddElements(host.Elements());
        fresh.window->RefreshSelectionMarks();
        EXPECT_TRUE(host.Pixels() == fresh.Pixels()) << p.x() << "," << p.y();
    }
}

TEST(Selection, TheRubberBandTakesWhatLiesStrictlyInside) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 150, 150),
                      TestElement(2, diagram::ekLine, 260, 140, 200, 110),
                      TestElement(3, diagram::ekRectangle, 300, 100, 340, 150, 7),   // a group of three
                      TestElement(4, diagram::ekEllipse, 350, 100, 380, 150, 7),
                      TestElement(5, diagram::ekRectangle, 390, 100, 420, 150, 7),
                      TestElement(6, diagram::ekRectangle, 500, 100, 560, 150),    // touches the band's edge
                      TestElement(7, diagram::ekRectangle, 100, 300, 200, 400, 8),   // group half inside
                      TestElement(8, diagram::ekRectangle, 100, 420, 200, 480, 8)});
    host.Drag({90, 90}, {500, 410});
    const auto rows = host.Elements();
    const std::array<int, 8> xz{rows[0].xz, rows[1].xz, rows[2].xz, rows[3].xz,
                                rows[4].xz, rows[5].xz, rows[6].xz, rows[7].xz};
    EXPECT_EQ(xz, (std::array<int, 8>{1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(rows[0].key, QStringLiteral("ctrl"));
    EXPECT_EQ(rows[3].key, QStringLiteral("ctrl"));
    EXPECT_TRUE(host.window->HasSelection);
    EXPECT_FALSE(host.window->RubberBand);
    host.window->CountSelection();
    EXPECT_EQ(host.window->SelectedCount, 3);   // the group counts once

    // The band left nothing behind: the surface is that of the same rows drawn afresh.
    CanvasHost fresh;
    fresh.AddElements(rows);
    fresh.window->RefreshSelectionMarks();
    EXPECT_TRUE(host.Pixels() == fresh.Pixels());
}

TEST(Selection, ACtrlBandOnEmptySpaceExtendsAMultiSelection) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 150, 150),
                      TestElement(2, diagram::ekEllipse, 200, 100, 250, 150),
                      TestElement(3, diagram::ekRectangle, 400, 300, 450, 350)});
    host.Click({120, 120});
    host.Click({220, 120}, Qt::ControlModifier);
    host.Drag({380, 280}, {470, 370}, Qt::ControlModifier);
    const auto rows = host.Elements();
    EXPECT_EQ((std::array{rows[0].xz, rows[1].xz, rows[2].xz}), (std::array{1, 1, 1}));
    EXPECT_EQ(rows[2].key, QStringLiteral("ctrl"));
    host.window->CountSelection();
    EXPECT_EQ(host.window->SelectedCount, 3);
}

TEST(Selection, ARightPressInTheMiddleOfARubberBandTakesTheBandAway) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 150, 150)});
    const QImage before = host.Pixels();
    host.Press({90, 90});
    host.Move({200, 180});
    host.Move({300, 260});
    host.Press({300, 260}, {}, Qt::RightButton);
    host.window->oxPopupMenu1->close();
    host.Release({300, 260}, {}, Qt::RightButton);
    EXPECT_TRUE(host.Pixels() == before);
}

TEST(Selection, ARightClickSelectsBeforeTheMenuAndItsReleaseChangesNothing) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 150, 150)});
    host.Press({120, 120}, {}, Qt::RightButton);
    EXPECT_EQ(host.Elements()[0].xz, 1);
    EXPECT_EQ(host.window->RightButton, 1);
    host.window->oxPopupMenu1->close();
    host.Release({120, 120}, {}, Qt::RightButton);
    EXPECT_TRUE(host.window->ButtonDown);   // a right release does nothing at all
}

TEST(ViewOnly, AClickSelectsAndAnArmedToolIsDropped) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 150, 150)});
    host.canEdit = false;
    host.Arm(diagram::ekEllipse);
    host.Drag({120, 120}, {300, 300});
    EXPECT_FALSE(host.placing);
    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].xz, 1);
    EXPECT_TRUE(host.window->N4->isEnabled());
    EXPECT_TRUE(host.window->xxzl->isEnabled());
    EXPECT_FALSE(host.window->sc->isEnabled());
    EXPECT_EQ(host.status[1], QStringLiteral("300,300"));
}

TEST(StatusBar, ShowsThePointerOnEveryMove) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.Move({120, 45});
    EXPECT_EQ(host.status[1], QStringLiteral("120,45"));
}

// ---- Undo and redo ---------------------------------------------------------------------

TEST(UndoRedo, UndoThenRedoRestoresTheSameRows) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.Arm(diagram::ekRectangle);
    host.Drag({100, 100}, {200, 160});
    host.Arm(diagram::ekLine);
    host.Drag({300, 100}, {400, 180});
    const auto placed = host.Elements();
    ASSERT_EQ(placed.size(), 2u);

    host.window->retu->trigger();
    EXPECT_EQ(host.Elements(), std::vector<ElementRecord>{placed[0]});
    EXPECT_EQ(host.undoStep, 1);
    EXPECT_EQ(host.window->RedoStep, 1);
    EXPECT_TRUE(host.window->N1->isEnabled());
    EXPECT_TRUE(host.window->retu->isEnabled());

    host.window->N1->trigger();
    EXPECT_EQ(host.Elements(), placed);
    EXPECT_EQ(host.undoStep, 2);
    EXPECT_EQ(host.window->RedoStep, 0);
    EXPECT_FALSE(host.window->N1->isEnabled());
    EXPECT_TRUE(host.window->retu->isEnabled());
    EXPECT_TRUE(host.Journal(host.redo).empty());
    EXPECT_EQ(host.Journal(host.undo).size(), 2u);

    host.window->retu->trigger();
    host.window->retu->trigger();
    EXPECT_TRUE(host.Elements().empty());
    EXPECT_FALSE(host.window->retu->isEnabled());
    EXPECT_EQ(host.window->RedoStep, 2);
}

TEST(UndoRedo, PlacingAfterAnUndoEmptiesTheRedoJournal) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.Arm(diagram::ekRectangle);
    host.Drag({100, 100}, {200, 160});
    host.window->retu->trigger();
    EXPECT_EQ(host.Journal(host.redo).size(), 1u);
    host.Arm(diagram::ekEllipse);
    host.Drag({300, 100}, {400, 160});
    EXPECT_TRUE(host.Journal(host.redo).empty());
    EXPECT_EQ(host.window->RedoStep, 0);
    host.window->N1->trigger();   // nothing to redo
    EXPECT_EQ(host.Elements().size(), 1u);
    EXPECT_FALSE(host.window->N1->isEnabled());
}

TEST(UndoRedo, SixteenStepsKeepTheNewestFifteen) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    for (int i = 0; i < 16; ++i) {
        host.Arm(diagram::ekRectangle);
        host.Drag({20 + 40 * i, 100}, {50 + 40 * i, 130});
    }
    EXPECT_EQ(host.undoStep, 15);
    const auto journal = host.Journal(host.undo);
    ASSERT_EQ(journal.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(journal[i].ysts, i + 2);
        EXPECT_EQ(journal[i].tiaoshu, i + 1);
    }
    for (int i = 0; i < 16; ++i) host.window->retu->trigger();
    EXPECT_EQ(host.Elements().size(), 1u);   // the oldest step is forgotten
    EXPECT_EQ(host.Elements()[0].dqh, 1);
    EXPECT_EQ(host.undoStep, 0);
}

// ---- Library insert --------------------------------------------------------------------

void AddPicture(cl::TTable& t, const QString& name, int lx, int x1, int y1, int x2, int y2) {
    t.Append();
    auto set = [&t](const char* f, int v) { t.FieldByName(QLatin1String(f)).SetAsInteger(v); };
    auto text = [&t](const char* f, const QString& v) { t.FieldByName(QLatin1String(f)).SetAsString(v); };
    text("lxname", name);
    set("lx", lx), set("x1", x1), set("y1", y1), set("x2", x2), set("y2", y2);
    set("hslx", 1), text("hsys", QStringLiteral("clLime")), set("hblx", 2), text("hbys", QStringLiteral("clBlue"));
    set("bing", 9), text("san", QStringLiteral("0")), set("lian", 0), set("cx", 2), set("lx1", 0);
    t.Post();
}

TEST(Library, APictureIsInsertedAsOneSelectedGroupAtTheRelease) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    AddPicture(host.pictures, QStringLiteral("other"), 2, 0, 0, 9, 9);
    AddPicture(host.pictures, QStringLiteral("变压器"), 1, 0, 0, 40, 40);
    AddPicture(host.pictures, QStringLiteral("变压器"), 3, 20, 40, 20, 80);
    AddPicture(host.pictures, QStringLiteral("变压器"), 2, 5, 80, 35, 100);
    host.AddElements({TestElement(1, diagram::ekRectangle, 500, 500, 540, 540)});
    host.window->LastGroup = 3;
    host.ArmPicture(QStringLiteral("变压器"));
    host.Click({200, 150});

    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 4u);
    const std::array<std::array<int, 4>, 3> boxes{{{200, 150, 240, 190}, {220, 190, 220, 230}, {205, 230, 235, 250}}};
    for (int i = 0; i < 3; ++i) {
        const auto& r = rows[i + 1];
        EXPECT_EQ((std::array{r.x1, r.y1, r.x2, r.y2}), boxes[i]);
        EXPECT_EQ(r.dqh, i + 2);
        EXPECT_EQ(r.bing, 4);
        EXPECT_EQ(r.xz, 1);
        EXPECT_EQ(r.hsys, QStringLiteral("clLime"));
        EXPECT_EQ(r.cx, 2);
        EXPECT_EQ(r.lj, QStringLiteral("yww"));
    }
    const auto journal = host.Journal(host.undo);
    ASSERT_EQ(journal.size(), 3u);
    for (const auto& j : journal) {
        EXPECT_EQ(j.tiaoshu, 1);
        EXPECT_EQ(j.jl, diagram::jeAdded);
        EXPECT_EQ(j.bing, 4);
    }
    EXPECT_FALSE(host.placing);
    EXPECT_EQ(host.pictureName, QStringLiteral("none"));
    EXPECT_TRUE(host.saveEnabled);
    EXPECT_TRUE(host.window->Modified);
    host.window->CountSelection();
    EXPECT_EQ(host.window->SelectedCount, 1);
}

TEST(Library, ANameNoPictureHasChangesNothing) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    AddPicture(host.pictures, QStringLiteral("a'b"), 2, 0, 0, 9, 9);
    host.ArmPicture(QStringLiteral("a"));
    host.Click({200, 150});
    EXPECT_TRUE(host.Elements().empty());
    EXPECT_EQ(host.undoStep, 0);
    EXPECT_EQ(host.window->LastGroup, 0);
    EXPECT_FALSE(host.window->Modified);
    EXPECT_FALSE(host.saveEnabled);
    EXPECT_FALSE(host.placing);
}

TEST(Placing, AWindowThatStillHasASelectionPlacesTheArmedKind) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.Arm(diagram::ekRectangle);
    host.window->HasSelection = true;   // armed while another window was active
    host.Drag({100, 100}, {200, 200});
    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].lx, diagram::ekRectangle);
    EXPECT_EQ(rows[0].dqh, 1);
    EXPECT_EQ(host.undoStep, 1);
    EXPECT_TRUE(host.window->Modified);
    EXPECT_TRUE(host.window->retu->isEnabled());
}

TEST(Library, NumbersAtTheTopOfTheRangeGoOnFromFreeOnes) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    AddPicture(host.pictures, QStringLiteral("p"), 2, 0, 0, 10, 10);
    AddPicture(host.pictures, QStringLiteral("p"), 1, 20, 0, 30, 10);
    host.AddElements({TestElement(INT_MAX, diagram::ekRectangle, 500, 500, 540, 540, INT_MAX),
                      TestElement(1, diagram::ekRectangle, 600, 500, 640, 540, 1),
                      TestElement(3, diagram::ekRectangle, 700, 500, 740, 540)});
    host.window->LastGroup = INT_MAX;
    host.ArmPicture(QStringLiteral("p"));
    host.Click({200, 150});

    const auto rows = host.Elements();
    ASSERT_EQ(rows.size(), 5u);
    // The smallest numbers no element carries.
    EXPECT_EQ(rows[3].dqh, 2);
    EXPECT_EQ(rows[4].dqh, 4);
    EXPECT_EQ(rows[3].bing, 2);
    EXPECT_EQ(rows[4].bing, 2);
    host.window->CountSelection();
    EXPECT_EQ(host.window->SelectedCount, 1);
    // Undo takes exactly the inserted elements away.
    host.window->UndoLastStep();
    EXPECT_EQ(host.Elements().size(), 3u);
}

}  // namespace
