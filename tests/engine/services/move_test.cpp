// Cursors, table operations and the batch move with its side tables; the
// table of entry points a test can replace.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/database.h"
#include "engine/driver.h"
#include "engine/session.h"
#include "engine/config.h"
#include "engine/errors.h"
#include "engine/services/internal.h"
#include "tests/engine/services/fixture.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

// Exercises the services entry points reached through api(): opening cursors and reading their
// descriptions, creating, copying, deleting and restructuring tables, adding indexes, links and
// value checks, and moving rows between Paradox, dBASE and SQLite tables with batchMove. Most
// tests build the ORDERS source with makeSource, open the data database with openData, and create
// the narrower keyed target from targetDesc, whose refusals the source rows are chosen to trigger.
// SetUp points the private directory at a fresh folder, and the move tests read the problems and
// keyviol side tables from there after a move. Tests that need the dBASE or SQLite driver skip
// themselves when it is not built in.
class MoveTest : public ServicesTest {
protected:
    void SetUp() override {
        // The base SetUp runs first so that dir_ exists before the private folder is made inside
        // it.
        ServicesTest::SetUp();
        priv_ = dir_.path() + "/private";
        std::filesystem::create_directories(priv_);
        // Side tables written during a move (problems.db, keyviol.db) land in this folder, which
        // is why the tests read them from priv_ rather than from the data folder.
        setPrivateDirectory(priv_);
    }

    // ORDERS: id, who, amount, day, note; rows chosen to meet every refusal
    // of the narrower target below.
    void makeSource() {
        // The source has no key, so the duplicate id 1 below is accepted here and only the keyed
        // target refuses it.
        createTable(dataFile("orders.db"), TableType::Paradox,
                    {{"ID", FieldType::Long, 0}, {"WHO", FieldType::Alpha, 20}, {"AMOUNT", FieldType::Number, 0},
                     {"DAY", FieldType::Date, 0}, {"NOTE", FieldType::Memo, 10}});
        auto t = openTable(dataFile("orders.db"));
        // The only row with all five fields set; the tests later check its name, date and memo
        // after the move.
        t->append({std::int64_t{1}, std::string("张三"), 10.5, Date{738579}, std::string("first")});
        // Value{} leaves DAY and NOTE empty, so the only refusal this row meets is the id.
        t->append({std::int64_t{40000}, std::string("too big id"), 1.0, Value{}, Value{}});     // out of range
        t->append({std::int64_t{2}, std::string("名字太长了的人"), 2.0, Value{}, Value{}});       // does not fit 6 bytes
        // Fits the target in every field except that its id repeats row one's, so it goes to
        // keyviol rather than problems.
        t->append({std::int64_t{1}, std::string("dup"), 3.0, Value{}, std::string("again")});  // key violation
        // Meets no refusal and is the second row that reaches the target, with AMOUNT 4.25.
        t->append({std::int64_t{3}, std::string("ok"), 4.25, Date{1}, Value{}});
        t->close();
    }

    // TARGET: a keyed Paradox table with a short id and a 6-byte name.
    TableCreateDesc targetDesc(const char* name) {
        TableCreateDesc d;
        std::strcpy(d.tableName, name);
        std::strcpy(d.tableType, "PARADOX");
        // Short for ID and a 6-byte WHO are what make the 40000 id and the long name fail; the
        // other three fields match the source.
        const std::vector<FieldDef> defs = {{"ID", FieldType::Short, 0},   {"WHO", FieldType::Alpha, 6},
                                            {"AMOUNT", FieldType::Number, 0}, {"DAY", FieldType::Date, 0},
                                            {"NOTE", FieldType::Memo, 10}};
        for (std::size_t i = 0; i < defs.size(); ++i)
            d.fields.push_back(detail::describeField(defs[i], "PARADOX", static_cast<std::uint16_t>(i + 1)));
        IndexDesc pk;
        pk.primary = true;
        pk.unique = true;
        pk.keyFieldCount = 1;
        // Key field numbers use the same 1-based numbering, so 1 keys the table on ID.
        pk.keyFields[0] = 1;
        d.indexes.push_back(pk);
        return d;
    }

    // Full path of the private folder made in SetUp.
    std::string priv_;
};

