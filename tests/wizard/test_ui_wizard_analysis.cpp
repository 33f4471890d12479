// The wizard window analysing real folders of Paradox and dBASE tables, made
// here with indexes, an expression index, value checks, a link between two
// tables and Chinese names, towards a folder target and an SQLite target:
// the status grid, its integrity verdicts and the table password prompt.
extern "C" {
#include <paradox.h>
}

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "classlib/ui/application.h"
#include "classlib/ui/dialogs.h"
#include "engine/config.h"
#include "engine/session.h"
#include "engine/services/internal.h"
#include "engine/services/services.h"
#include "wizard/databases.h"
#include "wizard/mappings.h"
#include "wizard/smalldialogs.h"
#include "wizard/strings.h"
#include "wizard/upsizingform.h"
#include "tests/wizard/wizard_window.h"

using namespace wizard;
namespace svc = engine::services;

namespace {

// The QApplication shared with the other wizard tests; SetUp calls it before the window is made.
QApplication& app() { return wizardtest::App(); }

// A non-zero status fails the test with the engine's last error message. The ASSERT returns only
// from ok, so the caller goes on after a failure.
void ok(svc::Status st) { ASSERT_EQ(st, 0) << svc::lastErrorMessage(); }

// Builds the create descriptor of one table; its fields get numbers from 1 in the given order, the
// numbers that key, ValCheckDesc and LinkDesc use. For orders: ID 1, CUST 2, AMOUNT 3, DUE 4.
svc::TableCreateDesc desc(const char* name, const char* type, const std::vector<engine::FieldDef>& defs) {
    svc::TableCreateDesc d;
    svc::copyText(d.tableName, sizeof d.tableName, name);
    svc::copyText(d.tableType, sizeof d.tableType, type);
    for (std::size_t i = 0; i < defs.size(); ++i)
        d.fields.push_back(svc::detail::describeField(defs[i], type, static_cast<std::uint16_t>(i + 1)));
    return d;
}
// An index over the given field numbers, with the same text as name and tag; primary also makes it
// unique. key({2}, false, "BYCUST") gives keyFieldCount 1 and keyFields[0] 2, the CUST field of
// orders.
svc::IndexDesc key(std::initializer_list<std::uint16_t> fields, bool primary = false, const char* name = "") {
    svc::IndexDesc ix;
    svc::copyText(ix.name, sizeof ix.name, name);
    svc::copyText(ix.tagName, sizeof ix.tagName, name);
    ix.primary = primary;
    ix.unique = primary;
    for (auto f : fields) ix.keyFields[ix.keyFieldCount++] = f;
    return ix;
}

// Handler for pxlib's error reports; it drops them.
void quiet(pxdoc_t*, int, const char*, void*) {}

// A Paradox table protected by a password, written by pxlib.
void makeProtected(const std::string& path, const char* password) {
    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    auto* f = static_cast<pxfield_t*>(std::calloc(1, sizeof(pxfield_t)));
    f[0].px_fname = strdup("NAME");
    f[0].px_ftype = pxfAlpha;
    f[0].px_flen = 10;
    ASSERT_EQ(PX_create_file(doc, f, 1, path.c_str(), pxfFileTypNonIndexDB), 0);
    PX_set_parameter(doc, "password", password);
    pxval_t v{};
    v.value.str.val = const_cast<char*>("hidden");
    v.value.str.len = 6;
    pxval_t* vals[1] = {&v};
    ASSERT_GE(PX_insert_record(doc, vals), 0);
    PX_close(doc);
    PX_delete(doc);
}

class Analysis : public ::testing::Test {
protected:
    // Four aliases: SRC and TGT are folders, DTGT a folder whose default driver is dBASE, LITE an
    // SQLite file. The source tables are made before the window opens.
    void SetUp() override {
        app();
        ASSERT_TRUE(dir_.isValid());
        src_ = dir_.filePath(QStringLiteral("src"));
        dst_ = dir_.filePath(QStringLiteral("dst"));
        QDir().mkpath(src_);
        QDir().mkpath(dst_);
        auto& cfg = engine::sessionConfig();
        cfg = engine::ConfigTree::defaults();
        wizardtest::SetAlias(cfg, "SRC", "STANDARD", src_.toStdString());
        wizardtest::SetAlias(cfg, "TGT", "STANDARD", dst_.toStdString());
        const QString dbf = dir_.filePath(QStringLiteral("dbf"));
        QDir().mkpath(dbf);
        wizardtest::SetAlias(cfg, "DTGT", "STANDARD", dbf.toStdString());
        // Makes DTGT a dBASE target; the driver-types test expects its table type DBASE and no
        // Paradox ALPHA among the offered types.
        cfg.setValue("\\DATABASES\\DTGT\\DB OPEN", "DEFAULT DRIVER", "DBASE");
        wizardtest::SetAlias(cfg, "LITE", "SQLITE", dir_.filePath(QStringLiteral("lite.sqlite")).toStdString());
        qputenv("CORVANE_ENGINE_CONFIG", dir_.filePath(QStringLiteral("engine.cfg")).toUtf8());
        makeTables();
        wizardtest::ShowWizard(script_, scope_, form_);
    }
    void TearDown() override {
        wizardtest::CloseWizard(script_, scope_, form_);
    }

