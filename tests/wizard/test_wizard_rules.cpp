// The wizard's rules without windows: name stripping, string widths, key
// expressions, target index preparation and link verification messages.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

#include "wizard/databases.h"
#include "wizard/indexes.h"
#include "wizard/integrity.h"
#include "wizard/mappings.h"
#include "wizard/run.h"

using namespace wizard;
namespace svc = engine::services;

namespace {

// Builds a field descriptor from a number, name, type code and two unit values. The type defaults
// to 1 and the units are narrowed to 16 bits.
svc::FieldDesc field(std::uint16_t num, const char* name, std::uint16_t type = 1, int u1 = 0, int u2 = 0) {
    svc::FieldDesc f;
    f.fieldNum = num;
    svc::copyText(f.name, sizeof f.name, name);
    f.type = type;
    f.units1 = static_cast<std::int16_t>(u1);
    f.units2 = static_cast<std::int16_t>(u2);
    return f;
}

// StripPathAndExtension drops the folder (slash, backslash or a drive prefix such as "D:") and
// only the last extension, so "a.b.c" gives "a.b". StripOwnerPrefix drops everything up to the
// first dot, so "a.b.c" gives "b.c" and "customer.db" gives "db". Input with no dot, "D:items"
// included, comes back whole. Empty input gives empty output.
TEST(WizardRules, NamesAreStrippedOfPathExtensionAndOwner) {
    struct Case {
        const char* in;
        const char* stripped;
        const char* owner;
    } cases[] = {
        {"customer.db", "customer", "db"},
        {"C:\\DATA\\ORDERS.DBF", "ORDERS", "DBF"},
        {"/home/x/订单.db", "订单", "db"},
        {"D:items", "items", "D:items"},
        {"owner.orders", "owner", "orders"},
        {"a.b.c", "a.b", "b.c"},
        {"plain", "plain", "plain"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripPathAndExtension(QString::fromUtf8(c.in)), QString::fromUtf8(c.stripped)) << c.in;
        EXPECT_EQ(StripOwnerPrefix(QString::fromUtf8(c.in)), QString::fromUtf8(c.owner)) << c.in;
    }
}

// A units1 of 1 gives the type's full width: 6 for 16-bit integers, 10 for 32-bit integers and 23
// for floats. A larger units1 such as 4 or 8 is used as it is. Bcd adds one to its digits and one
// more when there are decimals, so 10,2 gives 12 and 10,0 gives 11. String and Blob take units1
// directly, and Timestamp is always 30.
TEST(WizardRules, StringWidthFollowsTheSourceType) {
    using namespace svc::logical;
    struct Case {
        std::uint16_t type;
        int units1, units2, width;
    } cases[] = {
        {Date, 0, 0, 10},     {Time, 0, 0, 8},     {Timestamp, 0, 0, 30}, {Boolean, 0, 0, 1},
        {Int16, 1, 0, 6},     {Int16, 4, 0, 4},    {UInt16, 1, 0, 6},     {Int32, 1, 0, 10},
        {UInt32, 1, 0, 10},   {Float, 1, 0, 23},   {Float80, 1, 0, 23},   {Float, 8, 0, 8},
        {Bcd, 10, 2, 12},     {Bcd, 10, 0, 11},    {String, 20, 0, 20},   {Blob, 10, 0, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringWidthFor(c.type, c.units1, c.units2, 10, 8), c.width) << c.type << " " << c.units1;
    EXPECT_EQ(StringWidthFor(Date, 0, 0, 8, 11), 8);
    EXPECT_EQ(StringWidthFor(Time, 0, 0, 8, 11), 11);
}

// A move's report text: what arrived, each side table with its count, the
// folder, then the failure's own cause and the first reason.
TEST(WizardRules, AMoveThatDidNotDeliverEveryRowSaysWhatHappened) {
    // Each side table is named by its file name alone, and the shared folder is given once after
    // them.
    MoveOutcome o;
    o.moved = 5;
    o.problems = 2;
    o.keyViolations = 1;
    o.changed = 3;
    o.problemsFile = QStringLiteral("/runs/1/T_problems.db");
    o.keyViolFile = QStringLiteral("/runs/1/T_keyviol.db");
    o.changedFile = QStringLiteral("/runs/1/T_changed.db");
    o.firstProblem = QStringLiteral("SEEN: no date.");
    EXPECT_EQ(MoveFailureText(o), QStringLiteral("Not all data could be moved. 5 rows arrived; 2 rows set aside in "
                                                 "T_problems.db; 1 rows with a repeated key set aside in T_keyviol.db; "
                                                 "3 changed rows kept in T_changed.db; the tables are in /runs/1; "
                                                 "first problem: SEEN: no date."));
    // Here failed is set, there are no side tables and firstProblem is empty. The text is the
    // arrived count followed directly by the failure's own words, with no "first problem" part.
    MoveOutcome failed;
    failed.failed = true;
    failed.failure = QStringLiteral("lite.sqlite: the disk is full.");
    failed.moved = 1000;
    EXPECT_EQ(MoveFailureText(failed),
              QStringLiteral("Not all data could be moved. 1000 rows arrived; lite.sqlite: the disk is full."));
}

// Each field of list a named in the expression is returned as the name at the same position in
// list b, in the order it appears. Matching ignores case ("amount" finds AMOUNT) but needs whole
// names, so NAMES and CITYX find nothing. Function names and the 10 in STR(10) are skipped.
// Non-Latin names work like any other.
TEST(WizardRules, KeyExpressionsNameFieldsInOrder) {
    const QStringList a{"NAME", "CITY", "AMOUNT", "DUE", "名字"};
    const QStringList b{"T_NAME", "T_CITY", "T_AMOUNT", "T_DUE", "T_名字"};
    struct Case {
        const char* expr;
        QStringList keys;
    } cases[] = {
        {"UPPER(NAME)+CITY", {"T_NAME", "T_CITY"}},
        {"str(amount,10,2)+dtos(due)", {"T_AMOUNT", "T_DUE"}},
        {"CITY+NAME", {"T_CITY", "T_NAME"}},
        {"NAMES+CITYX", {}},
        {"名字+CITY", {"T_名字", "T_CITY"}},
        {"", {}},
        {"DTOS(DUE)+STR(10)", {"T_DUE"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseKeyExpression(QString::fromUtf8(c.expr), a, b), c.keys) << c.expr;
}

// The target is STANDARD with no language driver, and ORDERS has three fields whose source and
// target descriptors are identical.
class IndexRules : public ::testing::Test {
protected:
    void SetUp() override {
        Db().TargetDriverType = QStringLiteral("STANDARD");
        Db().TargetLangDriver = nullptr;
        m_.TargetName = QStringLiteral("ORDERS");
        m_.TargetFields = {field(1, "NAME", 513, 20), field(2, "AMOUNT", 514, 10, 2), field(3, "DUE", 517)};
        m_.SourceFields = m_.TargetFields;
    }
    void TearDown() override { Db() = DatabaseState{}; }
    // Appends one descriptor to both index lists with indexId equal to its position. It returns
    // the target copy only, so changes made through the reference leave the source copy as it was.
    svc::IndexDesc& add(const char* name, std::initializer_list<std::uint16_t> keys) {
        svc::IndexDesc ix;
        svc::copyText(ix.name, sizeof ix.name, name);
        ix.indexId = static_cast<std::uint16_t>(m_.TargetIndexes.size());
        for (auto k : keys) ix.keyFields[ix.keyFieldCount++] = k;
        m_.TargetIndexes.push_back(ix);
        m_.SourceIndexes.push_back(ix);
        return m_.TargetIndexes.back();
    }
    TableMapping m_;
};

// The fix-ups go into the mapping's own descriptor, which the report reads.
TEST_F(IndexRules, AThreeFieldDbaseKeyBecomesOneExpression) {
    // The three fields are joined into one expression: NAME as it stands, AMOUNT through str()
    // with its units 10,2, and DUE through dtos(). keyFieldCount drops to 1, the tag is the index
    // name, and DBASE is reported as the driver.
    Db().TargetTableType = QStringLiteral("DBASE");
    add("BYALL", {1, 2, 3});
    QString table, driver;
    ASSERT_TRUE(PrepareTargetIndex(m_, 0, table, driver));
    const svc::IndexDesc& ix = m_.TargetIndexes[0];
    EXPECT_TRUE(ix.expression);
    EXPECT_EQ(ix.keyFieldCount, 1);
    EXPECT_STREQ(ix.keyExpression, "NAME+str(AMOUNT,10,2)+dtos(DUE)");
    EXPECT_STREQ(ix.tagName, "BYALL");
    EXPECT_EQ(driver, QStringLiteral("DBASE"));
}

TEST_F(IndexRules, ALongDbaseNameGivesA31CharacterTag) {
    Db().TargetTableType = QStringLiteral("DBASE");
    // A 40-character name keeps its first 31 characters as the tag.
    add("ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ", {1});
    QString table, driver;
    ASSERT_TRUE(PrepareTargetIndex(m_, 0, table, driver));
    EXPECT_EQ(std::strlen(m_.TargetIndexes[0].tagName), 31u);
    EXPECT_STREQ(m_.TargetIndexes[0].tagName, "ABCDEFGHIJABCDEFGHIJABCDEFGHIJA");
}

TEST_F(IndexRules, AnUnnamedParadoxPrimaryIndexIsNamedAfterItsTable) {
    Db().TargetTableType = QStringLiteral("PARADOX");
    // An unnamed primary index on a Paradox target is named ORDERS followed by 0, and it stays
    // primary.
    add("", {1}).primary = true;
    QString table, driver;
    ASSERT_TRUE(PrepareTargetIndex(m_, 0, table, driver));
    EXPECT_STREQ(m_.TargetIndexes[0].name, "ORDERS0");
    EXPECT_TRUE(m_.TargetIndexes[0].primary);
}

// On a category-3 target the tag replaces the index name, the tag is emptied, the primary flag is
// dropped and the index is marked maintained.
TEST_F(IndexRules, AServerIndexTakesItsTagAsNameAndIsNoPrimary) {
    Db().TargetDriverType = QStringLiteral("SQLITE");
    Db().TargetTableType = QStringLiteral("SQLITE");
    Db().TargetDriverCategory = 3;
    svc::IndexDesc& src = add("BYNAME", {1});
    svc::copyText(src.tagName, sizeof src.tagName, "TAGGED");
    src.primary = true;
    QString table, driver;
    ASSERT_TRUE(PrepareTargetIndex(m_, 0, table, driver));
    const svc::IndexDesc& ix = m_.TargetIndexes[0];
    EXPECT_STREQ(ix.name, "TAGGED");
    EXPECT_STREQ(ix.tagName, "");
    EXPECT_FALSE(ix.primary);
    EXPECT_TRUE(ix.maintained);
}

// Two selected tables with an index of the same name: on a server, whose
// index names are one per database, the name gets its table's name before it.
TEST_F(IndexRules, AServerIndexNameAnotherTableUsesIsMadeUnique) {
    Db().TargetDriverType = QStringLiteral("SQLITE");
    Db().TargetTableType = QStringLiteral("SQLITE");
    Db().TargetDriverCategory = 3;
    // The clash check reads the shared TableMappings(), so both tables must be placed there rather
    // than in m_.
    auto& maps = TableMappings();
    maps.assign(2, TableMapping{});
    for (auto* t : {&maps[0], &maps[1]}) {
        t->TargetName = t == &maps[0] ? QStringLiteral("LINES") : QStringLiteral("NOTES");
        t->TargetFields = {field(1, "REF", 513, 10)};
        svc::IndexDesc ix;
        svc::copyText(ix.name, sizeof ix.name, "REF");
        ix.keyFieldCount = 1;
        ix.keyFields[0] = 1;
        t->TargetIndexes = {ix};
    }
    QString table, driver;
    ASSERT_TRUE(PrepareTargetIndex(maps[0], 0, table, driver));
    ASSERT_TRUE(PrepareTargetIndex(maps[1], 0, table, driver));
    const QString a = QString::fromUtf8(maps[0].TargetIndexes[0].name), b = QString::fromUtf8(maps[1].TargetIndexes[0].name);
    // The two names must differ even ignoring case, and at least one must have its table's name in
    // front of it.
    EXPECT_NE(a.compare(b, Qt::CaseInsensitive), 0) << a.toStdString();
    EXPECT_TRUE(a == QLatin1String("LINES_REF") || b == QLatin1String("NOTES_REF")) << a.toStdString() << " " << b.toStdString();
    // Emptied so that later tests start with no mappings.
    maps.clear();
}

TEST_F(IndexRules, AnEmptiedKeyIsNotCreated) {
    Db().TargetTableType = QStringLiteral("PARADOX");
    add("BYNAME", {});
    QString table, driver;
    // An index with no key fields is refused: false means it is not created.
    EXPECT_FALSE(PrepareTargetIndex(m_, 0, table, driver));
}

// The names in the expression become field numbers: NAME is field 1 and DUE is field 3. The
// expression text stays for display, and IndexNamesUnchanged is cleared because the index has been
// altered.
TEST_F(IndexRules, AnExpressionIndexBecomesAFieldList) {
    svc::IndexDesc& ix = add("X", {});
    ix.expression = true;
    ix.keyFieldCount = 1;
    svc::copyText(ix.keyExpression, sizeof ix.keyExpression, "UPPER(NAME)+DUE");
    m_.IndexNamesUnchanged = true;
    ConvertExpressionIndex(m_, 0);
    const auto& t = m_.TargetIndexes[0];
    EXPECT_FALSE(t.expression);
    ASSERT_EQ(t.keyFieldCount, 2);
    EXPECT_EQ(t.keyFields[0], 1);
    EXPECT_EQ(t.keyFields[1], 3);
    EXPECT_STREQ(t.keyExpression, "UPPER(NAME)+DUE");  // shown as the original
    EXPECT_FALSE(m_.IndexNamesUnchanged);
}

// Link verification over hand-made mappings.
TableMapping table(const char* name) {
    // The source table name carries ".db" and the target name does not; links are matched against
    // these.
    TableMapping m;
    svc::copyText(m.SourceProps.tableName, sizeof m.SourceProps.tableName, std::string(name) + ".db");
    m.TargetName = QString::fromUtf8(name);
    return m;
}
// keyFieldCount counts only this side's keys. The other side's list fills otherKeys without
// changing that count. The "/data/" folder in front still lets the verification cases match the
// other mapping by name.
svc::LinkDesc link(svc::LinkKind kind, const char* other, std::initializer_list<std::uint16_t> mine,
                   std::initializer_list<std::uint16_t> theirs) {
    svc::LinkDesc l;
    l.kind = kind;
    svc::copyText(l.linkedTable, sizeof l.linkedTable, std::string("/data/") + other + ".db");
    for (auto k : mine) l.thisKeys[l.keyFieldCount++] = k;
    std::uint16_t n = 0;
    for (auto k : theirs) l.otherKeys[n++] = k;
    return l;
}

// ORDERS' dependent link must find CUSTOMER's master link back, with the same key count and the
// keys crossed: orders {2}→{1} against customer {1}→{2}. The first link that fails decides the
// message, even when a later link would pass.
TEST(WizardLinks, VerificationMessagesNameTheOtherTable) {
    using K = svc::LinkKind;
    struct Case {
        const char* what;
        std::vector<svc::LinkDesc> orders, customer;
        bool withCustomer;
        const char* problem;  // "" verified
    } cases[] = {
        {"matching", {link(K::Dependent, "CUSTOMER", {2}, {1})}, {link(K::Master, "ORDERS", {1}, {2})}, true, ""},
        {"master left out", {link(K::Dependent, "CUSTOMER", {2}, {1})}, {}, false, "Master table CUSTOMER is not selected"},
        {"no link back", {link(K::Dependent, "CUSTOMER", {2}, {1})}, {}, true,
         "Table CUSTOMER does not have a link to this table"},
        {"key counts differ", {link(K::Dependent, "CUSTOMER", {2, 3}, {1, 2})}, {link(K::Master, "ORDERS", {1}, {2})}, true,
         "Table CUSTOMER has wrong number of fields in linking key"},
        {"key fields differ", {link(K::Dependent, "CUSTOMER", {3}, {1})}, {link(K::Master, "ORDERS", {1}, {2})}, true,
         "Table CUSTOMER has wrong fields in linking key"},
        {"first link fails, later ones pass",
         {link(K::Dependent, "CUSTOMER", {3}, {1}), link(K::Dependent, "CUSTOMER", {2}, {1})},
         {link(K::Master, "ORDERS", {1}, {2})}, true, "Table CUSTOMER has wrong fields in linking key"},
    };
    for (const auto& c : cases) {
        auto& maps = TableMappings();
        maps.clear();
        maps.push_back(table("ORDERS"));
        maps.back().Links = c.orders;
        if (c.withCustomer) {
            maps.push_back(table("CUSTOMER"));
            maps.back().Links = c.customer;
        }
        VerifyReferentialIntegrity(maps[0]);
        // RiVerified is expected true exactly when ProblemText is empty.
        EXPECT_EQ(maps[0].RiVerified, *c.problem == 0) << c.what;
        EXPECT_EQ(maps[0].ProblemText, QString::fromUtf8(c.problem)) << c.what;
    }
    // A master whose dependent is left out.
    auto& maps = TableMappings();
    maps.clear();
    // The check runs from the master's side; its dependent ORDERS is absent from the mappings.
    maps.push_back(table("CUSTOMER"));
    maps.back().Links = {link(K::Master, "ORDERS", {1}, {2})};
    VerifyReferentialIntegrity(maps[0]);
    EXPECT_EQ(maps[0].ProblemText, QStringLiteral("Dependent table ORDERS is not selected"));
    maps.clear();
}

TEST(WizardLinks, LinksToLeftOutTablesAreDroppedAndMastersMoveFirst) {
    using K = svc::LinkKind;
    auto& maps = TableMappings();
    maps.clear();
    maps.push_back(table("ORDERS"));
    maps.back().Links = {link(K::Dependent, "CUSTOMER", {2}, {1}), link(K::Dependent, "ITEMS", {3}, {1})};
    maps.push_back(table("CUSTOMER"));
    maps.back().Links = {link(K::Master, "ORDERS", {1}, {2})};
    // CUSTOMER verifies even though ORDERS also links to ITEMS, which is not selected; only
    // CUSTOMER's own links are checked.
    VerifyReferentialIntegrity(maps[1]);
    EXPECT_TRUE(maps[1].RiVerified);

    Db().TargetDriverType = QStringLiteral("SQLITE");
    Db().TargetTableType = QStringLiteral("SQLITE");
    maps[0].SourceProps.linkCount = 2;
    // The link to ITEMS, which has no mapping, is dropped, and linkCount goes from 2 to 1 to
    // match.
    AdaptReferentialIntegrity(maps[0]);
    ASSERT_EQ(maps[0].Links.size(), 1u);
    EXPECT_EQ(QString::fromUtf8(maps[0].Links[0].linkedTable), QStringLiteral("/data/CUSTOMER.db"));
    EXPECT_EQ(maps[0].SourceProps.linkCount, 1);

    // The master created in this run and not yet moved holds the dependent back.
    EXPECT_TRUE(MastersMoved(maps[0], {false, false}));
    EXPECT_FALSE(MastersMoved(maps[0], {false, true}));
    maps[1].Moved = true;
    EXPECT_TRUE(MastersMoved(maps[0], {false, true}));
    maps.clear();
    // The shared driver facts are reset, since this test has no fixture to do it.
    Db() = DatabaseState{};
}

TEST(WizardLinks, AParadoxFieldLinkBecomesADbaseIndexLink) {
    using K = svc::LinkKind;
    auto& maps = TableMappings();
    maps.clear();
    maps.push_back(table("ORDERS"));
    maps[0].TargetFields = {field(1, "ID"), field(2, "CUST")};
    maps[0].Links = {link(K::Dependent, "CUSTOMER", {2}, {1})};
    maps.push_back(table("CUSTOMER"));
    maps[1].TargetFields = {field(1, "CUST")};
    svc::IndexDesc pk;
    pk.primary = true;
    pk.keyFieldCount = 1;
    pk.keyFields[0] = 1;
    maps[1].SourceIndexes = maps[1].TargetIndexes = {pk};
    // ORDERS gains an index tagged CUST, and both key entries of the link are rewritten to 1.
    // CUSTOMER keeps a single index, so its primary index is reused rather than added again.
    ASSERT_TRUE(LinkFieldToIndex(maps[0], 0));
    // ORDERS gets a new index on CUST, CUSTOMER's primary index is found.
    ASSERT_EQ(maps[0].TargetIndexes.size(), 1u);
    EXPECT_STREQ(maps[0].TargetIndexes[0].tagName, "CUST");
    EXPECT_EQ(maps[0].Links[0].thisKeys[0], 1);
    EXPECT_EQ(maps[0].Links[0].otherKeys[0], 1);
    EXPECT_EQ(maps[1].TargetIndexes.size(), 1u);
    maps[0].Links[0].keyFieldCount = 2;
    // A link with two key fields is refused.
    EXPECT_FALSE(LinkFieldToIndex(maps[0], 0));
    maps.clear();
}

}  // namespace