TEST_F(MoveTest, CursorDescribesTheTable) {
    makeSource();
    DbHandle db = openData();
    CursorHandle cur = nullptr;
    // Opened read-only and exclusive; the table name is given without extension and resolves to
    // orders.db.
    expectOk(api().openTable(db, "orders", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur));
    CursorProps p;
    expectOk(api().getCursorProps(cur, &p));
    EXPECT_STREQ(p.tableName, "orders.db");
    EXPECT_STREQ(p.tableType, "PARADOX");
    EXPECT_EQ(p.fieldCount, 5);
    // All five source rows count, including the duplicate id, since the source has no key to
    // refuse it.
    EXPECT_EQ(p.recordCount, 5u);
    // The language driver reported for the source table is GBK.
    EXPECT_STREQ(p.langDriver, "GBK");
    // getFieldDescs fills one entry per field, so the buffer is sized from fieldCount first.
    std::vector<FieldDesc> f(p.fieldCount);
    expectOk(api().getFieldDescs(cur, f.data()));
    EXPECT_STREQ(f[1].name, "WHO");
    EXPECT_EQ(f[1].units1, 20);
    // fieldNum is 1-based, so the second entry, WHO, reports 2.
    EXPECT_EQ(f[1].fieldNum, 2);
    IndexDesc ix;
    // Index numbers start at 1 and the source has no index, so even the first is out of range.
    EXPECT_EQ(api().getIndexDesc(cur, 1, &ix), status::InvalidArgument) << "no indexes";
    expectOk(api().closeCursor(&cur));
    EXPECT_EQ(api().openTable(db, "absent", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur),
              status::NotFound);
    // The last error message names the table that was not found.
    EXPECT_NE(lastErrorMessage().find("absent"), std::string::npos);
    EXPECT_EQ(api().openTable(db, "../orders", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur),
              status::InvalidArgument)
        << "a table name never leaves the database's folder";

    ListHandle list = nullptr;
    expectOk(api().openTableList(db, &list));
    NameRecord n;
    // The list returns one NameRecord per call; the buffer size tells the call how much it may
    // fill.
    expectOk(api().getNextRecord(list, &n, sizeof n));
    EXPECT_STREQ(n.name, "orders.db");
    EXPECT_STREQ(n.type, "PARADOX");
    // The data folder holds only orders.db at this point, so the second read already reports the
    // end of the list.
    EXPECT_EQ(api().getNextRecord(list, &n, sizeof n), svcstatus::EndOfList);
    expectOk(api().closeList(&list));
}

// Every row either lands in the target or in "problems"/"keyviol" with its
// values and the reason; the move goes on and counts them.
TEST_F(MoveTest, BadRowsAreSetAsideAndCounted) {
    // Traced through targetDesc: row one moves, 40000 and the long name go to problems, the
    // repeated id 1 goes to keyviol, and id 3 moves, giving 2, 2 and 1.
    makeSource();
    DbHandle db = openData();
    TableCreateDesc desc = targetDesc("target");
    // The target must exist before the move; batchMove writes into an opened cursor and does not
    // create it.
    expectOk(api().createTable(db, false, &desc));
    CursorHandle src = nullptr, dst = nullptr;
    // Here the driver is named as PARADOX; the abort test below passes nullptr and the same table
    // still opens.
    expectOk(api().openTable(db, "orders", "PARADOX", nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &src));
    expectOk(api().openTable(db, "target", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &dst));
    BatchMoveOptions opts;
    BatchMoveResult res;
    // The move returns success although three rows were refused, because with default options
    // refused rows are set aside and counted.
    expectOk(api().batchMove(src, dst, &opts, &res));
    EXPECT_EQ(res.moved, 2u);
    EXPECT_EQ(res.problems, 2u);
    EXPECT_EQ(res.keyViolations, 1u);
    expectOk(api().closeCursor(&src));
    expectOk(api().closeCursor(&dst));

    const auto moved = readAll(dataFile("target.db"));
    ASSERT_EQ(moved.size(), 2u);
    // Rows keep the source order, so the first moved row is id 1 and the second is id 3.
    EXPECT_EQ(moved[0][0], Value(std::int64_t{1}));
    // If the name is stored as GBK at two bytes per character, 张三 takes 4 bytes and fits the
    // 6-byte field, while the seven-character name takes 14 and is refused.
    EXPECT_EQ(moved[0][1], Value(std::string("张三")));
    EXPECT_EQ(moved[0][4], Value(std::string("first")));
    EXPECT_EQ(moved[1][2], Value(4.25));

    const auto problems = readAll(priv_ + "/problems.db");
    ASSERT_EQ(problems.size(), 2u);
    // In problems every source value is stored as text, so the id reads back as the string
    // "40000".
    EXPECT_EQ(problems[0][0], Value(std::string("40000")));
    EXPECT_EQ(problems[0][1], Value(std::string("too big id")));
    // Column 5 follows the five source fields and holds the reason the row was refused.
    EXPECT_NE(std::get<std::string>(problems[0][5]).find("out of range"), std::string::npos);
    EXPECT_EQ(problems[1][1], Value(std::string("名字太长了的人")));
    // For the over-long name the reason names the field, WHO.
    EXPECT_NE(std::get<std::string>(problems[1][5]).find("WHO"), std::string::npos);
    const auto keyviol = readAll(priv_ + "/keyviol.db");
    ASSERT_EQ(keyviol.size(), 1u);
    // keyviol keeps the row's values as they were, including the memo NOTE.
    EXPECT_EQ(keyviol[0][1], Value(std::string("dup")));
    EXPECT_EQ(keyviol[0][4], Value(std::string("again")));
}