    // Writes the source tables through the engine's services: customer and orders joined by one
    // link, a table with Chinese names, a dBASE table with an expression index and a Paradox table
    // of 17 fields. The database is closed again before the window reads the folder.
    void makeTables() {
        svc::DbHandle db = nullptr;
        ok(svc::api().openDatabase(src_.toStdString().c_str(), nullptr, &db));
        using engine::FieldType;
        auto customer = desc("customer", "PARADOX", {{"CUST", FieldType::Long, 0, true}, {"NAME", FieldType::Alpha, 20}});
        // CUST, field 1, is customer's primary key; BYNAME is a second index on NAME, field 2.
        customer.indexes.push_back(key({1}, true));
        customer.indexes.push_back(key({2}, false, "BYNAME"));
        ok(svc::api().createTable(db, false, &customer));
        // ID is not required: its checks stay those the tests give.
        auto orders = desc("orders", "PARADOX",
                           {{"ID", FieldType::Long, 0}, {"CUST", FieldType::Long, 0}, {"AMOUNT", FieldType::Number, 0},
                            {"DUE", FieldType::Date, 0}});
        orders.indexes.push_back(key({1}, true));
        orders.indexes.push_back(key({2}, false, "BYCUST"));
        svc::ValCheckDesc c;
        // Field 3 is AMOUNT; its minimum of 0 is the check the fields page later shows and edits.
        c.fieldNum = 3;
        c.hasMinimum = true;
        c.minimum = 0.0;
        orders.valChecks.push_back(c);
        ok(svc::api().createTable(db, false, &orders));
        // A second step on the existing orders table: a descriptor that holds only the link to
        // add, with Add as its operation.
        svc::TableCreateDesc change;
        svc::copyText(change.tableName, sizeof change.tableName, "orders");
        svc::copyText(change.tableType, sizeof change.tableType, "PARADOX");
        svc::LinkDesc l;
        svc::copyText(l.name, sizeof l.name, "ordcust");
        svc::copyText(l.linkedTable, sizeof l.linkedTable, "customer.db");
        l.keyFieldCount = 1;
        // orders field 2 (CUST) points at customer field 1 (CUST); the master side is expected to
        // report the same pair turned round, 1 and 2.
        l.thisKeys[0] = 2;
        l.otherKeys[0] = 1;
        change.links.push_back(l);
        change.linkOps.push_back(svc::CreateOp::Add);
        ok(svc::api().restructure(db, &change));
        // A table and a field named in Chinese, to check that both names reach the target
        // unchanged.
        auto people = desc("客户", "PARADOX", {{"名字", FieldType::Alpha, 10}});
        ok(svc::api().createTable(db, false, &people));
        auto items = desc("items", "DBASE", {{"NAME", FieldType::Alpha, 20}, {"CITY", FieldType::Alpha, 20}});
        svc::IndexDesc ex;
        svc::copyText(ex.tagName, sizeof ex.tagName, "BYEXPR");
        svc::copyText(ex.name, sizeof ex.name, "BYEXPR");
        // One key field is counted for an expression over two fields; the analysis is expected to
        // turn it into NAME 1 and CITY 2 while keeping the text.
        ex.expression = true;
        ex.keyFieldCount = 1;
        svc::copyText(ex.keyExpression, sizeof ex.keyExpression, "UPPER(NAME)+CITY");
        items.indexes.push_back(ex);
        ok(svc::api().createTable(db, false, &items));
        std::vector<engine::FieldDef> many;
        // 17 long fields, F1 to F17: one more than the 16 key fields the key test expects to be
        // stored.
        for (int i = 1; i <= 17; ++i) many.push_back({"F" + std::to_string(i), FieldType::Long, 0});
        auto wide = desc("wide", "PARADOX", many);
        // One index over F1, so wide's index column has an index page to open.
        wide.indexes.push_back(key({1}, false, "BYF1"));
        ok(svc::api().createTable(db, false, &wide));
        ok(svc::api().closeDatabase(&db));
    }

    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void chooseRow(QListWidget* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        QListWidgetItem* item = found.first();
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }
    // As in the other wizard tests, but the caller chooses the target alias.
    void toTablePage(const QString& target) {
        chooseRow(form_->SrcAliasLBox, QStringLiteral("SRC"));
        click(form_->NextBtn);
        ASSERT_EQ(form_->CurrentPage(), 1);
        chooseRow(form_->TgtAliasLBox, target);
        click(form_->NextBtn);
        ASSERT_EQ(form_->CurrentPage(), 2);
    }
    // Each table is chosen and moved on its own, so > carries one row at a time.
    void select(const QStringList& tables) {
        for (const auto& t : tables) {
            chooseRow(form_->TblLeftLBox, t);
            click(form_->TblIncBtn);
        }
    }
    // An empty string for a cell that has no item.
    QString cell(int r, int c) {
        auto* it = form_->ModTablesGrid->item(r, c);
        return it ? it->text() : QString();
    }
    // Starts at 1, past the header row; -1 when the table has no row, which OPEN_CELL turns into a
    // failure through ASSERT_GT.
    int row(const QString& table) {
        for (int r = 1; r < form_->ModTablesGrid->rowCount(); ++r)
            if (cell(r, 0) == table) return r;
        return -1;
    }
    // The analysis result for a table by its listed name, extension included; nullptr when none
    // was made.
    const TableMapping* mapping(const QString& listed) {
        for (const auto& m : TableMappings())
            if (m.SourceName == listed) return &m;
        return nullptr;
    }

