// The wizard window driven as a user would: the road from page to page, the
// exit question, the refusal of the source as target and the table page's
// moves, over real folders of Paradox tables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "classlib/ui/application.h"
#include "classlib/ui/dialogs.h"
#include "engine/config.h"
#include "engine/table.h"
#include "wizard/databases.h"
#include "wizard/smalldialogs.h"
#include "wizard/strings.h"
#include "wizard/upsizingform.h"
#include "tests/wizard/wizard_window.h"

using namespace wizard;

namespace {

// The one QApplication all these tests share; every fixture and free test calls it before any
// widget is made.
QApplication& app() { return wizardtest::App(); }

// Makes an empty Paradox table at path with a long ID, the only field with its last flag set, and
// a 20-character alpha NAME; the tests here use only its file name.
void makeTable(const QString& path) {
    engine::createTable(path.toStdString(), engine::TableType::Paradox,
                        {{"ID", engine::FieldType::Long, 0, true}, {"NAME", engine::FieldType::Alpha, 20, false}});
}

// A source folder of tables, a target folder and a configuration naming
// both as aliases.
class Wizard : public ::testing::Test {
protected:
    // Folders and tables are made and the aliases set before the window is shown, so its source
    // list already holds SAME, SRC and TGT when the first test looks.
    void SetUp() override {
        app();
        ASSERT_TRUE(dir_.isValid());
        // The capital S matters: alias SAME spells the folder SOURCE, and the refusal test expects
        // those two spellings to count as one folder.
        src_ = dir_.filePath(QStringLiteral("Source"));
        dst_ = dir_.filePath(QStringLiteral("target"));
        QDir().mkpath(src_);
        QDir().mkpath(dst_);
        // Four files, two of them differing only in letter case; on a case-sensitive file system
        // all four exist and the table page lists four names.
        for (const char* t : {"orders.db", "ORDERS.DB", "customer.db", "items.db"})
            makeTable(src_ + QLatin1Char('/') + QLatin1String(t));
        auto& cfg = engine::sessionConfig();
        // Back to defaults first, so each test sees only the aliases set here and none left by an
        // earlier test.
        cfg = engine::ConfigTree::defaults();
        wizardtest::SetAlias(cfg, "SRC", "STANDARD", src_.toStdString());
        // The same folder in other letters: still the source.
        wizardtest::SetAlias(cfg, "SAME", "STANDARD", dir_.filePath(QStringLiteral("SOURCE")).toStdString());
        wizardtest::SetAlias(cfg, "TGT", "STANDARD", dst_.toStdString());
        // Names a configuration file inside the temporary folder, which is deleted along with
        // dir_.
        qputenv("CORVANE_ENGINE_CONFIG", dir_.filePath(QStringLiteral("engine.cfg")).toUtf8());
        // Fills script_, scope_ and form_; TearDown hands the same three to CloseWizard.
        wizardtest::ShowWizard(script_, scope_, form_);
    }
    void TearDown() override {
        wizardtest::CloseWizard(script_, scope_, form_);
    }

    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Scrolls first because visualItemRect of an item out of view lies outside the viewport and
    // the click would miss; the ASSERT names the missing text instead of failing on first() of an
    // empty list.
    void chooseRow(QListWidget* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        QListWidgetItem* item = found.first();
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }
    // Control held adds the row to the selection instead of replacing it; unlike chooseRow it
    // neither scrolls nor checks that the text exists, so the row must be present and in view.
    void ctrlClickRow(QListWidget* list, const QString& text) {
        QListWidgetItem* item = list->findItems(text, Qt::MatchExactly).first();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualItemRect(item).center());
    }
    QStringList items(QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // Runs the event loop until the program is told to quit; false when it
    // was not.
    bool quitsAfter(QPushButton* b) {
        // Zero delay holds the click back until exec below has started its loop; clicked at once,
        // a quit would come before there is a loop to end.
        QTimer::singleShot(0, [&] { click(b); });
        // A guard that ends the loop when nothing quits it; stopped before
        // it can end a later loop.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
        guard.start(2000);
        // quit ends exec with code 0 and the guard with 1 after 2000 ms, so true means the click
        // itself ended the program.
        return QApplication::exec() == 0;
    }
    // Source SRC, Next to page 1, target TGT, Next to page 2. A failed ASSERT here returns only
    // from this helper, so the calling test goes on.
    void toTablePage() {
        chooseRow(form_->SrcAliasLBox, QStringLiteral("SRC"));
        click(form_->NextBtn);
        ASSERT_EQ(form_->CurrentPage(), 1);
        chooseRow(form_->TgtAliasLBox, QStringLiteral("TGT"));
        click(form_->NextBtn);
        ASSERT_EQ(form_->CurrentPage(), 2);
    }

    // Declared first, so destroyed last: the window and dialog members below are gone before the
    // folder they read is removed.
    QTemporaryDir dir_;
    QString src_, dst_;
    std::shared_ptr<cl::ScriptedDialogs> script_;
    std::unique_ptr<cl::DialogPortScope> scope_;
    std::unique_ptr<TUpsizingForm> form_;
};

// SAME comes before SRC although SetUp adds SRC first: the list is not in the order the aliases
// were added.
TEST_F(Wizard, StartsOnTheSourcePageWithItsTexts) {
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Tarvesk - Select Source Alias"));
    EXPECT_EQ(form_->size(), QSize(500, 325));
    EXPECT_EQ(form_->NextBtn->text(), QStringLiteral("&Next >"));
    EXPECT_FALSE(form_->BackBtn->isEnabled());
    EXPECT_FALSE(form_->UpsizeBtn->isEnabled());
    EXPECT_TRUE(form_->NextBtn->isDefault());
    EXPECT_EQ(items(form_->SrcAliasLBox), (QStringList{"SAME", "SRC", "TGT"}));
    EXPECT_EQ(form_->HelpContext(), 1001);
}

// No page has been left yet and no message is scripted, so Exit must quit without asking.
TEST_F(Wizard, ExitAtOnceAsksNothing) { EXPECT_TRUE(quitsAfter(form_->ExitBtn)); }

// Only reaching page 1 and coming back makes Exit ask: No keeps the program running so the guard
// ends the loop, Yes quits it.
TEST_F(Wizard, ExitAfterTheTargetPageAsks) {
    chooseRow(form_->SrcAliasLBox, QStringLiteral("SRC"));
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 1);
    click(form_->BackBtn);
    ASSERT_EQ(form_->CurrentPage(), 0);
    script_->expectMessage(cl::IDNO, Str(5200));
    EXPECT_FALSE(quitsAfter(form_->ExitBtn));
    script_->expectMessage(cl::IDYES, Str(5200));
    EXPECT_TRUE(quitsAfter(form_->ExitBtn));
}

