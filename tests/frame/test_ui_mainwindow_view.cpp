// The main window as it comes up (tables, zoom table, status bar, background),
// the element palette, the view and window menus, help and the binding timer.
#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "frame/palette.h"
#include "tests/frame/support_mainwindow.h"

using mwtest::ProbeForm;

namespace {

TEST(MainWindowCreation, OpensTheSuppliedTablesAndSetsItsState) {
    mwtest::Environment env;
    TForm1 form;
    EXPECT_EQ(Form1, &form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kelvarin"));
    EXPECT_EQ(form.ZoomLevel, 1);
    for (int level = 1; level <= 7; ++level) EXPECT_DOUBLE_EQ(form.ZoomFactors[static_cast<std::size_t>(level)], level);
    EXPECT_EQ(form.CurrentKind, 0);
    EXPECT_FALSE(form.Placing);
    EXPECT_FALSE(form.LibraryInsert);
    EXPECT_FALSE(form.CanEdit);
    EXPECT_EQ(form.UndoStep, 0);

    EXPECT_TRUE(form.Table5.Active());
    EXPECT_TRUE(form.Table5.CachedUpdates());
    EXPECT_EQ(QFileInfo(form.Table5.TableName()).canonicalFilePath(),
              QFileInfo(env.programFolder() + "zt.db").canonicalFilePath());
    EXPECT_TRUE(form.Table4.Active());
    EXPECT_TRUE(form.Table4.CachedUpdates());
    EXPECT_EQ(QFileInfo(form.Table4.TableName()).canonicalFilePath(),
              QFileInfo(env.programFolder() + "mc.db").canonicalFilePath());
    EXPECT_EQ(form.OpenDialog1.filter, QStringLiteral("图画库|*.pic"));
    EXPECT_EQ(form.SaveDialog1.filter, QStringLiteral("图画库|*.pic"));

    EXPECT_EQ(form.Timer2->interval(), 150);
    EXPECT_TRUE(form.Timer2->isActive());
}

TEST(MainWindowCreation, ChangesToTheSuppliedTablesStayInMemory) {
    mwtest::Environment env;
    {
        TForm1 form;
        form.Table4.Append();
        form.Table4.FieldByName("filename").SetAsString(QStringLiteral("画面1"));
        form.Table4.FieldByName("savelj").SetAsString(QStringLiteral("未命名"));
        form.Table4.FieldByName("ls").SetAsInteger(1);
        form.Table4.FieldByName("top").SetAsInteger(0);
        form.Table4.FieldByName("left").SetAsInteger(0);
        form.Table4.Post();
        EXPECT_EQ(form.Table4.RecordCount(), 1);
    }
    TForm1 again;
    EXPECT_EQ(again.Table4.RecordCount(), 0);
}

TEST(MainWindowCreation, MissingSuppliedTableIsReportedAndTheWindowStillComesUp) {
    mwtest::Environment env;
    QFile::remove(env.programFolder() + "zt.db");
    env.script().expectMessage(cl::IDOK);
    TForm1 form;
    EXPECT_FALSE(form.Table5.Active());
    EXPECT_TRUE(form.Table4.Active());
    ASSERT_EQ(env.script().asked().size(), 1u);
    EXPECT_EQ(env.script().asked()[0].kind, cl::DialogKind::Message);
}

TEST(MainWindowStatusBar, HasSevenPanelsWithTheirTextsWidthsAndAlignment) {
    mwtest::Environment env;
    TForm1 form;
    struct Panel {
        int width;
        Qt::Alignment align;
        QString text;
    };
    const Panel want[7] = {
        {70, Qt::AlignHCenter, "鼠标位置："}, {70, Qt::AlignLeft, ""}, {50, Qt::AlignHCenter, "模式:"},
        {50, Qt::AlignHCenter, ""},           {60, Qt::AlignHCenter, "操作员："},
        {70, Qt::AlignLeft, ""},              {50, Qt::AlignLeft, ""},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const QLabel* p = form.StatusPanels[static_cast<std::size_t>(i)];
        EXPECT_EQ(p->width(), want[i].width);
        EXPECT_EQ(p->alignment() & Qt::AlignHorizontal_Mask, want[i].align);
        EXPECT_EQ(p->text(), want[i].text);
    }
    form.ApplyRights(QStringLiteral("op"), 20);
    EXPECT_EQ(form.PanelText(3), QStringLiteral("查看"));
    EXPECT_EQ(form.PanelText(5), QStringLiteral("op"));
}

// ---------------------------------------------------------------------------
// Background

TEST(MainWindowBackground, TileCountCoversTheClientArea) {
    const auto tiles = TMdiClient::TileOrigins(QSize(400, 400), QSize(189, 170));
    ASSERT_EQ(tiles.size(), 9u);   // 3 rows (400 div 170 + 1) of 3 columns (400 div 189 + 1)
    EXPECT_EQ(tiles.front(), QPoint(0, 0));
    EXPECT_EQ(tiles[1], QPoint(189, 0));
    EXPECT_EQ(tiles.back(), QPoint(378, 340));
    EXPECT_EQ(TMdiClient::TileOrigins(QSize(189, 170), QSize(189, 170)).size(), 4u);
    EXPECT_TRUE(TMdiClient::TileOrigins(QSize(100, 100), QSize()).empty());
}

TEST(MainWindowBackground, EmptyClientAreaShowsThePictureTiled) {
    mwtest::Environment env;
    TForm1 form;
    EXPECT_EQ(form.BackgroundImage.size(), QSize(189, 170));
    mwtest::ShowActive(form);
    const QImage shot = form.MdiClient->viewport()->grab().toImage();
    const QImage pic = form.BackgroundImage.toImage();
    ASSERT_GE(shot.width(), 380);
    ASSERT_GE(shot.height(), 345);
    for (const QPoint& p : {QPoint(0, 0), QPoint(5, 7), QPoint(188, 169), QPoint(200, 180), QPoint(379, 345)})
        EXPECT_EQ(shot.pixel(p), pic.pixel(p.x() % 189, p.y() % 170)) << p.x() << "," << p.y();
}

// ---------------------------------------------------------------------------
// Palette

TEST(MainWindowPalette, TabsHoldTheirButtonsInOrder) {
    mwtest::Environment env;
    TForm1 form;
    ASSERT_EQ(form.PageControl1->count(), 3);
    const QStringList tabs = {"基本元件", "线路类", "电路设备类"};
    const QList<QStringList> buttons = {
        {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5", "SpeedButton6",
         "SpeedButton9"},
        {"SpeedButton7", "SpeedButton8", "SpeedButton10", "SpeedButton20", "SpeedButton21", "SpeedButton22",
         "SpeedButton23", "SpeedButton24", "SpeedButton25"},
        {"SpeedButton11", "SpeedButton12", "SpeedButton13", "SpeedButton14", "SpeedButton15", "SpeedButton16",
         "SpeedButton17", "SpeedButton18", "SpeedButton19"},
    };
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(form.PageControl1->tabText(t), tabs[t]);
        QStringList got;
        for (QToolButton* b : form.PageControl1->widget(t)->findChildren<QToolButton*>()) got << b->objectName();
        EXPECT_EQ(got, buttons[t]);
    }
}

struct Arm {
    const char* button;
    const char* item;   // nullptr: palette only
    int kind;
};

const Arm kArms[] = {
    {"SpeedButton1", "N50", 3},   {"SpeedButton2", "N51", 2},   {"SpeedButton3", "N52", 1},
    {"SpeedButton4", "N53", 6},   {"SpeedButton5", "N54", 8},   {"SpeedButton6", "N55", 30},
    {"SpeedButton9", "N56", 11},  {"SpeedButton7", "N57", 16},  {"SpeedButton8", "N58", 4},
    {"SpeedButton10", "N59", 28}, {"SpeedButton20", "N70", 47}, {"SpeedButton21", "N71", 51},
    {"SpeedButton22", "N72", 57}, {"SpeedButton23", "N74", 59}, {"SpeedButton24", "N73", 61},
    {"SpeedButton25", nullptr, 66}, {"SpeedButton11", "N60", 12}, {"SpeedButton12", "N61", 14},
    {"SpeedButton13", "N62", 18}, {"SpeedButton14", "N63", 20}, {"SpeedButton15", "N64", 31},
    {"SpeedButton16", "N65", 22}, {"SpeedButton17", "N66", 24}, {"SpeedButton18", "N67", 26},
    {"SpeedButton19", nullptr, 43},
};

void clickPaletteButton(TForm1& form, const char* name) {
    QToolButton* b = form.Button(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    form.PageControl1->setCurrentWidget(b->parentWidget());
    ASSERT_TRUE(b->isVisible()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

TEST(MainWindowPalette, EveryButtonAndItemArmsItsKind) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    form.ApplyRights(QStringLiteral("e"), 10);
    mwtest::AddDocument(form, QStringLiteral("画面1"));
    for (const Arm& a : kArms) {
        SCOPED_TRACE(a.button);
        form.CurrentKind = 0;
        form.Placing = false;
        form.LibraryInsert = true;   // a library picture was armed before
        form.calls.clear();
        clickPaletteButton(form, a.button);
        EXPECT_EQ(form.CurrentKind, a.kind);
        EXPECT_TRUE(form.Placing);
        EXPECT_FALSE(form.LibraryInsert);
        EXPECT_EQ(form.calls, QStringList({"DeselectForPlacing"}));
        if (!a.item) continue;
        form.CurrentKind = 0;
        form.Placing = false;
        form.Item(QString::fromLatin1(a.item))->trigger();
        EXPECT_EQ(form.CurrentKind, a.kind) << a.item;
        EXPECT_TRUE(form.Placing) << a.item;
    }
}

TEST(MainWindowPalette, ArmingTwiceLeavesTheSecondKind) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    mwtest::AddDocument(form, QStringLiteral("画面1"));
    clickPaletteButton(form, "SpeedButton2");
    clickPaletteButton(form, "SpeedButton12");
    EXPECT_EQ(form.CurrentKind, 14);
    EXPECT_TRUE(form.Placing);
}

TEST(MainWindowPalette, ViewOnlyOperatorCanArmButNotFromTheMenu) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    form.ApplyRights(QStringLiteral("v"), 20);
    mwtest::AddDocument(form, QStringLiteral("画面1"));
    form.Item(QStringLiteral("N51"))->trigger();
    EXPECT_EQ(form.CurrentKind, 0);
    clickPaletteButton(form, "SpeedButton2");
    EXPECT_EQ(form.CurrentKind, 2);
    EXPECT_TRUE(form.Placing);
}

TEST(MainWindowPalette, WithoutADocumentNothingIsArmed) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    form.ApplyRights(QStringLiteral("e"), 10);
    form.LibraryInsert = true;
    for (const Arm& a : kArms) clickPaletteButton(form, a.button);
    form.Item(QStringLiteral("N50"))->trigger();
    EXPECT_EQ(form.CurrentKind, 0);
    EXPECT_FALSE(form.Placing);
    EXPECT_TRUE(form.LibraryInsert);
    EXPECT_TRUE(form.calls.isEmpty());
}