    QTemporaryDir dir_;
    QString src_, dst_;
    std::shared_ptr<cl::ScriptedDialogs> script_;
    std::unique_ptr<cl::DialogPortScope> scope_;
    std::unique_ptr<TUpsizingForm> form_;
};

// SQLite target: the four tables give five grid rows with the header, and both tables of the
// linked pair verify because both are selected.
TEST_F(Analysis, LinkedTablesVerifyAndTheirTwinsCarryTargetTypes) {
    toTablePage(QStringLiteral("LITE"));
    EXPECT_EQ(Db().TargetDriverType, QStringLiteral("SQLITE"));
    EXPECT_EQ(Db().TargetDriverCategory, 3);
    select({QStringLiteral("orders.db"), QStringLiteral("customer.db"), QStringLiteral("items.dbf"),
            QStringLiteral("客户.db")});
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 3);
    ASSERT_EQ(form_->ModTablesGrid->rowCount(), 5);
    for (const char* t : {"orders.db", "customer.db"}) {
        const int r = row(QString::fromUtf8(t));
        ASSERT_GT(r, 0) << t;
        EXPECT_EQ(cell(r, 3), QStringLiteral("Verified OK")) << t;
    }
    // The index column starts with the count: orders has 2 indexes, the primary key and BYCUST.
    EXPECT_EQ(cell(row(QStringLiteral("orders.db")), 2).left(1), QStringLiteral("2"));
    const TableMapping* orders = mapping(QStringLiteral("orders.db"));
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->TargetName, QStringLiteral("orders"));
    ASSERT_EQ(orders->TargetFields.size(), 4u);
    EXPECT_NE(orders->TargetFields[2].type, orders->SourceFields[2].type);  // SQLite's own type codes
    ASSERT_EQ(orders->SourceChecks.size(), 1u);
    EXPECT_EQ(orders->TargetChecks.size(), 1u);
    ASSERT_EQ(orders->Links.size(), 1u);
    // The engine reports the link on the master too, keys turned round.
    const TableMapping* customer = mapping(QStringLiteral("customer.db"));
    ASSERT_NE(customer, nullptr);
    ASSERT_EQ(customer->Links.size(), 1u);
    EXPECT_EQ(customer->Links[0].kind, svc::LinkKind::Master);
    EXPECT_EQ(customer->Links[0].thisKeys[0], 1);
    EXPECT_EQ(customer->Links[0].otherKeys[0], 2);
    // The expression index is offered as a list of the fields it names.
    const TableMapping* items = mapping(QStringLiteral("items.dbf"));
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->TargetIndexes.size(), 1u);
    EXPECT_FALSE(items->TargetIndexes[0].expression);
    ASSERT_EQ(items->TargetIndexes[0].keyFieldCount, 2);
    EXPECT_EQ(items->TargetIndexes[0].keyFields[0], 1);
    EXPECT_EQ(items->TargetIndexes[0].keyFields[1], 2);
    EXPECT_STREQ(items->TargetIndexes[0].keyExpression, "UPPER(NAME)+CITY");
    const TableMapping* people = mapping(QStringLiteral("客户.db"));
    ASSERT_NE(people, nullptr);
    EXPECT_EQ(people->TargetName, QStringLiteral("客户"));
    EXPECT_STREQ(people->TargetFields[0].name, "名字");
}

