// The main window's command table: menu structure, captions and shortcuts,
// the enabled state that each rights code gives, and which routine every menu
// item, shortcut and tool button reaches under each guard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QToolBar>
#include <QTest>
#include <QToolButton>

#include "classlib/data/ttable.h"
#include "tests/frame/support_mainwindow.h"

using mwtest::ProbeForm;

namespace {

// One line per menu entry: name, caption and shortcut; "|" for a separator;
// a submenu's entries follow it indented by two blanks.
void dumpMenu(const QMenu* menu, const QString& indent, QStringList& out) {
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << indent + QStringLiteral("|");
            continue;
        }
        QString line = indent + a->objectName() + QLatin1Char(' ') + a->text();
        if (!a->shortcut().isEmpty()) line += QLatin1Char(' ') + a->shortcut().toString(QKeySequence::PortableText);
        out << line;
        if (a->menu()) dumpMenu(a->menu(), indent + QStringLiteral("  "), out);
    }
}

TEST(MainWindowMenus, HaveEveryItemWithCaptionShortcutAndNameInOrder) {
    mwtest::Environment env;
    TForm1 form;
    QStringList got;
    for (const QAction* top : form.menuBar()->actions()) {
        got << top->objectName() + QLatin1Char(' ') + top->text();
        dumpMenu(top->menu(), QStringLiteral("  "), got);
    }
    const QStringList want = {
        "FileMenu 文件(&F)",
        "  N2 新建  Ctrl+N", "  N3 打开 Ctrl+O", "  N4 保存 Ctrl+S", "  |",
        "  N6 打印机设置", "  PrintMenu 打印", "    N30 局部打印", "    N31 整体打印", "  |",
        "  UserMenu 用户管理", "    N27 更改密码", "    N28 添加用户", "    N29 删除用户", "  |",
        "  N11 注销 Ctrl+K", "  |", "  N13 退出",
        "N14 编辑(&E)",
        "  N15 取消 Ctrl+Z", "  N16 还原 Ctrl+R", "  |",
        "  N18 剪切 Ctrl+X", "  N19 复制 Ctrl+C", "  N20 粘贴 Ctrl+V", "  N21 删除 Ctrl+Del", "  |",
        "  N23 锁定 Ctrl+L", "  N24 解锁 Ctrl+U", "  |",
        "  N76 上对齐", "  N77 下对齐", "  N78 左对齐", "  N79 右对齐", "  |",
        "  N81 旋转", "  |",
        "  N83 放大", "  N84 缩小", "  N85 正常 Ctrl+M",
        "N25 元件(&P)",
        "  BasicMenu 基本元件",
        "    N50 直线", "    N51 矩形", "    N52 椭圆", "    N53 三角", "    N54 曲线", "    N55 菱形",
        "    N56 字体",
        "  LineMenu 线路类",
        "    N57 电压", "    N58 电容", "    N59 地线", "    N70 开关", "    N71 电线架",
        "    N72 前双折线路", "    N74 后双折线路", "    N73 拐角线路",
        "  DeviceMenu 电路设备类",
        "    N60 三极管", "    N61 电器仪表", "    N62 未定义", "    N63 电压表", "    N64 电熔线",
        "    N65 四目电阻", "    N66 保险盒", "    N67 三角叉架",
        "  |", "  N49 图象管理 Ctrl+T",
        "ViewMenu 工具栏(&T)",
        "  N33 隐藏状态栏", "  N34 显示图形栏", "  N110 隐藏工具栏1", "  N35 隐藏工具栏2",
        "  N36 隐藏工具栏3", "  N41 隐藏工具栏4",
        "WindowMenu 窗口(&W)",
        "  N37 窗口层叠", "  N38 窗口水平排列", "  N39 窗口竖直排列", "  N40 窗口排列最小化", "  |",
        "  N43 前一个窗口", "  N44 后一个窗口",
        "HelpMenu 帮助(&H)",
        "  N32 关于", "  |", "  N68 索引",
    };
    EXPECT_EQ(got, want);
}