// ---------------------------------------------------------------------------
// View menu

struct Toggle {
    const char* item;
    const char* hideText;
    const char* showText;
};

const Toggle kToggles[] = {
    {"N33", "隐藏状态栏", "显示状态栏"},
    {"N110", "隐藏工具栏1", "显示工具栏1"},
    {"N35", "隐藏工具栏2", "显示工具栏2"},
    {"N36", "隐藏工具栏3", "显示工具栏3"},
    {"N41", "隐藏工具栏4", "显示工具栏4"},
};

TEST(MainWindowView, TogglesHideThenShowTheirBarAndRenameTheItem) {
    mwtest::Environment env;
    TForm1 form;
    mwtest::ShowActive(form);
    QWidget* bars[] = {form.statusBar(), form.ToolBar1, form.ToolBar2, form.ToolBar3, form.ToolBar4};
    for (int i = 0; i < 5; ++i) {
        const Toggle& t = kToggles[i];
        SCOPED_TRACE(t.item);
        QAction* item = form.Item(QString::fromLatin1(t.item));
        ASSERT_TRUE(bars[i]->isVisible());
        item->trigger();
        EXPECT_FALSE(bars[i]->isVisible());
        EXPECT_EQ(item->text(), QString::fromUtf8(t.showText));
        item->trigger();
        EXPECT_TRUE(bars[i]->isVisible());
        EXPECT_EQ(item->text(), QString::fromUtf8(t.hideText));
    }
}

