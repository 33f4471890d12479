// The main window: its creation, menus, tool bars, palette, status bar,
// background and the operator's rights. The command handlers are in
// mainwindow_commands.cpp.
#include "frame/mainwindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "frame/docfiles.h"
#include "frame/palette.h"
#include "frame/programfolder.h"

TForm1* Form1 = nullptr;

// The pictures live in the frame library's resources; a static library
// needs them registered by name.
static void initFrameResources() { Q_INIT_RESOURCE(corvane); }

// ---------------------------------------------------------------------------
// TMdiClient

TMdiClient::TMdiClient(QWidget* parent) : QMdiArea(parent) {}

void TMdiClient::SetBackgroundPicture(const QPixmap& picture) {
    picture_ = picture;
    viewport()->update();
}

std::vector<QPoint> TMdiClient::TileOrigins(QSize client, QSize picture) {
    std::vector<QPoint> origins;
    if (picture.width() <= 0 || picture.height() <= 0 || client.isEmpty()) return origins;
    const int rows = client.height() / picture.height() + 1;
    const int cols = client.width() / picture.width() + 1;
    origins.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) origins.emplace_back(c * picture.width(), r * picture.height());
    return origins;
}

void TMdiClient::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) {
        QMdiArea::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    for (const QPoint& at : TileOrigins(viewport()->size(), picture_.size()))
        painter.drawPixmap(at, picture_);
}

// ---------------------------------------------------------------------------
// Creation

namespace {

// Stands in for the background picture when the resource is not linked in.
QPixmap fallbackBackground() {
    QPixmap pm(189, 170);
    pm.fill(QColor(0, 96, 128));
    QPainter p(&pm);
    p.setPen(QColor(0, 112, 148));
    for (int x = 0; x < pm.width(); x += 9) p.drawLine(x, 0, x, pm.height());
    for (int y = 0; y < pm.height(); y += 10) p.drawLine(0, y, pm.width(), y);
    return pm;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    initFrameResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kelvarin"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);
    setWindowState(Qt::WindowMaximized);

    MdiClient = new TMdiClient(this);
    MdiClient->setObjectName(QStringLiteral("MdiClient"));
    setCentralWidget(MdiClient);

    OpenDialog1.filter = QStringLiteral("图画库|*.pic");
    SaveDialog1.filter = QStringLiteral("图画库|*.pic");

    CreateMenus();
    CreateToolBars();
    CreatePalette();
    CreateStatusBar();

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(150);
    connect(Timer2, &QTimer::timeout, this, [this] { cl::Guard([this] { Timer2Timer(); }); });

    FormCreate();
    ConnectDocuments();
    Timer2->start();
    if (!Form1) Form1 = this;
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
    BackgroundImage = QPixmap(QStringLiteral(":/BACK"));
    if (BackgroundImage.isNull()) BackgroundImage = fallbackBackground();
    MdiClient->SetBackgroundPicture(BackgroundImage);

    for (int level = 1; level <= 7; ++level) ZoomFactors[static_cast<std::size_t>(level)] = level;
    ZoomLevel = 1;

    // A missing or damaged supplied table is reported and the window still
    // comes up; the commands that need the table then report it again.
    auto openCached = [](cl::TTable& t, const QString& file, const QString& what) {
        cl::Guard([&] {
            t.Close();
            t.SetTableName(ProgramFile(file));
            t.SetCachedUpdates(true);
            try {
                t.Open();
            } catch (const cl::EDBEngineError& e) {
                throw cl::EDBEngineError(e.ErrorCode(), docfiles::FileErrorText(QStringLiteral("打开"), t.TableName(),
                                                                                 what + QStringLiteral("无法打开"),
                                                                                 e.Message()));
            }
        });
    };
    openCached(Table5, QStringLiteral("zt.db"), QStringLiteral("剪贴板表"));
    openCached(Table4, QStringLiteral("mc.db"), QStringLiteral("打开文档表"));
}

void TForm1::Connect(QAction* action, void (TForm1::*handler)()) {
    if (!action || !handler) return;
    // Every handler runs under the guard: an exception becomes a message box.
    connect(action, &QAction::triggered, this, [this, handler] { cl::Guard([this, handler] { (this->*handler)(); }); });
}

QAction* TForm1::AddItem(QMenu* menu, const char* name, const QString& caption,
                         const QKeySequence& shortcut, void (TForm1::*handler)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(action);
    Connect(action, handler);
    return action;
}

void TForm1::CreateMenus() {
    QMenuBar* bar = menuBar();
    auto addMenu = [this](QWidget* parent, const char* name, const QString& title) {
        auto* menu = new QMenu(title, parent);
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        if (auto* mb = qobject_cast<QMenuBar*>(parent)) mb->addMenu(menu);
        else qobject_cast<QMenu*>(parent)->addMenu(menu);
        return menu;
    };

    FileMenu = addMenu(bar, "FileMenu", QStringLiteral("文件(&F)"));
    N2 = AddItem(FileMenu, "N2", QStringLiteral("新建 "), QKeySequence(Qt::CTRL | Qt::Key_N), &TForm1::N2Click);
    N3 = AddItem(FileMenu, "N3", QStringLiteral("打开"), QKeySequence(Qt::CTRL | Qt::Key_O), &TForm1::N3Click);
    N4 = AddItem(FileMenu, "N4", QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S), &TForm1::N4Click);
    FileMenu->addSeparator();
    N6 = AddItem(FileMenu, "N6", QStringLiteral("打印机设置"), {}, &TForm1::N6Click);
    PrintMenu = addMenu(FileMenu, "PrintMenu", QStringLiteral("打印"));
    N30 = AddItem(PrintMenu, "N30", QStringLiteral("局部打印"), {}, &TForm1::N30Click);
    N31 = AddItem(PrintMenu, "N31", QStringLiteral("整体打印"), {}, &TForm1::N31Click);
    FileMenu->addSeparator();
    UserMenu = addMenu(FileMenu, "UserMenu", QStringLiteral("用户管理"));
    N27 = AddItem(UserMenu, "N27", QStringLiteral("更改密码"), {}, &TForm1::N27Click);
    N28 = AddItem(UserMenu, "N28", QStringLiteral("添加用户"), {}, &TForm1::N28Click);
    N29 = AddItem(UserMenu, "N29", QStringLiteral("删除用户"), {}, &TForm1::N29Click);
    FileMenu->addSeparator();
    N11 = AddItem(FileMenu, "N11", QStringLiteral("注销"), QKeySequence(Qt::CTRL | Qt::Key_K), &TForm1::N11Click);
    FileMenu->addSeparator();
    N13 = AddItem(FileMenu, "N13", QStringLiteral("退出"), {}, &TForm1::N13Click);