TEST(MainWindowToolBars, HoldTheirButtonsWithHintsInOrder) {
    mwtest::Environment env;
    TForm1 form;
    auto dump = [](QToolBar* bar) {
        QStringList out;
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) {
                out << QStringLiteral("|");
                continue;
            }
            out << a->objectName() + QLatin1Char(' ') + a->toolTip();
            EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
        }
        return out;
    };
    EXPECT_EQ(dump(form.ToolBar1),
              QStringList({"ToolButton1 新建 ", "ToolButton2 打开", "ToolButton3 保存", "|",
                           "ToolButton5 打印", "ToolButton6 打印预览", "|", "ToolButton8 剪切",
                           "ToolButton9 复制", "ToolButton10 粘贴", "ToolButton11 删除", "|",
                           "ToolButton13 旋转"}));
    EXPECT_EQ(dump(form.ToolBar2), QStringList({"ToolButton14 索引"}));
    EXPECT_EQ(dump(form.ToolBar3),
              QStringList({"ToolButton15 取消", "ToolButton16 还原", "|", "ToolButton24 放大",
                           "ToolButton25 缩小", "|", "ToolButton27 解锁", "ToolButton28 锁定"}));
    EXPECT_EQ(dump(form.ToolBar4),
              QStringList({"ToolButton18 上对齐", "ToolButton19 下对齐", "ToolButton20 左对齐",
                           "ToolButton21 右对齐", "|", "ToolButton23 刷新"}));
}

// ---------------------------------------------------------------------------
// Rights

// Items the login switches, and the items below the two menus it switches.
const char* const kEditMenuItems[] = {"N15", "N16", "N18", "N19", "N20", "N21", "N23", "N24",
                                      "N76", "N77", "N78", "N79", "N81", "N83", "N84", "N85"};
const char* const kElementMenuItems[] = {"BasicMenu", "LineMenu", "DeviceMenu", "N50", "N51", "N52",
                                         "N53", "N54", "N55", "N56", "N57", "N58", "N59", "N60",
                                         "N61", "N62", "N63", "N64", "N65", "N66", "N67", "N70",
                                         "N71", "N72", "N73", "N74", "N49"};
const char* const kAlwaysEnabled[] = {"FileMenu", "N3", "N6", "PrintMenu", "N30", "N31", "UserMenu",
                                      "N27", "N11", "N13", "ViewMenu", "N33", "N34", "N110", "N35",
                                      "N36", "N41", "WindowMenu", "N37", "N38", "N39", "N40",
                                      "N43", "N44", "HelpMenu", "N32", "N68"};

struct RightsCase {
    int code;
    bool canEdit;
    const char* right;
    bool create, save, manage, elements, edit;
};

const RightsCase kRights[] = {
    {20, false, "查看", false, false, false, false, false},
    {11, true, "编辑", true, true, false, true, true},
    {1, true, "编辑", true, true, false, true, true},
    {10, true, "编辑", true, true, true, true, true},
    {0, true, "编辑", true, true, true, true, true},
    {22, true, "编辑", true, true, true, true, true},
    {-3, true, "编辑", true, true, true, true, true},   // remainder -1: not "odd"
};

class MainWindowRights : public ::testing::TestWithParam<RightsCase> {};

void expectRights(TForm1& form, const RightsCase& c) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(form.CanEdit, c.canEdit);
    EXPECT_EQ(form.UserRight, QString::fromUtf8(c.right));
    EXPECT_EQ(form.N2->isEnabled(), c.create);
    EXPECT_EQ(form.N4->isEnabled(), c.save);
    EXPECT_EQ(form.N28->isEnabled(), c.manage);
    EXPECT_EQ(form.N29->isEnabled(), c.manage);
    EXPECT_EQ(form.MenuEnabled(form.N14), c.edit);
    EXPECT_EQ(form.MenuEnabled(form.N25), c.elements);
    for (const char* name : kEditMenuItems) EXPECT_EQ(form.Item(name)->isEnabled(), c.edit) << name;
    for (const char* name : kElementMenuItems) EXPECT_EQ(form.Item(name)->isEnabled(), c.elements) << name;
    for (const char* name : kAlwaysEnabled) EXPECT_TRUE(form.Item(name)->isEnabled()) << name;
    // Tool buttons and the palette stay usable; their handlers test the right.
    for (QToolButton* b : form.findChildren<QToolButton*>()) {
        if (b->objectName().startsWith(QLatin1String("ToolButton")) ||
            b->objectName().startsWith(QLatin1String("SpeedButton"))) {
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        }
    }
    EXPECT_TRUE(form.PageControl1->isEnabled());
}