// Only the dependent orders is selected: its link to customer cannot be kept, so the row reads Has
// Problem and the mapping holds no link.
TEST_F(Analysis, ALeftOutMasterIsAProblemAndTheLinkIsDropped) {
    toTablePage(QStringLiteral("TGT"));
    EXPECT_EQ(Db().TargetDriverCategory, 1);
    select({QStringLiteral("orders.db")});
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 3);
    EXPECT_EQ(cell(1, 3), QStringLiteral("Has Problem"));
    const TableMapping* orders = mapping(QStringLiteral("orders.db"));
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->ProblemText, QStringLiteral("Master table customer is not selected"));
    EXPECT_TRUE(orders->Links.empty());
}

// The other way round: customer selected without orders carries the problem, and its master side
// of the link is dropped as well.
TEST_F(Analysis, ALeftOutDependentIsAProblemOfItsMaster) {
    toTablePage(QStringLiteral("TGT"));
    select({QStringLiteral("customer.db")});
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 3);
    EXPECT_EQ(cell(1, 3), QStringLiteral("Has Problem"));
    const TableMapping* customer = mapping(QStringLiteral("customer.db"));
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->ProblemText, QStringLiteral("Dependent table orders is not selected"));
    EXPECT_TRUE(customer->Links.empty());
}