TEST(MainWindowView, ShowPaletteBringsBackAClosedPalette) {
    mwtest::Environment env;
    TForm1 form;
    mwtest::ShowActive(form);
    form.PaletteDock->setFloating(true);
    form.PaletteDock->close();
    EXPECT_FALSE(form.PaletteDock->isVisible());
    form.N34->trigger();
    EXPECT_TRUE(form.PaletteDock->isVisible());
    form.N34->trigger();   // shows only, never hides
    EXPECT_TRUE(form.PaletteDock->isVisible());
}

// ---------------------------------------------------------------------------
// Window menu

TEST(MainWindowWindows, ArrangeCommandsLayOutTheDocumentWindows) {
    mwtest::Environment env;
    TForm1 form;
    mwtest::ShowActive(form);
    QMdiSubWindow* w1 = mwtest::AddDocument(form, QStringLiteral("画面1"));
    QMdiSubWindow* w2 = mwtest::AddDocument(form, QStringLiteral("画面2"));
    QMdiSubWindow* w3 = mwtest::AddDocument(form, QStringLiteral("画面3"));
    const QSize area = form.MdiClient->viewport()->size();

    form.N38->trigger();   // one above the other, full width
    for (QMdiSubWindow* w : {w1, w2, w3}) EXPECT_EQ(w->width(), area.width());
    EXPECT_EQ(w1->y(), 0);
    EXPECT_EQ(w2->y(), w1->height());
    EXPECT_EQ(w3->y() + w3->height(), area.height());

    form.N39->trigger();   // side by side, full height
    for (QMdiSubWindow* w : {w1, w2, w3}) EXPECT_EQ(w->height(), area.height());
    EXPECT_EQ(w2->x(), w1->width());
    EXPECT_EQ(w3->x() + w3->width(), area.width());

    form.N37->trigger();   // cascade: each one further down and right
    EXPECT_LT(w1->pos().y(), w2->pos().y());
    EXPECT_LT(w2->pos().y(), w3->pos().y());

    w1->showMinimized();
    w2->showMinimized();
    form.N40->trigger();   // minimised windows along the bottom edge
    EXPECT_EQ(w1->y() + w1->height(), area.height());
    EXPECT_EQ(w2->y() + w2->height(), area.height());
    EXPECT_EQ(w1->x(), 0);
    EXPECT_EQ(w2->x(), w1->width());
}