// The source alias chosen again as target brings message 5300, answered OK, and Next stays on page
// 1.
TEST_F(Wizard, TheSourceAliasIsRefusedAsTarget) {
    chooseRow(form_->SrcAliasLBox, QStringLiteral("SRC"));
    click(form_->NextBtn);
    chooseRow(form_->TgtAliasLBox, QStringLiteral("SRC"));
    script_->expectMessage(cl::IDOK, Str(5300));
    click(form_->NextBtn);
    EXPECT_EQ(form_->CurrentPage(), 1);
}

// The source is given as a directory, not an alias; target SAME points at it in other letters, and
// TargetIsSource is checked before Next is tried.
TEST_F(Wizard, TheSourceDirectoryIsRefusedAsTargetInOtherLetters) {
    QTest::mouseClick(form_->SrcDirRBtn, Qt::LeftButton);
    form_->SrcDirLBox->SetDirectory(src_);
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 1);
    chooseRow(form_->TgtAliasLBox, QStringLiteral("SAME"));
    EXPECT_TRUE(form_->TargetIsSource(form_->TgtAliasLBox->currentRow()));
    script_->expectMessage(cl::IDOK, Str(5300));
    click(form_->NextBtn);
    EXPECT_EQ(form_->CurrentPage(), 1);
}

