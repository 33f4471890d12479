/*
 * Builds and drives a fixed-size wizard window: eight pages in one stack (source, target, table
 * choice, status grid, field and index editing, progress, report) above a shared row of buttons.
 * ShowPage switches the stack and sets, for each page, which buttons are enabled, the default
 * button, the help context and the title. NextBtnClick and BackBtnClick move between pages; on the
 * way they open the source or target database, analyse the chosen tables and create an empty
 * report. Some flags carry state across pages: TableListStale forces the table lists to be
 * refilled after the source changes, TargetPageShown decides whether leaving needs confirmation,
 * and exitConfirmed_ stops closeEvent from asking twice. The destructor drops the report table and
 * closes both databases.
 */
#include "wizard/upsizingform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStorageInfo>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>

#include "classlib/ui/dialogs.h"
#include "classlib/ui/help.h"
#include "wizard/automation.h"
#include "wizard/databases.h"
#include "wizard/mappings.h"
#include "wizard/report.h"
#include "wizard/run.h"
#include "wizard/strings.h"

namespace wizard {

// The form's global pointer. The destructor clears it only when it still points at the instance
// being destroyed.
TUpsizingForm* UpsizingForm = nullptr;

namespace {

// Makes a word-wrapped label aligned to the top left. A null parent with an empty rectangle is
// used for labels placed in a stacked widget, which adopts them and sets their size.
QLabel* wrapLabel(QWidget* parent, const QRect& r, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(r);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// Auto-default is off, so a button never becomes the Enter target just by taking focus; only
// SetDefaultButton chooses it.
QPushButton* button(QWidget* parent, const QRect& r, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(r);
    b->setAutoDefault(false);
    return b;
}

// Sorted lists re-sort on every insert, so a moved table lands in alphabetical order, not at the
// end. Row numbers of the remaining items can shift as a result.
QListWidget* sortedMultiList(QWidget* parent, const QRect& r, const char* name) {
    auto* l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(r);
    l->setSortingEnabled(true);
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
}

// Compares cleaned paths ignoring case, so "C:/Data/" matches "c:/data" and "a/b/../c" matches
// "a/c".
bool sameDirectory(const QString& a, const QString& b) {
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

// Target aliases that are the source are drawn grey.
class TargetAliasDelegate : public QStyledItemDelegate {
public:
    // The delegate is owned by the form and keeps a pointer to it so it can ask about each row.
    explicit TargetAliasDelegate(TUpsizingForm* form) : QStyledItemDelegate(form), form_(form) {}
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The form is asked again at every repaint, so the grey follows the current source choice;
        // ShowPage(1) forces a repaint for this reason.
        if (form_->TargetIsSource(index.row())) {
            option->palette.setColor(QPalette::Text, Qt::gray);
            option->palette.setColor(QPalette::HighlightedText, Qt::gray);
        }
    }

private:
    TUpsizingForm* form_;
};

}  // namespace

// ---------------------------------------------------------------- directory list

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
    // Each row's UserRole holds the name to enter, not the shown text, because subfolders are
    // shown indented by two spaces. The ".." entry resolves to the parent of the shown folder.
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const QString name = item->data(Qt::UserRole).toString();
        SetDirectory(name == QLatin1String("..") ? QDir(dir_).absoluteFilePath(QStringLiteral(".."))
                                                 : QDir(dir_).absoluteFilePath(name));
    });
}

// Loads the folder's listing. The first row is the full path in native separators; it is enabled
// but cannot be selected. Next comes a ".." row, except at a root, then the readable subfolders
// sorted without regard to case. directoryChanged is emitted only after the list is complete.
void DirectoryListBox::SetDirectory(const QString& dir) {
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    // A path that does not exist is ignored without a message: dir_ and the list keep the previous
    // folder.
    if (!QDir(clean).exists()) return;
    dir_ = clean;
    clear();
    auto* here = new QListWidgetItem(QDir::toNativeSeparators(dir_), this);
    here->setData(Qt::UserRole, QString());
    here->setFlags(Qt::ItemIsEnabled);
    if (!QDir(dir_).isRoot()) {
        auto* up = new QListWidgetItem(QStringLiteral(".."), this);
        up->setData(Qt::UserRole, QStringLiteral(".."));
    }
    const QStringList subdirs =
        QDir(dir_).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString& s : subdirs) {
        auto* item = new QListWidgetItem(QStringLiteral("  ") + s, this);
        item->setData(Qt::UserRole, s);
    }
    emit directoryChanged(dir_);
}

// ---------------------------------------------------------------- the window

