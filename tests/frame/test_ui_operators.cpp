// The operator dialogs behind "用户管理", driven from the main window's menu
// after a manager has logged in: add, delete, change password, and the
// refusal to delete the last manager.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "classlib/data/ttable.h"
#include "frame/login.h"
#include "frame/mainwindow.h"
#include "frame/operators.h"
#include "frame/passwords.h"
#include "frame/programfolder.h"
#include "tests/frame/support_login.h"
#include "tests/frame/support_mainwindow.h"

using namespace logintest;

namespace {

// The question asked before an add or a delete goes through; each test answers Yes or No.
const QString kSure = QStringLiteral("你确定吗?");

// Each test sees operator "zhang" with rights 11 plus the admin account, and starts logged in as
// admin through the login dialog, with a ProbeForm installed as the global Form1.
class Operators : public ::testing::Test {
protected:
    void SetUp() override {
        home_.addOperator(QStringLiteral("zhang"), QStringLiteral("Edit-pw"), 11);
        form_ = std::make_unique<mwtest::ProbeForm>();
        Form1 = form_.get();
        ModalDriver driver;
        driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1")); });
        ASSERT_TRUE(RunLogin());
    }
    void TearDown() override {
        // The window goes first, then the global pointer, so no later test finds Form1 pointing at
        // a destroyed window.
        form_.reset();
        Form1 = nullptr;
    }
    QStringList names() const {
        QStringList out;
        for (const OperatorRow& r : home_.operators()) out << r.name;
        return out;
    }
    // Re-reads the operators into rows_ and returns a pointer into that copy; it stays valid only
    // until the next call to row.
    const OperatorRow* row(const QString& name) const {
        rows_ = home_.operators();
        for (const OperatorRow& r : rows_)
            if (r.name == name) return &r;
        return nullptr;
    }

    Home home_;
    Script script_;
    std::unique_ptr<mwtest::ProbeForm> form_;
    mutable std::vector<OperatorRow> rows_;
};

TEST(OperatorRights, FromTheAddDialogsChoice) {
    // Only the codes 10, 11 and 20 come out here; with the second argument false the result is 20
    // whatever the third is.
    EXPECT_EQ(RightsFromChoice(true, true, true), 10);
    EXPECT_EQ(RightsFromChoice(true, true, false), 11);
    EXPECT_EQ(RightsFromChoice(false, false, false), 20);
    EXPECT_EQ(RightsFromChoice(true, false, true), 20);
    // 10, 12, 0 and the negative codes tested count as able to manage operators; 11, 13, 20 and 1
    // do not.
    for (int code : {10, 12, 0, -3, -2}) EXPECT_TRUE(RightsManageOperators(code)) << code;
    for (int code : {11, 13, 20, 1}) EXPECT_FALSE(RightsManageOperators(code)) << code;
}

// viewOnly picks the second radio button, manage ticks the checkbox, and rights is the code the
// stored row must hold.
struct AddCase {
    const char* name;
    bool viewOnly;
    bool manage;
    int rights;
};

TEST_F(Operators, AddStoresNameHashAndRights) {
    const AddCase cases[] = {
        {"chen", false, true, 10},
        {"zhou", false, false, 11},
        {"吴工", true, false, 20},
        {"ZHANG", false, false, 11},   // differs from "zhang" only in case: accepted
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        // One Yes per name, queued before the menu action opens the dialog.
        script_->expectMessage(cl::IDYES, kSure);
        ModalDriver driver;
        // Runs when the modal add dialog appears; the first radio button starts checked with the
        // manage checkbox enabled.
        driver.then<TForm16>([&](TForm16& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("添加操作员"));
            EXPECT_TRUE(d.FlatRadioButton1->isChecked());
            EXPECT_TRUE(d.FlatCheckBox1->isEnabled());
            Type(d.FlatEdit1, name);
            Type(d.FlatEdit2, QStringLiteral("New-pw"));
            Type(d.FlatEdit3, QStringLiteral("New-pw"));
            if (c.viewOnly) {
                Click(d.FlatRadioButton2);
                EXPECT_FALSE(d.FlatCheckBox1->isEnabled());
            }
            if (c.manage) Click(d.FlatCheckBox1);
            Click(d.Office97Button1);
            // With the question answered Yes the dialog closes itself.
            EXPECT_FALSE(d.isVisible());
        });
        form_->N28->trigger();
        const OperatorRow* r = row(name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->rights, c.rights);
        // The stored value is an argon2id hash string, not the typed text, and it verifies against
        // the password typed twice.
        EXPECT_TRUE(r->password.startsWith(QStringLiteral("$argon2id$")));
        EXPECT_TRUE(PasswordMatches(r->password, QStringLiteral("New-pw")));
    }
    EXPECT_EQ(script_->asked().front().caption, QStringLiteral("Kelvarin"));
}

