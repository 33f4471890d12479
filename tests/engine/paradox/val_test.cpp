// Value checks and integrity links kept in the .val file: written, read
// back after a reopen, enforced, and files of other origins left alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

// The tests below reach these fields by position: 0 id, 1 customer, 2 qty, 3 price, 4 due, 5 note
// (memo), 6 code (BCD). No field is created required, so any required flag read back comes from
// the checks.
std::vector<FieldDef> orderFields() {
    return {{"id", FieldType::Long, 0, false},   {"customer", FieldType::Alpha, 10, false}, {"qty", FieldType::Short, 0, false},
            {"price", FieldType::Money, 0, false}, {"due", FieldType::Date, 0, false},     {"note", FieldType::Memo, 10, false},
            {"code", FieldType::BCD, 2, false}};
}

// Each entry gives field, required, minimum, maximum, default and picture, the order the
// round-trip test compares them in; an empty Value leaves that part unset. Text bounds compare as
// text, so for customer "0abc" falls below "A". An empty customer or qty is filled with its
// default, "NEW" or 1.
std::vector<ValCheck> orderChecks() {
    return {
        {"customer", true, Value("A"), Value("zzz"), Value("NEW"), "&*?"},
        {"qty", false, Value(std::int64_t(1)), Value(std::int64_t(500)), Value(std::int64_t(1)), ""},
        {"price", true, Value(0.0), Value(), Value(), ""},
        {"due", false, Value(Date{730000}), Value(Date{740000}), Value(), ""},
        {"code", false, Value("-5.50"), Value("99.99"), Value(), ""},
        {"note", true, Value(), Value(), Value(), ""},
    };
}

// The first field, id, is the key, so rows appended to one table need distinct ids.
CreateOptions keyed() {
    CreateOptions co;
    co.keyFieldCount = 1;
    return co;
}

}  // namespace

// Checks set on an open table reach orders.val once it is closed, and a new open reads them back.
// They are matched by field name, so the order the file keeps them in does not matter.
TEST(ParadoxVal, ChecksRoundTripThroughTheFile) {
    TempDir dir;
    const std::string path = dir.file("orders.db");
    createTable(path, TableType::Paradox, orderFields(), keyed());
    {
        auto t = openTable(path);
        t->setValChecks(orderChecks());
        t->close();
    }
    ASSERT_TRUE(std::filesystem::exists(dir.file("orders.val")));
    auto t = openTable(path);
    const auto got = t->valChecks();
    const auto want = orderChecks();
    ASSERT_EQ(got.size(), want.size());
    for (const auto& w : want) {
        auto it = std::find_if(got.begin(), got.end(), [&](const ValCheck& c) { return c.field == w.field; });
        ASSERT_NE(it, got.end()) << w.field;
        EXPECT_EQ(it->required, w.required) << w.field;
        EXPECT_EQ(it->minimum, w.minimum) << w.field;
        EXPECT_EQ(it->maximum, w.maximum) << w.field;
        EXPECT_EQ(it->defaultValue, w.defaultValue) << w.field;
        EXPECT_EQ(it->picture, w.picture) << w.field;
    }
    // A required check also shows in the field list: customer was created optional but reads back
    // required, while qty's check leaves it optional.
    EXPECT_TRUE(t->fields()[1].required);
    EXPECT_FALSE(t->fields()[2].required);
}

TEST(ParadoxVal, ChecksAreEnforcedAndDefaultsFilled) {
    TempDir dir;
    const std::string path = dir.file("orders.db");
    createTable(path, TableType::Paradox, orderFields(), keyed());
    auto t = openTable(path);
    t->setValChecks(orderChecks());
    // This row passes every check: customer and qty are empty and take the defaults "NEW" and 1,
    // price 10.0 is above 0.0, and the required note holds "n".
    Row ok{std::int64_t(1), Value(), Value(), 10.0, Value(), Value("n"), Value()};
    t->append(ok);
    EXPECT_EQ(t->row(0)[1], Value("NEW"));
    EXPECT_EQ(t->row(0)[2], Value(std::int64_t(1)));
    struct Case {
        const char* name;
        std::size_t field;
        Value v;
    };
    // Each value lies just past one bound: qty 501 and 0 against 1..500, price -0.01 under 0.0,
    // the dates one day outside, "0abc" before "A", BCD "100.00" over "99.99", and an empty
    // required memo.
    const Case bad[] = {
        {"qty above", 2, std::int64_t(501)},     {"qty below", 2, std::int64_t(0)},      {"price below", 3, -0.01},
        {"due before", 4, Date{729999}},         {"due after", 4, Date{740001}},         {"text below", 1, Value("0abc")},
        {"bcd above", 6, Value("100.00")},       {"required memo", 5, Value()},
    };
    for (const auto& c : bad) {
        Row r = ok;
        // A fresh key means a duplicate key cannot be the cause of the throw.
        r[0] = std::int64_t(2);
        r[c.field] = c.v;
        EXPECT_THROW(t->append(r), EngineError) << c.name;
    }
    EXPECT_EQ(t->rowCount(), 1u);
    // Through the streaming writer too.
    t->close();
    // After close, a writer from appendToTable still applies the qty check: 900 is above 500.
    auto w = appendToTable(path);
    Row r = ok;
    r[0] = std::int64_t(3);
    r[2] = std::int64_t(900);
    EXPECT_THROW(w->append(r), EngineError);
}

