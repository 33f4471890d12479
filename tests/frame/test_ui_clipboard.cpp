// Copy, cut, paste and delete through the real main window: the rows they
// make, their journal steps and undo, the question before a delete, and a
// clipboard file that never changes on disk.
#include "tests/frame/editing_fixture.h"

using namespace edittest;

namespace {

const QString kSure = QStringLiteral("你确定吗?");

// A group of three, an ungrouped rectangle, a node and a text, all inside
// the band (5, 5)-(600, 400).
Rows Sample() {
    Rows rows = {Element(1, 2, 20, 20, 60, 60, 5), Element(2, 1, 70, 20, 110, 60, 5),
                 Element(3, 2, 120, 20, 160, 60, 5), Element(4, 2, 200, 100, 260, 160),
                 Element(5, 10, 300, 100, 310, 110), Element(6, 11, 350, 200, 420, 230)};
    rows[3].sd = 1;
    rows[3].lj = QStringLiteral("D:\\sub.pic");
    rows[3].equipment.yjm = QStringLiteral("变压器");
    rows[3].equipment.gx = QStringLiteral("旧");
    return rows;
}

class Clipboard : public EditingTest {};

TEST_F(Clipboard, CopyThenPasteTwiceMakesNewElementsAndGroupsAndLeavesTheFileAlone) {
    const QString zt = env.programFolder() + QStringLiteral("zt.db");
    const QByteArray before = FileBytes(zt);
    ASSERT_FALSE(before.isEmpty());
    TForm2* w = OpenRows(Sample());
    ASSERT_NE(w, nullptr);
    Band(w, {5, 5}, {600, 400});
    ASSERT_EQ(BoundRows()[0].xz, diagram::ssSelected);
    Ctrl(Qt::Key_C);
    EXPECT_EQ(form->Table5.RecordCount(), 6);
    EXPECT_TRUE(w->N2->isEnabled());
    EXPECT_FALSE(w->Modified) << "a copy changes nothing in the document";

    const int group0 = w->LastGroup;
    const int step0 = form->UndoStep;
    Ctrl(Qt::Key_V);
    Ctrl(Qt::Key_V);
    EXPECT_TRUE(w->Modified);
    EXPECT_EQ(w->LastGroup, group0 + 2) << "one new group per paste";
    EXPECT_EQ(form->UndoStep, step0 + 2);

    const Rows rows = BoundRows();
    ASSERT_EQ(rows.size(), 18u);
    const Rows original = Sample();
    for (int paste = 0; paste < 2; ++paste) {
        SCOPED_TRACE(paste);
        for (std::size_t i = 0; i < original.size(); ++i) {
            const ElementRecord& o = original[i];
            const ElementRecord& p = rows[6 + std::size_t(paste) * 6 + i];
            EXPECT_EQ(p.x1, o.x1 + 10);
            EXPECT_EQ(p.y1, o.y1 + 10);
            EXPECT_EQ(p.x2, o.x2 + 10);
            EXPECT_EQ(p.y2, o.y2 + 10);
            EXPECT_EQ(p.lx, o.lx);
            EXPECT_EQ(p.bing, o.bing == 0 ? 0 : group0 + 1 + paste);
            EXPECT_EQ(p.lian, o.lx == 10 ? 1 : 0);
            EXPECT_EQ(p.sd, 0);
            EXPECT_EQ(p.key, QStringLiteral("mc"));
            EXPECT_EQ(p.lj, QStringLiteral("yww"));
            EXPECT_EQ(p.equipment.yjm, o.equipment.yjm);
            EXPECT_EQ(p.equipment.gx, QStringLiteral("未定义"));
            EXPECT_EQ(p.cx, o.cx);
            EXPECT_EQ(p.xz, paste == 1 ? diagram::ssSelected : 0) << "the last paste is the selection";
        }
    }
    std::set<int> numbers;
    for (const ElementRecord& r : rows) numbers.insert(r.dqh);
    EXPECT_EQ(numbers.size(), rows.size());

    // Each paste is one undo step of jl 3 rows; undo takes the last one away.
    int pasted = 0;
    for (const JournalRecord& j : UndoRows())
        if (j.jl == diagram::jePasted) ++pasted;
    EXPECT_EQ(pasted, 12);
    Ctrl(Qt::Key_Z);
    EXPECT_EQ(BoundRows().size(), 12u);

    EXPECT_EQ(FileBytes(zt), before) << "the clipboard file on disk never changes";
}

TEST_F(Clipboard, CutRemovesJournalsAndUndoBringsBack) {
    TForm2* w = OpenRows(Sample());
    ASSERT_NE(w, nullptr);
    Band(w, {190, 90}, {270, 170});   // the ungrouped rectangle only
    Ctrl(Qt::Key_X);
    EXPECT_TRUE(w->Modified);
    Rows rows = BoundRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(ByDqh(rows, 4), nullptr);
    ASSERT_EQ(form->Table5.RecordCount(), 1);
    form->Table5.First();
    EXPECT_EQ(form->Table5.FieldByName(QStringLiteral("sd")).AsInteger(), 1) << "the clipboard keeps the lock";
    EXPECT_EQ(form->Table5.FieldByName(QStringLiteral("lj")).AsString(), QStringLiteral("yww"));
    EXPECT_TRUE(w->retu->isEnabled());

    Ctrl(Qt::Key_Z);
    rows = BoundRows();
    ASSERT_EQ(rows.size(), 6u);
    ASSERT_NE(ByDqh(rows, 4), nullptr);
    EXPECT_EQ(ByDqh(rows, 4)->x1, 200);

    // The cut element still pastes, unlocked.
    Ctrl(Qt::Key_V);
    rows = BoundRows();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.back().x1, 210);
    EXPECT_EQ(rows.back().sd, 0);
}

