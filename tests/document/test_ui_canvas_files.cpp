// A diagram drawn with the mouse in a document of the real document routines,
// saved and opened again, has the same rows.
#include <gtest/gtest.h>

#include <QTest>

#include "canvas_test_dialogs.h"
#include "tests/frame/documents_test_host.h"

namespace {

// The document routines' test host, with the placing state the mouse needs.
class DrawingHost : public TestDocumentHost {
public:
    bool Placing() const override { return placing; }
    void SetPlacing(bool p) override { placing = p; }
    bool placing = false;
};

void Drag(QWidget* surface, QPoint from, QPoint to) {
    QTest::mousePress(surface, Qt::LeftButton, {}, from);
    QTest::mouseMove(surface, (from + to) / 2);
    QTest::mouseMove(surface, to);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
}

TEST(CanvasFiles, ADrawingSavedAndOpenedAgainHasTheSameRows) {
    ScriptedDialogsScope dialogs;
    DrawingHost host;
    TForm2* w = docfiles::NewDocument(host.env);
    ASSERT_TRUE(w);
    w->setGeometry(0, 0, 990, 790);
    QApplication::processEvents();
    for (const auto& [kind, from, to] : {std::tuple{diagram::ekRectangle, QPoint(50, 50), QPoint(200, 120)},
                                         std::tuple{diagram::ekLine, QPoint(200, 300), QPoint(400, 220)},
                                         std::tuple{diagram::ekText, QPoint(300, 50), QPoint(420, 90)},
                                         std::tuple{diagram::ekSwitch, QPoint(450, 300), QPoint(520, 340)}}) {
        w->HasSelection = false;
        host.currentKind = kind;
        host.placing = true;
        Drag(w->GMovPan1, from, to);
    }
    // A click selects one of them, so the rows differ in more than their figures.
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(100, 80));
    std::vector<diagram::ElementRecord> inTable;
    for (host.ElementTable().First(); !host.ElementTable().Eof(); host.ElementTable().Next())
        inTable.push_back(diagram::ReadElementRecord(host.ElementTable()));
    ASSERT_EQ(inTable.size(), 4u);
    EXPECT_EQ(inTable[0].xz, 1);

    const QString file = host.dir.filePath(QStringLiteral("drawn.pic"));
    dialogs.script->expectSave(file);
    ASSERT_TRUE(host.SaveDocument(w));
    EXPECT_FALSE(w->Modified);

    dialogs.script->expectOpen(file);
    TForm2* again = docfiles::OpenDocument(host.env);
    ASSERT_TRUE(again);
    std::vector<diagram::ElementRecord> reopened;
    for (host.ElementTable().First(); !host.ElementTable().Eof(); host.ElementTable().Next())
        reopened.push_back(diagram::ReadElementRecord(host.ElementTable()));
    EXPECT_EQ(reopened, inTable);
    EXPECT_EQ(again->LastDqh, 4);
}

}  // namespace