TEST_F(MoveTest, AbortOnFirstProblemStopsWithTheReason) {
    makeSource();
    DbHandle db = openData();
    TableCreateDesc desc = targetDesc("target");
    expectOk(api().createTable(db, false, &desc));
    CursorHandle src = nullptr, dst = nullptr;
    expectOk(api().openTable(db, "orders", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &src));
    expectOk(api().openTable(db, "target", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &dst));
    BatchMoveOptions opts;
    // With this flag the move stops at the first refused row instead of setting it aside and going
    // on.
    opts.abortOnFirstProblem = true;
    BatchMoveResult res;
    // The second source row, id 40000, is the first refusal, so the move fails there with its
    // reason in the last error message.
    EXPECT_NE(api().batchMove(src, dst, &opts, &res), 0);
    EXPECT_NE(lastErrorMessage().find("out of range"), std::string::npos) << lastErrorMessage();
    // Only that one row was counted before stopping; the later long name and duplicate are never
    // reached.
    EXPECT_EQ(res.problems, 1u);
    // A cursor may not be both source and target of a move.
    EXPECT_EQ(api().batchMove(src, src, &opts, &res), status::InvalidArgument);
    // The read-only source cursor is passed as the target here, so the move is refused before any
    // row is written.
    EXPECT_EQ(api().batchMove(dst, src, &opts, &res), status::ReadOnly) << "the target was opened read-only";
}

TEST_F(MoveTest, CreateRefusesAnExistingTableUnlessOverwriting) {
    makeSource();
    DbHandle db = openData();
    // The description is reused under the name of the existing source table to test the overwrite
    // rule.
    TableCreateDesc desc = targetDesc("orders");
    EXPECT_EQ(api().createTable(db, false, &desc), svcstatus::AlreadyExists);
    EXPECT_EQ(readAll(dataFile("orders.db")).size(), 5u) << "the old table is untouched";
    // With overwrite set, the old table is replaced by an empty one built from the description.
    expectOk(api().createTable(db, true, &desc));
    EXPECT_EQ(readAll(dataFile("orders.db")).size(), 0u);
    // The new table carries the primary key from targetDesc, one key field.
    EXPECT_EQ(openTable(dataFile("orders.db"))->keyFieldCount(), 1);

    TableCreateDesc bad = targetDesc("broken");
    // 999 is not a field type the create accepts, and the refusal leaves no file behind.
    bad.fields[0].type = 999;
    EXPECT_EQ(api().createTable(db, false, &bad), status::InvalidArgument);
    EXPECT_FALSE(std::filesystem::exists(dataFile("broken.db")));
    TableCreateDesc badIndex = targetDesc("broken");
    badIndex.indexes.push_back(IndexDesc{});
    badIndex.indexes.back().keyFieldCount = 1;
    // Field 9 does not exist in the five-field table; the index is checked before any file is
    // kept.
    badIndex.indexes.back().keyFields[0] = 9;
    EXPECT_NE(api().createTable(db, false, &badIndex), 0);
    EXPECT_FALSE(std::filesystem::exists(dataFile("broken.db"))) << "no half-made table is left";
}

