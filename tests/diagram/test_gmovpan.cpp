// The drawing-surface panel driven as a real widget, and the poster-print
// settings.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "classlib/ui/dialogs.h"
#include "diagram/gmovpan.h"
#include "diagram/posterprint.h"

using namespace diagram;

namespace {

class Panel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_diagram_gmovpan";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);   // lives until the process ends
        }
    }
    void SetUp() override {
        scripted = std::make_shared<cl::ScriptedDialogs>();
        scripted->onUnexpected = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
        cl::setDialogPort(scripted);
        host.resize(400, 300);
        panel = new TGMovPan(&host);
        panel->setGeometry(0, 0, 300, 200);
    }
    void TearDown() override {
        EXPECT_TRUE(scripted->allAnswered());
        cl::setDialogPort(nullptr);
    }
    void showAndSettle() {
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        QCoreApplication::processEvents();
    }
    QAction* item(const char* name) { return panel->OwnPopupMenu()->findChild<QAction*>(QString::fromLatin1(name)); }

    std::shared_ptr<cl::ScriptedDialogs> scripted;
    QWidget host;
    TGMovPan* panel = nullptr;
};

}  // namespace

TEST(PanelHitTest, ZonesOfAPanelWithMarge6) {
    struct Case { int x, y; std::optional<int> code; };
    const Case cases[] = {
        {2, 2, HTTOPLEFT},   {2, 50, HTLEFT},      {50, 2, HTTOP},      {50, 10, HTCAPTION},
        {50, 23, HTCAPTION}, {50, 24, std::nullopt}, {97, 50, HTRIGHT}, {50, 97, HTBOTTOM},
        {97, 97, HTBOTTOMRIGHT}, {2, 97, HTBOTTOMLEFT}, {97, 2, HTTOPRIGHT}, {5, 5, HTTOPLEFT},
        {6, 6, HTCAPTION},   {95, 50, HTRIGHT},    {94, 50, std::nullopt}, {50, 95, HTBOTTOM},
    };
    for (const Case& c : cases) EXPECT_EQ(GMovPanHitTest(c.x, c.y, 100, 100, 6), c.code) << c.x << "," << c.y;
}

TEST(PanelHitTest, LeftAndCornerZonesWinAndNoZonesWithoutMarge) {
    // Narrower than 2 x marge: the left zone wins over the right one.
    EXPECT_EQ(GMovPanHitTest(5, 50, 8, 100, 6), HTLEFT);
    EXPECT_EQ(GMovPanHitTest(5, 2, 8, 100, 6), HTTOPLEFT);
    EXPECT_EQ(GMovPanHitTest(7, 50, 8, 100, 6), HTRIGHT);
    for (int marge : {0, -1, -6}) {
        for (int x : {0, 1, 5, 50, 95, 99}) {
            for (int y : {0, 1, 5, 23, 50, 95, 99}) EXPECT_EQ(GMovPanHitTest(x, y, 100, 100, marge), std::nullopt);
        }
    }
}

TEST_F(Panel, OwnPopupMenuAndItsReplacement) {
    EXPECT_EQ(panel->marge(), 0);
    EXPECT_EQ(TGMovPan::kDeclaredMargeDefault, 6);
    QMenu* own = panel->OwnPopupMenu();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->objectName(), QStringLiteral("PopMenu1"));
    EXPECT_EQ(panel->PopupMenu(), own);
    const QList<QAction*> actions = own->actions();
    ASSERT_EQ(actions.size(), 3);
    const char* captions[] = {"Font...", "Color...", "Hide"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(actions[i]->text(), QString::fromLatin1(captions[i]));
        EXPECT_EQ(actions[i]->objectName(), QStringLiteral("menu%1").arg(i + 1));
        EXPECT_EQ(actions[i]->property("HelpContext").toInt(), i + 1);
        EXPECT_TRUE(actions[i]->isEnabled());
        EXPECT_FALSE(actions[i]->isChecked());
        EXPECT_TRUE(actions[i]->shortcut().isEmpty());
    }

    // A right click shows the assigned menu, never the own one.
    QMenu document(&host);
    document.addAction(QStringLiteral("删除"));
    panel->SetPopupMenu(&document);
    showAndSettle();
    // A real right click through the window.
    QTest::mouseClick(host.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QTRY_VERIFY(document.isVisible());
    EXPECT_FALSE(own->isVisible());
    document.close();
    EXPECT_EQ(panel->OwnPopupMenu(), own);   // still alive with the panel
    EXPECT_EQ(own->parent(), panel);
}

