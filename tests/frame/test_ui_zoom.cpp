// Zoom in, zoom out and normal size through the real main window: stored
// coordinates, text sizes, the surface, the palette, the level in the
// open-documents table, and the redo journal dropped with its item.
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <algorithm>

#include "tests/frame/editing_fixture.h"

using namespace edittest;

namespace {

class Zoom : public EditingTest {
protected:
    int StoredLevel(TForm2* w) {
        cl::TTable& mc = form->Table4;
        if (!docfiles::LocateOpenDocument(mc, w->Caption())) return -1;
        return mc.FieldByName(QStringLiteral("ls")).AsInteger();
    }
};

const Rows kFile = {Element(1, 2, 3, 5, 47, 61), Element(2, 11, 100, 100, 180, 130),
                    Element(3, 3, 200, 333, 421, 17)};

TEST_F(Zoom, InToSevenAndOutAgainRestoresEverything) {
    TForm2* w = OpenRows(kFile);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->GMovPan1->Width(), 3000);
    for (int level = 2; level <= 7; ++level) {
        Click("ToolButton24");
        ASSERT_EQ(form->ZoomLevel, level);
        EXPECT_EQ(StoredLevel(w), level);
        EXPECT_FALSE(form->PageControl1->isEnabled());
        const Rows rows = BoundRows();
        EXPECT_EQ(rows[0].x1, 3 * level);
        EXPECT_EQ(rows[0].y1, 5 * level);
        EXPECT_EQ(rows[1].cx, 10 << (level - 1)) << "text doubles per level";
        EXPECT_EQ(w->GMovPan1->Width(), 3000 * level);
    }
    EXPECT_EQ(w->GMovPan1->Height(), 21000);
    Click("ToolButton24");
    EXPECT_EQ(form->ZoomLevel, 7) << "no level above 7";
    EXPECT_FALSE(w->Modified);

    for (int level = 6; level >= 1; --level) {
        Click("ToolButton25");
        ASSERT_EQ(form->ZoomLevel, level);
        EXPECT_EQ(StoredLevel(w), level);
        EXPECT_EQ(form->PageControl1->isEnabled(), level == 1);
    }
    const Rows rows = BoundRows();
    ASSERT_EQ(rows.size(), kFile.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].x1, kFile[i].x1);
        EXPECT_EQ(rows[i].y1, kFile[i].y1);
        EXPECT_EQ(rows[i].x2, kFile[i].x2);
        EXPECT_EQ(rows[i].y2, kFile[i].y2);
        EXPECT_EQ(rows[i].cx, kFile[i].cx);
    }
    EXPECT_EQ(w->GMovPan1->Width(), 3000);
    Click("ToolButton25");
    EXPECT_EQ(form->ZoomLevel, 1);
}

TEST_F(Zoom, NormalSizeDividesTextByTwoPerLevelAndRoundsHalvesToEven) {
    TForm2* w = OpenRows(kFile);
    ASSERT_NE(w, nullptr);
    Click("ToolButton24");
    Click("ToolButton24");
    Click("ToolButton24");
    ASSERT_EQ(form->ZoomLevel, 4);
    EXPECT_EQ(BoundRows()[1].cx, 80);
    Ctrl(Qt::Key_M);
    EXPECT_EQ(form->ZoomLevel, 1);
    EXPECT_TRUE(form->PageControl1->isEnabled());
    EXPECT_EQ(StoredLevel(w), 1);
    Rows rows = BoundRows();
    EXPECT_EQ(rows[1].cx, 10);
    EXPECT_EQ(rows[0].x1, 3);
    EXPECT_EQ(rows[2].y1, 333);
    EXPECT_EQ(w->GMovPan1->Width(), 3000);

    // Rounding from level 2 to 3: 5 * 1.5 = 7.5 -> 8, 3 * 1.5 = 4.5 -> 4;
    // a text of 11 at level 2 becomes 5 on the way out.
    w->Modified = false;
    w->close();
    Settle();
    Rows odd = {Element(1, 2, 3, 5, 7, 9), Element(2, 11, 20, 20, 60, 40)};
    w = OpenRows(odd, QStringLiteral("odd.pic"));
    ASSERT_NE(w, nullptr);
    form->ZoomLevel = 2;   // as if the file had been written zoomed
    Click("ToolButton24");
    rows = BoundRows();
    EXPECT_EQ(rows[0].x1, 4);
    EXPECT_EQ(rows[0].y1, 8);
    form->ZoomLevel = 2;
    cl::TTable& t = form->TableHolder().Table1;
    t.Last();
    t.Edit();
    t.FieldByName(QStringLiteral("cx")).SetAsInteger(11);
    t.Post();
    Click("ToolButton25");
    EXPECT_EQ(BoundRows()[1].cx, 5);
}

