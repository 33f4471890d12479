#include "frame/operators.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/links.h"
#include "engine/error.h"
#include "engine/table.h"
#include "frame/login.h"
#include "frame/mainwindow.h"
#include "frame/passwords.h"
#include "frame/programfolder.h"

TForm13* Form13 = nullptr;

namespace {

const QString kName = QStringLiteral("name");
const QString kPassword = QStringLiteral("password");
const QString kRights = QStringLiteral("zhiquan");

QLineEdit* passwordEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Enter belongs to the fields, not to a default button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QHBoxLayout* buttonRow(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

bool isEnter(const QKeyEvent* k) { return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter; }

std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Widens the password field of the open operator table so that a hash fits.
// The table is written anew beside its file, with every row and every other
// field, index and value check as they were, synced, and then put in place
// of the old files in one step: a failure at any point leaves the old table
// as it was. The table is open again afterwards, on its first row.
void widenPasswordField(cl::TTable& table) {
    const QString path = table.TableName();
    const QFileInfo info(path);
    const QString temp = info.dir().filePath(QStringLiteral(".~pw%1.db").arg(QCoreApplication::applicationPid()));
    table.Close();
    try {
        auto old = engine::openTable(nativePath(path), engine::TableType::Paradox, [] {
            engine::OpenOptions o;
            o.readOnly = true;
            return o;
        }());
        std::vector<engine::FieldDef> fields = old->fields();
        for (engine::FieldDef& f : fields)
            if (engine::sameNoCase(f.name, "password")) f.size = std::max(f.size, kOperatorPasswordWidth);
        engine::CreateOptions opts;
        opts.codePage = old->codePage();
        opts.keyFieldCount = old->keyFieldCount();
        engine::createTable(nativePath(temp), engine::TableType::Paradox, fields, opts);
        try {
            auto fresh = engine::openTable(nativePath(temp), engine::TableType::Paradox);
            for (const engine::IndexDef& i : old->indexes())
                if (!i.primary) fresh->addIndex(i);
            if (const auto checks = old->valChecks(); !checks.empty()) fresh->setValChecks(checks);
            for (std::size_t i = 0; i < old->rowCount(); ++i) fresh->append(old->row(i));
            fresh->close();
            old->close();
            engine::copyTable(nativePath(temp), nativePath(path), engine::TableType::Paradox);
        } catch (...) {
            engine::deleteTable(nativePath(temp), engine::TableType::Paradox);
            throw;
        }
        engine::deleteTable(nativePath(temp), engine::TableType::Paradox);
    } catch (const engine::EngineError& e) {
        table.Open();
        throw cl::EDBEngineError(e.code(), QStringLiteral("操作员表 password.db 的密码字段无法加宽，表没有改变。\n\n%1")
                                               .arg(QString::fromStdString(e.what())));
    }
    table.Open();
}

// The hash for a password, after making sure the table's field can hold it.
// The table's cursor stands on the same operator as before.
QString hashForTable(cl::TTable& table, const QString& password) {
    const int width = table.FieldByName(kPassword).Size();
    if (width > 0 && width < PasswordHashMaxLength()) {
        // Rows keep their order: the same position is the same operator,
        // also where two carry one name.
        const int at = table.RecNo();
        widenPasswordField(table);
        for (int i = 1; i < at && !table.Eof(); ++i) table.Next();
    }
    return HashPassword(password);
}

// Post, or leave the table as it was before the edit or append.
void postOrCancel(cl::TTable& table) {
    try {
        table.Post();
    } catch (...) {
        table.Cancel();
        throw;
    }
    // An account change is on disk at once, not only when the program ends.
    table.FlushBuffers();
}

}  // namespace

// ---------------------------------------------------------------------------
// The operator table

TForm13::TForm13(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form13"));
    // A name too long for its field is refused, never cut short.
    Table1.SetRefuseOverlongText(true);
}

QComboBox* OperatorNameBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("FlatComboBox1"));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // The operator text stays exactly as typed: no completion to a listed name.
    box->setCompleter(nullptr);
    box->setMinimumWidth(160);
    return box;
}

void EnsureOperatorHolder() {
    if (!Form13) Form13 = new TForm13;
}

