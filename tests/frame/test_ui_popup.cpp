// The surface's popup menu through the real main window: a right click opens
// it, a click on an item runs the command.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <functional>
#include <QToolButton>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "tests/frame/support_mainwindow.h"

namespace {

class PopupUi : public mwtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        w = NewDocument();
        ASSERT_NE(w, nullptr);
        DrawRectangle({40, 40}, {140, 100});
        DrawRectangle({200, 40}, {300, 100});
        DrawRectangle({400, 300}, {500, 360});
    }

    // Selects the first two rectangles with a band.
    void SelectTwo() {
        QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(2900, 2900));
        Drag(w, {20, 20}, {320, 120});
    }
    // Right click on an element, then a click on the popup item.
    void Choose(QAction* item, QPoint at = {90, 70}) { ASSERT_TRUE(MainWindowTest::Choose(w, item, at)); }
    std::vector<diagram::ElementRecord> Rows() { return BoundRows(); }

    TForm2* w = nullptr;
};

TEST_F(PopupUi, LineColourChangesEverySelectedElementAndCancelChangesNothing) {
    SelectTwo();
    w->Modified = false;
    const auto before = Rows();
    env.script().expectColor(std::nullopt);
    Choose(w->xd);
    EXPECT_TRUE(env.script().allAnswered());
    EXPECT_EQ(Rows(), before);
    EXPECT_FALSE(w->Modified);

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
    auto blueOnRow = [&](int x0, int x1, int y) {
        int n = 0;
        for (int x = x0; x < x1; ++x) n += shown.pixelColor(x, y) == QColor(Qt::blue);
        return n;
    };
    EXPECT_GT(blueOnRow(60, 120, 40) + blueOnRow(60, 120, 99), 50);
    EXPECT_GT(blueOnRow(220, 280, 40) + blueOnRow(220, 280, 99), 50);
    EXPECT_EQ(blueOnRow(420, 480, 300) + blueOnRow(420, 480, 359), 0);
}

TEST_F(PopupUi, LinkingASubDiagramSetsTheLinkOfTheSelection) {
    struct Case {
        const char* name;
        QString file;   // empty: cancelled
        bool linked;
    };
    const QString longPath = QStringLiteral("/a/very/long/folder/name/for/diagrams/sub.pic");
    const Case cases[] = {
        {"cancelled", QString(), false},
        {"too long for the link field", longPath, false},
        {"chosen", QStringLiteral("/d/sub.pic"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectTwo();
        w->Modified = false;
        env.script().expectOpen(c.file);
        if (c.file == longPath) env.script().expectMessage(cl::IDOK, longPath);
        Choose(w->ljlj);
        EXPECT_TRUE(env.script().allAnswered());
        const auto rows = Rows();
        EXPECT_EQ(rows[0].lj, c.linked ? c.file : QStringLiteral("yww"));
        EXPECT_EQ(rows[1].lj, c.linked ? c.file : QStringLiteral("yww"));
        EXPECT_EQ(rows[2].lj, QStringLiteral("yww"));
        EXPECT_EQ(w->Modified, c.linked);
    }
}

TEST_F(PopupUi, TheClipboardItemsRunTheMainWindowsCommands) {
    struct Case {
        const char* name;
        std::function<void()> choose;
        std::size_t rows;
    };
    const Case cases[] = {
        {"delete", [this] {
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

}  // namespace