TEST_F(MoveTest, CopyAndDeleteTables) {
    makeSource();
    DbHandle db = openData();
    // The copy goes outside the data folder, to a full path in the test folder.
    const std::string copy = dir_.file("saved.db");
    expectOk(api().copyTable(db, false, "orders", "PARADOX", copy.c_str()));
    EXPECT_EQ(readAll(copy).size(), 5u);
    // Copying onto an existing file without the overwrite flag is refused, as with createTable.
    EXPECT_EQ(api().copyTable(db, false, "orders", "PARADOX", copy.c_str()), svcstatus::AlreadyExists);
    expectOk(api().copyTable(db, true, "orders", "PARADOX", copy.c_str()));
    const std::string text = dir_.file("report.txt");
    // Here the source is named with its extension and no driver; a .txt destination yields a
    // tab-separated text export.
    expectOk(api().copyTable(db, false, "orders.db", nullptr, text.c_str()));
    std::ifstream in(text);
    std::stringstream ss;
    ss << in.rdbuf();
    // The first 24 characters are the header ID, WHO, AMOUNT, DAY, NOTE with four tabs and a
    // newline (23 characters) followed by the first row's id, 1.
    EXPECT_EQ(ss.str().substr(0, 24), "ID\tWHO\tAMOUNT\tDAY\tNOTE\n1");
    // A .dbf destination is refused for a copy with no driver given.
    EXPECT_EQ(api().copyTable(db, false, "orders", nullptr, dir_.file("x.dbf").c_str()), status::InvalidArgument);

    expectOk(api().deleteTable(db, "orders", "PARADOX"));
    EXPECT_FALSE(std::filesystem::exists(dataFile("orders.db")));
    // A second delete finds nothing and reports NotFound.
    EXPECT_EQ(api().deleteTable(db, "orders", "PARADOX"), status::NotFound);
}

TEST_F(MoveTest, IndexesAndLinksAreAddedToDesktopTables) {
    // Both tables start with no index; cust is keyed and indexed below, and ord gets a link to it.
    createTable(dataFile("cust.db"), TableType::Paradox, {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 20}});
    createTable(dataFile("ord.db"), TableType::Paradox, {{"NO", FieldType::Long, 0}, {"CUST", FieldType::Long, 0}});
    DbHandle db = openData();
    IndexDesc pk;
    pk.primary = true;
    pk.unique = true;
    pk.keyFieldCount = 1;
    pk.keyFields[0] = 1;
    // The same pk description keys both tables on their first field, ID and NO.
    expectOk(api().addIndex(db, nullptr, "cust", "PARADOX", &pk, nullptr));
    expectOk(api().addIndex(db, nullptr, "ord", "PARADOX", &pk, nullptr));
    IndexDesc byName;
    std::strcpy(byName.name, "BYNAME");
    byName.keyFieldCount = 1;
    // A secondary index on field 2, NAME; it has a name but is neither primary nor unique.
    byName.keyFields[0] = 2;
    expectOk(api().addIndex(db, nullptr, "cust", "PARADOX", &byName, nullptr));
    IndexDesc bad = byName;
    // Field 7 is past cust's two fields, so the index is refused.
    bad.keyFields[0] = 7;
    EXPECT_EQ(api().addIndex(db, nullptr, "cust", "PARADOX", &bad, nullptr), status::InvalidArgument);

    // restructure takes a TableCreateDesc naming an existing table; here it carries only a link
    // and the operation to apply to it.
    TableCreateDesc change;
    std::strcpy(change.tableName, "ord");
    std::strcpy(change.tableType, "PARADOX");
    LinkDesc link;
    std::strcpy(link.name, "ORDCUST");
    link.kind = LinkKind::Dependent;
    // The linked table is given as a full path to cust.db.
    std::strcpy(link.linkedTable, dataFile("cust.db").c_str());
    link.keyFieldCount = 1;
    link.thisKeys[0] = 2;
    // ord's field 2, CUST, refers to cust's field 1, ID, which is cust's primary key added above.
    link.otherKeys[0] = 1;
    change.links.push_back(link);
    // linkOps pairs with links by position, so this Add applies to links[0].
    change.linkOps.push_back(CreateOp::Add);
    expectOk(api().restructure(db, &change));

    CursorHandle cur = nullptr;
    expectOk(api().openTable(db, "cust", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur));
    CursorProps p;
    expectOk(api().getCursorProps(cur, &p));
    ASSERT_EQ(p.indexCount, 2);
    IndexDesc got[2];
    expectOk(api().getIndexDesc(cur, 1, &got[0]));
    expectOk(api().getIndexDesc(cur, 2, &got[1]));
    // The test does not rely on the order in which the two indexes are numbered, so it picks the
    // non-primary one.
    const IndexDesc& secondary = got[0].primary ? got[1] : got[0];
    EXPECT_TRUE(got[0].primary || got[1].primary);
    EXPECT_STREQ(secondary.name, "BYNAME");
    EXPECT_EQ(secondary.keyFieldCount, 1);
    EXPECT_EQ(secondary.keyFields[0], 2);
    expectOk(api().closeCursor(&cur));

    expectOk(api().openTable(db, "ord", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur));
    expectOk(api().getCursorProps(cur, &p));
    ASSERT_EQ(p.linkCount, 1);
    LinkDesc l;
    expectOk(api().getLinkDesc(cur, 1, &l));
    EXPECT_EQ(l.kind, LinkKind::Dependent);
    // The linked table may be stored in another form than the path given, so only the name cust is
    // checked.
    EXPECT_NE(std::string(l.linkedTable).find("cust"), std::string::npos) << l.linkedTable;
    EXPECT_EQ(l.keyFieldCount, 1);
    EXPECT_EQ(l.thisKeys[0], 2);
    EXPECT_EQ(l.otherKeys[0], 1);
    expectOk(api().closeCursor(&cur));

    // Field 9 does not exist in ord's two fields, so the link is refused.
    change.links[0].thisKeys[0] = 9;
    EXPECT_EQ(api().restructure(db, &change), status::InvalidArgument);
    // A field change in the same request is refused as unsupported, while the links alone were
    // accepted above.
    change.fields.push_back(FieldDesc{});
    EXPECT_EQ(api().restructure(db, &change), status::UnsupportedFormat);
}