cl::TTable& OperatorTable() {
    EnsureOperatorHolder();
    return Form13->Table1;
}

void StoreOperatorPassword(cl::TTable& table, const QString& password, bool quiet) {
    if (quiet) {
        // A login does not rebuild the table: a field too narrow for a hash
        // keeps the old form until an account change widens it.
        const int width = table.FieldByName(kPassword).Size();
        if (width > 0 && width < PasswordHashMaxLength()) return;
        try {
            StoreOperatorPassword(table, password, false);
        } catch (...) {
            // The row keeps its old form and still logs in.
        }
        return;
    }
    const QString hash = hashForTable(table, password);
    table.Edit();
    table.FieldByName(kPassword).SetAsString(hash);
    postOrCancel(table);
}

int RightsFromChoice(bool edit, bool manageEnabled, bool manageChecked) {
    int rights = edit ? 1 : 2;
    if (!manageEnabled) return 20;
    rights *= 10;
    if (!manageChecked) rights += 1;
    return rights;
}

// ---------------------------------------------------------------------------
// Change password

TForm15::TForm15(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(QStringLiteral("口令更改"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    FlatEdit1 = new QLineEdit(this);
    FlatEdit1->setObjectName(QStringLiteral("FlatEdit1"));
    FlatEdit1->setReadOnly(true);
    FlatEdit2 = passwordEdit(this, "FlatEdit2");
    FlatEdit3 = passwordEdit(this, "FlatEdit3");
    FlatEdit4 = passwordEdit(this, "FlatEdit4");
    Office97Button1 = button(this, "Office97Button1", QStringLiteral("确认"));
    Office97Button2 = button(this, "Office97Button2", QStringLiteral("取消"));

    auto* grid = new QGridLayout;
    const QString labels[] = {QStringLiteral("操作员姓名："), QStringLiteral("旧密码："),
                              QStringLiteral("新密码："), QStringLiteral("重新确认：")};
    QLineEdit* edits[] = {FlatEdit1, FlatEdit2, FlatEdit3, FlatEdit4};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(labels[i], this), i, 0);
        grid->addWidget(edits[i], i, 1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttonRow(Office97Button1, Office97Button2));

    connect(Office97Button1, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button1Click(); }); });
    connect(Office97Button2, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button2Click(); }); });

    KeepOpen = true;
    if (Form1) FlatEdit1->setText(Form1->UserName);
    FlatEdit2->setFocus();
}

void TForm15::Office97Button1Click() {
    cl::TTable& t = OperatorTable();
    const QString oldPassword = FlatEdit2->text();
    const QString newPassword = FlatEdit3->text();
    // The operator as shown, exactly: one who logged in typing another case
    // than stored is not found.
    if (t.Locate(kName, FlatEdit1->text()) &&
        PasswordMatches(t.FieldByName(kPassword).AsString(), oldPassword) &&
        newPassword == FlatEdit4->text()) {
        if (newPassword.isEmpty()) {
            cl::ShowMessage(QStringLiteral("对不起，新密码不能为空，请重输"));
            return;
        }
        StoreOperatorPassword(t, newPassword);
        for (QLineEdit* e : {FlatEdit2, FlatEdit3, FlatEdit4}) e->clear();
        cl::ShowMessage(QStringLiteral("祝贺，你已经成功地改变了密码"));
        KeepOpen = false;
    } else {
        cl::ShowMessage(QStringLiteral("对不起，你输入的两个密码不同或旧密码错误，请重输"));
    }
}

void TForm15::Office97Button2Click() {
    KeepOpen = false;
    close();
}