    N14 = addMenu(bar, "N14", QStringLiteral("编辑(&E)"));
    N15 = AddItem(N14, "N15", QStringLiteral("取消"), QKeySequence(Qt::CTRL | Qt::Key_Z), &TForm1::N15Click);
    N16 = AddItem(N14, "N16", QStringLiteral("还原"), QKeySequence(Qt::CTRL | Qt::Key_R), &TForm1::N16Click);
    N14->addSeparator();
    N18 = AddItem(N14, "N18", QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X), &TForm1::N18Click);
    N19 = AddItem(N14, "N19", QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C), &TForm1::N19Click);
    N20 = AddItem(N14, "N20", QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V), &TForm1::N20Click);
    N21 = AddItem(N14, "N21", QStringLiteral("删除"), QKeySequence(Qt::CTRL | Qt::Key_Delete), &TForm1::N21Click);
    N14->addSeparator();
    N23 = AddItem(N14, "N23", QStringLiteral("锁定"), QKeySequence(Qt::CTRL | Qt::Key_L), &TForm1::N23Click);
    N24 = AddItem(N14, "N24", QStringLiteral("解锁"), QKeySequence(Qt::CTRL | Qt::Key_U), &TForm1::N24Click);
    N14->addSeparator();
    N76 = AddItem(N14, "N76", QStringLiteral("上对齐"), {}, &TForm1::ToolButton18Click);
    N77 = AddItem(N14, "N77", QStringLiteral("下对齐"), {}, &TForm1::ToolButton19Click);
    N78 = AddItem(N14, "N78", QStringLiteral("左对齐"), {}, &TForm1::ToolButton20Click);
    N79 = AddItem(N14, "N79", QStringLiteral("右对齐"), {}, &TForm1::ToolButton21Click);
    N14->addSeparator();
    N81 = AddItem(N14, "N81", QStringLiteral("旋转"), {}, &TForm1::ToolButton13Click);
    N14->addSeparator();
    N83 = AddItem(N14, "N83", QStringLiteral("放大"), {}, &TForm1::ToolButton24Click);
    N84 = AddItem(N14, "N84", QStringLiteral("缩小"), {}, &TForm1::ToolButton25Click);
    N85 = AddItem(N14, "N85", QStringLiteral("正常"), QKeySequence(Qt::CTRL | Qt::Key_M), &TForm1::N85Click);

    N25 = addMenu(bar, "N25", QStringLiteral("元件(&P)"));
    BasicMenu = addMenu(N25, "BasicMenu", QString::fromUtf8(PalettePages()[0]));
    LineMenu = addMenu(N25, "LineMenu", QString::fromUtf8(PalettePages()[1]));
    DeviceMenu = addMenu(N25, "DeviceMenu", QString::fromUtf8(PalettePages()[2]));
    // The element items are added with the palette (CreatePalette).
    N25->addSeparator();
    N49 = AddItem(N25, "N49", QStringLiteral("图象管理"), QKeySequence(Qt::CTRL | Qt::Key_T), &TForm1::N49Click);

    ViewMenu = addMenu(bar, "ViewMenu", QStringLiteral("工具栏(&T)"));
    N33 = AddItem(ViewMenu, "N33", QStringLiteral("隐藏状态栏"), {}, &TForm1::N33Click);
    N34 = AddItem(ViewMenu, "N34", QStringLiteral("显示图形栏"), {}, &TForm1::N34Click);
    N110 = AddItem(ViewMenu, "N110", QStringLiteral("隐藏工具栏1"), {}, &TForm1::N110Click);
    N35 = AddItem(ViewMenu, "N35", QStringLiteral("隐藏工具栏2"), {}, &TForm1::N35Click);
    N36 = AddItem(ViewMenu, "N36", QStringLiteral("隐藏工具栏3"), {}, &TForm1::N36Click);
    N41 = AddItem(ViewMenu, "N41", QStringLiteral("隐藏工具栏4"), {}, &TForm1::N41Click);

    WindowMenu = addMenu(bar, "WindowMenu", QStringLiteral("窗口(&W)"));
    N37 = AddItem(WindowMenu, "N37", QStringLiteral("窗口层叠"), {}, &TForm1::N37Click);
    N38 = AddItem(WindowMenu, "N38", QStringLiteral("窗口水平排列"), {}, &TForm1::N38Click);
    N39 = AddItem(WindowMenu, "N39", QStringLiteral("窗口竖直排列"), {}, &TForm1::N39Click);
    N40 = AddItem(WindowMenu, "N40", QStringLiteral("窗口排列最小化"), {}, &TForm1::N40Click);
    WindowMenu->addSeparator();
    N43 = AddItem(WindowMenu, "N43", QStringLiteral("前一个窗口"), {}, &TForm1::N43Click);
    N44 = AddItem(WindowMenu, "N44", QStringLiteral("后一个窗口"), {}, &TForm1::N44Click);

    HelpMenu = addMenu(bar, "HelpMenu", QStringLiteral("帮助(&H)"));
    N32 = AddItem(HelpMenu, "N32", QStringLiteral("关于"), {}, &TForm1::N32Click);
    HelpMenu->addSeparator();
    N68 = AddItem(HelpMenu, "N68", QStringLiteral("索引"), {}, &TForm1::N68Click);
}