// Declared here so the test below can call it before its definition further down.
bool dbaseBuiltIn();

TEST_F(MoveTest, ValueChecksAreCreatedWithTheTable) {
    DbHandle db = openData();
    TableCreateDesc desc = targetDesc("checked");
    ValCheckDesc c;
    // Field 3 is AMOUNT, the Number field of targetDesc.
    c.fieldNum = 3;
    c.required = true;
    c.hasMinimum = true;
    c.minimum = 0.0;
    c.hasDefault = true;
    c.defaultValue = 1.5;
    desc.valChecks.push_back(c);
    expectOk(api().createTable(db, false, &desc));
    CursorHandle cur = nullptr;
    expectOk(api().openTable(db, "checked", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur));
    CursorProps p;
    expectOk(api().getCursorProps(cur, &p));
    ASSERT_EQ(p.valCheckCount, 1);
    ValCheckDesc got;
    expectOk(api().getValCheckDesc(cur, 1, &got));
    EXPECT_EQ(got.fieldNum, 3);
    EXPECT_TRUE(got.required);
    EXPECT_TRUE(got.hasMinimum);
    // The minimum and default are stored as Values, so they compare as Value(0.0) and Value(1.5).
    EXPECT_EQ(got.minimum, Value(0.0));
    // Only the bounds that were set come back set; no maximum was given.
    EXPECT_FALSE(got.hasMaximum);
    EXPECT_EQ(got.defaultValue, Value(1.5));
    expectOk(api().closeCursor(&cur));

    // A table type without value checks is still created, keeping Required.
    if (dbaseBuiltIn()) {
        std::strcpy(desc.tableType, "DBASE");
        // The primary key from targetDesc is dropped for the dBASE table; desc.valChecks still
        // holds the check.
        desc.indexes.clear();
        CursorHandle src = nullptr;
        expectOk(api().openTable(db, "checked", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &src));
        std::vector<FieldDesc> in(5), out(5);
        expectOk(api().getFieldDescs(src, in.data()));
        // The fields are read back from the Paradox table just made and translated to dBASE forms
        // before the create.
        expectOk(api().translateRecordStructure("PARADOX", 5, in.data(), "DBASE", nullptr, out.data(), true));
        expectOk(api().closeCursor(&src));
        desc.fields = out;
        // The same name is free for dBASE because its file ends in .dbf, not .db.
        expectOk(api().createTable(db, false, &desc));
        EXPECT_TRUE(std::filesystem::exists(dataFile("checked.dbf")));
    }
}

bool dbaseBuiltIn() {
    // Searches the registered drivers by name; tests use this to skip when dBASE is not built in.
    for (const Driver* d : drivers())
        if (d->name == "DBASE") return true;
    return false;
}