TEST_P(MainWindowRights, SetMenusStateAndStatusBar) {
    mwtest::Environment env;
    TForm1 form;
    const RightsCase& c = GetParam();
    form.ApplyRights(QStringLiteral("ADMIN"), c.code);
    EXPECT_EQ(form.UserName, QStringLiteral("ADMIN"));
    EXPECT_EQ(form.PanelText(3), QString::fromUtf8(c.right));
    EXPECT_EQ(form.PanelText(5), QStringLiteral("ADMIN"));
    expectRights(form, c);
}

TEST_P(MainWindowRights, EveryLoginSetsEveryItemItNames) {
    // A later login with other rights overwrites what the previous one set.
    mwtest::Environment env;
    TForm1 form;
    for (const RightsCase& before : kRights) {
        form.ApplyRights(QStringLiteral("a"), before.code);
        form.ApplyRights(QStringLiteral("b"), GetParam().code);
        expectRights(form, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, MainWindowRights, ::testing::ValuesIn(kRights),
                         [](const auto& tpi) {
                             return tpi.param.code < 0 ? "minus" + std::to_string(-tpi.param.code)
                                                       : "code" + std::to_string(tpi.param.code);
                         });

// ---------------------------------------------------------------------------
// The command table: which routine each control reaches, and when.

enum class Guard { None, Edit, Doc, DocEdit };

struct Command {
    const char* control;   // menu item or tool button
    Guard guard;
    const char* routine;   // what it calls when the guard holds
    int zoomLevel = 1;     // level the case runs at
};

const Command kCommands[] = {
    {"N2", Guard::Edit, "NewDocument"},        {"ToolButton1", Guard::Edit, "NewDocument"},
    {"N3", Guard::None, "OpenDocument"},       {"ToolButton2", Guard::None, "OpenDocument"},
    {"N4", Guard::DocEdit, "SaveDocument"},    {"ToolButton3", Guard::DocEdit, "SaveDocument"},
    {"N30", Guard::Doc, "PrintDocument"},      {"N31", Guard::Doc, "PrintDocument"},
    {"ToolButton5", Guard::Doc, "PrintDocument"}, {"ToolButton6", Guard::Doc, "PrintDocument"},
    {"N15", Guard::Doc, "Undo"},               {"ToolButton15", Guard::Doc, "Undo"},
    {"N16", Guard::Doc, "Redo"},               {"ToolButton16", Guard::Doc, "Redo"},
    {"N18", Guard::Doc, "Cut"},                {"ToolButton8", Guard::DocEdit, "Cut"},
    {"N19", Guard::Doc, "Copy"},               {"ToolButton9", Guard::DocEdit, "Copy"},
    {"N20", Guard::Doc, "Paste"},              {"ToolButton10", Guard::DocEdit, "Paste"},
    {"N21", Guard::Doc, "Delete"},             {"ToolButton11", Guard::DocEdit, "Delete"},
    {"N23", Guard::DocEdit, "Lock"},           {"ToolButton28", Guard::DocEdit, "Lock"},
    {"N24", Guard::DocEdit, "Unlock"},         {"ToolButton27", Guard::DocEdit, "Unlock"},
    {"N76", Guard::DocEdit, "AlignTop"},       {"ToolButton18", Guard::DocEdit, "AlignTop"},
    {"N77", Guard::DocEdit, "AlignBottom"},    {"ToolButton19", Guard::DocEdit, "AlignBottom"},
    {"N78", Guard::DocEdit, "AlignLeft"},      {"ToolButton20", Guard::DocEdit, "AlignLeft"},
    {"N79", Guard::DocEdit, "AlignRight"},     {"ToolButton21", Guard::DocEdit, "AlignRight"},
    {"N81", Guard::DocEdit, "Rotate"},         {"ToolButton13", Guard::DocEdit, "Rotate"},
    {"N83", Guard::Doc, "ZoomIn"},             {"ToolButton24", Guard::Doc, "ZoomIn"},
    {"N84", Guard::Doc, "ZoomOut", 2},         {"ToolButton25", Guard::Doc, "ZoomOut", 2},
    {"N85", Guard::Doc, "ZoomNormal"},         {"ToolButton23", Guard::Doc, "Repaint"},
    {"N49", Guard::None, "PictureLibrary"},
};

bool inMenu(const char* control, const char* const* begin, const char* const* end) {
    for (auto it = begin; it != end; ++it)
        if (qstrcmp(*it, control) == 0) return true;
    return false;
}

// Whether the rights leave the control usable (tool buttons always are).
bool usable(const Command& cmd, const RightsCase& r) {
    const QByteArray c(cmd.control);
    if (c == "N2") return r.create;
    if (c == "N4") return r.save;
    if (inMenu(cmd.control, std::begin(kEditMenuItems), std::end(kEditMenuItems))) return r.edit;
    if (inMenu(cmd.control, std::begin(kElementMenuItems), std::end(kElementMenuItems))) return r.elements;
    return true;
}

bool guardHolds(Guard g, bool canEdit, bool doc) {
    switch (g) {
    case Guard::None: return true;
    case Guard::Edit: return canEdit;
    case Guard::Doc: return doc;
    case Guard::DocEdit: return doc && canEdit;
    }
    return false;
}

// The key sequence of a menu item, as key and modifiers for QTest.
bool keyOf(QAction* item, Qt::Key& key, Qt::KeyboardModifiers& mods) {
    if (item->shortcut().isEmpty()) return false;
    const QKeyCombination kc = item->shortcut()[0];
    key = kc.key();
    mods = kc.keyboardModifiers();
    return true;
}

class MainWindowCommands : public ::testing::TestWithParam<RightsCase> {};

TEST_P(MainWindowCommands, ReachTheirRoutineOnlyWhenTheirGuardHolds) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    const RightsCase& r = GetParam();
    form.ApplyRights(QStringLiteral("op"), r.code);
    for (bool doc : {false, true}) {
        if (doc) mwtest::AddDocument(form, QStringLiteral("画面1"));
        for (const Command& cmd : kCommands) {
            SCOPED_TRACE(std::string(cmd.control) + (doc ? " with a document" : " without a document"));
            form.ZoomLevel = cmd.zoomLevel;
            const bool expected = usable(cmd, r) && guardHolds(cmd.guard, r.canEdit, doc);
            const QStringList want = expected ? QStringList{QString::fromLatin1(cmd.routine)} : QStringList{};

            QToolButton* button = form.Button(QString::fromLatin1(cmd.control));
            if (button && QByteArray(cmd.control).startsWith("ToolButton")) {
                form.calls.clear();
                ASSERT_TRUE(button->isVisible());
                QTest::mouseClick(button, Qt::LeftButton);
                EXPECT_EQ(form.calls, want) << "click";
                continue;
            }
            QAction* item = form.Item(QString::fromLatin1(cmd.control));
            ASSERT_NE(item, nullptr);
            form.calls.clear();
            item->trigger();   // a disabled item ignores this, as the menu would
            EXPECT_EQ(form.calls, want) << "menu";

            Qt::Key key;
            Qt::KeyboardModifiers mods;
            if (keyOf(item, key, mods)) {
                form.calls.clear();
                QTest::keyClick(&form, key, mods);
                EXPECT_EQ(form.calls, want) << "shortcut " << item->shortcut().toString().toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, MainWindowCommands,
                         ::testing::Values(kRights[0], kRights[1], kRights[3]),
                         [](const auto& tpi) { return "code" + std::to_string(tpi.param.code); });

TEST(MainWindowCommandGuards, ZoomStopsAtItsLimits) {
    mwtest::Environment env;
    ProbeForm form;
    form.ApplyRights(QStringLiteral("v"), 20);   // zooming needs no edit right
    mwtest::AddDocument(form, QStringLiteral("画面1"));
    form.ZoomLevel = 7;
    form.ToolButton24Click();
    form.ZoomLevel = 1;
    form.ToolButton25Click();
    EXPECT_TRUE(form.calls.isEmpty());
    form.ZoomLevel = 6;
    form.ToolButton24Click();
    form.ZoomLevel = 2;
    form.ToolButton25Click();
    EXPECT_EQ(form.calls, QStringList({"ZoomIn", "ZoomOut"}));
}

TEST(MainWindowCommandGuards, SaveWhileZoomedSaysSoAndSavesNothing) {
    mwtest::Environment env;
    ProbeForm form;
    form.ApplyRights(QStringLiteral("e"), 11);
    mwtest::AddDocument(form, QStringLiteral("画面1"));
    form.ZoomLevel = 2;
    env.script().expectMessage(cl::IDOK, QStringLiteral("对不起，请在正常模式下保存"));
    form.N4->trigger();
    EXPECT_TRUE(form.calls.isEmpty());
    ASSERT_EQ(env.script().asked().size(), 1u);
    EXPECT_EQ(env.script().asked()[0].text, QStringLiteral("对不起，请在正常模式下保存"));
    form.ZoomLevel = 1;
    form.ToolButton3Click();
    EXPECT_EQ(form.calls, QStringList({"SaveDocument"}));
}

TEST(MainWindowCommandGuards, ElementMenuShortcutDeadWhilePaletteIsOff) {
    // While zoomed the palette and the element menu are off, Ctrl+T included.
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    form.ApplyRights(QStringLiteral("e"), 10);
    form.SetPaletteEnabled(false);
    EXPECT_FALSE(form.PageControl1->isEnabled());
    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(form.calls.isEmpty());
    form.SetPaletteEnabled(true);
    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(form.calls, QStringList({"PictureLibrary"}));
}

TEST(MainWindowCommandGuards, AnErrorInAHandlerIsShownAndTheWindowGoesOn) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    form.ApplyRights(QStringLiteral("e"), 10);
    mwtest::AddDocument(form, QStringLiteral("画面1"));
    form.onCall = [](const QString& name) {
        if (name == QLatin1String("Cut")) throw cl::EDatabaseError(QStringLiteral("表格已损坏"));
    };
    env.script().expectMessage(cl::IDOK, QStringLiteral("表格已损坏"));
    QTest::keyClick(&form, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(form.calls, QStringList({"Cut", "Copy"}));
}

// ---------------------------------------------------------------------------
// Log-out and exit

TEST(MainWindowLogout, AnsweredNoChangesNothing) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    form.ApplyRights(QStringLiteral("张三"), 11);
    QMdiSubWindow* doc = mwtest::AddDocument(form, QStringLiteral("画面1"));
    env.script().expectMessage(cl::IDNO);
    QTest::keyClick(&form, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(env.script().asked().size(), 1u);
    const cl::DialogRequest& q = env.script().asked()[0];
    EXPECT_EQ(q.text, QStringLiteral("真的要注销张三吗?"));
    EXPECT_EQ(q.caption, QStringLiteral("Pellacor"));
    EXPECT_EQ(q.flags, cl::MB_YESNO | cl::MB_ICONQUESTION);
    EXPECT_TRUE(doc->isVisible());
    EXPECT_EQ(form.UserName, QStringLiteral("张三"));
    EXPECT_TRUE(form.isVisible());
}

TEST(MainWindowExit, ClosesTheDocumentsThenTheWindow) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    mwtest::AddDocument(form, QStringLiteral("画面1"));
    mwtest::AddDocument(form, QStringLiteral("画面2"));
    form.N13->trigger();
    EXPECT_EQ(form.MDIChildCount(), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.calls, QStringList({"FormClose"}));
}

// A document window that refuses to close (its save question was cancelled).
class StubbornDocument : public QWidget {
protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

TEST(MainWindowExit, StopsWhenADocumentRefusesToClose) {
    mwtest::Environment env;
    ProbeForm form;
    mwtest::ShowActive(form);
    QMdiSubWindow* w = form.MdiClient->addSubWindow(new StubbornDocument);
    w->show();
    form.N13->trigger();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.MDIChildCount(), 1);
    EXPECT_TRUE(form.calls.isEmpty());
}

}  // namespace