TUpsizingForm::TUpsizingForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("UpsizingForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The layout is absolute: pages take 0 to 281, the divider sits at 283 and the buttons at 293,
    // all within this fixed 500 by 325 size.
    setFixedSize(500, 325);

    ExpertNbk = new QStackedWidget(this);
    ExpertNbk->setObjectName(QStringLiteral("ExpertNbk"));
    ExpertNbk->setGeometry(0, 0, 500, 281);
    // The page order is a contract: ShowPage, NextBtnClick and BackBtnClick use these indices 0 to
    // 7, and titles use Str(1001 + index).
    QWidget* pages[8];
    static const char* const pageNames[8] = {"Source Alias", "Target Alias", "Select Tables", "Select Modify",
                                             "Modify Fields", "Modify Indexes", "Progress", "Report"};
    for (int i = 0; i < 8; ++i) {
        pages[i] = new QWidget(ExpertNbk);
        pages[i]->setObjectName(QString::fromLatin1(pageNames[i]));
        ExpertNbk->addWidget(pages[i]);
    }
    // The report's table data set, seen by automation clients as the
    // form's non-visual component of that name.
    new automation::TableComponent(&ReportTable(), QStringLiteral("ReportTable"), this);
    // Pages 4 and 5 are stored in FieldsPage and IndexPage before they are built, so their
    // builders and later code can reach them by those names.
    buildPage0(pages[0]);
    buildPage1(pages[1]);
    buildPage2(pages[2]);
    buildPage3(pages[3]);
    FieldsPage = pages[4];
    IndexPage = pages[5];
    buildPage4(FieldsPage);
    buildPage5(IndexPage);
    buildPage6(pages[6]);
    buildPage7(pages[7]);

    Divider = new QFrame(this);
    Divider->setObjectName(QStringLiteral("Divider"));
    Divider->setFrameShape(QFrame::HLine);
    Divider->setFrameShadow(QFrame::Sunken);
    Divider->setGeometry(0, 283, 500, 4);

    QFont bold = font();
    bold.setBold(true);
    HelpBtn = button(this, QRect(96, 293, 61, 25), "HelpBtn");
    BackBtn = button(this, QRect(176, 293, 61, 25), "BackBtn");
    NextBtn = button(this, QRect(240, 293, 61, 25), "NextBtn");
    ExitBtn = button(this, QRect(320, 293, 61, 25), "ExitBtn");
    UpsizeBtn = button(this, QRect(400, 293, 61, 25), "UpsizeBtn");
    for (QPushButton* b : {HelpBtn, BackBtn, NextBtn, ExitBtn, UpsizeBtn}) b->setFont(bold);

    // Each main button's handler runs inside cl::Guard, so that is where errors from the handler
    // arrive.
    connect(HelpBtn, &QPushButton::clicked, this, [this] { cl::Guard([this] { HelpBtnClick(); }); });
    connect(BackBtn, &QPushButton::clicked, this, [this] { cl::Guard([this] { BackBtnClick(); }); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { cl::Guard([this] { NextBtnClick(); }); });
    connect(ExitBtn, &QPushButton::clicked, this, [this] { cl::Guard([this] { ExitBtnClick(); }); });
    connect(UpsizeBtn, &QPushButton::clicked, this, [this] { cl::Guard([this] { UpsizeBtnClick(); }); });
    // This connection must follow buildPage7, which creates RptWriteBtn; done earlier, it would
    // connect a null pointer.
    connect(RptWriteBtn, &QPushButton::clicked, this, [this] { cl::Guard([this] { RptWriteBtnClick(); }); });

    // FormCreate sets the texts of widgets made above, so every page must be built before it runs.
    FormCreate();
    // Centres the window on the primary screen's free area; if there is no screen, Qt keeps its
    // default position.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

// The steps run in this fixed order: drop the report table, release the language drivers, free the
// mappings, then close the source and the target database. Only a failed drop is caught, and only
// as std::exception.
TUpsizingForm::~TUpsizingForm() {
    try {
        DropReportTable(ReportTable());
    } catch (const std::exception&) {
        // A report table that cannot be deleted stays in the private folder,
        // which the session removes.
    }
    ReleaseTableLangDrivers();
    FreeTableMappings();
    CloseSourceDatabase();
    CloseTargetDatabase();
    if (UpsizingForm == this) UpsizingForm = nullptr;
}

// Two radio buttons choose alias or directory. SrcHelpNbk and SrcSelectNbk both use index 0 for
// the alias and 1 for the directory, and the click handlers keep the two stacks in step.
void TUpsizingForm::buildPage0(QWidget* page) {
    SrcHelpLbl = wrapLabel(page, QRect(16, 36, 468, 34), "SrcHelpLbl");
    SrcAliasRBtn = new QRadioButton(page);
    SrcAliasRBtn->setObjectName(QStringLiteral("SrcAliasRBtn"));
    SrcAliasRBtn->setGeometry(16, 76, 200, 20);
    SrcAliasRBtn->setChecked(true);
    SrcDirRBtn = new QRadioButton(page);
    SrcDirRBtn->setObjectName(QStringLiteral("SrcDirRBtn"));
    SrcDirRBtn->setGeometry(16, 100, 200, 20);
    connect(SrcAliasRBtn, &QRadioButton::clicked, this, [this] { SrcAliasRBtnClick(); });
    connect(SrcDirRBtn, &QRadioButton::clicked, this, [this] { SrcDirRBtnClick(); });

    SrcHelpNbk = new QStackedWidget(page);
    SrcHelpNbk->setObjectName(QStringLiteral("SrcHelpNbk"));
    SrcHelpNbk->setGeometry(16, 128, 220, 140);
    // These labels are made without a parent; addWidget below reparents them into the stack.
    SrcAliasHelpLbl = wrapLabel(nullptr, QRect(), "SrcAliasHelpLbl");
    SrcDirHelpLbl = wrapLabel(nullptr, QRect(), "SrcDirHelpLbl");
    SrcHelpNbk->addWidget(SrcAliasHelpLbl);
    SrcHelpNbk->addWidget(SrcDirHelpLbl);

    SrcSelectNbk = new QStackedWidget(page);
    SrcSelectNbk->setObjectName(QStringLiteral("SrcSelectNbk"));
    SrcSelectNbk->setGeometry(248, 72, 236, 200);
    auto* aliasPage = new QWidget;
    SrcAliasLbl = new QLabel(aliasPage);
    SrcAliasLbl->setObjectName(QStringLiteral("SrcAliasLbl"));
    SrcAliasLbl->setGeometry(0, 0, 236, 17);
    SrcAliasLBox = new QListWidget(aliasPage);
    SrcAliasLBox->setObjectName(QStringLiteral("SrcAliasLBox"));
    SrcAliasLBox->setGeometry(0, 20, 236, 180);
    SrcAliasLBox->setSortingEnabled(true);
    // A double-click on an alias acts like pressing Next.
    connect(SrcAliasLBox, &QListWidget::itemDoubleClicked, this,
            [this] { cl::Guard([this] { NextBtnClick(); }); });
    auto* dirPage = new QWidget;
    SrcDirLBox = new DirectoryListBox(dirPage);
    SrcDirLBox->setObjectName(QStringLiteral("SrcDirLBox"));
    SrcDirLBox->setGeometry(0, 0, 236, 172);
    SrcDrvCBox = new QComboBox(dirPage);
    SrcDrvCBox->setObjectName(QStringLiteral("SrcDrvCBox"));
    SrcDrvCBox->setGeometry(0, 176, 236, 24);
    // Places in the old drive box's stead: the root, the home folder and the
    // mounted volumes.
    QStringList places{QDir::rootPath(), QDir::homePath()};
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !places.contains(v.rootPath())) places << v.rootPath();
    SrcDrvCBox->addItems(places);
    // activated fires only on the user's choice, not on programmatic changes. A place that no
    // longer exists leaves the listing as it was.
    connect(SrcDrvCBox, &QComboBox::activated, this,
            [this](int i) { SrcDirLBox->SetDirectory(SrcDrvCBox->itemText(i)); });
    // The directory list starts at the process's current working directory.
    SrcDirLBox->SetDirectory(QDir::currentPath());
    // The order of adding gives page 0 to the alias list and page 1 to the directory list,
    // matching SrcHelpNbk.
    SrcSelectNbk->addWidget(aliasPage);
    SrcSelectNbk->addWidget(dirPage);
}

// Clicking a target alias closes any open target, so the next Next opens the alias just chosen.
void TUpsizingForm::buildPage1(QWidget* page) {
    TgtHelpLbl = wrapLabel(page, QRect(16, 36, 220, 120), "TgtHelpLbl");
    TgtAliasLbl = new QLabel(page);
    TgtAliasLbl->setObjectName(QStringLiteral("TgtAliasLbl"));
    TgtAliasLbl->setGeometry(248, 36, 236, 17);
    TgtAliasLBox = new QListWidget(page);
    TgtAliasLBox->setObjectName(QStringLiteral("TgtAliasLBox"));
    TgtAliasLBox->setGeometry(248, 56, 236, 216);
    TgtAliasLBox->setSortingEnabled(true);
    // The delegate greys out any target row that TargetIsSource reports as the source.
    TgtAliasLBox->setItemDelegate(new TargetAliasDelegate(this));
    connect(TgtAliasLBox, &QListWidget::itemClicked, this, [this] { TgtAliasLBoxClick(); });
    connect(TgtAliasLBox, &QListWidget::itemDoubleClicked, this,
            [this] { cl::Guard([this] { NextBtnClick(); }); });
}

// A double-click on a table moves the selection the same way as the single-arrow button of that
// side.
void TUpsizingForm::buildPage2(QWidget* page) {
    TblHelpLbl = wrapLabel(page, QRect(16, 36, 468, 48), "TblHelpLbl");
    TblLeftLbl = new QLabel(page);
    TblLeftLbl->setObjectName(QStringLiteral("TblLeftLbl"));
    TblLeftLbl->setGeometry(16, 88, 190, 17);
    TblRightLbl = new QLabel(page);
    TblRightLbl->setObjectName(QStringLiteral("TblRightLbl"));
    TblRightLbl->setGeometry(294, 88, 190, 17);
    TblLeftLBox = sortedMultiList(page, QRect(16, 108, 190, 164), "TblLeftLBox");
    TblRightLBox = sortedMultiList(page, QRect(294, 108, 190, 164), "TblRightLBox");
    TblIncBtn = button(page, QRect(226, 116, 48, 25), "TblIncBtn");
    TblIncAllBtn = button(page, QRect(226, 148, 48, 25), "TblIncAllBtn");
    TblExcBtn = button(page, QRect(226, 196, 48, 25), "TblExcBtn");
    TblExcAllBtn = button(page, QRect(226, 228, 48, 25), "TblExcAllBtn");
    connect(TblIncBtn, &QPushButton::clicked, this, [this] { TblIncBtnClick(); });
    connect(TblIncAllBtn, &QPushButton::clicked, this, [this] { TblIncAllBtnClick(); });
    connect(TblExcBtn, &QPushButton::clicked, this, [this] { TblExcBtnClick(); });
    connect(TblExcAllBtn, &QPushButton::clicked, this, [this] { TblExcAllBtnClick(); });
    connect(TblLeftLBox, &QListWidget::itemDoubleClicked, this, [this] { TblIncBtnClick(); });
    connect(TblRightLBox, &QListWidget::itemDoubleClicked, this, [this] { TblExcBtnClick(); });
    connect(TblLeftLBox, &QListWidget::itemClicked, this, [this] { TblLeftLBoxClick(); });
    connect(TblRightLBox, &QListWidget::itemClicked, this, [this] { TblRightLBoxClick(); });
}

// The grid hides its own scroll bars and uses ModTablesScrl instead. The external bar counts from
// 1, while the grid's hidden bar counts from 0.
void TUpsizingForm::buildPage3(QWidget* page) {
    ModHelpLbl = wrapLabel(page, QRect(16, 36, 468, 48), "ModHelpLbl");
    ModTablesGrid = new QTableWidget(page);
    ModTablesGrid->setObjectName(QStringLiteral("ModTablesGrid"));
    ModTablesGrid->setGeometry(16, 88, 460, 150);
    ModTablesGrid->setColumnCount(4);
    const int widths[4] = {80, 116, 117, 143};
    for (int c = 0; c < 4; ++c) ModTablesGrid->setColumnWidth(c, widths[c]);
    ModTablesGrid->horizontalHeader()->hide();
    ModTablesGrid->verticalHeader()->hide();
    ModTablesGrid->verticalHeader()->setDefaultSectionSize(18);
    ModTablesGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ModTablesGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ModTablesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ModTablesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ModTablesScrl = new QScrollBar(Qt::Vertical, page);
    ModTablesScrl->setObjectName(QStringLiteral("ModTablesScrl"));
    ModTablesScrl->setGeometry(476, 88, 16, 150);
    // With minimum 1, the external value v always means grid scroll position v - 1.
    ModTablesScrl->setMinimum(1);
    ModTablesScrl->setValue(1);
    ModTablesScrl->setFocusPolicy(Qt::NoFocus);
    ModDoItemBtn = button(page, QRect(16, 246, 468, 25), "ModDoItemBtn");
    connect(ModDoItemBtn, &QPushButton::clicked, this, [this] { cl::Guard([this] { ModDoItemBtnClick(); }); });
    connect(ModTablesGrid, &QTableWidget::cellDoubleClicked, this,
            [this] { cl::Guard([this] { ModDoItemBtnClick(); }); });
    // Syncing runs both ways. A slider emits valueChanged only when its value actually changes, so
    // this ping-pong ends after one round.
    connect(ModTablesGrid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { ModTablesGridTopLeftChanged(); });
    connect(ModTablesScrl, &QScrollBar::valueChanged, this, [this](int v) { ModTablesScrlScroll(v); });
}

void TUpsizingForm::buildPage6(QWidget* page) {
    PrgPercentGauge = new QProgressBar(page);
    PrgPercentGauge->setObjectName(QStringLiteral("PrgPercentGauge"));
    PrgPercentGauge->setGeometry(40, 120, 420, 24);
    // The gauge works in percent, 0 to 100.
    PrgPercentGauge->setRange(0, 100);
    PrgPercentGauge->setStyleSheet(
        QStringLiteral("QProgressBar { background: silver; text-align: center; }"
                       "QProgressBar::chunk { background: green; }"));
    QFont bold = font();
    bold.setBold(true);
    PrgInfoLbl = new QLabel(page);
    PrgInfoLbl->setObjectName(QStringLiteral("PrgInfoLbl"));
    PrgInfoLbl->setGeometry(16, 88, 468, 20);
    PrgHelpLbl = new QLabel(page);
    PrgHelpLbl->setObjectName(QStringLiteral("PrgHelpLbl"));
    PrgHelpLbl->setGeometry(16, 160, 468, 20);
    for (QLabel* l : {PrgInfoLbl, PrgHelpLbl}) {
        l->setFont(bold);
        l->setAlignment(Qt::AlignCenter);
    }
}

void TUpsizingForm::buildPage7(QWidget* page) {
    RptReportLbl = new QLabel(page);
    RptReportLbl->setObjectName(QStringLiteral("RptReportLbl"));
    RptReportLbl->setGeometry(16, 36, 468, 17);
    // The model is owned by the form, not the grid; NextBtnClick clears it for each new target.
    RptReportModel = new QStandardItemModel(this);
    RptReportGrid = new QTableView(page);
    RptReportGrid->setObjectName(QStringLiteral("RptReportGrid"));
    RptReportGrid->setGeometry(16, 56, 468, 184);
    RptReportGrid->setModel(RptReportModel);
    RptReportGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RptWriteBtn = button(page, QRect(16, 246, 468, 25), "RptWriteBtn");
}

// Both alias lists receive the same names and are both sorted, so a row number means the same
// alias in each; TargetIsSource relies on this. The target's language driver name is cleared
// before the default driver is read.
void TUpsizingForm::FormCreate() {
    setWindowTitle(Str(1000));
    HelpBtn->setText(Str(1100));
    BackBtn->setText(Str(1101));
    NextBtn->setText(Str(1102));
    ExitBtn->setText(Str(1103));
    UpsizeBtn->setText(Str(1104));
    SrcHelpLbl->setText(Str(1200));
    SrcAliasRBtn->setText(Str(1201));
    SrcDirRBtn->setText(Str(1202));
    SrcAliasHelpLbl->setText(Str(1203));
    SrcDirHelpLbl->setText(Str(1204));
    SrcAliasLbl->setText(Str(1205));
    TgtHelpLbl->setText(Str(1300));
    TgtAliasLbl->setText(Str(1301));
    TblHelpLbl->setText(Str(1400));
    TblLeftLbl->setText(Str(1401));
    TblRightLbl->setText(Str(1402));
    TblIncBtn->setText(Str(1403));
    TblIncAllBtn->setText(Str(1404));
    TblExcBtn->setText(Str(1405));
    TblExcAllBtn->setText(Str(1406));
    ModHelpLbl->setText(Str(1500));
    ModDoItemBtn->setText(Str(1501));
    PrgHelpLbl->setText(Str(1900));
    RptReportLbl->setText(Str(2000));
    RptWriteBtn->setText(Str(2001));

    const QStringList aliases = AliasNames();
    TgtAliasLBox->clear();
    TgtAliasLBox->addItems(aliases);
    if (TgtAliasLBox->count()) TgtAliasLBox->setCurrentRow(0);
    SrcAliasLBox->clear();
    SrcAliasLBox->addItems(aliases);
    if (SrcAliasLBox->count()) SrcAliasLBox->setCurrentRow(0);
    SrcSelectNbk->setCurrentIndex(0);
    TableListStale = true;
    Db().TargetLangDriverName.clear();
    ReadDefaultDriver();
    // With this flag false, leaving from page 0 needs no confirmation.
    TargetPageShown = false;
}

// FormActivate runs on the first show only, so later shows, such as a restore from minimised, keep
// the current page.
void TUpsizingForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!activated_) {
        activated_ = true;
        FormActivate();
    }
}