// The target of a move made from the source's own description, translated
// to another driver.
void createTranslated(const EntryPoints& a, DbHandle db, CursorHandle src, const char* name, const char* driver) {
    CursorProps p;
    // A failed ASSERT in this helper returns only from it, so the calling test goes on to its next
    // step.
    ASSERT_EQ(a.getCursorProps(src, &p), 0) << lastErrorMessage();
    // Both buffers are sized from the source's field count; translation fills out one for one with
    // in.
    std::vector<FieldDesc> in(p.fieldCount), out(p.fieldCount);
    ASSERT_EQ(a.getFieldDescs(src, in.data()), 0);
    ASSERT_EQ(a.translateRecordStructure(p.tableType, p.fieldCount, in.data(), driver, nullptr, out.data(), true), 0)
        << lastErrorMessage();
    TableCreateDesc desc;
    std::strcpy(desc.tableName, name);
    std::strcpy(desc.tableType, driver);
    desc.fields = out;
    // Overwrite is set, so an existing table of the same name is replaced.
    ASSERT_EQ(a.createTable(db, true, &desc), 0) << lastErrorMessage();
}

// Paradox -> dBASE -> Paradox: every row that fits arrives with its values;
// on the way back the narrow keyed target sets the same rows aside as a
// Paradox source would.
TEST_F(MoveTest, ParadoxToDbaseAndBack) {
    if (!dbaseBuiltIn()) GTEST_SKIP() << "no dBASE driver built in";
    makeSource();
    DbHandle db = openData();
    CursorHandle src = nullptr, dst = nullptr;
    expectOk(api().openTable(db, "orders", "PARADOX", nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &src));
    // The dBASE target gets its structure from the source itself, so it holds every source field
    // without the Short id or 6-byte name.
    createTranslated(api(), db, src, "orders", "DBASE");
    expectOk(api().openTable(db, "orders", "DBASE", nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &dst));
    BatchMoveResult res;
    expectOk(api().batchMove(src, dst, nullptr, &res));
    // The translated target has no key and no narrow fields, so all five rows move, the duplicate
    // id and the long name included.
    EXPECT_EQ(res.moved, 5u);
    EXPECT_EQ(res.problems, 0u);
    expectOk(api().closeCursor(&src));
    expectOk(api().closeCursor(&dst));
    const auto rows = readAll(dataFile("orders.dbf"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][1], Value(std::string("张三")));
    // The date comes back with the same Date value as in the source.
    EXPECT_EQ(rows[0][3], Value(Date{738579}));
    EXPECT_EQ(rows[0][4], Value(std::string("first")));

    TableCreateDesc desc = targetDesc("back");
    expectOk(api().createTable(db, false, &desc));
    // Named with its extension and no driver, the dBASE table is found as the source.
    expectOk(api().openTable(db, "orders.dbf", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &src));
    expectOk(api().openTable(db, "back", "PARADOX", nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &dst));
    expectOk(api().batchMove(src, dst, nullptr, &res));
    // The dBASE source carries the same five rows, so targetDesc refuses the same three and the
    // counts match the Paradox move.
    EXPECT_EQ(res.moved, 2u);
    EXPECT_EQ(res.problems, 2u);
    EXPECT_EQ(res.keyViolations, 1u);
    const auto back = readAll(dataFile("back.db"));
    ASSERT_EQ(back.size(), 2u);
    // The second row kept is again id 3, with AMOUNT 4.25.
    EXPECT_EQ(back[1][2], Value(4.25));
}