TEST(MainWindowWindows, NextAndPreviousActivateTheOtherWindows) {
    mwtest::Environment env;
    TForm1 form;
    mwtest::ShowActive(form);
    QMdiSubWindow* w1 = mwtest::AddDocument(form, QStringLiteral("画面1"));
    QMdiSubWindow* w2 = mwtest::AddDocument(form, QStringLiteral("画面2"));
    ASSERT_EQ(form.ActiveMDIChild(), w2);
    form.N44->trigger();
    EXPECT_EQ(form.ActiveMDIChild(), w1);
    form.N43->trigger();
    EXPECT_EQ(form.ActiveMDIChild(), w2);
}

// ---------------------------------------------------------------------------
// Help and about

TEST(MainWindowHelp, IndexOpensOurHelpPageFromMenuAndToolButton) {
    mwtest::Environment env;
    QFile page(env.programFolder() + "help.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body>help</body></html>");
    page.close();
    TForm1 form;
    mwtest::ShowActive(form);
    form.N68->trigger();
    QTest::mouseClick(form.Button(QStringLiteral("ToolButton14")), Qt::LeftButton);
    ASSERT_EQ(env.helpUrls().size(), 2);
    for (const QUrl& url : env.helpUrls())
        EXPECT_EQ(QFileInfo(url.toLocalFile()).canonicalFilePath(), QFileInfo(page).canonicalFilePath());
}