void TUpsizingForm::FormActivate() { ShowPage(0, 0); }

int TUpsizingForm::CurrentPage() const { return ExpertNbk->currentIndex(); }

// Kind 0 makes Next the default, 2 Upsize and 3 the report button; any other kind leaves no
// default. Exit and ModDoItemBtn are only ever cleared here.
void TUpsizingForm::SetDefaultButton(int kind) {
    for (QPushButton* b : {NextBtn, ExitBtn, UpsizeBtn, RptWriteBtn, ModDoItemBtn}) b->setDefault(false);
    switch (kind) {
    case 0: NextBtn->setDefault(true); break;
    case 2: UpsizeBtn->setDefault(true); break;
    case 3: RptWriteBtn->setDefault(true); break;
    default: break;
    }
}

// previousPage_ is recorded before the switch, so case 3 can tell where it came from. The title is
// Str(1000) + " - " + Str(1001 + page); page 3, for example, uses string 1004.
void TUpsizingForm::ShowPage(int page, int index) {
    (void)index;  // the index page's position, used by the index editor
    previousPage_ = ExpertNbk->currentIndex();
    ExpertNbk->setCurrentIndex(page);
    setWindowTitle(Str(1000) + Str(5104) + Str(1001 + page));
    // A value of -1 leaves that button's state as it is. Only pages 6 and 7 touch Exit, so it
    // stays disabled after page 6 until page 7 enables it.
    auto buttons = [this](int back, int next, int upsize, int help, int exit) {
        if (back >= 0) BackBtn->setEnabled(back);
        if (next >= 0) NextBtn->setEnabled(next);
        if (upsize >= 0) UpsizeBtn->setEnabled(upsize);
        if (help >= 0) HelpBtn->setEnabled(help);
        if (exit >= 0) ExitBtn->setEnabled(exit);
    };
    switch (page) {
    case 0:
        buttons(0, 1, 0, 1, -1);
        SetDefaultButton(0);
        ExitBtn->setText(Str(1103));
        if (SrcAliasLBox->selectedItems().isEmpty() && SrcAliasLBox->count()) SrcAliasLBox->setCurrentRow(0);
        (SrcSelectNbk->currentIndex() == 1 ? static_cast<QWidget*>(SrcDirRBtn) : SrcAliasRBtn)->setFocus();
        // Pages 1, 2 and 6 set no help context, so help shows the last context set before them.
        helpContext_ = 1001;
        break;
    case 1:
        buttons(1, 1, 0, 0, -1);
        SetDefaultButton(0);
        TargetPageShown = true;
        TgtAliasLBox->viewport()->update();
        TgtAliasLBox->setFocus();
        break;
    case 2:
        buttons(1, 1, 0, 0, -1);
        SetDefaultButton(0);
        if (TableListStale) FillAvailableTables();
        UpdateTableButtons();
        TblLeftLBox->setFocus();
        break;
    case 3:
        buttons(1, 0, 1, 1, -1);
        SetDefaultButton(2);
        // The grid is refilled only when coming from table selection. Returning from the field or
        // index page keeps the grid as it stands.
        if (previousPage_ == 2) FillStatusGrid();
        ModTablesGrid->setFocus();
        helpContext_ = 1002;
        break;
    case 4:
        buttons(1, 1, 0, 1, -1);
        SetDefaultButton(0);
        helpContext_ = 1003;
        break;
    case 5:
        buttons(1, 1, 0, 1, -1);
        SetDefaultButton(0);
        helpContext_ = 1004;
        ShowIndexPage(index);
        UpdateIndexButtons(false);
        break;
    case 6:
        buttons(0, 0, 0, 0, 0);
        PrgPercentGauge->setValue(0);
        break;
    case 7:
        buttons(0, 0, 0, 1, 1);
        SetDefaultButton(3);
        // The exit button reads Done on the report page; page 0 restores its Exit text.
        ExitBtn->setText(Str(1105));
        RptReportGrid->setFocus();
        helpContext_ = 1005;
        break;
    default: break;
    }
}