QAction* TForm1::AddToolButton(QToolBar* bar, const char* name, const QString& hint,
                               void (TForm1::*handler)()) {
    const QString objectName = QString::fromLatin1(name);
    auto* action = new QAction(ToolIcon(objectName), hint, this);
    action->setObjectName(objectName);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    bar->addAction(action);
    if (QWidget* w = bar->widgetForAction(action)) w->setObjectName(objectName);
    Connect(action, handler);
    return action;
}

void TForm1::CreateToolBars() {
    auto makeBar = [this](const char* name) {
        auto* bar = new QToolBar(QString::fromLatin1(name), this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->setIconSize(QSize(24, 24));
        addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    ToolBar1 = makeBar("ToolBar1");
    AddToolButton(ToolBar1, "ToolButton1", QStringLiteral("新建 "), &TForm1::ToolButton1Click);
    AddToolButton(ToolBar1, "ToolButton2", QStringLiteral("打开"), &TForm1::ToolButton2Click);
    AddToolButton(ToolBar1, "ToolButton3", QStringLiteral("保存"), &TForm1::ToolButton3Click);
    ToolBar1->addSeparator();
    AddToolButton(ToolBar1, "ToolButton5", QStringLiteral("打印"), &TForm1::ToolButton5Click);
    AddToolButton(ToolBar1, "ToolButton6", QStringLiteral("打印预览"), &TForm1::ToolButton6Click);
    ToolBar1->addSeparator();
    AddToolButton(ToolBar1, "ToolButton8", QStringLiteral("剪切"), &TForm1::ToolButton8Click);
    AddToolButton(ToolBar1, "ToolButton9", QStringLiteral("复制"), &TForm1::ToolButton9Click);
    AddToolButton(ToolBar1, "ToolButton10", QStringLiteral("粘贴"), &TForm1::ToolButton10Click);
    AddToolButton(ToolBar1, "ToolButton11", QStringLiteral("删除"), &TForm1::ToolButton11Click);
    ToolBar1->addSeparator();
    AddToolButton(ToolBar1, "ToolButton13", QStringLiteral("旋转"), &TForm1::ToolButton13Click);

    ToolBar2 = makeBar("ToolBar2");
    AddToolButton(ToolBar2, "ToolButton14", QStringLiteral("索引"), &TForm1::N68Click);

    ToolBar3 = makeBar("ToolBar3");
    AddToolButton(ToolBar3, "ToolButton15", QStringLiteral("取消"), &TForm1::ToolButton15Click);
    AddToolButton(ToolBar3, "ToolButton16", QStringLiteral("还原"), &TForm1::ToolButton16Click);
    ToolBar3->addSeparator();
    AddToolButton(ToolBar3, "ToolButton24", QStringLiteral("放大"), &TForm1::ToolButton24Click);
    AddToolButton(ToolBar3, "ToolButton25", QStringLiteral("缩小"), &TForm1::ToolButton25Click);
    ToolBar3->addSeparator();
    AddToolButton(ToolBar3, "ToolButton27", QStringLiteral("解锁"), &TForm1::N24Click);
    AddToolButton(ToolBar3, "ToolButton28", QStringLiteral("锁定"), &TForm1::N23Click);

    ToolBar4 = makeBar("ToolBar4");
    AddToolButton(ToolBar4, "ToolButton18", QStringLiteral("上对齐"), &TForm1::ToolButton18Click);
    AddToolButton(ToolBar4, "ToolButton19", QStringLiteral("下对齐"), &TForm1::ToolButton19Click);
    AddToolButton(ToolBar4, "ToolButton20", QStringLiteral("左对齐"), &TForm1::ToolButton20Click);
    AddToolButton(ToolBar4, "ToolButton21", QStringLiteral("右对齐"), &TForm1::ToolButton21Click);
    ToolBar4->addSeparator();
    AddToolButton(ToolBar4, "ToolButton23", QStringLiteral("刷新"), &TForm1::ToolButton23Click);
}

namespace {

// Handlers of the palette buttons and element-menu items, by control name.
struct PaletteHandler {
    const char* control;
    void (TForm1::*handler)();
};

const PaletteHandler kPaletteHandlers[] = {
    {"SpeedButton1", &TForm1::SpeedButton1Click},   {"SpeedButton2", &TForm1::SpeedButton2Click},
    {"SpeedButton3", &TForm1::SpeedButton3Click},   {"SpeedButton4", &TForm1::SpeedButton4Click},
    {"SpeedButton5", &TForm1::SpeedButton5Click},   {"SpeedButton6", &TForm1::SpeedButton6Click},
    {"SpeedButton7", &TForm1::SpeedButton7Click},   {"SpeedButton8", &TForm1::SpeedButton8Click},
    {"SpeedButton9", &TForm1::SpeedButton9Click},   {"SpeedButton10", &TForm1::SpeedButton10Click},
    {"SpeedButton11", &TForm1::SpeedButton11Click}, {"SpeedButton12", &TForm1::SpeedButton12Click},
    {"SpeedButton13", &TForm1::SpeedButton13Click}, {"SpeedButton14", &TForm1::SpeedButton14Click},
    {"SpeedButton15", &TForm1::SpeedButton15Click}, {"SpeedButton16", &TForm1::SpeedButton16Click},
    {"SpeedButton17", &TForm1::SpeedButton17Click}, {"SpeedButton18", &TForm1::SpeedButton18Click},
    {"SpeedButton19", &TForm1::SpeedButton19Click}, {"SpeedButton20", &TForm1::SpeedButton20Click},
    {"SpeedButton21", &TForm1::SpeedButton21Click}, {"SpeedButton22", &TForm1::SpeedButton22Click},
    {"SpeedButton23", &TForm1::SpeedButton23Click}, {"SpeedButton24", &TForm1::SpeedButton24Click},
    {"SpeedButton25", &TForm1::SpeedButton25Click},
    {"N50", &TForm1::N50Click}, {"N51", &TForm1::N51Click}, {"N52", &TForm1::N52Click},
    {"N53", &TForm1::N53Click}, {"N54", &TForm1::N54Click}, {"N55", &TForm1::N55Click},
    {"N56", &TForm1::N56Click}, {"N57", &TForm1::N57Click}, {"N58", &TForm1::N58Click},
    {"N59", &TForm1::N59Click}, {"N60", &TForm1::N60Click}, {"N61", &TForm1::N61Click},
    {"N62", &TForm1::N62Click}, {"N63", &TForm1::N63Click}, {"N64", &TForm1::N64Click},
    {"N65", &TForm1::N65Click}, {"N66", &TForm1::N66Click}, {"N67", &TForm1::N67Click},
    // These three items share the handler of their button.
    {"N70", &TForm1::SpeedButton20Click}, {"N71", &TForm1::SpeedButton21Click},
    {"N72", &TForm1::SpeedButton22Click}, {"N73", &TForm1::SpeedButton24Click},
    {"N74", &TForm1::SpeedButton23Click},
};

void (TForm1::*paletteHandler(const char* control))() {
    for (const PaletteHandler& h : kPaletteHandlers)
        if (qstrcmp(h.control, control) == 0) return h.handler;
    return nullptr;
}

}  // namespace

void TForm1::CreatePalette() {
    PaletteDock = new QDockWidget(QStringLiteral("图形栏"), this);
    PaletteDock->setObjectName(QStringLiteral("PaletteDock"));
    PaletteDock->setAllowedAreas(Qt::AllDockWidgetAreas);
    PageControl1 = new QTabWidget(PaletteDock);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    PageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { height: 16px; }"));

    QMenu* menus[] = {BasicMenu, LineMenu, DeviceMenu};
    const auto pages = PalettePages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QString page = QString::fromUtf8(pages[i]);
        auto* tab = new QWidget(PageControl1);
        tab->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        auto* row = new QHBoxLayout(tab);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(1);
        for (const PaletteEntry& e : PaletteEntries()) {
            if (qstrcmp(e.page, pages[i]) != 0) continue;
            auto* button = new QToolButton(tab);
            button->setObjectName(QString::fromLatin1(e.button));
            button->setAutoRaise(true);   // flat speed button
            button->setIcon(KindIcon(e.kind));
            button->setIconSize(QSize(24, 24));
            button->setToolTip(e.caption ? QString::fromUtf8(e.caption) : QString());
            if (auto handler = paletteHandler(e.button)) {
                connect(button, &QToolButton::clicked, this,
                        [this, handler] { cl::Guard([this, handler] { (this->*handler)(); }); });
            }
            row->addWidget(button);
            if (e.menuItem) {
                QAction* item = AddItem(menus[i], e.menuItem, QString::fromUtf8(e.caption), {},
                                        paletteHandler(e.menuItem));
                item->setIcon(KindIcon(e.kind));
            }
        }
        row->addStretch(1);
        PageControl1->addTab(tab, page);
    }
    PaletteDock->setWidget(PageControl1);
    addDockWidget(Qt::TopDockWidgetArea, PaletteDock);

    // The whole of "编辑(&E)" and "元件(&P)" follow their menu's enabled state:
    // items of a disabled menu must not answer their shortcuts either.
    auto groupOf = [this](QMenu* menu) {
        auto* group = new QActionGroup(this);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        std::vector<QMenu*> pending{menu};
        while (!pending.empty()) {
            QMenu* m = pending.back();
            pending.pop_back();
            for (QAction* a : m->actions()) {
                if (a->isSeparator()) continue;
                group->addAction(a);
                if (a->menu()) pending.push_back(a->menu());
            }
        }
        return group;
    };
    editGroup_ = groupOf(N14);
    elementGroup_ = groupOf(N25);
}

void TForm1::CreateStatusBar() {
    struct PanelSpec {
        int width;
        Qt::Alignment align;
        const char* text;
    };
    const PanelSpec specs[7] = {
        {70, Qt::AlignCenter, "鼠标位置："}, {70, Qt::AlignLeft | Qt::AlignVCenter, ""},
        {50, Qt::AlignCenter, "模式:"},      {50, Qt::AlignCenter, ""},
        {60, Qt::AlignCenter, "操作员："},   {70, Qt::AlignLeft | Qt::AlignVCenter, ""},
        {50, Qt::AlignLeft | Qt::AlignVCenter, ""},
    };
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(QString::fromUtf8(specs[i].text), bar);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setFixedWidth(specs[i].width);
        label->setAlignment(specs[i].align);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(label);
        StatusPanels[static_cast<std::size_t>(i)] = label;
    }
}