TEST_F(Analysis, AProtectedTableAsksForItsPasswordEachTimeUntilTheRightOne) {
    // The protected table is made after SetUp; it is listed because the table page is reached only
    // after the file exists.
    makeProtected((src_ + QStringLiteral("/locked.db")).toStdString(), "Kv7x");
    toTablePage(QStringLiteral("TGT"));
    select({QStringLiteral("locked.db")});
    // Queues the answer to the next password form: nullptr clicks Button1, any text is typed and
    // sent with Return. The stars are counted by strlen in bytes, which equals characters for
    // these ASCII answers.
    auto answer = [](const char* typed) {
        QTimer::singleShot(0, [typed] {
            auto* form = qobject_cast<TPasswordForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->TableLabel->text(), QStringLiteral("locked.db"));
            if (!typed) {
                QTest::mouseClick(form->Button1, Qt::LeftButton);
                return;
            }
            QTest::keyClicks(form->PasswordEdit, QString::fromUtf8(typed));
            EXPECT_EQ(form->PasswordEdit->displayText(), QString(static_cast<int>(std::strlen(typed)), QLatin1Char('*')));
            QTest::keyClick(form->PasswordEdit, Qt::Key_Return);
        });
    };
    // Cancel: no message, still on the table page, nothing kept.
    answer(nullptr);
    click(form_->NextBtn);
    EXPECT_EQ(form_->CurrentPage(), 2);
    EXPECT_TRUE(TableMappings().empty());
    // A wrong password: the engine's message naming the table, no second prompt.
    answer("wrong");
    // The engine's refusal is expected as a message containing the table's name, answered OK.
    script_->expectMessage(cl::IDOK, QStringLiteral("locked"));
    click(form_->NextBtn);
    EXPECT_EQ(form_->CurrentPage(), 2);
    EXPECT_TRUE(TableMappings().empty());
    // The right one opens the table and the analysis ends on the status page.
    answer("Kv7x");
    // Each Next asks again, so a third prompt appears here, and the right password lets the
    // analysis finish.
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 3);
    const TableMapping* locked = mapping(QStringLiteral("locked.db"));
    ASSERT_NE(locked, nullptr);
    ASSERT_EQ(locked->SourceFields.size(), 1u);
    EXPECT_STREQ(locked->SourceFields[0].name, "NAME");
    // Both typed passwords, the wrong one too, are taken out of the engine when the test ends.
    engine::removePassword("Kv7x");
    engine::removePassword("wrong");
}

// Opens the status grid's cell (row of `table`, column) with a double-click.
#define OPEN_CELL(table, column)                                                                 \
    do {                                                                                         \
        const int r_ = row(QStringLiteral(table));                                               \
        ASSERT_GT(r_, 0);                                                                        \
        auto* grid_ = form_->ModTablesGrid;                                                      \
        const QRect rect_ = grid_->visualItemRect(grid_->item(r_, column));                      \
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, rect_.center());                \
        QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, {}, rect_.center());               \
    } while (0)

