// The login dialog on the real main window: rights into menus and status
// bar, the three attempts, cancel, the close rules, log-out and a new login.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "classlib/data/ttable.h"
#include "frame/login.h"
#include "frame/mainwindow.h"
#include "frame/operators.h"
#include "frame/passwords.h"
#include "tests/frame/support_login.h"
#include "tests/frame/support_mainwindow.h"

using namespace logintest;

namespace {

const QString kWrongName = QStringLiteral("非法用户，请输入合法的用户");
const QString kWrongPassword = QStringLiteral("密码错误，请重输。");

class Login : public ::testing::Test {
protected:
    void SetUp() override {
        home_.addOperator(QStringLiteral("zhang"), QStringLiteral("Edit-pw"), 11);
        home_.addOperator(QStringLiteral("li"), QStringLiteral("View-pw"), 20);
        form_ = std::make_unique<mwtest::ProbeForm>();
        Form1 = form_.get();
    }
    void TearDown() override {
        form_.reset();
        Form1 = nullptr;
    }

    // The enabled state of the seven items the login sets.
    struct ItemStates {
        bool create, open, save, add, remove, elements, edit;
        bool operator==(const ItemStates&) const = default;
    };
    ItemStates items() const {
        return {form_->N2->isEnabled(),  form_->N3->isEnabled(),  form_->N4->isEnabled(),
                form_->N28->isEnabled(), form_->N29->isEnabled(), form_->MenuEnabled(form_->N25),
                form_->MenuEnabled(form_->N14)};
    }

    Home home_;
    Script script_;
    std::unique_ptr<mwtest::ProbeForm> form_;
};

struct RightsCase {
    const char* typed;
    const char* password;
    bool canEdit;
    const char* right;
    bool create, save, manage;
};

TEST_F(Login, RightsCodeSetsMenusAndStatusBar) {
    home_.addOperator(QStringLiteral("wang"), QStringLiteral("x"), -3);   // negative odd: manages
    const RightsCase cases[] = {
        {"ADMIN", "Admin-pw1", true, "编辑", true, true, true},   // 10, name typed in capitals
        {"zhang", "Edit-pw", true, "编辑", true, true, false},    // 11
        {"li", "View-pw", false, "查看", false, false, false},    // 20
        {"wang", "x", true, "编辑", true, true, true},             // -3
    };
    for (const RightsCase& c : cases) {
        SCOPED_TRACE(c.typed);
        ModalDriver driver;
        driver.then<TForm11>([&](TForm11& d) { SubmitLogin(d, QString::fromUtf8(c.typed), QString::fromUtf8(c.password)); });
        EXPECT_TRUE(RunLogin());
        EXPECT_EQ(form_->UserName, QString::fromUtf8(c.typed));   // as typed, not as stored
        EXPECT_EQ(form_->CanEdit, c.canEdit);
        EXPECT_EQ(form_->UserRight, QString::fromUtf8(c.right));
        EXPECT_EQ(form_->PanelText(3), QString::fromUtf8(c.right));
        EXPECT_EQ(form_->PanelText(5), QString::fromUtf8(c.typed));
        const ItemStates want{c.create, true, c.save, c.manage, c.manage, c.canEdit, c.canEdit};
        EXPECT_TRUE(items() == want);
        EXPECT_FALSE(form_->calls.contains(QStringLiteral("FormClose")));
    }
}

TEST_F(Login, DialogShowsOperatorsAndTheFirstOne) {
    ModalDriver driver;
    driver.then<TForm11>([&](TForm11& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral(" 系统测试"));
        EXPECT_EQ(d.FlatComboBox1->currentText(), QStringLiteral("admin"));
        QStringList listed;
        for (int i = 0; i < d.FlatComboBox1->count(); ++i) listed << d.FlatComboBox1->itemText(i);
        EXPECT_EQ(listed, (QStringList{QStringLiteral("admin"), QStringLiteral("zhang"), QStringLiteral("li")}));
        EXPECT_EQ(d.FlatEdit2->echoMode(), QLineEdit::Password);
        // The close box is refused until the login is over.
        d.close();
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        Type(d.FlatEdit2, QStringLiteral("Admin-pw1"));
        PressEnter(d.FlatEdit2);   // Enter in the password field submits
    });
    EXPECT_TRUE(RunLogin());
    EXPECT_EQ(form_->UserName, QStringLiteral("admin"));
}