bool TUpsizingForm::ConfirmExit() {
    const int page = CurrentPage();
    // No question is asked on the report page, or on page 0 if the target page has never been
    // shown; in every other case a yes/no box decides.
    if (page == 7 || (page == 0 && !TargetPageShown)) return true;
    return cl::MessageBox(this, Str(5200), Str(1000), cl::MB_YESNO | cl::MB_ICONQUESTION) == cl::IDYES;
}

void TUpsizingForm::closeEvent(QCloseEvent* event) {
    // The exit button asked already; quitting closes the window again.
    bool ok = exitConfirmed_;
    // During a run the close is always ignored. If the user confirms, only a stop request is sent.
    if (RunActive()) {
        // A run stops after its current step and then closes the window.
        cl::Guard([&] {
            if (ConfirmExit()) RequestRunStop();
        });
        event->ignore();
        return;
    }
    // ok keeps its starting value unless ConfirmExit returns one.
    if (!ok) cl::Guard([&] { ok = ConfirmExit(); });
    if (ok)
        event->accept();
    else
        event->ignore();
}

void TUpsizingForm::HelpBtnClick() { cl::HelpContext(helpContext_); }

void TUpsizingForm::ExitBtnClick() {
    if (!ConfirmExit()) return;
    // Set before quitting, so the close event that quit causes does not ask again.
    exitConfirmed_ = true;
    QApplication::quit();
}