// Helpers for the pages opened from the status grid; every analysis here goes to the folder target
// TGT.
class Pages : public Analysis {
protected:
    void analyse(const QStringList& tables) {
        toTablePage(QStringLiteral("TGT"));
        select(tables);
        click(form_->NextBtn);
        ASSERT_EQ(form_->CurrentPage(), 3);
    }
    void chooseField(const QString& name) { chooseRow(form_->FldNameLBox, name); }
    // Focus and a click, then the old text is selected and deleted before typing; the closing Tab
    // moves focus off the edit, and the tests read the mapping right after, so by then the value
    // has been taken or refused.
    void typeInto(QLineEdit* e, const QString& text) {
        e->setFocus();
        QTest::mouseClick(e, Qt::LeftButton);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        // Typed key by key; characters beyond ASCII arrive as key text.
        for (const QChar c : text) {
            // ASCII goes through keyClick; other characters, such as those of 订单, are sent as key
            // events carrying their text.
            if (c.unicode() < 0x80)
                QTest::keyClick(e, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTest::keyClick(e, Qt::Key_Tab);
    }
    // Key fields of the shown index, top to bottom.
    QStringList keys() { return itemsOf(form_->IdxRightLBox); }
    QStringList itemsOf(QListWidget* l) {
        QStringList out;
        for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
        return out;
    }
    // Field numbers of the index's keys as the mapping stores them; after >> on BYCUST they are
    // {2, 1, 3, 4}.
    std::vector<int> storedKeys(const char* table, int index) {
        const TableMapping* m = mapping(QString::fromUtf8(table));
        const auto& ix = m->TargetIndexes[static_cast<std::size_t>(index)];
        return std::vector<int>(ix.keyFields, ix.keyFields + ix.keyFieldCount);
    }
};

// A double-click on the fields column opens page 4 for orders; AMOUNT is the one field with a
// check, so only it turns the value edits on.
TEST_F(Pages, TheFieldsPageShowsAndEditsOneFieldsTwin) {
    analyse({QStringLiteral("orders.db"), QStringLiteral("customer.db")});
    OPEN_CELL("orders.db", 1);
    ASSERT_EQ(form_->CurrentPage(), 4);
    EXPECT_EQ(form_->FldSrcTblNameEdit->text(), QStringLiteral("orders.db"));
    EXPECT_EQ(form_->FldTgtTblNameEdit->text(), QStringLiteral("orders"));
    EXPECT_EQ(itemsOf(form_->FldNameLBox), (QStringList{"ID", "CUST", "AMOUNT", "DUE"}));
    // A field without a check: every value edit says N/A and is off.
    EXPECT_EQ(form_->FldTgtMinEdit->text(), QStringLiteral("N/A"));
    EXPECT_FALSE(form_->FldTgtMinEdit->isEnabled());
    EXPECT_FALSE(form_->FldTgtReqCBox->isEnabled());
    chooseField(QStringLiteral("AMOUNT"));
    ASSERT_TRUE(form_->FldTgtMinEdit->isEnabled());
    EXPECT_EQ(form_->FldSrcReqEdit->text(), QStringLiteral("False"));
    EXPECT_EQ(form_->FldSrcMaxEdit->text(), QStringLiteral("N/A"));
    // The current minimum, kept to compare with after a refused entry.
    const QString min = form_->FldTgtMinEdit->text();
    EXPECT_FALSE(min.isEmpty());
    // Not a number: the old text comes back and nothing changes.
    typeInto(form_->FldTgtMinEdit, QStringLiteral("abc"));
    EXPECT_EQ(form_->FldTgtMinEdit->text(), min);
    const TableMapping* m = mapping(QStringLiteral("orders.db"));
    EXPECT_TRUE(m->TargetChecks[0].hasMinimum);
    // 5 replaces the target's minimum; the source's 0 stays, as checked below.
    typeInto(form_->FldTgtMinEdit, QStringLiteral("5"));
    EXPECT_TRUE(m->TargetChecks[0].hasMinimum);
    EXPECT_EQ(std::get<double>(m->TargetChecks[0].minimum), 5.0);
    typeInto(form_->FldTgtMaxEdit, QStringLiteral("100"));
    EXPECT_TRUE(m->TargetChecks[0].hasMaximum);
    // Emptied: the minimum is gone, the maximum stays.
    typeInto(form_->FldTgtMinEdit, QString());
    EXPECT_FALSE(m->TargetChecks[0].hasMinimum);
    EXPECT_TRUE(m->TargetChecks[0].hasMaximum);
    // The source's own check is untouched.
    EXPECT_EQ(std::get<double>(m->SourceChecks[0].minimum), 0.0);
    form_->FldTgtReqCBox->setFocus();
    // One step down in the required box sets required on the target check.
    QTest::keyClick(form_->FldTgtReqCBox, Qt::Key_Down);
    EXPECT_TRUE(m->TargetChecks[0].required);

    // Names: a new one is kept, an empty one and an overlong one are refused.
    typeInto(form_->FldTgtNameEdit, QStringLiteral("TOTAL"));
    EXPECT_STREQ(m->TargetFields[2].name, "TOTAL");
    script_->expectMessage(cl::IDOK, QStringLiteral("cannot be empty"));
    typeInto(form_->FldTgtNameEdit, QString());
    EXPECT_EQ(form_->FldTgtNameEdit->text(), QStringLiteral("TOTAL"));
    // The key that would make it too long is refused, once, with the reason.
    script_->expectMessage(cl::IDOK, QStringLiteral("too long"));
    // 32 X are typed and 31 kept: the 32nd key is refused with one message.
    typeInto(form_->FldTgtNameEdit, QString(32, QLatin1Char('X')));
    EXPECT_EQ(QString::fromUtf8(m->TargetFields[2].name), QString(31, QLatin1Char('X')));
    EXPECT_EQ(form_->FldTgtNameEdit->text(), QString(31, QLatin1Char('X')));
    typeInto(form_->FldTgtTblNameEdit, QStringLiteral("订单"));
    EXPECT_EQ(m->TargetName, QStringLiteral("订单"));
    // A date field made a text one is as wide as a date's text.
    chooseField(QStringLiteral("DUE"));
    form_->FldTgtTypeCBox->setFocus();
    // Typing ALPHA into the type box picks that entry by its letters.
    QTest::keyClicks(form_->FldTgtTypeCBox, QStringLiteral("ALPHA"));
    EXPECT_EQ(form_->FldTgtTypeCBox->currentText(), QStringLiteral("ALPHA"));
    EXPECT_EQ(TargetTypeName(m->TargetFields[3].type), QStringLiteral("ALPHA"));
    // Date turned ALPHA: units1 takes DateTextWidth and length is one more.
    EXPECT_EQ(m->TargetFields[3].units1, DateTextWidth());
    EXPECT_EQ(m->TargetFields[3].length, DateTextWidth() + 1);
    // Next on the fields page returns to the status page rather than going on.
    click(form_->NextBtn);
    EXPECT_EQ(form_->CurrentPage(), 3);
}

// The same test for two targets: the offered types follow the target's default driver, and the
// long integer ID becomes LONG for Paradox and NUMERIC for dBASE.
TEST_F(Pages, TheFieldsPageOffersTheTypesOfTheTargetsDefaultDriver) {
    struct Case {
        const char* target;
        const char* tableType;
        const char* offered;  // a type of this driver only
        const char* absent;   // one of the other driver
        const char* idType;   // what a long integer becomes
    };
    const Case cases[] = {
        {"TGT", "PARADOX", "ALPHA", "CHARACTER", "LONG"},
        {"DTGT", "DBASE", "CHARACTER", "ALPHA", "NUMERIC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        toTablePage(QString::fromUtf8(c.target));
        select({QStringLiteral("orders.db")});
        click(form_->NextBtn);
        ASSERT_EQ(form_->CurrentPage(), 3);
        EXPECT_EQ(Db().TargetTableType, QString::fromUtf8(c.tableType));
        OPEN_CELL("orders.db", 1);
        ASSERT_EQ(form_->CurrentPage(), 4);
        QStringList offered;
        for (int i = 0; i < form_->FldTgtTypeCBox->count(); ++i) offered << form_->FldTgtTypeCBox->itemText(i);
        EXPECT_TRUE(offered.contains(QString::fromUtf8(c.offered))) << offered.join(',').toStdString();
        EXPECT_FALSE(offered.contains(QString::fromUtf8(c.absent))) << offered.join(',').toStdString();
        chooseField(QStringLiteral("ID"));
        EXPECT_EQ(form_->FldTgtTypeCBox->currentText(), QString::fromUtf8(c.idType));
        // Back to the source page for the next target.
        click(form_->NextBtn);
        // Back three times: status page 3 to tables 2, to target 1, to source 0.
        click(form_->BackBtn);
        click(form_->BackBtn);
        click(form_->BackBtn);
        ASSERT_EQ(form_->CurrentPage(), 0);
    }
}

// A double-click on the integrity column shows the problem text as a message and stays on the
// status page.
TEST_F(Pages, TheIntegrityColumnTellsTheProblem) {
    analyse({QStringLiteral("orders.db")});
    script_->expectMessage(cl::IDOK, QStringLiteral("Master table customer is not selected"));
    OPEN_CELL("orders.db", 3);
    EXPECT_EQ(form_->CurrentPage(), 3);
}

// The index column of orders opens page 5 on index 0 of 2, its primary key over ID, which has no
// origin text.
TEST_F(Pages, TheIndexPageWalksTheIndexesAndBuildsKeys) {
    analyse({QStringLiteral("orders.db"), QStringLiteral("customer.db")});
    OPEN_CELL("orders.db", 2);
    ASSERT_EQ(form_->CurrentPage(), 5);
    EXPECT_EQ(form_->CurrentIndex, 0);
    EXPECT_EQ(form_->CurrentIndexCount, 2);
    EXPECT_TRUE(form_->windowTitle().endsWith(QStringLiteral("orders")));
    EXPECT_EQ(keys(), QStringList{QStringLiteral("ID")});
    EXPECT_EQ(form_->IdxOriginMemo->toPlainText(), QStringLiteral("N/A"));
    // Next on this page walks to the next index, BYCUST, not to another page.
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentIndex, 1);
    EXPECT_EQ(form_->IdxTgtNameEdit->text(), QStringLiteral("BYCUST"));
    EXPECT_EQ(keys(), QStringList{QStringLiteral("CUST")});
    // ">" on a field that is a key already adds nothing.
    chooseRow(form_->IdxLeftLBox, QStringLiteral("CUST"));
    click(form_->IdxIncBtn);
    EXPECT_EQ(keys(), QStringList{QStringLiteral("CUST")});
    // The fields that are not keys yet are appended in field order after CUST, so the stored keys
    // are 2, 1, 3, 4.
    click(form_->IdxIncAllBtn);
    EXPECT_EQ(keys(), (QStringList{"CUST", "ID", "AMOUNT", "DUE"}));
    EXPECT_EQ(storedKeys("orders.db", 1), (std::vector<int>{2, 1, 3, 4}));
    // Moving one key up and down keeps the stored key in the shown order.
    chooseRow(form_->IdxRightLBox, QStringLiteral("AMOUNT"));
    // AMOUNT moves one up, above ID: 2, 3, 1, 4.
    click(form_->IdxUpBtn);
    EXPECT_EQ(keys(), (QStringList{"CUST", "AMOUNT", "ID", "DUE"}));
    EXPECT_EQ(storedKeys("orders.db", 1), (std::vector<int>{2, 3, 1, 4}));
    // Two steps down take AMOUNT below ID, then below DUE, giving 2, 1, 4, 3.
    click(form_->IdxDownBtn);
    click(form_->IdxDownBtn);
    EXPECT_EQ(keys(), (QStringList{"CUST", "ID", "DUE", "AMOUNT"}));
    EXPECT_EQ(storedKeys("orders.db", 1), (std::vector<int>{2, 1, 4, 3}));
    chooseRow(form_->IdxRightLBox, QStringLiteral("ID"));
    click(form_->IdxExcBtn);
    EXPECT_EQ(keys(), (QStringList{"CUST", "DUE", "AMOUNT"}));
    click(form_->IdxExcAllBtn);
    EXPECT_TRUE(keys().isEmpty());
    // No key is left to remove, so < is off.
    EXPECT_FALSE(form_->IdxExcBtn->isEnabled());
    EXPECT_TRUE(storedKeys("orders.db", 1).empty());
    // A new index name, and one that is too long.
    typeInto(form_->IdxTgtNameEdit, QStringLiteral("BYCUSTOMER"));
    EXPECT_STREQ(mapping(QStringLiteral("orders.db"))->TargetIndexes[1].name, "BYCUSTOMER");
    // Back walks to the first index, then to the status page.
    click(form_->BackBtn);
    EXPECT_EQ(form_->CurrentIndex, 0);
    click(form_->BackBtn);
    EXPECT_EQ(form_->CurrentPage(), 3);
}

// wide has 17 fields; including them all shows 17 in the list while the stored key keeps 16, with
// one message about the limit.
TEST_F(Pages, SeventeenKeyFieldsAreRefusedAndSixteenKept) {
    analyse({QStringLiteral("wide.db")});
    OPEN_CELL("wide.db", 2);
    ASSERT_EQ(form_->CurrentPage(), 5);
    script_->expectMessage(cl::IDOK, QStringLiteral("Number of fields exceeds maximum allowed for key"));
    click(form_->IdxIncAllBtn);
    EXPECT_EQ(keys().size(), 17);
    EXPECT_EQ(storedKeys("wide.db", 0).size(), 16u);
}

}  // namespace