void TForm15::closeEvent(QCloseEvent* event) {
    if (KeepOpen) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm15::reject() {
    if (!KeepOpen) QDialog::reject();
}

// ---------------------------------------------------------------------------
// Add operator

TForm16::TForm16(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form16"));
    setWindowTitle(QStringLiteral("添加操作员"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    FlatEdit1 = new QLineEdit(this);
    FlatEdit1->setObjectName(QStringLiteral("FlatEdit1"));
    FlatEdit2 = passwordEdit(this, "FlatEdit2");
    FlatEdit3 = passwordEdit(this, "FlatEdit3");

    auto* rightsGroup = new QGroupBox(QStringLiteral("权限设置:"), this);
    FlatRadioButton1 = new QRadioButton(QStringLiteral("编辑"), rightsGroup);
    FlatRadioButton1->setObjectName(QStringLiteral("FlatRadioButton1"));
    FlatRadioButton2 = new QRadioButton(QStringLiteral("察看"), rightsGroup);
    FlatRadioButton2->setObjectName(QStringLiteral("FlatRadioButton2"));
    FlatRadioButton1->setChecked(true);
    auto* rightsLayout = new QHBoxLayout(rightsGroup);
    rightsLayout->addWidget(FlatRadioButton1);
    rightsLayout->addWidget(FlatRadioButton2);

    auto* manageGroup = new QGroupBox(QStringLiteral("操作员管理"), this);
    FlatCheckBox1 = new QCheckBox(QStringLiteral("操作员管理"), manageGroup);
    FlatCheckBox1->setObjectName(QStringLiteral("FlatCheckBox1"));
    auto* manageLayout = new QHBoxLayout(manageGroup);
    manageLayout->addWidget(FlatCheckBox1);

    Office97Button1 = button(this, "Office97Button1", QStringLiteral("确定"));
    Office97Button2 = button(this, "Office97Button2", QStringLiteral("取消"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("新用户："), this), 0, 0);
    grid->addWidget(FlatEdit1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("密码："), this), 1, 0);
    grid->addWidget(FlatEdit2, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("确认："), this), 2, 0);
    grid->addWidget(FlatEdit3, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(rightsGroup);
    layout->addWidget(manageGroup);
    layout->addLayout(buttonRow(Office97Button1, Office97Button2));

    for (QLineEdit* e : {FlatEdit1, FlatEdit2, FlatEdit3}) e->installEventFilter(this);
    connect(Office97Button1, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button1Click(); }); });
    connect(Office97Button2, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button2Click(); }); });
    connect(FlatRadioButton1, &QRadioButton::clicked, this, [this] { FlatCheckBox1->setEnabled(true); });
    connect(FlatRadioButton2, &QRadioButton::clicked, this, [this] { FlatCheckBox1->setEnabled(false); });

    KeepOpen = true;
    FlatEdit1->setFocus();
}

void TForm16::Office97Button1Click() {
    cl::TTable& t = OperatorTable();
    const QString name = FlatEdit1->text();
    if (t.Locate(kName, name)) {
        cl::ShowMessage(QStringLiteral("对不起，你添加的操作员已经存在，请重输"));
        FlatEdit1->setFocus();
        return;
    }
    if (name.isEmpty()) {
        cl::ShowMessage(QStringLiteral("对不起，操作员不能为空"));
        FlatEdit1->setFocus();
        return;
    }
    // Told before the question, in the words of every other dialog: the
    // table would refuse the name only after it.
    const int size = t.FieldByName(kName).Size();
    const int bytes = diagram::StoredTextBytes(name);
    if (bytes < 0) {
        cl::ShowMessage(QStringLiteral("对不起，“新用户”中有不能保存的字符"));
        FlatEdit1->setFocus();
        return;
    }
    if (size > 0 && bytes > size) {
        cl::ShowMessage(QStringLiteral("对不起，“新用户”的内容太长（%1 个字节），最多 %2 个字节").arg(bytes).arg(size));
        FlatEdit1->setFocus();
        return;
    }
    if (FlatEdit2->text() != FlatEdit3->text()) {
        cl::ShowMessage(QStringLiteral("你的密码不同，请重输"));
        return;
    }
    if (FlatEdit2->text().isEmpty()) {
        cl::ShowMessage(QStringLiteral("对不起，密码不能为空，请重输"));
        FlatEdit2->setFocus();
        return;
    }
    if (cl::MessageBox(this, QStringLiteral("你确定吗?"), QStringLiteral("Kelvarin"),
                       cl::MB_YESNO | cl::MB_ICONQUESTION) != cl::IDYES)
        return;
    const QString hash = hashForTable(t, FlatEdit2->text());
    t.Append();
    t.FieldByName(kName).SetAsString(name);
    t.FieldByName(kPassword).SetAsString(hash);
    t.FieldByName(kRights).SetAsInteger(RightsFromChoice(
        FlatRadioButton1->isChecked(), FlatCheckBox1->isEnabled(), FlatCheckBox1->isChecked()));
    postOrCancel(t);
    KeepOpen = false;
    close();
}