TEST(MainWindowHelp, WithoutAPageOneListingTheMenusIsWrittenBesideTheProgram) {
    mwtest::Environment env;
    TForm1 form;
    form.N68->trigger();
    ASSERT_EQ(env.helpUrls().size(), 1);
    QFile page(env.programFolder() + "help.html");
    EXPECT_EQ(QFileInfo(env.helpUrls()[0].toLocalFile()).canonicalFilePath(), QFileInfo(page).canonicalFilePath());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    for (const char* text : {"新建", "图象管理", "窗口层叠", "前双折线路", "Ctrl+M"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(text))) << text;
}

TEST(MainWindowHelp, APageInTheCurrentFolderWins) {
    mwtest::Environment env;
    QFile page(QDir::current().filePath("help.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body>local</body></html>");
    page.close();
    TForm1 form;
    form.N68->trigger();
    ASSERT_EQ(env.helpUrls().size(), 1);
    EXPECT_EQ(QFileInfo(env.helpUrls()[0].toLocalFile()).canonicalFilePath(), QFileInfo(page).canonicalFilePath());
    EXPECT_FALSE(QFile::exists(env.programFolder() + "help.html"));
}

TEST(MainWindowHelp, AboutRunsTheAboutBox) {
    mwtest::Environment env;
    TForm1 form;
    int shown = 0;
    form.ShowAboutBox = [&] { ++shown; };
    form.N32->trigger();
    EXPECT_EQ(shown, 1);
}

TEST(MainWindowPrinterSetup, ShowsThePrinterSetupDialog) {
    mwtest::Environment env;
    TForm1 form;
    env.script().expectPrinterSetup(false);
    form.N6->trigger();
    ASSERT_EQ(env.script().asked().size(), 1u);
    EXPECT_EQ(env.script().asked()[0].kind, cl::DialogKind::PrinterSetup);
}

// ---------------------------------------------------------------------------
// Binding timer

TEST(MainWindowTimer, BindsOnlyWhenAnotherDocumentBecameActive) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    form.Timer2Timer();
    EXPECT_TRUE(form.calls.isEmpty());   // no document window
    QMdiSubWindow* w1 = mwtest::AddDocument(form, QStringLiteral("画面1"));
    mwtest::AddDocument(form, QStringLiteral("画面2"));
    form.Timer2Timer();
    form.Timer2Timer();   // already bound: nothing more
    form.MdiClient->setActiveSubWindow(w1);
    form.Timer2Timer();
    EXPECT_EQ(form.calls, QStringList({"Bind 画面2", "Bind 画面1"}));
    // The running timer does the same by itself.
    form.calls.clear();
    form.ActiveCaption.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.calls.isEmpty(); }, 2000));
    EXPECT_EQ(form.calls.front(), QStringLiteral("Bind 画面1"));
}

}  // namespace