TEST_F(Wizard, TablesMoveBetweenTheListsAndAnAlreadySelectedNameStays) {
    toTablePage();
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Tarvesk - Select Tables to Move"));
    EXPECT_EQ(items(form_->TblLeftLBox).size(), 4);
    // Two names that differ only in letter case: the second one stays.
    chooseRow(form_->TblLeftLBox, QStringLiteral("ORDERS.DB"));
    ctrlClickRow(form_->TblLeftLBox, QStringLiteral("orders.db"));
    // Only one of the two rows leaves the left list: 4 become 3 on the left and 1 on the right.
    click(form_->TblIncBtn);
    EXPECT_EQ(items(form_->TblRightLBox).size(), 1);
    EXPECT_EQ(items(form_->TblLeftLBox).size(), 3);
    // Include all empties the left list of its three rows, but the right grows only from 1 to 3:
    // the row whose name is already there in other letters leaves without being added.
    click(form_->TblIncAllBtn);
    EXPECT_EQ(items(form_->TblRightLBox).size(), 3);
    EXPECT_TRUE(form_->TblLeftLBox->count() == 0);
    // Nothing is left to include, so > is off; it comes back on once items.db is excluded.
    EXPECT_FALSE(form_->TblIncBtn->isEnabled());
    chooseRow(form_->TblRightLBox, QStringLiteral("items.db"));
    click(form_->TblExcBtn);
    EXPECT_EQ(items(form_->TblLeftLBox), QStringList{QStringLiteral("items.db")});
    EXPECT_TRUE(form_->TblIncBtn->isEnabled());
    // The item at the moved one's place is selected again.
    ASSERT_EQ(form_->TblRightLBox->selectedItems().size(), 1);
}

// Row 0 of the grid is its header and each selected table gets a row after it, so one table gives
// two rows.
TEST_F(Wizard, NextOnTheTablePageShowsTheStatusGrid) {
    toTablePage();
    chooseRow(form_->TblLeftLBox, QStringLiteral("customer.db"));
    click(form_->TblIncBtn);
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 3);
    EXPECT_TRUE(form_->UpsizeBtn->isDefault());
    EXPECT_FALSE(form_->NextBtn->isEnabled());
    EXPECT_EQ(form_->ModTablesGrid->rowCount(), 2);
    EXPECT_EQ(form_->ModTablesGrid->item(0, 1)->text(), QStringLiteral("Fields"));
    EXPECT_EQ(form_->ModTablesGrid->item(1, 0)->text(), QStringLiteral("customer.db"));
    EXPECT_EQ(form_->ModTablesGrid->item(1, 1)->text(), QStringLiteral("Unchanged"));
    // Back keeps the lists.
    click(form_->BackBtn);
    EXPECT_EQ(items(form_->TblRightLBox), QStringList{QStringLiteral("customer.db")});
}

// One dialog is shown three times; in each run Escape comes first and must not close it, so the
// result is the one of the key or button that follows.
TEST(WizardDialogs, OverwriteAnswersByButtonAndEscapeDoesNothing) {
    app();
    TOverWriteDlg dlg;
    struct Case {
        int key;
        const char* button;
        int result;
    };
    for (const Case& c : {Case{Qt::Key_Return, nullptr, mrOk}, Case{0, "Button2", mrIgnore},
                          Case{0, "Button3", mrCancel}}) {
        // Queued before ShowModal blocks, so it runs inside the dialog's own loop; c is captured
        // by reference and is still alive then.
        QTimer::singleShot(0, [&] {
            QTest::keyClick(&dlg, Qt::Key_Escape);  // does nothing
            if (c.key)
                QTest::keyClick(dlg.focusWidget() ? dlg.focusWidget() : &dlg, static_cast<Qt::Key>(c.key));
            else
                QTest::mouseClick(dlg.findChild<QPushButton*>(QLatin1String(c.button)), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.ShowModal(), c.result);
        EXPECT_EQ(dlg.Label1->text(), QStringLiteral("Table exists, overwrite?"));
    }
}

TEST(WizardDialogs, PasswordIsTypedHiddenAndHandedOver) {
    app();
    // Queued before AskTablePassword blocks, to act once the form is the active modal widget; an
    // ASSERT in here ends only the lambda.
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<TPasswordForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->TableLabel->text(), QStringLiteral("secret.db"));
        QTest::keyClicks(form->PasswordEdit, QStringLiteral("pw'1"));
        EXPECT_EQ(form->PasswordEdit->displayText(), QStringLiteral("****"));
        QTest::keyClick(form->PasswordEdit, Qt::Key_Return);
    });
    // The apostrophe is typed and handed back like any other character.
    EXPECT_EQ(AskTablePassword(QStringLiteral("secret.db"), nullptr), std::optional<std::string>("pw'1"));
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<TPasswordForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        // Button1 closes the form without an answer, giving nullopt.
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    });
    EXPECT_EQ(AskTablePassword(QStringLiteral("secret.db"), nullptr), std::nullopt);
}

}  // namespace