TEST_F(Clipboard, DeleteAsksThenRemovesALineWithItsNodesAndUndoBringsAllBack) {
    // A line from (100, 100) to (300, 100), nodes centred on both ends, a
    // node elsewhere, and a rectangle.
    const Rows file = {Element(1, 3, 100, 100, 300, 100), Element(2, 10, 96, 96, 104, 104),
                       Element(3, 10, 297, 97, 303, 103), Element(4, 10, 400, 300, 410, 310),
                       Element(5, 2, 400, 100, 440, 140)};
    TForm2* w = OpenRows(file);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(200, 100));   // the line
    Settle();
    ASSERT_EQ(ByDqh(BoundRows(), 1)->xz, diagram::ssSelected);

    env.script().expectMessage(cl::IDNO, kSure);
    Ctrl(Qt::Key_Delete);
    EXPECT_EQ(BoundRows().size(), 5u) << "No keeps everything";
    EXPECT_FALSE(w->Modified);

    env.script().expectMessage(cl::IDYES, kSure);
    Ctrl(Qt::Key_Delete);
    Rows rows = BoundRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(ByDqh(rows, 4), nullptr);
    EXPECT_NE(ByDqh(rows, 5), nullptr);
    EXPECT_TRUE(w->Modified);

    Ctrl(Qt::Key_Z);
    rows = BoundRows();
    ASSERT_EQ(rows.size(), 5u) << "the nodes come back with the line";
    for (int dqh = 1; dqh <= 3; ++dqh) {
        const ElementRecord* r = ByDqh(rows, dqh);
        ASSERT_NE(r, nullptr) << dqh;
        EXPECT_EQ(r->x1, file[std::size_t(dqh - 1)].x1);
        EXPECT_EQ(r->lx, file[std::size_t(dqh - 1)].lx);
    }
}

// The clipboard keeps coordinates as the document has them: nothing is
// rescaled, so a paste lands 10 pixels off the copy at any zoom level, odd
// coordinates included, and a paste after a change of level keeps the
// copied numbers.
TEST_F(Clipboard, ACopyIsPastedTenPixelsOffAtAnyZoomLevel) {
    TForm2* w = OpenRows({Element(1, 2, 101, 61, 141, 91), Element(2, 11, 201, 61, 261, 81)});
    ASSERT_NE(w, nullptr);
    Click("ToolButton24");   // level 2: (202, 122)-(282, 182), the text at size 20
    ASSERT_EQ(form->ZoomLevel, 2);
    // Moved by an odd amount at level 2: (209, 125)-(289, 185).
    Drag(w, {240, 150}, {247, 153});
    Settle();
    Rows rows = BoundRows();
    ASSERT_EQ(rows[0].x1, 209);
    ASSERT_EQ(rows[0].y1, 125);
    Band(w, {5, 5}, {700, 400});
    Ctrl(Qt::Key_C);
    Ctrl(Qt::Key_V);
    rows = BoundRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].x1, 219);
    EXPECT_EQ(rows[2].y1, 135);
    EXPECT_EQ(rows[2].x2, 299);
    EXPECT_EQ(rows[2].y2, 195);
    EXPECT_EQ(rows[3].x1, rows[1].x1 + 10);
    EXPECT_EQ(rows[3].cx, rows[1].cx) << "the text keeps the size it was copied with";

    Ctrl(Qt::Key_M);   // normal size: the copy is pasted with its numbers as copied
    ASSERT_EQ(form->ZoomLevel, 1);
    Ctrl(Qt::Key_V);
    rows = BoundRows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4].x1, 219);
    EXPECT_EQ(rows[4].y2, 195);
    EXPECT_EQ(rows[5].cx, 20);
}

}  // namespace