// In order, the sets hold: an unknown field, a minimum above the maximum, a default outside its
// range, text bounds on a Short, a bound on a memo, and two checks for one field whose names
// differ only in case.
TEST(ParadoxVal, BadChecksAreRefused) {
    TempDir dir;
    const std::string path = dir.file("o.db");
    createTable(path, TableType::Paradox, orderFields());
    auto t = openTable(path);
    const std::vector<std::vector<ValCheck>> bad = {
        {{"nosuch", true, {}, {}, {}, ""}},
        {{"qty", false, Value(std::int64_t(5)), Value(std::int64_t(1)), {}, ""}},
        {{"qty", false, Value(std::int64_t(1)), Value(std::int64_t(5)), Value(std::int64_t(9)), ""}},
        {{"qty", false, Value("many"), {}, {}, ""}},
        {{"note", false, Value("a"), {}, {}, ""}},
        {{"qty", true, {}, {}, {}, ""}, {"QTY", false, {}, {}, {}, ""}},
    };
    for (const auto& checks : bad) EXPECT_THROW(t->setValChecks(checks), EngineError) << checks[0].field;
    // None of the refused sets leaves any check behind.
    EXPECT_TRUE(t->valChecks().empty());
}

TEST(ParadoxVal, LinksRoundTripAndAreChecked) {
    TempDir dir;
    createTable(dir.file("customer.db"), TableType::Paradox, {{"cust", FieldType::Alpha, 10, false}}, keyed());
    const std::string path = dir.file("orders.db");
    createTable(path, TableType::Paradox, orderFields(), keyed());
    RefLink link;
    link.name = "ordcust";
    link.masterTable = dir.file("customer.db");
    // The field is given in capitals; after reopening, it reads back as "customer", the table's
    // own spelling.
    link.fields = {"CUSTOMER"};
    link.masterFields = {"cust"};
    link.updateRule = RefUpdateRule::Cascade;
    {
        auto t = openTable(path);
        t->setValChecks({{"qty", true, {}, {}, {}, ""}});
        t->addLink(link);
        // Link names must be unique. Each bad variant is named "x", so only the listed fault is
        // left to refuse it: an unknown field, two fields against one master field, and a memo
        // field.
        EXPECT_THROW(t->addLink(link), EngineError) << "same name twice";
        RefLink bad = link;
        bad.name = "x";
        bad.fields = {"nosuch"};
        EXPECT_THROW(t->addLink(bad), EngineError);
        bad.fields = {"customer", "qty"};
        EXPECT_THROW(t->addLink(bad), EngineError) << "field counts differ";
        bad.fields = {"note"};
        EXPECT_THROW(t->addLink(bad), EngineError) << "memo";
    }
    auto t = openTable(path);
    const auto links = t->links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].name, "ordcust");
    EXPECT_EQ(links[0].masterTable, link.masterTable);
    EXPECT_EQ(links[0].fields, std::vector<std::string>{"customer"});
    EXPECT_EQ(links[0].masterFields, std::vector<std::string>{"cust"});
    EXPECT_EQ(links[0].updateRule, RefUpdateRule::Cascade);
    ASSERT_EQ(t->valChecks().size(), 1u);
    // Appending keeps the file; checks go with replacing them.
    t->append({std::int64_t(1), Value("c"), std::int64_t(1), Value(), Value(), Value(), Value()});
    // Replacing the checks with none clears them, but the link added earlier stays in the file, as
    // the reopen shows.
    t->setValChecks({});
    t->close();
    auto again = openTable(path);
    EXPECT_EQ(again->links().size(), 1u);
    EXPECT_TRUE(again->valChecks().empty());
}

// Bytes that do not form a readable validity file make openTable throw, and the file is left
// exactly as written.
TEST(ParadoxVal, ValidityFilesThatCannotBeReadAreRefusedAndKept) {
    TempDir dir;
    const std::string path = dir.file("f.db");
    createTable(path, TableType::Paradox, {{"n", FieldType::Long, 0, false}});
    const std::vector<std::uint8_t> foreign = {0x09, 0x09, 0x01, 0x02, 0x03, 0x04, 0xAA};
    enginetest::writeBytes(dir.file("f.val"), foreign);
    EXPECT_THROW(openTable(path), EngineError);
    EXPECT_EQ(enginetest::readBytes(dir.file("f.val")), foreign);
}

TEST(ParadoxVal, DamagedValidityFilesAreReported) {
    TempDir dir;
    const std::string path = dir.file("d.db");
    createTable(path, TableType::Paradox, orderFields());
    createTable(dir.file("m.db"), TableType::Paradox, {{"id", FieldType::Long, 0, false}}, keyed());
    {
        auto t = openTable(path);
        t->setValChecks(orderChecks());
        RefLink l{"l", "m.db", {"id"}, {"id"}, RefUpdateRule::Restrict};
        t->addLink(l);
    }
    const auto good = enginetest::readBytes(dir.file("d.val"));
    // Each length keeps only a prefix of the complete file, from near its start up to one or three
    // bytes short of its end. Every one must be refused as Corrupt, not opened and not failed with
    // another code.
    for (const std::size_t cut : {std::size_t{7}, std::size_t{9}, std::size_t{12}, good.size() - 1, good.size() - 3}) {
        enginetest::writeBytes(dir.file("d.val"), std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
        try {
            openTable(path);
            // ADD_FAILURE rather than FAIL, so the remaining lengths are still tried.
            ADD_FAILURE() << "cut at " << cut << " opened";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::Corrupt) << cut << ": " << e.what();
        }
    }
}