TEST_F(Login, TwoFailuresThenSuccessLogsIn) {
    script_->expectMessage(cl::IDOK, kWrongName);
    script_->expectMessage(cl::IDOK, kWrongPassword);
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("nobody"), QStringLiteral("x")); });
    driver.then<TForm11>([](TForm11& d) {
        EXPECT_EQ(d.Attempts, 1);
        SubmitLogin(d, QStringLiteral("zhang"), QStringLiteral("edit-pw"));   // case counts
    });
    driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("zhang"), QStringLiteral("Edit-pw")); });
    EXPECT_TRUE(RunLogin());
    EXPECT_EQ(form_->UserName, QStringLiteral("zhang"));
    EXPECT_EQ(script_.texts(), (QStringList{kWrongName, kWrongPassword}));
}

TEST_F(Login, ThreeFailuresCloseTheMainWindow) {
    for (int i = 0; i < 3; ++i) script_->expectMessage(cl::IDOK, kWrongPassword);
    ModalDriver driver;
    for (int i = 0; i < 3; ++i)
        driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("wrong")); });
    EXPECT_FALSE(RunLogin());
    EXPECT_TRUE(form_->calls.contains(QStringLiteral("FormClose")));
    EXPECT_TRUE(form_->UserName.isEmpty());
    EXPECT_FALSE(form_->CanEdit);
}

TEST_F(Login, CancelEndsWithoutMessage) {
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) { Click(d.Office97Button2); });
    EXPECT_FALSE(RunLogin());
    EXPECT_TRUE(form_->calls.contains(QStringLiteral("FormClose")));
    EXPECT_TRUE(script_->asked().empty());
}

TEST_F(Login, OldCodedEntryLogsInAndIsStoredAsHash) {
    home_.addOldCodedOperator(QStringLiteral("zhao"), QStringLiteral("aaab7"), 11);
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("zhao"), QStringLiteral("aaab7")); });
    EXPECT_TRUE(RunLogin());
    const auto rows = home_.operators();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].name, QStringLiteral("zhao"));
    EXPECT_TRUE(rows[3].password.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_TRUE(PasswordMatches(rows[3].password, QStringLiteral("aaab7")));
}

TEST_F(Login, DamagedOldCodingIsReportedAndCounts) {
    home_.clearOperators();
    home_.addStoredOperator(QStringLiteral("bad"), QStringLiteral("a1bx"), 10);   // "x" is no count
    for (int i = 0; i < 3; ++i) script_->expectMessage(cl::IDOK, QStringLiteral("密码编码已损坏"));
    ModalDriver driver;
    for (int i = 0; i < 3; ++i)
        driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("bad"), QStringLiteral("ab")); });
    EXPECT_FALSE(RunLogin());
}

TEST_F(Login, EmptyOperatorTableRefusesEveryone) {
    home_.clearOperators();
    for (int i = 0; i < 3; ++i) script_->expectMessage(cl::IDOK, kWrongName);
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) {
        EXPECT_TRUE(d.FlatComboBox1->currentText().isEmpty());
        EXPECT_EQ(d.FlatComboBox1->count(), 0);
        SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1"));
    });
    for (int i = 0; i < 2; ++i)
        driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1")); });
    EXPECT_FALSE(RunLogin());
}

