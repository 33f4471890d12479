/*
 * Exercises Paradox tables through the engine's public calls: createTable builds the files,
 * openTable gives a table to append to, update, remove from and flush, and a second open checks
 * what reached the disk. The tests cover every writable field type across format levels and block
 * sizes, keyed ordering, required fields and bad values, and text in code pages 936, 1251 and
 * 1252. They also cover operations on a table's family of files and bytes the engine reads but
 * does not own, which must survive a save unchanged. patchFile and fileHolds edit and search raw
 * file bytes for those later tests. The session's default code page is shared state that one test
 * changes and then restores.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "engine/session.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

// One field of each writable type. sampleRows supplies values in exactly this order, and the tests
// reach fields by index, so 9 is the AutoInc and 13 the BCD. Only name is required.
std::vector<FieldDef> everyWritableType() {
    return {
        {"name", FieldType::Alpha, 20, true},
        {"s", FieldType::Short, 0, false},
        {"l", FieldType::Long, 0, false},
        {"num", FieldType::Number, 0, false},
        {"cash", FieldType::Money, 0, false},
        {"day", FieldType::Date, 0, false},
        {"at", FieldType::Time, 0, false},
        {"stamp", FieldType::Timestamp, 0, false},
        {"ok", FieldType::Logical, 0, false},
        {"id", FieldType::AutoInc, 0, false},
        {"raw", FieldType::Bytes, 6, false},
        {"note", FieldType::Memo, 8, false},
        {"pic", FieldType::Blob, 4, false},
        {"dec", FieldType::BCD, 2, false},
    };
}

CreateOptions keyed1() {
    CreateOptions co;
    co.keyFieldCount = 1;
    return co;
}

CreateOptions cp1252() {
    CreateOptions co;
    co.codePage = 1252;
    return co;
}

// Each int is narrowed to one byte, so values outside 0..255 wrap modulo 256.
Bytes bytesOf(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.data.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Four rows of edge values: the Short and Long extremes used here, 1e300, the first and last Time
// values, -0.0, and memo and blob contents far larger than their declared sizes of 8 and 4. They
// also hold Bytes filling all 6 bytes with 255 and a BCD string of 29 integer digits and 2
// decimals. Row 2 sets the AutoInc to 40; the others leave it empty.
std::vector<Row> sampleRows() {
    std::vector<Row> rows;
    rows.push_back({std::string("未定义"), std::int64_t(-32767), std::int64_t(-2147483647), -0.5, 12.25, Date{730000},
                    Time{0}, Timestamp{63000000000000.0}, false, std::monostate{}, bytesOf({1, 0, 2}),
                    std::string("短"), bytesOf({9}), std::string("-12.34")});
    rows.push_back({std::string("画面1"), std::int64_t(32767), std::int64_t(2147483647), 1e300, -7.0, Date{1},
                    Time{86399999}, Timestamp{1.5}, true, std::monostate{}, bytesOf({255, 255, 255, 255, 255, 255}),
                    std::string(5000, 'm') + "未定义", Bytes{std::vector<std::uint8_t>(9000, 0xAB)}, std::string("0.00")});
    rows.push_back({std::string("x"), std::monostate{}, std::int64_t(0), 0.0, std::monostate{}, std::monostate{},
                    std::monostate{}, std::monostate{}, std::monostate{}, std::int64_t(40), std::monostate{},
                    std::monostate{}, std::monostate{}, std::monostate{}});
    rows.push_back({std::string("after autoinc"), std::int64_t(0), std::monostate{}, -0.0, 0.0, std::monostate{},
                    std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                    std::string(300, 'q'), Bytes{std::vector<std::uint8_t>(100, 1)}, std::string("99999999999999999999999999999.99")});
    return rows;
}

TEST(Paradox, EveryWritableTypeRoundTrips) {
    for (int version : {7, 5}) {
        for (int kb : {1, 2, 4, 16}) {
            // Level 5 is tried only with blocks of up to 4 KB; level 7 also gets 16 KB.
            if (version < 7 && kb > 4) continue;
            TempDir dir;
            const std::string path = dir.file("all.db");
            CreateOptions co;
            co.version = version;
            co.blockSizeKb = kb;
            createTable(path, TableType::Paradox, everyWritableType(), co);
            auto t = openTable(path);
            std::vector<Row> expect;
            for (auto r : sampleRows()) {
                auto at = t->append(r);
                // Expected values come from row() right after the append, not from the input,
                // since what is stored can differ from what was given; the reopened file must then
                // match this in-memory view.
                expect.push_back(t->row(at));
            }
            // Autoincrement fills empty values from the counter, keeping given ones.
            EXPECT_EQ(std::get<std::int64_t>(expect[0][9]), 1);
            EXPECT_EQ(std::get<std::int64_t>(expect[1][9]), 2);
            // Trace: rows 0 and 1 draw 1 and 2, row 2 keeps its given 40, and row 3 draws 41, so
            // the counter moves past a given value.
            EXPECT_EQ(std::get<std::int64_t>(expect[2][9]), 40);
            EXPECT_EQ(std::get<std::int64_t>(expect[3][9]), 41);
            t->close();

            auto u = openTable(path);
            ASSERT_EQ(u->rowCount(), expect.size());
            // No code page was given at creation, so the table carries the session default, 936.
            EXPECT_EQ(u->codePage(), 936);
            for (std::size_t i = 0; i < expect.size(); ++i)
                for (std::size_t f = 0; f < expect[i].size(); ++f)
                    EXPECT_EQ(u->row(i)[f], expect[i][f]) << "row " << i << " field " << f << " v" << version << " " << kb << "KB";
            const auto& f = u->fields();
            ASSERT_EQ(f.size(), everyWritableType().size());
            for (std::size_t i = 0; i < f.size(); ++i) {
                EXPECT_EQ(f[i].name, everyWritableType()[i].name);
                EXPECT_EQ(f[i].type, everyWritableType()[i].type);
                EXPECT_EQ(f[i].size, everyWritableType()[i].size);
                EXPECT_EQ(f[i].required, everyWritableType()[i].required);
            }
            // The largest BCD value comes back as the exact digit string.
            EXPECT_EQ(std::get<std::string>(u->row(3)[13]), "99999999999999999999999999999.99");
        }
    }
}

TEST(Paradox, OlderLevelsRoundTripTheirTypes) {
    for (int version : {3, 4}) {
        TempDir dir;
        const std::string path = dir.file("old.db");
        std::vector<FieldDef> f = {{"t", FieldType::Alpha, 12, true}, {"s", FieldType::Short, 0, false},
                                   {"n", FieldType::Number, 0, false}, {"m", FieldType::Money, 0, false},
                                   {"d", FieldType::Date, 0, false}};
        // Level 4 tables also get a memo and a blob; level 3 gets neither.
        if (version == 4) {
            f.push_back({"memo", FieldType::Memo, 5, false});
            f.push_back({"bin", FieldType::Blob, 0, false});
        }
        CreateOptions co;
        co.version = version;
        createTable(path, TableType::Paradox, f, co);
        Row r = {std::string("未定义"), std::int64_t(-2), 2.5, 7.75, Date{700000}};
        if (version == 4) {
            r.push_back(std::string(100, 'x'));
            r.push_back(Bytes{std::vector<std::uint8_t>(50, 3)});
        }
        {
            auto t = openTable(path);
            t->append(r);
        }
        // A level 3 table names no code page: the session's default reads it.
        auto t = openTable(path);
        EXPECT_EQ(t->codePage(), 936);
        // At these levels the row read back equals the input exactly.
        EXPECT_EQ(t->row(0), r) << "level " << version;
        // Types of later levels are refused at creation.
        co.version = version;
        // A Long field is refused when creating a table at level 3 or 4.
        EXPECT_THROW(createTable(dir.file("bad.db"), TableType::Paradox, {{"l", FieldType::Long, 0, false}}, co), EngineError);
    }
}

TEST(Paradox, ManyRowsAcrossBlocksUpdateAndRemove) {
    TempDir dir;
    const std::string path = dir.file("many.db");
    // The table is unkeyed, so rows keep append order and indices shift only on removal.
    createTable(path, TableType::Paradox, {{"n", FieldType::Long, 0, true}, {"t", FieldType::Alpha, 30, false}}, {});
    auto t = openTable(path);
    for (int i = 0; i < 5000; ++i) t->append({std::int64_t(i), std::string("行") + std::to_string(i)});
    t->update(10, {std::int64_t(-10), std::string("changed")});
    // Removing row 0 shifts every row down by one: the row updated at 10 is read at 9, and the
    // last one, 4999, at 4998.
    t->remove(0);
    t->flush();
    OpenOptions ro;
    ro.readOnly = true;
    // The read-only open happens while t is still open, so it sees only what flush wrote; it
    // refuses appends with EngineError.
    auto u = openTable(path, TableType::Default, ro);
    ASSERT_EQ(u->rowCount(), 4999u);
    EXPECT_EQ(u->row(9), (Row{std::int64_t(-10), std::string("changed")}));
    EXPECT_EQ(u->row(4998), (Row{std::int64_t(4999), std::string("行4999")}));
    EXPECT_THROW(u->append({std::int64_t(1), std::string()}), EngineError);
    t->removeAll();
    t->close();
    EXPECT_EQ(openTable(path)->rowCount(), 0u);
}

TEST(Paradox, ManyMemosOfEverySizeRoundTrip) {
    // Sizes around the record leader, the shared-block limit and the 4 KB
    // chunk; many of them fill several shared blocks.
    TempDir dir;
    const std::string path = dir.file("memos.db");
    createTable(path, TableType::Paradox, {{"m", FieldType::Memo, 10, false}, {"b", FieldType::Blob, 0, false}}, {});
    std::vector<Row> rows;
    for (int i = 0; i < 400; ++i) {
        // Length n = (i*37) % 2200, plus 4090 when i is a multiple of 50: i = 1 gives 37, i = 59
        // gives 2183, and i = 50 gives 1850 + 4090 = 5940. Blobs get n/2 bytes.
        const std::size_t n = static_cast<std::size_t>((i * 37) % 2200 + (i % 50 == 0 ? 4090 : 0));
        std::string text;
        for (std::size_t k = 0; k < n; ++k) text.push_back(static_cast<char>('a' + (k + static_cast<std::size_t>(i)) % 26));
        Bytes blob;
        for (std::size_t k = 0; k < n / 2; ++k) blob.data.push_back(static_cast<std::uint8_t>(k * 7 + static_cast<std::size_t>(i)));
        Row r;
        r.push_back(text.empty() ? Value() : Value(text));
        r.push_back(blob.data.empty() ? Value() : Value(blob));
        rows.push_back(r);
    }
    {
        auto t = openTable(path);
        for (const auto& r : rows) t->append(r);
    }
    auto t = openTable(path);
    ASSERT_EQ(t->rowCount(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(t->row(i), rows[i]) << "row " << i;
}

TEST(Paradox, KeyedTableKeepsKeyOrderOnAppendAndUpdate) {
    TempDir dir;
    const std::string path = dir.file("keyed.db");
    CreateOptions co;
    co.keyFieldCount = 2;
    createTable(path, TableType::Paradox,
                {{"a", FieldType::Alpha, 10, true}, {"b", FieldType::Long, 0, true}, {"v", FieldType::Alpha, 10, false}}, co);
    auto t = openTable(path);
    EXPECT_EQ(t->keyFieldCount(), 2);
    t->append({std::string("m"), std::int64_t(5), std::string("1")});
    t->append({std::string("c"), std::int64_t(9), std::string("2")});
    // Rows sort by a, then b. After m5 and c9 the order is c9, m5, so m-1 lands between them at
    // index 1, and z0 goes to the end at index 3.
    EXPECT_EQ(t->append({std::string("m"), std::int64_t(-1), std::string("3")}), 1u);
    EXPECT_EQ(t->append({std::string("z"), std::int64_t(0), std::string("4")}), 3u);
    // Update moves the row to its new key position.
    EXPECT_EQ(t->update(0, {std::string("zz"), std::int64_t(1), std::string("2")}), 3u);
    // An update that keeps the key leaves the row in place.
    EXPECT_EQ(t->update(1, {std::string("m"), std::int64_t(5), std::string("same key")}), 1u);
    try {
        t->append({std::string("z"), std::int64_t(0), std::string("dup")});
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::KeyViolation);
    }
    // Turning m-1, now at row 0, into the existing key z0 is refused as well.
    EXPECT_THROW(t->update(0, {std::string("z"), std::int64_t(0), std::string()}), EngineError);
    t->close();
    auto u = openTable(path);
    std::vector<std::string> order;
    for (std::size_t i = 0; i < u->rowCount(); ++i)
        order.push_back(std::get<std::string>(u->row(i)[0]) + std::to_string(std::get<std::int64_t>(u->row(i)[1])));
    // b compares as a number, so m-1 sorts before m5.
    EXPECT_EQ(order, (std::vector<std::string>{"m-1", "m5", "z0", "zz1"}));
    // A keyed table also gets a .px file beside the .db.
    EXPECT_TRUE(std::filesystem::exists(dir.file("keyed.px")));
}

TEST(Paradox, RequiredFieldRefusedWhenEmpty) {
    TempDir dir;
    const std::string path = dir.file("req.db");
    createTable(path, TableType::Paradox, {{"a", FieldType::Alpha, 10, true}, {"n", FieldType::Long, 0, true}}, {});
    // Required fields alone are enough for the .val file to be made at creation.
    EXPECT_TRUE(std::filesystem::exists(dir.file("req.val")));
    auto t = openTable(path);
    EXPECT_TRUE(t->fields()[0].required);
    // Missing means an empty Value or an empty string. Each case must fail with RequiredMissing
    // and an error text that names req.db.
    for (Row r : {Row{std::monostate{}, std::int64_t(1)}, Row{std::string(""), std::int64_t(1)}, Row{std::string("x"), std::monostate{}}}) {
        try {
            t->append(r);
            FAIL();
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::RequiredMissing);
            EXPECT_NE(std::string(e.what()).find("req.db"), std::string::npos);
        }
    }
    t->append({std::string("x"), std::int64_t(0)});
    // The same rule holds on update, and the failed update leaves the single row.
    EXPECT_THROW(t->update(0, {std::string("x"), std::monostate{}}), EngineError);
    EXPECT_EQ(t->rowCount(), 1u);
}

TEST(Paradox, OverlongGbkTextCutOnCharacterBoundaryOrRefused) {
    TempDir dir;
    const std::string path = dir.file("long.db");
    // The Alpha size counts bytes, here 5, in the default code page 936 (GBK).
    createTable(path, TableType::Paradox, {{"t", FieldType::Alpha, 5, false}}, {});
    {
        auto t = openTable(path);
        // 未定义 is 6 bytes in GBK: the third character does not fit.
        t->append({std::string("未定义")});
        // Trace: "未定义" is 6 bytes, so two whole characters (4 bytes) fit. "a未定义" is 7 bytes, so
        // "a" plus two characters makes exactly 5. A character is never split.
        t->append({std::string("a未定义")});
        EXPECT_EQ(std::get<std::string>(t->row(0)[0]), "未定");
        EXPECT_EQ(std::get<std::string>(t->row(1)[0]), "a未定");
        t->close();
        auto u = openTable(path);
        EXPECT_EQ(std::get<std::string>(u->row(0)[0]), "未定");
        EXPECT_EQ(std::get<std::string>(u->row(1)[0]), "a未定");
    }
    OpenOptions refuse;
    // With OverlongText::Refuse, the same too-long text fails with ValueTooLong instead of being
    // cut.
    refuse.overlong = OverlongText::Refuse;
    auto t = openTable(path, TableType::Default, refuse);
    try {
        t->append({std::string("未定义")});
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::ValueTooLong);
    }
    t->append({std::string("画面1")});  // exactly 5 bytes
    // It lands at index 2, after the two cut rows written earlier.
    EXPECT_EQ(std::get<std::string>(t->row(2)[0]), "画面1");
}

TEST(Paradox, DefaultCodePageIsASessionSetting) {
    TempDir dir;
    // The default code page is read when the table is created and is stored in it; changing the
    // session default afterwards does not change how the table is read.
    setDefaultCodePage(1251);
    createTable(dir.file("c.db"), TableType::Paradox, {{"t", FieldType::Alpha, 10, false}}, {});
    // Restored to 936, which other tests in this file expect when they give no code page.
    setDefaultCodePage(936);
    auto t = openTable(dir.file("c.db"));
    EXPECT_EQ(t->codePage(), 1251);
    t->append({std::string("Ёлка")});
    t->close();
    EXPECT_EQ(std::get<std::string>(openTable(dir.file("c.db"))->row(0)[0]), "Ёлка");
}

TEST(Paradox, BadValuesAreRefusedWithoutChangingTheTable) {
    TempDir dir;
    createTable(dir.file("v.db"), TableType::Paradox,
                {{"s", FieldType::Short, 0, false}, {"a", FieldType::Alpha, 4, false}}, cp1252());
    auto t = openTable(dir.file("v.db"));
    struct Case {
        Row row;
        Status code;
    };
    // In order: 40000 is beyond a Short, text is given for a Short field, a character that code
    // page 1252 cannot hold, and a row with fewer values than fields.
    const Case cases[] = {
        {{std::int64_t(40000), std::monostate{}}, status::InvalidArgument},
        {{std::string("x"), std::monostate{}}, status::InvalidArgument},
        {{std::monostate{}, std::string("未")}, status::CodePage},
        {{std::monostate{}}, status::InvalidArgument},
    };
    for (const auto& c : cases) {
        try {
            t->append(c.row);
            ADD_FAILURE() << "expected an error";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            EXPECT_NE(std::string(e.what()).find("v.db"), std::string::npos) << e.what();
        }
    }
    // No refused row reaches the table.
    EXPECT_EQ(t->rowCount(), 0u);
}

TEST(Paradox, RowsHoldWhatWillBeReadBack) {
    TempDir dir;
    createTable(dir.file("b.db"), TableType::Paradox, {{"a", FieldType::Alpha, 8, false}, {"b", FieldType::Bytes, 3, false}}, {});
    auto t = openTable(dir.file("b.db"));
    t->append({std::string("ab\0cd", 5), Bytes{{0, 0}}});
    t->append({std::string("x"), Bytes{{5}}});
    // Values read back as stored: text stops at its first NUL, all-zero Bytes read as empty, and
    // short Bytes are padded with zeros to the 3-byte size.
    EXPECT_EQ(t->row(0), (Row{std::string("ab"), std::monostate{}}));
    EXPECT_EQ(t->row(1), (Row{std::string("x"), Bytes{{5, 0, 0}}}));
    // These in-memory values are what the reopened file must give back.
    const Row first = t->row(0), second = t->row(1);
    t->close();
    auto u = openTable(dir.file("b.db"));
    EXPECT_EQ(u->row(0), first);
    EXPECT_EQ(u->row(1), second);
}

TEST(Paradox, CreateRejectsBadFieldLists) {
    TempDir dir;
    // Each list is refused with InvalidArgument: no fields, an empty name, Alpha sizes 0 and 300,
    // two names that differ only in case, a name that is too long, a Graphic field, and a BCD of
    // size 40.
    const std::vector<std::vector<FieldDef>> bad = {
        {},
        {{"", FieldType::Long, 0, false}},
        {{"a", FieldType::Alpha, 0, false}},
        {{"a", FieldType::Alpha, 300, false}},
        {{"a", FieldType::Long, 0, false}, {"A", FieldType::Long, 0, false}},
        {{"this_field_name_is_far_too_long", FieldType::Long, 0, false}},
        {{"picture", FieldType::Graphic, 10, false}},
        {{"d", FieldType::BCD, 40, false}},
    };
    for (const auto& fields : bad) {
        try {
            createTable(dir.file("bad.db"), TableType::Paradox, fields, {});
            ADD_FAILURE();
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::InvalidArgument) << e.what();
        }
    }
    for (int keys : {-1, 1, 2}) {  // out of range, a memo key, more keys than fields
        try {
            CreateOptions co;
            co.keyFieldCount = keys;
            createTable(dir.file("bad.db"), TableType::Paradox, {{"m", FieldType::Memo, 10, false}}, co);
            ADD_FAILURE();
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::InvalidArgument) << e.what();
        }
    }
    // No failed create leaves a bad.db behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.db")));
}

TEST(Paradox, CreateReplacesTableAndFamily) {
    TempDir dir;
    const std::string path = dir.file("r.db");
    createTable(path, TableType::Paradox, {{"k", FieldType::Long, 0, true}, {"m", FieldType::Memo, 10, false}}, keyed1());
    {
        auto t = openTable(path);
        t->append({std::int64_t(1), std::string(100, 'x')});
    }
    // r.X02 shares the table's stem; the re-create must remove it along with the old table's .px,
    // .mb and .val.
    enginetest::writeBytes(dir.file("r.X02"), {1, 2, 3});
    createTable(path, TableType::Paradox, {{"t", FieldType::Alpha, 10, false}}, {});
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.px")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.mb")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.val")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.X02")));
    auto t = openTable(path);
    EXPECT_EQ(t->rowCount(), 0u);
    EXPECT_EQ(t->fields().size(), 1u);
}

TEST(Paradox, DeleteRenameCopyMoveTheFamily) {
    TempDir dir;
    const std::string a = dir.file("a.db"), b = dir.file("b.db"), c = dir.file("c.db");
    createTable(a, TableType::Paradox, {{"k", FieldType::Long, 0, true}, {"m", FieldType::Memo, 10, false}}, keyed1());
    {
        auto t = openTable(a);
        t->append({std::int64_t(7), std::string(50, 'x')});
    }
    // a.Y01 counts as part of the family and is copied, renamed and deleted with it; a.xls does
    // not.
    enginetest::writeBytes(dir.file("a.Y01"), {1});
    enginetest::writeBytes(dir.file("a.xls"), {1});  // shares the stem, not the family
    copyTable(a, b);
    for (const char* f : {"a.db", "a.px", "a.mb", "a.val", "a.Y01", "b.db", "b.px", "b.mb", "b.val", "b.Y01"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(f))) << f;
    renameTable(b, c);
    for (const char* f : {"b.db", "b.px", "b.mb", "b.val", "b.Y01"}) EXPECT_FALSE(std::filesystem::exists(dir.file(f))) << f;
    EXPECT_EQ(std::get<std::string>(openTable(c)->row(0)[1]), std::string(50, 'x'));
    deleteTable(a);
    for (const char* f : {"a.db", "a.px", "a.mb", "a.val", "a.Y01"}) EXPECT_FALSE(std::filesystem::exists(dir.file(f))) << f;
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.xls")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.xls")));
    // After the rename and the delete, c remains and a is gone, and a second delete of a fails
    // with NotFound.
    EXPECT_TRUE(tableExists(c));
    EXPECT_FALSE(tableExists(a));
    try {
        deleteTable(a);
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::NotFound);
    }
}

TEST(Paradox, FlushKeepsFilesItDoesNotOwn) {
    TempDir dir;
    const std::string path = dir.file("f.db");
    createTable(path, TableType::Paradox, {{"n", FieldType::Long, 0, false}, {"id", FieldType::AutoInc, 0, false}}, {});
    // A save leaves f.tv in place but removes f.X01, as the message on the later check says.
    enginetest::writeBytes(dir.file("f.tv"), {7});
    enginetest::writeBytes(dir.file("f.X01"), {1});
    {
        auto t = openTable(path);
        t->append({std::int64_t(1), std::monostate{}});
        // Leaving the autoincrement value empty on update keeps the number.
        t->update(0, {std::int64_t(2), std::monostate{}});
        EXPECT_EQ(t->row(0)[1], Value(std::int64_t(1)));
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("f.tv")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("f.X01"))) << "a secondary index would be stale";
}

TEST(Paradox, OtherExtensionsOpenAsParadox) {
    TempDir dir;
    createTable(dir.file("plan.db"), TableType::Paradox, {{"lj", FieldType::Alpha, 30, true}}, {});
    {
        auto t = openTable(dir.file("plan.db"));
        t->append({std::string("yww")});
    }
    // A table file renamed to another extension still opens as a Paradox table with its rows.
    std::filesystem::rename(dir.file("plan.db"), dir.file("plan.pic"));
    auto t = openTable(dir.file("plan.pic"));
    EXPECT_EQ(t->type(), TableType::Paradox);
    EXPECT_EQ(std::get<std::string>(t->row(0)[0]), "yww");
}

TEST(Paradox, TablesWithChineseNamesSaveAgain) {
    TempDir dir;
    const std::string gbk = dir.file("画面21.db");
    const std::string latin = dir.file("画面22.db");
    createTable(gbk, TableType::Paradox, {{"n", FieldType::Long, 0, false}}, {});
    createTable(latin, TableType::Paradox, {{"n", FieldType::Long, 0, false}}, cp1252());
    // Each table, one in the default code page and one in 1252, is saved twice by separate opens;
    // both appends must be kept.
    for (const auto& path : {gbk, latin}) {
        for (int round = 0; round < 2; ++round) {
            auto t = openTable(path);
            t->append({std::int64_t(round)});
            t->close();
        }
        EXPECT_EQ(openTable(path)->rowCount(), 2u) << path;
    }
}

TEST(Paradox, OddFieldNameBytesSurviveASave) {
    TempDir dir;
    const std::string path = dir.file("odd.db");
    createTable(path, TableType::Paradox, {{"qz", FieldType::Long, 0, false}}, {});
    auto bytes = enginetest::readBytes(path);
    const std::string name("qz\0", 3);
    // The field name is followed by a NUL in the file, so searching for "qz\0" finds it; its first
    // byte is then replaced.
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    *at = 0xFF;  // not a character in GBK
    enginetest::writeBytes(path, bytes);
    {
        auto t = openTable(path);
        // The byte that does not decode reads as U+FFFD in UTF-8. After a save, the file holds the
        // original 0xFF again, not an encoding of the replacement.
        EXPECT_EQ(t->fields()[0].name, "\xEF\xBF\xBDz");
        t->append({std::int64_t(1)});
        t->close();
    }
    const auto after = enginetest::readBytes(path);
    const std::string text(after.begin(), after.end());
    EXPECT_NE(text.find(std::string("\xFFz\0", 3)), std::string::npos);
    EXPECT_EQ(openTable(path)->rowCount(), 1u);
}

TEST(Paradox, HeaderBytesOfOtherMeaningSurviveASave) {
    TempDir dir;
    const std::string path = dir.file("h.db");
    createTable(path, TableType::Paradox, {{"n", FieldType::Long, 0, false}}, {});
    auto bytes = enginetest::readBytes(path);
    bytes[0x55] = 0x07;  // written by other tools (referential integrity)
    bytes[0x60] = 0x5A;  // time of the last update
    enginetest::writeBytes(path, bytes);
    {
        auto t = openTable(path);
        t->append({std::int64_t(1)});
        t->close();
    }
    // Both header bytes must come back as patched after an append and close.
    const auto after = enginetest::readBytes(path);
    EXPECT_EQ(after[0x55], 0x07);
    EXPECT_EQ(after[0x60], 0x5A);
    EXPECT_EQ(openTable(path)->rowCount(), 1u);
}

// Replaces the first occurrence of `from` in a file's bytes.
void patchFile(const std::string& path, const std::string& from, const std::string& to) {
    auto bytes = enginetest::readBytes(path);
    const std::vector<std::uint8_t> pattern(from.begin(), from.end());
    auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    // On no match, the ASSERT fails the test but returns only from this helper.
    ASSERT_NE(at, bytes.end()) << from;
    // The replacement is copied over the match in place, so the file keeps its length; every
    // caller passes a to as long as from.
    std::copy(to.begin(), to.end(), at);
    enginetest::writeBytes(path, bytes);
}

// Reports whether the bytes of part appear anywhere in the file.
bool fileHolds(const std::string& path, const std::string& part) {
    const auto bytes = enginetest::readBytes(path);
    const std::vector<std::uint8_t> pattern(part.begin(), part.end());
    return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
}

// Old files hold bytes that are no text of their code page; a save of other
// changes must give them back unchanged, and must not fail on them.
TEST(Paradox, UndecodableBytesSurviveSavesOfOtherChanges) {
    TempDir dir;
    const std::string path = dir.file("bad.db");
    const std::string mbPath = dir.file("bad.mb");
    createTable(path, TableType::Paradox,
                {{"t", FieldType::Alpha, 6, false}, {"n", FieldType::Long, 0, false}, {"m", FieldType::Memo, 4, false}}, {});
    {
        auto t = openTable(path);
        t->append({std::string("abcdef"), std::int64_t(1), std::string("memo-abcdefghij")});
        t->append({std::string("ghijkl"), std::int64_t(2), std::monostate{}});
        t->append({std::string("mnopqr"), std::int64_t(3), std::monostate{}});
    }
    // 0xFF is no GBK byte; 0x81 at the end is a lead byte without its trail.
    const std::string badRecord("ab\xFF" "de\x81" "\x80\x00\x00\x01", 10);
    // Including the four bytes that follow the text pins the match to row 0's record.
    patchFile(path, std::string("abcdef\x80\x00\x00\x01", 10), badRecord);
    patchFile(path, "mnopqr", "mn\xFFpqr");
    // The memo patch keeps the same length, so only the stored text changes.
    patchFile(mbPath, "memo-abcdefghij", "memo-\xFF\xFE" "cdefghij");
    {
        auto t = openTable(path);
        // Both bad bytes, the lone 0xFF and the trailing 0x81, read as U+FFFD.
        ASSERT_EQ(t->row(0)[0], Value(std::string("ab\xEF\xBF\xBD" "de\xEF\xBF\xBD")));
        // Row 1 gets new text, a new number and a memo where it had none.
        t->update(1, {std::string("变更"), std::int64_t(20), std::string("new memo text")});
        Row third = t->row(2);  // its text is kept as read, its number changes
        third[1] = std::int64_t(30);
        t->update(2, third);
        t->append({std::string("x"), std::int64_t(4), std::monostate{}});
        t->close();
    }
    // Row 0 was never touched and row 2's text came back unchanged, so their original bytes, and
    // the memo's, are still in the files.
    EXPECT_TRUE(fileHolds(path, badRecord));
    EXPECT_TRUE(fileHolds(path, "mn\xFFpqr"));
    EXPECT_TRUE(fileHolds(mbPath, "memo-\xFF\xFE" "cdefghij"));
    auto u = openTable(path);
    ASSERT_EQ(u->rowCount(), 4u);
    EXPECT_EQ(u->row(0)[0], Value(std::string("ab\xEF\xBF\xBD" "de\xEF\xBF\xBD")));
    EXPECT_EQ(u->row(0)[2], Value(std::string("memo-\xEF\xBF\xBD\xEF\xBF\xBD" "cdefghij")));
    EXPECT_EQ(u->row(1), (Row{std::string("变更"), std::int64_t(20), std::string("new memo text")}));
    EXPECT_EQ(u->row(2), (Row{std::string("mn\xEF\xBF\xBDpqr"), std::int64_t(30), std::monostate{}}));
    EXPECT_EQ(u->row(3)[0], Value(std::string("x")));
}

// A table opened, its rows rewritten with the values they hold, and saved
// keeps every record byte for byte, including bytes a reader never sees
// (after a text's end, odd logical values).
TEST(Paradox, UnchangedRowsAreWrittenBackByteForByte) {
    TempDir dir;
    const std::string path = dir.file("same.db");
    CreateOptions co;
    // Keyed on k, so a new row can be placed ahead of all the others.
    co.keyFieldCount = 1;
    createTable(path, TableType::Paradox,
                {{"k", FieldType::Alpha, 8, false}, {"ok", FieldType::Logical, 0, false}, {"v", FieldType::Number, 0, false}}, co);
    {
        auto t = openTable(path);
        for (int i = 0; i < 300; ++i)
            t->append({std::string("k") + std::to_string(1000 + i), i % 2 == 0, i * 0.5});
    }
    // The bytes after "k1000" in its 8-byte field and the logical byte that follows are changed to
    // values no reader returns. The before copy is taken after this patch.
    patchFile(path, std::string("k1000\0\0\0\x81", 9), std::string("k1000\0zz\x01", 9));
    const auto before = enginetest::readBytes(path);
    {
        auto t = openTable(path);
        // Each row is rewritten with the values just read from it.
        for (std::size_t i = 0; i < t->rowCount(); ++i) t->update(i, t->row(i));
        t->append({std::string("k0999"), true, 1.0});  // a new first row: every record moves
        // Removing that row again leaves the 300 original rows, which must be written exactly as
        // they were in the file.
        t->remove(0);
        t->close();
    }
    EXPECT_EQ(enginetest::readBytes(path), before);
}

TEST(Paradox, ClosedTableRefusesWork) {
    TempDir dir;
    createTable(dir.file("c.db"), TableType::Paradox, {{"n", FieldType::Long, 0, false}}, {});
    auto t = openTable(dir.file("c.db"));
    t->close();
    try {
        // An append after close fails with NotOpen.
        t->append({std::int64_t(1)});
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::NotOpen);
    }
}

TEST(Paradox, FailedFlushLeavesOldFileIntact) {
    TempDir dir;
    const std::string path = dir.file("safe.db");
    createTable(path, TableType::Paradox, {{"n", FieldType::Long, 0, true}, {"t", FieldType::Alpha, 20, false}}, {});
    {
        auto t = openTable(path);
        for (int i = 0; i < 100; ++i) t->append({std::int64_t(i), std::string("未定义")});
    }
    const auto before = enginetest::readBytes(path);
    const auto valBefore = enginetest::readBytes(dir.file("safe.val"));
    // The directory is made read-only (0555), while the .db and .val files stay writable (0644).
    chmod(dir.path().c_str(), 0555);
    chmod(path.c_str(), 0644);
    chmod(dir.file("safe.val").c_str(), 0644);
    // The lambda returns 0 when flush fails with WriteFailed and names safe.db, 2 on another
    // EngineError, and 3 when flush does not throw; rc is expected to carry that result.
    const int rc = enginetest::runUnprivileged([&] {
        auto t = openTable(path);
        t->append({std::int64_t(1000), std::string("new")});
        try {
            t->flush();
        } catch (const EngineError& e) {
            return e.code() == status::WriteFailed && std::string(e.what()).find("safe.db") != std::string::npos ? 0 : 2;
        }
        return 3;
    });
    // Write permission is given back before the checks, so the directory is usable again.
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(enginetest::readBytes(path), before);
    EXPECT_EQ(enginetest::readBytes(dir.file("safe.val")), valBefore);
    // No file with .tmp in its path may be left in the directory.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