void TUpsizingForm::UpsizeBtnClick() { RunUpsizing(*this); }

void TUpsizingForm::RptWriteBtnClick() {
    cl::FileDialogOptions o;
    o.title = Str(1000);
    o.filter = ReportFileFilter();
    o.defaultExt = QStringLiteral("DB");
    // A cancelled dialog returns nothing, and nothing is written.
    const auto file = cl::SaveFileDialog(this, o);
    if (!file) return;
    try {
        CopyReportTo(*file);
    } catch (const engine::EngineError& e) {
        // Only engine errors are shown here, as information; any other exception passes on to the
        // Guard in the slot.
        cl::MessageBox(this, QString::fromUtf8(e.what()), Str(1000), cl::MB_OK | cl::MB_ICONINFORMATION);
    }
}

void TUpsizingForm::SrcAliasRBtnClick() {
    SrcSelectNbk->setCurrentIndex(0);
    SrcHelpNbk->setCurrentIndex(0);
}

void TUpsizingForm::SrcDirRBtnClick() {
    SrcSelectNbk->setCurrentIndex(1);
    SrcHelpNbk->setCurrentIndex(1);
}

void TUpsizingForm::TgtAliasLBoxClick() { CloseTargetDatabase(); }

// Rows out of range count as not the source. In alias mode the same row number means the same
// alias, because both lists hold the same sorted names. In directory mode, a target matches only
// when its type is STANDARD and its path equals the chosen folder, ignoring case.
bool TUpsizingForm::TargetIsSource(int row) const {
    if (row < 0 || row >= TgtAliasLBox->count()) return false;
    if (SrcAliasRBtn->isChecked()) return row == SrcAliasLBox->currentRow();
    const QString alias = TgtAliasLBox->item(row)->text();
    if (AliasType(alias) != QLatin1String("STANDARD")) return false;
    const QString path = AliasPath(alias);
    return !path.isEmpty() && sameDirectory(path, SrcDirLBox->Directory());
}