TEST_F(Operators, AddRefusesBadInputAndWritesNothing) {
    const QStringList before = names();
    // Queued in the order the dialog raises them: duplicate name, empty name, mismatched
    // passwords, empty password, then the question answered No.
    script_->expectMessage(cl::IDOK, QStringLiteral("对不起，你添加的操作员已经存在，请重输"));
    script_->expectMessage(cl::IDOK, QStringLiteral("对不起，操作员不能为空"));
    script_->expectMessage(cl::IDOK, QStringLiteral("你的密码不同，请重输"));
    script_->expectMessage(cl::IDOK, QStringLiteral("对不起，密码不能为空"));
    script_->expectMessage(cl::IDNO, kSure);
    ModalDriver driver;
    driver.then<TForm16>([](TForm16& d) {
        // "zhang" exists, so Enter raises the duplicate message; next the empty name; then "sun"
        // with "p" against "q"; then both passwords empty; finally "p"/"p", answered No, so
        // nothing is written.
        Type(d.FlatEdit1, QStringLiteral("zhang"));
        Type(d.FlatEdit2, QStringLiteral("p"));
        Type(d.FlatEdit3, QStringLiteral("p"));
        PressEnter(d.FlatEdit3);   // Enter in any field checks like "确定"
        Type(d.FlatEdit1, QString());
        Click(d.Office97Button1);
        Type(d.FlatEdit1, QStringLiteral("sun"));
        Type(d.FlatEdit3, QStringLiteral("q"));
        Click(d.Office97Button1);
        Type(d.FlatEdit2, QString());
        Type(d.FlatEdit3, QString());
        Click(d.Office97Button1);
        Type(d.FlatEdit2, QStringLiteral("p"));
        Type(d.FlatEdit3, QStringLiteral("p"));
        Click(d.Office97Button1);   // answered No
        // Closing is refused until "取消" or Esc.
        d.close();
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(d.FlatEdit2, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    form_->N28->trigger();
    // The list is unchanged in content and order after the refusals and the No.
    EXPECT_EQ(names(), before);
}

TEST_F(Operators, DeleteNeedsTheOperatorsPassword) {
    // A second manager, so deleting "zhang" is not blocked by the last-manager rule.
    home_.addOperator(QStringLiteral("chen"), QStringLiteral("Chen-pw"), 10);
    // Two refusals, one for the wrong password and one for the case-changed name, then the
    // question twice.
    script_->expectMessage(cl::IDOK, QStringLiteral("对不起，你无权删除该操作员"));
    script_->expectMessage(cl::IDOK, QStringLiteral("对不起，你无权删除该操作员"));
    script_->expectMessage(cl::IDNO, kSure);
    script_->expectMessage(cl::IDYES, kSure);
    ModalDriver driver;
    driver.then<TForm17>([](TForm17& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("删除操作员"));
        EXPECT_TRUE(d.FlatComboBox1->currentText().isEmpty());
        // The combo starts empty and lists three names: admin, zhang and chen.
        EXPECT_EQ(d.FlatComboBox1->count(), 3);
        Type(d.FlatComboBox1, QStringLiteral("zhang"));
        Type(d.FlatEdit1, QStringLiteral("wrong"));
        Click(d.Office97Button1);
        Type(d.FlatComboBox1, QStringLiteral("ZHANG"));   // the look-up is exact
        Type(d.FlatEdit1, QStringLiteral("Edit-pw"));
        Click(d.Office97Button1);
        Type(d.FlatComboBox1, QStringLiteral("zhang"));
        // The correct name and password answered No keep zhang; Enter in the password field asks
        // again, and Yes deletes it, clears the password field and drops the name from the combo
        // while the dialog stays open.
        Click(d.Office97Button1);   // answered No
        PressEnter(d.FlatEdit1);    // answered Yes
        EXPECT_TRUE(d.FlatEdit1->text().isEmpty());
        EXPECT_EQ(d.FlatComboBox1->count(), 2);
        EXPECT_TRUE(d.isVisible());
        Click(d.Office97Button2);
    });
    form_->N29->trigger();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("admin"), QStringLiteral("chen")}));
}

