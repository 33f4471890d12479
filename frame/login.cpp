#include "frame/login.h"

#include <QComboBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
#include "frame/mainwindow.h"
#include "frame/operators.h"
#include "frame/passwords.h"
#include "frame/programfolder.h"
#include "frame/splash.h"

TForm11* Form11 = nullptr;

bool RightsManageOperators(int rightsCode) { return rightsCode != 20 && rightsCode % 2 != 1; }

TForm11::TForm11(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral(" 系统测试"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* nameLabel = new QLabel(QStringLiteral("操作员："), this);
    FlatComboBox1 = OperatorNameBox(this);
    auto* passwordLabel = new QLabel(QStringLiteral("密码："), this);
    FlatEdit2 = new QLineEdit(this);
    FlatEdit2->setObjectName(QStringLiteral("FlatEdit2"));
    FlatEdit2->setEchoMode(QLineEdit::Password);
    nameLabel->setBuddy(FlatComboBox1);
    passwordLabel->setBuddy(FlatEdit2);

    Office97Button1 = new QPushButton(QStringLiteral("确定"), this);
    Office97Button1->setObjectName(QStringLiteral("Office97Button1"));
    Office97Button2 = new QPushButton(QStringLiteral("取消"), this);
    Office97Button2->setObjectName(QStringLiteral("Office97Button2"));
    // Enter is handled by the fields themselves, not by a default button.
    for (QPushButton* b : {Office97Button1, Office97Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* grid = new QGridLayout;
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(FlatComboBox1, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(FlatEdit2, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Office97Button1);
    buttons->addWidget(Office97Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    FlatComboBox1->installEventFilter(this);
    if (FlatComboBox1->lineEdit()) FlatComboBox1->lineEdit()->installEventFilter(this);
    FlatEdit2->installEventFilter(this);
    connect(Office97Button1, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button1Click(); }); });
    connect(Office97Button2, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button2Click(); }); });

    setTabOrder(FlatComboBox1, FlatEdit2);
    setTabOrder(FlatEdit2, Office97Button1);
    setTabOrder(Office97Button1, Office97Button2);

    cl::Guard([this] { FormCreate(); });
}

void TForm11::FormCreate() {
    cl::TTable& t = OperatorTable();
    t.Close();
    t.SetTableName(ProgramFile(QStringLiteral("password.db")));
    t.SetTableType(cl::ttParadox);
    t.Open();
    MayClose = false;
    LoggedIn = false;
}

void TForm11::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        cl::Guard([this] { FormShow(); });
        FlatComboBox1->setFocus();
        ScheduleAutomatedLogin();
    }
}

void TForm11::ScheduleAutomatedLogin() {
    // For screenshots and other automation on a test installation: types a
    // name and password into this dialog and presses "确定" once. The check
    // itself runs as for a person at the keyboard.
    if (qEnvironmentVariable("CORVANE_TEST_MODE") != QLatin1String("1")) return;
    const QString name = qEnvironmentVariable("CORVANE_TEST_LOGIN_NAME");
    if (name.isEmpty()) return;
    QTimer::singleShot(400, this, [this, name] {
        cl::Guard([&] {
            if (!isVisible()) return;
            FlatComboBox1->setEditText(name);
            FlatEdit2->setText(qEnvironmentVariable("CORVANE_TEST_LOGIN_PASSWORD"));
            Office97Button1->click();
        });
    });
}

void TForm11::FormShow() {
    if (Form1 && !Form1->SplashClosed) {
        // The splash is destroyed by the start-up once its close handling
        // has returned; here it is only hidden.
        if (Form4) Form4->hide();
        Form1->SplashClosed = true;
    }
    FlatComboBox1->clear();
    cl::TTable& t = OperatorTable();
    if (t.Active()) {
        t.First();
        FlatComboBox1->setEditText(t.FieldByName(QStringLiteral("name")).AsString());
        QStringList names;
        for (t.First(); !t.Eof(); t.Next()) names << t.FieldByName(QStringLiteral("name")).AsString();
        // addItems would replace the edit text with the first item; keep it.
        const QString text = FlatComboBox1->currentText();
        FlatComboBox1->addItems(names);
        FlatComboBox1->setEditText(text);
    }
    Attempts = 0;
    MayClose = false;
}

void TForm11::Office97Button1Click() {
    ++Attempts;
    // A failed check still counts, and the third attempt always closes.
    struct CloseAfterThird {
        TForm11* f;
        ~CloseAfterThird() {
            if (f->Attempts >= 3) {
                f->MayClose = true;
                f->close();
            }
        }
    } closeAfterThird{this};

    cl::TTable& t = OperatorTable();
    const QString typed = FlatComboBox1->currentText();
    if (!t.Locate(QStringLiteral("name"), typed, cl::loCaseInsensitive)) {
        cl::ShowMessage(QStringLiteral("非法用户，请输入合法的用户"));
        FlatComboBox1->setFocus();
        return;
    }
    const QString stored = t.FieldByName(QStringLiteral("password")).AsString();
    if (!PasswordMatches(stored, FlatEdit2->text())) {
        cl::ShowMessage(QStringLiteral("密码错误，请重输。"));
        FlatEdit2->setFocus();
        return;
    }
    const int rights = t.FieldByName(QStringLiteral("zhiquan")).AsInteger();
    // An entry still in the old coding is stored as a hash from now on.
    if (!IsPasswordHash(stored)) StoreOperatorPassword(t, FlatEdit2->text(), /*quiet=*/true);
    FlatEdit2->clear();
    if (Form1) Form1->ApplyRights(typed, rights);
    LoggedIn = true;
    MayClose = true;
    close();
}

void TForm11::Office97Button2Click() {
    MayClose = true;
    LoggedIn = false;
    close();
}

bool TForm11::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            cl::Guard([this] { Office97Button1Click(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm11::closeEvent(QCloseEvent* event) {
    if (!MayClose) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm11::reject() {
    // Esc and the close box go the way of a close, which MayClose guards.
    if (MayClose) done(QDialog::Rejected);
}

void TForm11::done(int result) {
    if (!MayClose) return;
    if (!closed_) {
        closed_ = true;
        cl::Guard([this] { FormClose(); });
    }
    QDialog::done(LoggedIn ? QDialog::Accepted : result);
}

void TForm11::FormClose() {
    if (!LoggedIn && Form1) Form1->close();
    if (Form1) Form1->ShowOperatorInStatusBar();
}

namespace {
bool g_lastLoginSucceeded = false;
}  // namespace

bool LastLoginSucceeded() { return g_lastLoginSucceeded; }

bool RunLogin() {
    g_lastLoginSucceeded = false;
    auto dialog = std::make_unique<TForm11>(nullptr);
    Form11 = dialog.get();
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->exec();
    g_lastLoginSucceeded = dialog->LoggedIn;
    Form11 = nullptr;
    return g_lastLoginSucceeded;
}