void TUpsizingForm::NextBtnClick() {
    switch (CurrentPage()) {
    case 0:
        // The source is closed and the table list marked stale before reopening, so any source
        // chosen here gets a fresh table list.
        CloseSourceDatabase();
        TableListStale = true;
        if (SrcAliasRBtn->isChecked()) {
            if (SrcAliasLBox->count() == 0) {
                cl::ShowMessage(Str(5309));
                return;
            }
            const QListWidgetItem* item = SrcAliasLBox->currentItem();
            // With no current item, the first alias is used.
            if (!item) item = SrcAliasLBox->item(0);
            if (OpenSourceDatabase(this, item->text(), false)) ShowPage(1);
        } else if (OpenSourceDatabase(this, SrcDirLBox->Directory(), true)) {
            ShowPage(1);
        }
        break;
    case 1: {
        if (TgtAliasLBox->count() == 0) {
            cl::ShowMessage(Str(5309));
            return;
        }
        // With no current row, the first target is used.
        const int row = TgtAliasLBox->currentRow() < 0 ? 0 : TgtAliasLBox->currentRow();
        if (TargetIsSource(row)) {
            cl::ShowMessage(Str(5300));
            return;
        }
        if (OpenTargetDatabase(this, TgtAliasLBox->item(row)->text())) {
            ShowPage(2);
            // A fresh, empty report for the run against this target.
            CreateReportTable(ReportTable());
            RptReportModel->clear();
        }
        break;
    }
    case 2: {
        QStringList tables;
        for (int i = 0; i < TblRightLBox->count(); ++i) tables << TblRightLBox->item(i)->text();
        if (AnalyzeSelectedTables(this, tables, FldTgtTypeItems)) ShowPage(3);
        break;
    }
    case 4: ShowPage(3); break;
    case 5:
        // Index pages are walked one by one. With 3 indexes, Next goes 0 to 1, then 1 to 2, and
        // from 2 back to the status page.
        if (CurrentIndex < CurrentIndexCount - 1)
            ShowPage(5, CurrentIndex + 1);
        else
            ShowPage(3);
        break;
    default: break;
    }
}