TEST_F(Operators, TheLastManagerCannotBeDeleted) {
    // The refusal is queued before the Yes, so the first attempt is refused and the second, after
    // chen is added, is asked and accepted.
    script_->expectMessage(cl::IDOK, QStringLiteral("不能删除最后一个有操作员管理权限的操作员"));
    script_->expectMessage(cl::IDYES, kSure);
    ModalDriver driver;
    driver.then<TForm17>([&](TForm17& d) {
        Type(d.FlatComboBox1, QStringLiteral("admin"));
        Type(d.FlatEdit1, QStringLiteral("Admin-pw1"));
        Click(d.Office97Button1);
        // With a second manager the first may go, even the one logged in.
        home_.addOperator(QStringLiteral("chen"), QStringLiteral("Chen-pw"), 10);
        Type(d.FlatComboBox1, QStringLiteral("admin"));
        Type(d.FlatEdit1, QStringLiteral("Admin-pw1"));
        Click(d.Office97Button1);
        QTest::keyClick(d.FlatComboBox1->lineEdit(), Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    form_->N29->trigger();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("zhang"), QStringLiteral("chen")}));
    // UserName still reads admin after its own row is gone.
    EXPECT_EQ(form_->UserName, QStringLiteral("admin"));   // rights stay until the next login
}

TEST_F(Operators, ChangePasswordStoresAHash) {
    // The first attempt fails on the old password's case, "admin-pw1" against "Admin-pw1"; the
    // second on the mismatched new passwords; the third succeeds.
    script_->expectMessage(cl::IDOK, QStringLiteral("对不起，你输入的两个密码不同或旧密码错误，请重输"));
    script_->expectMessage(cl::IDOK, QStringLiteral("对不起，你输入的两个密码不同或旧密码错误，请重输"));
    script_->expectMessage(cl::IDOK, QStringLiteral("祝贺，你已经成功地改变了密码"));
    ModalDriver driver;
    driver.then<TForm15>([](TForm15& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("口令更改"));
        EXPECT_EQ(d.FlatEdit1->text(), QStringLiteral("admin"));
        EXPECT_TRUE(d.FlatEdit1->isReadOnly());
        Type(d.FlatEdit2, QStringLiteral("admin-pw1"));
        Type(d.FlatEdit3, QStringLiteral("Next-pw"));
        Type(d.FlatEdit4, QStringLiteral("Next-pw"));
        Click(d.Office97Button1);
        Type(d.FlatEdit2, QStringLiteral("Admin-pw1"));
        Type(d.FlatEdit4, QStringLiteral("Next-px"));
        Click(d.Office97Button1);
        // Closing is refused while no change has succeeded.
        d.close();
        EXPECT_TRUE(d.isVisible());   // refused before a change
        Type(d.FlatEdit4, QStringLiteral("Next-pw"));
        Click(d.Office97Button1);
        EXPECT_TRUE(d.isVisible());   // stays open after the change ...
        d.close();
        EXPECT_FALSE(d.isVisible());  // ... until closed
    });
    form_->N27->trigger();
    const OperatorRow* r = row(QStringLiteral("admin"));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->password.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_TRUE(PasswordMatches(r->password, QStringLiteral("Next-pw")));
    // The old password no longer matches the stored hash.
    EXPECT_FALSE(PasswordMatches(r->password, QStringLiteral("Admin-pw1")));
}

TEST_F(Operators, OldCodedEntryChangesToAHashAndLogsIn) {
    home_.addOldCodedOperator(QStringLiteral("zhao"), QStringLiteral("Old-pw"), 11);
    // Log in as the old-coded operator; with the old form still stored.
    home_.addOldCodedOperator(QStringLiteral("qian"), QStringLiteral("Qian-pw"), 10);
    // Answers with Yes the one message the login started by N11 raises, whatever its text.
    script_->expectMessage(cl::IDYES);
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("zhao"), QStringLiteral("Old-pw")); });
    form_->N11->trigger();
    ASSERT_EQ(form_->UserName, QStringLiteral("zhao"));
    EXPECT_TRUE(IsPasswordHash(row(QStringLiteral("zhao"))->password));   // re-stored at login
    EXPECT_FALSE(IsPasswordHash(row(QStringLiteral("qian"))->password));

    script_->expectMessage(cl::IDOK, QStringLiteral("祝贺"));
    // The same driver serves the second modal dialog, the password change opened by N27.
    driver.then<TForm15>([](TForm15& d) {
        Type(d.FlatEdit2, QStringLiteral("Old-pw"));
        Type(d.FlatEdit3, QStringLiteral("New-pw"));
        Type(d.FlatEdit4, QStringLiteral("New-pw"));
        Click(d.Office97Button1);
        Click(d.Office97Button2);
    });
    form_->N27->trigger();
    EXPECT_TRUE(PasswordMatches(row(QStringLiteral("zhao"))->password, QStringLiteral("New-pw")));
}