// A number with more decimals than the dBASE field keeps is set aside,
// never rounded.
TEST_F(MoveTest, NumbersAreNeverRoundedIntoDbase) {
    if (!dbaseBuiltIn()) GTEST_SKIP() << "no dBASE driver built in";
    // A single Number field; the three values test a plain fit, too many decimals and a too-large
    // number.
    createTable(dataFile("prices.db"), TableType::Paradox, {{"PRICE", FieldType::Number, 0}});
    {
        auto t = openTable(dataFile("prices.db"));
        t->append({1.25});
        t->append({1.123456});
        t->append({1e30});
        // Closing before openData writes the rows out so the services cursor sees them.
        t->close();
    }
    DbHandle db = openData();
    CursorHandle src = nullptr, dst = nullptr;
    expectOk(api().openTable(db, "prices", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &src));
    createTranslated(api(), db, src, "prices", "DBASE");
    expectOk(api().openTable(db, "prices.dbf", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &dst));
    BatchMoveResult res;
    // A nullptr options pointer uses the defaults, so refused rows are set aside and the move
    // still succeeds.
    expectOk(api().batchMove(src, dst, nullptr, &res));
    EXPECT_EQ(res.moved, 1u);
    EXPECT_EQ(res.problems, 2u);
    const auto problems = readAll(priv_ + "/problems.db");
    ASSERT_EQ(problems.size(), 2u);
    // The refused values are stored in problems as text, so 1e30 reads back as "1e+30".
    EXPECT_EQ(problems[0][0], Value(std::string("1.123456")));
    EXPECT_EQ(problems[1][0], Value(std::string("1e+30")));
}

// dBASE indexes are tags: a field key and an expression key are added by
// tag name and read back with their expressions.
TEST_F(MoveTest, DbaseTagsAreAddedAndDescribed) {
    if (!dbaseBuiltIn()) GTEST_SKIP() << "no dBASE driver built in";
    createTable(dataFile("cities.dbf"), TableType::DBase, {{"NAME", FieldType::Alpha, 20}, {"CITY", FieldType::Alpha, 20}});
    DbHandle db = openData();
    IndexDesc byCity;
    // dBASE keys are named by tagName, not by the index name used for Paradox.
    std::strcpy(byCity.tagName, "BYCITY");
    byCity.keyFieldCount = 1;
    byCity.keyFields[0] = 2;
    // Named without extension but with DBASE as the driver, the call reaches cities.dbf.
    expectOk(api().addIndex(db, nullptr, "cities", "DBASE", &byCity, nullptr));
    IndexDesc expr;
    std::strcpy(expr.tagName, "NAMECITY");
    // With expression set, the key comes from keyExpression rather than from keyFields.
    expr.expression = true;
    expr.keyFieldCount = 1;
    std::strcpy(expr.keyExpression, "UPPER(NAME)+CITY");
    // The same table is reached here by its file name with no driver.
    expectOk(api().addIndex(db, nullptr, "cities.dbf", nullptr, &expr, nullptr));

    CursorHandle cur = nullptr;
    expectOk(api().openTable(db, "cities", "DBASE", nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur));
    CursorProps p;
    expectOk(api().getCursorProps(cur, &p));
    EXPECT_STREQ(p.tableType, "DBASE");
    ASSERT_EQ(p.indexCount, 2);
    IndexDesc got[2];
    expectOk(api().getIndexDesc(cur, 1, &got[0]));
    expectOk(api().getIndexDesc(cur, 2, &got[1]));
    // The two tags may come back in either order, so they are matched by tag name.
    const IndexDesc& a = std::strcmp(got[0].tagName, "BYCITY") == 0 ? got[0] : got[1];
    const IndexDesc& b = &a == &got[0] ? got[1] : got[0];
    EXPECT_STREQ(a.tagName, "BYCITY");
    EXPECT_FALSE(a.expression);
    EXPECT_EQ(a.keyFields[0], 2);
    EXPECT_STREQ(b.tagName, "NAMECITY");
    EXPECT_TRUE(b.expression);
    EXPECT_STREQ(b.keyExpression, "UPPER(NAME)+CITY");
    expectOk(api().closeCursor(&cur));
}