void TUpsizingForm::BackBtnClick() {
    switch (CurrentPage()) {
    case 1: ShowPage(0); break;
    case 2: ShowPage(1); break;
    case 3: ShowPage(2); break;
    case 4: ShowPage(3); break;
    case 5:
        // Back from the first index page returns to the status page.
        if (CurrentIndex > 0)
            ShowPage(5, CurrentIndex - 1);
        else
            ShowPage(3);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- table page

void TUpsizingForm::FillAvailableTables() {
    // Both lists are emptied, so every earlier choice of tables is lost.
    TblLeftLBox->clear();
    TblRightLBox->clear();
    if (Db().SourceDatabase) {
        try {
            TblLeftLBox->addItems(DatabaseTableNames(Db().SourceDatabase));
        } catch (const std::exception& e) {
            // On failure a warning is shown and the left list stays empty.
            cl::MessageBox(this, QString::fromUtf8(e.what()), cl::ApplicationTitle(), cl::MB_OK | cl::MB_ICONWARNING);
        }
    }
    // The flag is cleared even after a failure, so the list is not read again until the source
    // changes.
    TableListStale = false;
}

// Names are compared ignoring case, so "Orders" and "ORDERS" count as the same table.
bool TUpsizingForm::IsTableSelected(const QString& name) const {
    for (int i = 0; i < TblRightLBox->count(); ++i)
        if (TblRightLBox->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Puts the selection near the last removed row. With no move, row 0 is used. A position past the
// end is clamped; with 3 rows left and lastMoved 5, row 2 is selected.
void TUpsizingForm::reselect(QListWidget* list, int lastMoved) {
    if (list->count() == 0) return;
    int pos = lastMoved < 0 ? 0 : lastMoved;
    if (pos >= list->count()) pos = list->count() - 1;
    list->clearSelection();
    list->setCurrentRow(pos, QItemSelectionModel::ClearAndSelect);
}

void TUpsizingForm::IncludeSelectedTables() {
    int lastMoved = -1;
    int i = 0;
    while (i < TblLeftLBox->count()) {
        QListWidgetItem* item = TblLeftLBox->item(i);
        // A selected name already on the right, ignoring case, stays on the left and stays
        // selected.
        if (item->isSelected() && !IsTableSelected(item->text())) {
            TblRightLBox->addItem(item->text());
            // i is not advanced after a removal, because the next item moves up into row i.
            delete TblLeftLBox->takeItem(i);
            lastMoved = i;
        } else {
            ++i;
        }
    }
    reselect(TblLeftLBox, lastMoved);
}

void TUpsizingForm::ExcludeSelectedTables() {
    int lastMoved = -1;
    // Passes repeat until no selected item remains. No duplicate check is made against the left
    // list.
    while (!TblRightLBox->selectedItems().isEmpty()) {
        int i = 0;
        while (i < TblRightLBox->count()) {
            QListWidgetItem* item = TblRightLBox->item(i);
            if (item->isSelected()) {
                TblLeftLBox->addItem(item->text());
                delete TblRightLBox->takeItem(i);
                lastMoved = i;
            } else {
                ++i;
            }
        }
    }
    reselect(TblRightLBox, lastMoved);
}

void TUpsizingForm::IncludeAllTables() {
    // Names already on the right are skipped. The left list is then cleared entirely, so those
    // names drop out of both lists.
    for (int i = 0; i < TblLeftLBox->count(); ++i) {
        const QString name = TblLeftLBox->item(i)->text();
        if (!IsTableSelected(name)) TblRightLBox->addItem(name);
    }
    TblLeftLBox->clear();
}

void TUpsizingForm::ExcludeAllTables() {
    for (int i = 0; i < TblRightLBox->count(); ++i) TblLeftLBox->addItem(TblRightLBox->item(i)->text());
    TblRightLBox->clear();
}

void TUpsizingForm::UpdateTableButtons() {
    // Both buttons of a side are enabled only if its list has items. A non-empty list with no
    // selection gets row 0 selected; one with a selection but no current item gets row 0 as
    // current without changing the selection.
    auto update = [](QListWidget* list, QPushButton* one, QPushButton* all) {
        const bool empty = list->count() == 0;
        one->setEnabled(!empty);
        all->setEnabled(!empty);
        if (empty) return;
        if (list->selectedItems().isEmpty())
            list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        else if (!list->currentItem())
            list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    };
    update(TblLeftLBox, TblIncBtn, TblIncAllBtn);
    update(TblRightLBox, TblExcBtn, TblExcAllBtn);
}

void TUpsizingForm::TblIncBtnClick() {
    IncludeSelectedTables();
    UpdateTableButtons();
}
void TUpsizingForm::TblExcBtnClick() {
    ExcludeSelectedTables();
    UpdateTableButtons();
}
void TUpsizingForm::TblIncAllBtnClick() {
    IncludeAllTables();
    UpdateTableButtons();
}
void TUpsizingForm::TblExcAllBtnClick() {
    ExcludeAllTables();
    UpdateTableButtons();
}
void TUpsizingForm::TblLeftLBoxClick() { UpdateTableButtons(); }
void TUpsizingForm::TblRightLBoxClick() { UpdateTableButtons(); }

// ---------------------------------------------------------------- status page

int TUpsizingForm::visibleGridRows() const {
    // The number of whole rows that fit: a viewport 144 pixels high with 18-pixel rows shows 8. A
    // row height of 0 gives 0 rather than a division by zero.
    const int rowHeight = ModTablesGrid->verticalHeader()->defaultSectionSize();
    return rowHeight > 0 ? ModTablesGrid->viewport()->height() / rowHeight : 0;
}

void TUpsizingForm::FillStatusGrid() {
    auto& maps = TableMappings();
    // Row 0 holds the column titles, and each table mapping takes the row after it.
    const int rows = static_cast<int>(maps.size()) + 1;
    ModTablesGrid->clearContents();
    ModTablesGrid->setRowCount(rows);
    auto set = [this](int r, int c, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        // The title row and the name column are shaded with the button colour.
        if (r == 0 || c == 0) item->setBackground(palette().button());
        ModTablesGrid->setItem(r, c, item);
    };
    set(0, 0, QString());
    set(0, 1, Str(5500));
    set(0, 2, Str(5501));
    set(0, 3, Str(5502));
    const int visible = visibleGridRows();
    if (visible < rows) {
        ModTablesScrl->setEnabled(true);
        // With 12 mappings (13 rows) and 8 visible, the range is 1 to 5.
        ModTablesScrl->setRange(1, rows - visible);
        ModTablesScrl->setValue(1);
    } else {
        ModTablesScrl->setEnabled(false);
    }
    for (int i = 0; i < static_cast<int>(maps.size()); ++i) {
        TableMapping& m = maps[static_cast<std::size_t>(i)];
        set(i + 1, 0, m.SourceName);
        const bool changed = FieldNamesChanged(m);
        set(i + 1, 1, changed ? Str(5601) : Str(5600));
        // Filling the grid also writes the result back into the mapping.
        m.FieldsUnchanged = !changed;
        set(i + 1, 2,
            m.SourceIndexes.empty() ? Str(5100)
                              : QString::number(m.SourceIndexes.size()) + (m.IndexNamesUnchanged ? Str(5602) : Str(5603)));
        set(i + 1, 3, m.RiVerified ? Str(5604) : Str(5605));
    }
    // The first table's Fields cell is selected when there is at least one table.
    if (rows > 1) ModTablesGrid->setCurrentCell(1, 1);
}

void TUpsizingForm::ModTablesGridTopLeftChanged() {
    // Grid position p is shown as p + 1 on the external bar.
    ModTablesScrl->setValue(ModTablesGrid->verticalScrollBar()->value() + 1);
}

void TUpsizingForm::ModTablesScrlScroll(int position) {
    // External value v scrolls the grid to v - 1.
    ModTablesGrid->verticalScrollBar()->setValue(position - 1);
}

}  // namespace wizard