// An operator table installed long ago, whose password field is too narrow
// for a hash, and which carries a field of its own: old entries log in and
// keep their form; the first account change widens the password field in
// place, keeping every row (a repeated name and Chinese names included) and
// every other field, and then stores the hash.
TEST(NarrowOperatorTable, TheFirstChangeWidensThePasswordFieldAndKeepsEveryRow) {
    // stored is EncodePassword's output, written as is and compared byte for byte after the
    // widening.
    struct Row {
        QString name, stored, note;
        int rights;
    };
    // Two rows share the name "李四" to show that widening keeps repeated names as separate rows.
    const std::vector<Row> old = {
        {QStringLiteral("admin"), EncodePassword(QStringLiteral("Old-pw")), QStringLiteral("管理员"), 10},
        {QStringLiteral("李四"), EncodePassword(QStringLiteral("Li-pw")), QStringLiteral("运行班"), 20},
        {QStringLiteral("李四"), EncodePassword(QStringLiteral("Li-pw2")), QStringLiteral("检修班 B"), 11},
    };
    enum class First { ChangePassword, AddOperator };
    // Each order runs in its own Home, so the first account change is once a password change and
    // once an add.
    for (First first : {First::ChangePassword, First::AddOperator}) {
        SCOPED_TRACE(first == First::ChangePassword ? "更改密码 first" : "添加用户 first");
        Home home(false);
        const QString path = home.file(QStringLiteral("password.db"));
        {
            cl::TTable t;
            t.SetTableName(path);
            t.SetTableType(cl::ttParadox);
            t.FieldDefs.Add(QStringLiteral("name"), cl::ftString, 20);
            t.FieldDefs.Add(QStringLiteral("password"), cl::ftString, 20);
            t.FieldDefs.Add(QStringLiteral("zhiquan"), cl::ftInteger);
            t.FieldDefs.Add(QStringLiteral("bz"), cl::ftString, 20);
            t.CreateTable();
            t.Open();
            for (const Row& r : old) {
                t.Append();
                t.FieldByName(QStringLiteral("name")).SetAsString(r.name);
                t.FieldByName(QStringLiteral("password")).SetAsString(r.stored);
                t.FieldByName(QStringLiteral("zhiquan")).SetAsInteger(r.rights);
                t.FieldByName(QStringLiteral("bz")).SetAsString(r.note);
                t.Post();
            }
            t.Close();
        }
        ASSERT_TRUE(PrepareProgramFolder().ok);
        Script script;
        auto form = std::make_unique<mwtest::ProbeForm>();
        Form1 = form.get();
        ModalDriver driver;
        driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Old-pw")); });
        ASSERT_TRUE(RunLogin());
        // Logging in alone leaves the first row's stored form untouched.
        EXPECT_EQ(home.operators().at(0).password, old[0].stored) << "a login rebuilds nothing";

        auto change = [&] {
            script->expectMessage(cl::IDOK, QStringLiteral("祝贺"));
            driver.then<TForm15>([](TForm15& d) {
                Type(d.FlatEdit2, QStringLiteral("Old-pw"));
                Type(d.FlatEdit3, QStringLiteral("New-pw"));
                Type(d.FlatEdit4, QStringLiteral("New-pw"));
                Click(d.Office97Button1);
                // The test requires KeepOpen to be false after the change, so Office97Button2
                // closes the dialog.
                EXPECT_FALSE(d.KeepOpen);
                Click(d.Office97Button2);
            });
            form->N27->trigger();
        };
        auto add = [&] {
            script->expectMessage(cl::IDYES, kSure);
            driver.then<TForm16>([](TForm16& d) {
                Type(d.FlatEdit1, QStringLiteral("王五"));
                Type(d.FlatEdit2, QStringLiteral("Wang-pw"));
                Type(d.FlatEdit3, QStringLiteral("Wang-pw"));
                Click(d.Office97Button1);
                EXPECT_FALSE(d.isVisible());
            });
            form->N28->trigger();
        };
        if (first == First::ChangePassword) {
            change();
            add();
        } else {
            add();
            change();
        }
        EXPECT_TRUE(script->allAnswered());

        cl::TTable t;
        t.SetTableName(path);
        t.SetTableType(cl::ttParadox);
        // If Form13 still holds the table open, its buffers are flushed so the fresh table reads
        // what was written.
        if (Form13 && Form13->Table1.Active()) Form13->Table1.FlushBuffers();
        t.Open();
        // The password field is now at least as wide as a hash; name and bz keep their width of
        // 20.
        EXPECT_GE(t.FieldByName(QStringLiteral("password")).Size(), PasswordHashMaxLength());
        EXPECT_EQ(t.FieldByName(QStringLiteral("name")).Size(), 20);
        EXPECT_EQ(t.FieldByName(QStringLiteral("bz")).Size(), 20);
        // The three old rows plus the added "王五".
        ASSERT_EQ(t.RecordCount(), 4);
        t.First();
        // Old rows keep their order; only admin's, row 0, carries the new hash, the others keep
        // their stored form; the loop leaves the cursor on row 3, the added operator.
        for (std::size_t i = 0; i < old.size(); ++i, t.Next()) {
            EXPECT_EQ(t.FieldByName(QStringLiteral("name")).AsString(), old[i].name) << i;
            EXPECT_EQ(t.FieldByName(QStringLiteral("zhiquan")).AsInteger(), old[i].rights) << i;
            EXPECT_EQ(t.FieldByName(QStringLiteral("bz")).AsString(), old[i].note) << i;
            const QString stored = t.FieldByName(QStringLiteral("password")).AsString();
            if (i == 0)
                EXPECT_TRUE(PasswordMatches(stored, QStringLiteral("New-pw")));
            else
                EXPECT_EQ(stored, old[i].stored) << i;
        }
        EXPECT_EQ(t.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("王五"));
        EXPECT_TRUE(PasswordMatches(t.FieldByName(QStringLiteral("password")).AsString(), QStringLiteral("Wang-pw")));
        t.Close();
        // Nothing is left beside the table but its own files.
        for (const QString& f : QDir(home.folder()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(f.startsWith(QStringLiteral(".~"))) << f.toStdString();
        form.reset();
        Form1 = nullptr;
    }
}

// A name longer than the table holds is told in Chinese before the question,
// measured in the bytes the table stores; one of exactly 30 bytes is taken.
TEST_F(Operators, ANameTooLongIsRefusedBeforeTheQuestion) {
    // Each U+5F20 takes 2 bytes as the table stores it, so 16 of them make 32, over the 30-byte
    // limit, while 15 make exactly 30.
    const QString chinese = QString(16, QChar(0x5F20));   // 32 bytes
    const QString western(31, QLatin1Char('w'));
    const QString fits = QString(15, QChar(0x5F20));      // 30 bytes
    const QStringList before = names();
    script_->expectMessage(cl::IDOK, QStringLiteral("对不起，“新用户”的内容太长（32 个字节），最多 30 个字节"));
    script_->expectMessage(cl::IDOK, QStringLiteral("对不起，“新用户”的内容太长（31 个字节），最多 30 个字节"));
    script_->expectMessage(cl::IDYES, kSure);
    ModalDriver driver;
    driver.then<TForm16>([&](TForm16& d) {
        Type(d.FlatEdit2, QStringLiteral("p"));
        Type(d.FlatEdit3, QStringLiteral("p"));
        // Each refusal leaves the dialog open and the operators unchanged.
        for (const QString& name : {chinese, western}) {
            Type(d.FlatEdit1, name);
            Click(d.Office97Button1);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(names(), before);
        }
        Type(d.FlatEdit1, fits);
        Click(d.Office97Button1);
    });
    form_->N28->trigger();
    EXPECT_TRUE(script_->allAnswered());
    // Three messages in all, two refusals and one question, so the length check runs before the
    // question.
    EXPECT_EQ(script_->asked().size(), 3u) << "no question before the refusals";
    EXPECT_TRUE(names().contains(fits));
}

}  // namespace