// ---------------------------------------------------------------------------
// Look-ups

QAction* TForm1::Item(const QString& name) const {
    if (auto* a = findChild<QAction*>(name, Qt::FindDirectChildrenOnly)) return a;
    if (QMenu* m = Menu(name)) return m->menuAction();
    return nullptr;
}

QToolButton* TForm1::Button(const QString& name) const { return findChild<QToolButton*>(name); }

QMenu* TForm1::Menu(const QString& name) const { return findChild<QMenu*>(name); }

QString TForm1::PanelText(int index) const {
    if (index < 0 || index >= 7) return {};
    return StatusPanels[static_cast<std::size_t>(index)]->text();
}

void TForm1::SetPanelText(int index, const QString& text) {
    if (index < 0 || index >= 7) return;
    StatusPanels[static_cast<std::size_t>(index)]->setText(text);
}

// ---------------------------------------------------------------------------
// Rights

void TForm1::SetMenuEnabled(QMenu* menu, bool enabled) {
    if (!menu) return;
    menu->menuAction()->setEnabled(enabled);
    if (menu == N14 && editGroup_) editGroup_->setEnabled(enabled);
    if (menu == N25 && elementGroup_) elementGroup_->setEnabled(enabled);
}

void TForm1::SetPaletteEnabled(bool enabled) {
    PageControl1->setEnabled(enabled);
    // The element menu also follows the operator's rights: closing a
    // document or zooming back never hands it to a view-only operator.
    SetMenuEnabled(N25, enabled && elementsAllowed_);
}