void TForm16::Office97Button2Click() {
    KeepOpen = false;
    close();
}

bool TForm16::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key)) {
            cl::Guard([this] { Office97Button1Click(); });
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            KeepOpen = false;
            close();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm16::closeEvent(QCloseEvent* event) {
    if (KeepOpen) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm16::reject() {
    if (!KeepOpen) QDialog::reject();
}

// ---------------------------------------------------------------------------
// Delete operator

TForm17::TForm17(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form17"));
    setWindowTitle(QStringLiteral("删除操作员"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    FlatComboBox1 = OperatorNameBox(this);
    FlatEdit1 = passwordEdit(this, "FlatEdit1");
    Office97Button1 = button(this, "Office97Button1", QStringLiteral("确定"));
    Office97Button2 = button(this, "Office97Button2", QStringLiteral("取消"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("用户："), this), 0, 0);
    grid->addWidget(FlatComboBox1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("密码："), this), 1, 0);
    grid->addWidget(FlatEdit1, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttonRow(Office97Button1, Office97Button2));

    FlatComboBox1->installEventFilter(this);
    if (FlatComboBox1->lineEdit()) FlatComboBox1->lineEdit()->installEventFilter(this);
    FlatEdit1->installEventFilter(this);
    connect(Office97Button1, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button1Click(); }); });
    connect(Office97Button2, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button2Click(); }); });
}

void TForm17::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    cl::Guard([this] { FillNames(); });
}

void TForm17::FillNames() {
    FlatComboBox1->clear();
    cl::TTable& t = OperatorTable();
    QStringList names;
    for (t.First(); !t.Eof(); t.Next()) {
        const QString name = t.FieldByName(kName).AsString();
        // Consecutive repeats give one entry.
        if (names.isEmpty() || names.last() != name) names << name;
    }
    FlatComboBox1->addItems(names);
    FlatComboBox1->setEditText(QString());
}

void TForm17::Office97Button1Click() {
    cl::TTable& t = OperatorTable();
    if (!t.Locate(kName, FlatComboBox1->currentText()) ||
        !PasswordMatches(t.FieldByName(kPassword).AsString(), FlatEdit1->text())) {
        cl::ShowMessage(QStringLiteral("对不起，你无权删除该操作员"));
        return;
    }
    if (RightsManageOperators(t.FieldByName(kRights).AsInteger())) {
        // Without a manager nobody could ever add an operator again.
        const cl::TBookmark row = t.GetBookmark();
        int managers = 0;
        for (t.First(); !t.Eof(); t.Next())
            if (RightsManageOperators(t.FieldByName(kRights).AsInteger())) ++managers;
        t.GotoBookmark(row);
        if (managers <= 1) {
            cl::ShowMessage(QStringLiteral("对不起，不能删除最后一个有操作员管理权限的操作员"));
            return;
        }
    }
    if (cl::MessageBox(this, QStringLiteral("你确定吗?"), QStringLiteral("Kelvarin"),
                       cl::MB_YESNO | cl::MB_ICONQUESTION) != cl::IDYES)
        return;
    t.Delete();
    t.FlushBuffers();
    FillNames();
    FlatEdit1->clear();
}

void TForm17::Office97Button2Click() { close(); }

bool TForm17::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == FlatEdit1 && isEnter(key)) {
            cl::Guard([this] { Office97Button1Click(); });
            return true;
        }
        if (watched != FlatEdit1 && key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

void ShowChangePasswordDialog(QWidget* parent) {
    auto dialog = std::make_unique<TForm15>(parent);
    dialog->exec();
}

void ShowAddOperatorDialog(QWidget* parent) {
    auto dialog = std::make_unique<TForm16>(parent);
    dialog->exec();
}

void ShowDeleteOperatorDialog(QWidget* parent) {
    auto dialog = std::make_unique<TForm17>(parent);
    dialog->exec();
}