// A desktop table moved into an SQL server's database (SQLite here):
// structure translated, table created, every row arrives.
TEST_F(MoveTest, ParadoxIntoAnSqliteDatabase) {
    const auto types = databaseTypes();
    // SQLite is looked up among the database types; without it the test skips.
    if (std::find(types.begin(), types.end(), "SQLITE") == types.end()) GTEST_SKIP() << "no SQLite driver built in";
    makeSource();
    const std::string file = dir_.file("lite.sqlite");
    // The config gives two aliases, DATA for the data folder and LITE for the SQLite file.
    const std::string text = "[\\DATABASES\\DATA\\DB INFO]\nTYPE=STANDARD\nPATH=" + dataDir() +
                             "\n[\\DATABASES\\LITE\\DB INFO]\nTYPE=SQLITE\nPATH=" + file + "\n";
    enginetest::writeBytes(configFile(), std::vector<std::uint8_t>(text.begin(), text.end()));
    // The new config is only seen after the session reloads it.
    reloadSessionConfig();
    DbHandle data = openData();
    DbHandle lite = nullptr;
    expectOk(api().openDatabase("LITE", nullptr, &lite));
    // Keeping the handle in open_ puts it with the fixture's other open handles.
    open_.push_back(lite);
    DriverDesc d;
    expectOk(api().getDriverDesc("SQLITE", &d));
    EXPECT_EQ(d.category, DriverCategoryCode::SqlServer);

    CursorHandle src = nullptr, dst = nullptr;
    expectOk(api().openTable(data, "orders", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &src));
    CursorProps p;
    expectOk(api().getCursorProps(src, &p));
    std::vector<FieldDesc> in(p.fieldCount), out(p.fieldCount);
    expectOk(api().getFieldDescs(src, in.data()));
    // The Paradox fields are translated to SQLite forms before the table is created in the LITE
    // database.
    expectOk(api().translateRecordStructure("PARADOX", p.fieldCount, in.data(), "SQLITE", nullptr, out.data(), true));
    TableCreateDesc desc;
    std::strcpy(desc.tableName, "orders");
    std::strcpy(desc.tableType, "SQLITE");
    desc.fields = out;
    // The table is created through the LITE handle, so it goes into the SQLite file rather than
    // the data folder.
    expectOk(api().createTable(lite, false, &desc));
    expectOk(api().openTable(lite, "orders", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &dst));
    BatchMoveResult res;
    expectOk(api().batchMove(src, dst, nullptr, &res));
    EXPECT_EQ(res.moved, 5u);
    EXPECT_EQ(res.problems, 0u);
    // When rows are refused, each one's reason, the last column of problems, is reported as a
    // failure.
    if (res.problems) {
        for (const auto& row : readAll(priv_ + "/problems.db")) ADD_FAILURE() << detail::valueToText(row.back());
    }
    expectOk(api().closeCursor(&src));
    expectOk(api().closeCursor(&dst));

    // Reads the SQLite file through the engine directly, not through the services cursor used for
    // the move.
    auto db = engine::openDatabase("SQLITE", {{"PATH", file}});
    auto rows = db->readTable("orders");
    Row r;
    std::vector<Row> all;
    while (rows->next(r)) all.push_back(r);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0][1], Value(std::string("张三")));
    // The date survives the move as the same Date value.
    EXPECT_EQ(all[0][3], Value(Date{738579}));
}

// A test (or a later driver) can stand in for the engine: callers reach
// whatever table is installed.
TEST_F(ServicesTest, AFakeTableOfEntryPointsTakesTheEnginesPlace) {
    // static so the captureless lambda below can reach it; it counts calls that reach the fake.
    static int calls = 0;
    // Starts from a copy of the engine's table so only openDatabase is replaced.
    EntryPoints fake = engineEntryPoints();
    fake.openDatabase = [](const char*, const PasswordPrompt*, DbHandle* out) -> Status {
        ++calls;
        *out = nullptr;
        // Returns NeedPassword without opening anything, so the caller can tell the fake answered.
        return status::NeedPassword;
    };
    setEntryPoints(&fake);
    DbHandle db = nullptr;
    // api() now goes through the installed table, so the fake answers.
    EXPECT_EQ(api().openDatabase("DATA", nullptr, &db), status::NeedPassword);
    EXPECT_EQ(calls, 1);
    DriverDesc d;
    // Every entry not replaced still reaches the engine.
    EXPECT_EQ(api().getDriverDesc("PARADOX", &d), 0) << "the other entries are the engine's";
    // nullptr puts the engine's own table back in place.
    setEntryPoints(nullptr);
    expectOk(api().openDatabase("DATA", nullptr, &db));
    // The count stays at 1, showing this open went to the engine and not the fake.
    EXPECT_EQ(calls, 1);
    expectOk(api().closeDatabase(&db));
}

TEST_F(MoveTest, ClosingADatabaseClosesItsCursors) {
    makeSource();
    DbHandle db = openData();
    CursorHandle cur = nullptr;
    expectOk(api().openTable(db, "orders", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &cur));
    // The cursor is still open when its database is closed.
    expectOk(api().closeDatabase(&db));
    CursorProps p;
    // Closing the database also closed the cursor, so its handle is no longer accepted.
    EXPECT_EQ(api().getCursorProps(cur, &p), svcstatus::BadHandle);
}

}  // namespace
}  // namespace servicestest