// The redo journal goes, but the redo step and the popup item "还原" stay as
// they were; a redo then finds nothing to redo and changes nothing.
TEST_F(Zoom, AZoomDropsTheRedoJournalAndLeavesTheRedoStateAsItWas) {
    TForm2* w = OpenRows(kFile);
    ASSERT_NE(w, nullptr);
    Band(w, {190, 10}, {430, 340});   // the line
    Click("ToolButton18");            // align: one undo step
    Ctrl(Qt::Key_Z);
    ASSERT_EQ(w->RedoStep, 1);
    ASSERT_TRUE(w->N1->isEnabled());
    ASSERT_FALSE(RedoRows().empty());

    for (const char* zoom : {"ToolButton24", "ToolButton25", "ToolButton24"}) {
        SCOPED_TRACE(zoom);
        Click(zoom);
        EXPECT_TRUE(RedoRows().empty());
        EXPECT_EQ(w->RedoStep, 1);
        EXPECT_TRUE(w->N1->isEnabled());
    }
    Ctrl(Qt::Key_M);
    EXPECT_EQ(w->RedoStep, 1);
    EXPECT_TRUE(w->N1->isEnabled());
    const Rows before = BoundRows();
    Ctrl(Qt::Key_R);
    const Rows after = BoundRows();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].y1, before[i].y1);
}

TEST_F(Zoom, NormalSizeScrollsBackToThePositionsSavedOnTheWayThroughLevelFour) {
    TForm2* w = OpenRows(kFile);
    ASSERT_NE(w, nullptr);
    QScrollBar* h = w->ScrollBox->horizontalScrollBar();
    QScrollBar* v = w->ScrollBox->verticalScrollBar();
    Click("ToolButton24");
    Ctrl(Qt::Key_M);   // from level 2, never through 4: the start values
    EXPECT_EQ(h->value(), 0);
    EXPECT_EQ(v->value(), 0);

    Click("ToolButton24");
    Click("ToolButton24");
    h->setValue(500);
    v->setValue(400);
    Click("ToolButton24");   // level 4 records the positions of level 3
    EXPECT_EQ(form->SavedHorzPos, 500);
    EXPECT_EQ(form->SavedVertPos, 400);
    Click("ToolButton24");
    h->setValue(0);
    v->setValue(0);
    Ctrl(Qt::Key_M);
    EXPECT_EQ(form->ZoomLevel, 1);
    EXPECT_EQ(h->value(), std::min(500, h->maximum()));
    EXPECT_EQ(v->value(), std::min(400, v->maximum()));
}

TEST_F(Zoom, AViewOnlyOperatorCanZoom) {
    TForm2* w = OpenRows(kFile);
    ASSERT_NE(w, nullptr);
    form->ApplyRights(QStringLiteral("李四"), 20);
    Click("ToolButton24");
    EXPECT_EQ(form->ZoomLevel, 2);
    Click("ToolButton25");
    EXPECT_EQ(form->ZoomLevel, 1);
}

}  // namespace