void TForm1::SetBindingTimerEnabled(bool enabled) {
    if (enabled) Timer2->start();
    else Timer2->stop();
}

bool TForm1::MenuEnabled(const QMenu* menu) const { return menu && menu->menuAction()->isEnabled(); }

void TForm1::ApplyRights(const QString& name, int rightsCode) {
    UserName = name;
    bool create = true, open = true, save = true, manage = true, elements = true, edit = true;
    if (rightsCode == 20) {
        CanEdit = false;
        UserRight = QStringLiteral("查看");
        create = save = manage = elements = edit = false;
    } else {
        CanEdit = true;
        UserRight = QStringLiteral("编辑");
        // The remainder keeps the sign of the code: a negative odd code
        // manages operators too.
        if (rightsCode % 2 == 1) manage = false;
    }
    N2->setEnabled(create);
    N3->setEnabled(open);
    N4->setEnabled(save);
    N28->setEnabled(manage);
    N29->setEnabled(manage);
    elementsAllowed_ = elements;
    SetMenuEnabled(N25, elements);
    SetMenuEnabled(N14, edit);
    ShowOperatorInStatusBar();
}

void TForm1::ShowOperatorInStatusBar() {
    SetPanelText(3, UserRight);
    SetPanelText(5, UserName);
}

// ---------------------------------------------------------------------------
// Document windows

namespace {

// A closed document window lingers until its deferred delete; it no longer
// counts as open.
bool isOpen(const QMdiSubWindow* w) {
    return w && !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

}  // namespace

int TForm1::MDIChildCount() const {
    int n = 0;
    for (QMdiSubWindow* w : MdiClient->subWindowList())
        if (isOpen(w)) ++n;
    return n;
}

QMdiSubWindow* TForm1::ActiveMDIChild() const {
    // currentSubWindow keeps its answer while the application is inactive
    // (a modal box is up), unlike activeSubWindow.
    if (QMdiSubWindow* w = MdiClient->currentSubWindow(); isOpen(w)) return w;
    const auto list = MdiClient->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (isOpen(*it)) return *it;
    return nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Every document window is asked (a modified one offers to save) before
    // any of them goes: a Cancel keeps them all open and the program running.
    if (!QueryCloseDocumentWindows()) {
        event->ignore();
        return;
    }
    exiting_ = true;
    DiscardDocumentWindows();
    cl::Guard([this] { FormClose(); });
    exiting_ = false;
    event->accept();
}