TEST_F(Panel, FontColorAndHideItems) {
    panel->SetColor(cl::clWhite);
    scripted->expectColor(QColor(0x40, 0x80, 0xC0));
    item("menu2")->trigger();
    EXPECT_EQ(panel->Color(), 0x00C08040);
    EXPECT_EQ(panel->Surface().background(), 0x00C08040);
    scripted->expectColor(std::nullopt);   // cancelled: nothing changes
    item("menu2")->trigger();
    EXPECT_EQ(panel->Color(), 0x00C08040);
    ASSERT_EQ(scripted->asked().size(), 2u);
    EXPECT_EQ(scripted->asked()[1].color, QColor(0x40, 0x80, 0xC0));   // preset from the panel

    QFont chosen(QStringLiteral("WenQuanYi Micro Hei"), 17);
    scripted->expectFont(chosen);
    item("menu1")->trigger();
    EXPECT_EQ(panel->font().pointSize(), 17);
    scripted->expectFont(std::nullopt);
    item("menu1")->trigger();
    EXPECT_EQ(panel->font().pointSize(), 17);

    showAndSettle();
    EXPECT_TRUE(panel->isVisible());
    item("menu3")->trigger();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(Panel, SizeBoundsTheSurfaceAtOnce) {
    panel->SetWidth(3000);
    panel->SetHeight(2500);
    EXPECT_EQ(panel->Width(), 3000);
    EXPECT_EQ(panel->Surface().width(), 3000);
    EXPECT_EQ(panel->Surface().height(), 2500);
    panel->Canvas()->Pen()->SetColor(cl::clRed);
    panel->Canvas()->MoveTo(2990, 10);
    panel->Canvas()->LineTo(3010, 10);   // past the edge: clipped, no fault
    EXPECT_EQ(panel->Canvas()->Pixel(2995, 10), cl::clRed);
}

TEST_F(Panel, DrawingReachesTheScreenAndPaintOnlyCopiesTheSurface) {
    int paints = 0;
    panel->OnPaint = [&](TGMovPan* sender) {
        EXPECT_EQ(sender, panel);
        ++paints;
    };
    showAndSettle();
    const int afterShow = paints;
    EXPECT_GE(afterShow, 1);

    // Drawn outside a paint event: the panel repaints by itself.
    cl::TCanvas& c = *panel->Canvas();
    c.Brush()->SetColor(cl::clBlue);
    c.Pen()->SetColor(cl::clBlue);
    c.Rectangle(30, 40, 90, 100);
    QTRY_VERIFY(paints > afterShow);
    const QImage shot = panel->grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 60), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(150, 150), QColor(Qt::white));
}

TEST_F(Panel, WhatThePaintHandlerDrawsShowsWithoutEndlessRepaints) {
    int paints = 0;
    panel->OnPaint = [&](TGMovPan* p) {
        ++paints;
        p->Canvas()->Brush()->SetColor(cl::clRed);
        p->Canvas()->FillRect({10, 10, 60, 60});   // a redraw inside the paint
    };
    showAndSettle();
    QTest::qWait(100);
    const int settled = paints;
    QTest::qWait(200);
    EXPECT_EQ(paints, settled);   // no repaint loop
    EXPECT_EQ(panel->grab().toImage().pixelColor(20, 20), QColor(Qt::red));
}

