#include "tests/frame/support_login.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "classlib/data/ttable.h"
#include "classlib/ui/application.h"
#include "frame/login.h"
#include "frame/operators.h"
#include "frame/passwords.h"
#include "frame/programfolder.h"

namespace logintest {

void EnsureApp() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "corvane_test";
        static char* argv[] = {name, nullptr};
        new cl::GuardedApplication(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    SetPasswordHashCost(PasswordHashCost::Minimum);
}

namespace {

const char* const kVars[3] = {"CORVANE_HOME", "CORVANE_ADMIN_NAME", "CORVANE_ADMIN_PASSWORD"};

cl::TTable* openOperators(cl::TTable& t, const QString& path) {
    // The program's own dataset, when it is open on this file, holds the
    // newest rows; push them to the file first.
    if (Form13 && Form13->Table1.Active()) Form13->Table1.FlushBuffers();
    t.SetTableName(path);
    t.SetTableType(cl::ttParadox);
    t.Open();
    return &t;
}

void appendRow(const QString& path, const QString& name, const QString& stored, int rights) {
    // Through the program's dataset when it is open, so it sees the row.
    cl::TTable own;
    cl::TTable* t = (Form13 && Form13->Table1.Active()) ? &Form13->Table1 : openOperators(own, path);
    t->Append();
    t->FieldByName(QStringLiteral("name")).SetAsString(name);
    t->FieldByName(QStringLiteral("password")).SetAsString(stored);
    t->FieldByName(QStringLiteral("zhiquan")).SetAsInteger(rights);
    t->Post();
    t->FlushBuffers();
}

}  // namespace

Home::Home(bool prepare) {
    EnsureApp();
    for (int i = 0; i < 3; ++i) {
        had_[i] = qEnvironmentVariableIsSet(kVars[i]);
        old_[i] = qgetenv(kVars[i]);
    }
    qputenv("CORVANE_HOME", dir_.path().toUtf8());
    qputenv("CORVANE_ADMIN_NAME", "admin");
    qputenv("CORVANE_ADMIN_PASSWORD", "Admin-pw1");
    // A holder left from an earlier test must not point into a gone folder.
    if (Form13) Form13->Table1.Close();
    if (prepare) {
        const ProgramFolderCheck r = PrepareProgramFolder();
        EXPECT_TRUE(r.ok) << r.message.toStdString();
    }
}

Home::~Home() {
    if (Form13) Form13->Table1.Close();
    for (int i = 0; i < 3; ++i) {
        if (had_[i]) qputenv(kVars[i], old_[i]);
        else qunsetenv(kVars[i]);
    }
}

std::vector<OperatorRow> Home::operators() const {
    cl::TTable t;
    openOperators(t, file(QStringLiteral("password.db")));
    std::vector<OperatorRow> rows;
    for (t.First(); !t.Eof(); t.Next())
        rows.push_back({t.FieldByName(QStringLiteral("name")).AsString(),
                        t.FieldByName(QStringLiteral("password")).AsString(),
                        t.FieldByName(QStringLiteral("zhiquan")).AsInteger()});
    return rows;
}

void Home::addOperator(const QString& name, const QString& password, int rights) const {
    appendRow(file(QStringLiteral("password.db")), name, HashPassword(password), rights);
}

void Home::addOldCodedOperator(const QString& name, const QString& password, int rights) const {
    appendRow(file(QStringLiteral("password.db")), name, EncodePassword(password), rights);
}

void Home::addStoredOperator(const QString& name, const QString& stored, int rights) const {
    appendRow(file(QStringLiteral("password.db")), name, stored, rights);
}

void Home::clearOperators() const {
    cl::TTable own;
    cl::TTable* t = (Form13 && Form13->Table1.Active()) ? &Form13->Table1
                                                         : openOperators(own, file(QStringLiteral("password.db")));
    t->First();
    while (!t->Eof()) t->Delete();
    t->FlushBuffers();
}

Script::Script() : script_(std::make_shared<cl::ScriptedDialogs>()) {
    script_->onUnexpected = [](const QString& what) {
        ADD_FAILURE() << "unexpected dialog: " << what.toStdString();
    };
    scope_ = std::make_unique<cl::DialogPortScope>(script_);
}

Script::~Script() {
    EXPECT_TRUE(script_->allAnswered()) << script_->pending() << " scripted answers left";
    scope_.reset();
}

QStringList Script::texts() const {
    QStringList out;
    for (const cl::DialogRequest& r : script_->asked()) out << r.text;
    return out;
}

ModalDriver::ModalDriver(int patienceMs) : patienceMs_(patienceMs) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
}

ModalDriver::~ModalDriver() {
    timer_.stop();
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " dialog steps never ran";
}

void ModalDriver::start() {
    if (!timer_.isActive()) {
        waiting_.start();
        timer_.start();
    }
}

void ModalDriver::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && !modal->isVisible()) modal = nullptr;
    if (!steps_.empty()) {
        if (modal && steps_.front().matches(modal)) {
            const Step step = steps_.front();
            steps_.pop_front();
            waiting_.start();
            step.run(modal);
            return;
        }
    } else if (!modal) {
        timer_.stop();
        return;
    }
    if (waiting_.elapsed() > patienceMs_) {
        if (!steps_.empty()) {
            ADD_FAILURE() << "a dialog step waited in vain; modal now: "
                          << (modal ? modal->metaObject()->className() : "none");
            steps_.clear();
        } else {
            ADD_FAILURE() << "modal dialog left open: " << modal->metaObject()->className();
        }
        if (modal) ForceClose(modal);
        waiting_.start();
    }
}

void ForceClose(QWidget* dialog) {
    if (auto* login = qobject_cast<TForm11*>(dialog)) login->MayClose = true;
    if (auto* change = qobject_cast<TForm15*>(dialog)) change->KeepOpen = false;
    if (auto* add = qobject_cast<TForm16*>(dialog)) add->KeepOpen = false;
    if (auto* d = qobject_cast<QDialog*>(dialog)) d->done(QDialog::Rejected);
    else dialog->close();
}

void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(edit, static_cast<char>(ch.unicode()));
        } else {
            // What an input method delivers: a key event carrying the text.
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
}

void Type(QComboBox* combo, const QString& text) { Type(combo->lineEdit(), text); }

void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void PressEnter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

void SubmitLogin(QWidget& w, const QString& name, const QString& password) {
    auto& login = static_cast<::TForm11&>(w);
    Type(login.FlatComboBox1, name);
    Type(login.FlatEdit2, password);
    Click(login.Office97Button1);
}

}  // namespace logintest