TEST_F(Login, LogoutAndLoginAsViewer) {
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1")); });
    ASSERT_TRUE(RunLogin());
    ASSERT_TRUE(form_->N28->isEnabled());

    // Answered No: nothing changes.
    script_->expectMessage(cl::IDNO, QStringLiteral("真的要注销admin吗?"));
    form_->N11->trigger();
    EXPECT_EQ(form_->UserName, QStringLiteral("admin"));

    script_->expectMessage(cl::IDYES, QStringLiteral("真的要注销admin吗?"));
    driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("li"), QStringLiteral("View-pw")); });
    form_->N11->trigger();
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(form_->UserName, QStringLiteral("li"));
    EXPECT_EQ(form_->PanelText(5), QStringLiteral("li"));
    EXPECT_EQ(form_->PanelText(3), QStringLiteral("查看"));
    EXPECT_FALSE(form_->CanEdit);
    const ItemStates viewer{false, true, false, false, false, false, false};
    EXPECT_TRUE(items() == viewer);
    EXPECT_FALSE(form_->calls.contains(QStringLiteral("FormClose")));

    const auto& asked = script_->asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().caption, QStringLiteral("Pellacor"));
    EXPECT_EQ(asked.front().flags, cl::MB_YESNO | cl::MB_ICONQUESTION);
}

TEST_F(Login, CancelledLogoutLoginEndsTheProgram) {
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("zhang"), QStringLiteral("Edit-pw")); });
    ASSERT_TRUE(RunLogin());
    script_->expectMessage(cl::IDYES);
    driver.then<TForm11>([](TForm11& d) { Click(d.Office97Button2); });
    form_->N11->trigger();
    EXPECT_TRUE(form_->calls.contains(QStringLiteral("FormClose")));
    // The previous rights were never taken away.
    EXPECT_EQ(form_->UserName, QStringLiteral("zhang"));
}

// The automation used for screenshots: only with the test flag, and the
// typed password goes through the ordinary check.
class AutomatedLogin : public Login {
protected:
    void SetUp() override {
        Login::SetUp();
        qputenv("CORVANE_TEST_LOGIN_NAME", "zhang");
    }
    void TearDown() override {
        for (const char* v : {"CORVANE_TEST_MODE", "CORVANE_TEST_LOGIN_NAME", "CORVANE_TEST_LOGIN_PASSWORD"}) qunsetenv(v);
        Login::TearDown();
    }
};

TEST_F(AutomatedLogin, NeedsTheTestFlag) {
    qputenv("CORVANE_TEST_LOGIN_PASSWORD", "Edit-pw");
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) {
        QTest::qWait(800);
        EXPECT_EQ(d.Attempts, 0);
        EXPECT_TRUE(d.isVisible());
        SubmitLogin(d, QStringLiteral("li"), QStringLiteral("View-pw"));
    });
    EXPECT_TRUE(RunLogin());
    EXPECT_EQ(form_->UserName, QStringLiteral("li"));
}

TEST_F(AutomatedLogin, WrongPasswordIsRefusedAsTyped) {
    qputenv("CORVANE_TEST_MODE", "1");
    qputenv("CORVANE_TEST_LOGIN_PASSWORD", "edit-pw");
    script_->expectMessage(cl::IDOK, kWrongPassword);
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) {
        QTest::qWait(800);
        EXPECT_EQ(d.Attempts, 1);
        EXPECT_TRUE(d.FlatEdit2->text().isEmpty() || d.FlatEdit2->text() == QStringLiteral("edit-pw"));
        SubmitLogin(d, QStringLiteral("li"), QStringLiteral("View-pw"));
    });
    EXPECT_TRUE(RunLogin());
    EXPECT_EQ(form_->UserName, QStringLiteral("li"));
}

TEST_F(AutomatedLogin, RightPasswordLogsIn) {
    qputenv("CORVANE_TEST_MODE", "1");
    qputenv("CORVANE_TEST_LOGIN_PASSWORD", "Edit-pw");
    ModalDriver driver;
    driver.watch();
    EXPECT_TRUE(RunLogin());
    EXPECT_EQ(form_->UserName, QStringLiteral("zhang"));
    EXPECT_EQ(form_->PanelText(3), QStringLiteral("编辑"));
}

}  // namespace