TEST_F(Panel, AnErrorInThePaintHandlerIsShownAfterThePaint) {
    bool failed = false;
    panel->OnPaint = [&](TGMovPan*) {
        if (failed) return;
        failed = true;
        throw cl::EConvertError(QStringLiteral("'clPurpur' is not a valid colour"));
    };
    scripted->expectMessage(cl::IDOK, QStringLiteral("clPurpur"));
    showAndSettle();
    QTRY_VERIFY(scripted->allAnswered());
    EXPECT_TRUE(failed);
}

TEST_F(Panel, MouseEventsReachTheHandlersWithButtonShiftAndPoint) {
    std::vector<std::string> seen;
    panel->OnMouseDown = [&](TGMovPan*, TMouseButton b, TShiftState s, int x, int y) {
        seen.push_back("down " + std::to_string(b) + " " + std::to_string(s & (ssShift | ssCtrl | ssAlt)) + " " +
                       std::to_string(x) + "," + std::to_string(y));
    };
    panel->OnMouseMove = [&](TGMovPan*, TShiftState, int x, int y) {
        seen.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    };
    panel->OnMouseUp = [&](TGMovPan*, TMouseButton b, TShiftState, int x, int y) {
        seen.push_back("up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    showAndSettle();
    QTest::mousePress(panel, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 12));
    QTest::mouseMove(panel, QPoint(40, 42));
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::ControlModifier, QPoint(40, 42));
    QTest::mousePress(panel, Qt::RightButton, Qt::NoModifier, QPoint(5, 6));
    QTest::mouseRelease(panel, Qt::RightButton, Qt::NoModifier, QPoint(5, 6));
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen.front(), "down 0 4 10,12");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "move 40,42"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "up 0 40,42"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "down 1 0 5,6"), seen.end());
}

TEST_F(Panel, CaptionStripMovesThePanelAndRaisesOnPanelMove) {
    panel->setMarge(6);
    int moves = 0, downs = 0;
    panel->OnPanelMove = [&](TGMovPan*) { ++moves; };
    panel->OnMouseDown = [&](TGMovPan*, TMouseButton, TShiftState, int, int) { ++downs; };
    showAndSettle();
    const QPoint before = panel->pos();
    QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, QPoint(100, 12));   // caption strip
    QTest::mouseMove(panel, QPoint(130, 32));
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, QPoint(130, 32));
    EXPECT_EQ(downs, 0);   // a zone is the frame's, not the drawing's
    EXPECT_EQ(panel->pos(), before + QPoint(30, 20));
    EXPECT_GE(moves, 1);
    EXPECT_EQ(panel->HitTest(100, 100), HTCLIENT);
    EXPECT_EQ(panel->HitTest(2, 100), HTLEFT);
}

TEST(PosterPrint, SettersIgnoreValuesOutOfRange) {
    TPosterPrint p;
    EXPECT_EQ(p.HorzPages(), 2);
    EXPECT_EQ(p.VertPages(), 2);
    EXPECT_EQ(p.HorzMarge(), 100);
    EXPECT_EQ(p.VertMarge(), 100);
    EXPECT_TRUE(p.LabelPages());
    EXPECT_TRUE(p.Image().isEmpty());
    p.SetHorzPages(10);
    p.SetHorzPages(0);
    EXPECT_EQ(p.HorzPages(), 2);
    p.SetHorzPages(9);
    EXPECT_EQ(p.HorzPages(), 9);
    p.SetVertPages(1);
    EXPECT_EQ(p.VertPages(), 1);
    p.SetVertMarge(-5);
    p.SetVertMarge(0);
    EXPECT_EQ(p.VertMarge(), 100);
    p.SetHorzMarge(7);
    EXPECT_EQ(p.HorzMarge(), 7);
    EXPECT_EQ(p.VertMarge(), 100);
    int pages = 0;
    p.OnPagePrinted = [&](TPosterPrint*, int x, int y) { pages += x * 10 + y; };
    p.OnPagePrinted(&p, 1, 2);
    EXPECT_EQ(pages, 12);
}
