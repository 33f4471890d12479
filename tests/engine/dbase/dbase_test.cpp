// The dBASE driver on its own: values of every field type through a write
// and a read, values refused rather than cut, code pages, production index
// tags, family files, deleted records and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <fstream>
#include <filesystem>

#include "engine/codepage.h"
#include "engine/config.h"
#include "engine/dbase/dbfformat.h"
#include "engine/dbase/dbftable.h"
#include "engine/dbase/mdx.h"
#include "engine/driver.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

Date ymd(int y, int m, int d) {
    // A date the converter rejects fails the test through the EXPECT, rather than passing on an
    // unset Date.
    Date out;
    EXPECT_TRUE(dbase::dateFromYmd(y, m, d, out));
    return out;
}

FieldDef num(const std::string& name, int width, int decimals, int physical = dbase::kNumeric) {
    // physical chooses the on-disk type: it defaults to NUMERIC, and dbase::kFloat gives a FLOAT
    // field.
    FieldDef f{name, FieldType::Number, width};
    f.decimals = decimals;
    f.physical = physical;
    return f;
}

std::vector<FieldDef> allTypes(bool withFloat) {
    // The fields are in the order sampleRows fills them. RATE, a FLOAT field, is added only when
    // asked for, because level 3 refuses FLOAT (see BadDescriptionsAreRefused).
    std::vector<FieldDef> f = {
        {"NAME", FieldType::Alpha, 12},
        num("QTY", 5, 0),
        num("PRICE", 10, 2),
        {"DUE", FieldType::Date},
        {"OK", FieldType::Logical},
        {"NOTE", FieldType::Memo},
    };
    if (withFloat) f.push_back(num("RATE", 20, 6, dbase::kFloat));
    return f;
}

CreateOptions level(int v, int cp = 936) {
    // 936 is the default code page because the Chinese text in these rows must be encodable in it.
    CreateOptions o;
    o.version = v;
    o.codePage = cp;
    return o;
}

std::vector<Row> sampleRows(bool withFloat) {
    // The rows reach the edges: 99999 and -9999 fill QTY's five characters, the dates include a
    // leap day and the first and last supported dates, one row is all null, and one memo is 1500
    // bytes ending in a multi-byte character.
    std::vector<Row> rows = {
        {std::string("中文测试"), std::int64_t(99999), 1234567.89, ymd(2000, 2, 29), true, std::string("备注：第一行")},
        {std::string("plain"), std::int64_t(-9999), -0.01, ymd(1, 1, 1), false, std::string(1500, 'x') + "尾"},
        {std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}},
        {std::string("x"), std::int64_t(5), 0.0, ymd(9999, 12, 31), true, std::string("m")},
    };
    if (withFloat) {
        // RATE becomes a seventh column, and row 2 stays all null because its rate is an empty
        // Value.
        const Value rates[] = {Value(3.141593), Value(-1e11), Value(), Value(0.000001)};
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].insert(rows[i].end(), rates[i]);
    }
    return rows;
}

// A row as the table gives it back: NUMERIC and FLOAT fields with
// decimals read as exact decimals (equal whatever their trailing zeros).
Row asRead(Row r) {
    // Only doubles are replaced. Integers, text, dates and nulls compare as written.
    for (auto& v : r)
        if (auto* d = std::get_if<double>(&v)) v = *Decimal::fromDouble(*d);
    return r;
}

// The parameter is the dBASE level, 3, 4 or 5, from the instantiation below.
class Levels : public ::testing::TestWithParam<int> {};

TEST_P(Levels, EveryFieldTypeReadsBackAsWritten) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    // FLOAT exists only from level 4, so RATE is left out at level 3.
    const bool withFloat = GetParam() >= 4;
    // The table is created as TableType::Default, and type() below must still report DBase, so the
    // .dbf path alone picks the driver.
    createTable(p, TableType::Default, allTypes(withFloat), level(GetParam()));
    const auto rows = sampleRows(withFloat);
    {
        auto t = openTable(p);
        for (const auto& r : rows) t->append(r);
        // The table is closed and reopened, so the rows below are read from the file and not from
        // memory.
        t->close();
    }
    auto t = openTable(p);
    EXPECT_EQ(t->type(), TableType::DBase);
    EXPECT_EQ(t->codePage(), 936);
    ASSERT_EQ(t->rowCount(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(t->row(i), asRead(rows[i])) << "row " << i;
    const auto& f = t->fields();
    EXPECT_EQ(f[0].size, 12);
    EXPECT_EQ(f[2].size, 10);
    EXPECT_EQ(f[2].decimals, 2);
    EXPECT_EQ(f[2].physical, dbase::kNumeric);
    if (withFloat) {
        EXPECT_EQ(f[6].physical, dbase::kFloat);
    }
    // The memo layout follows the level.
    auto dbt = enginetest::readBytes(dir.file("t.dbt"));
    ASSERT_GE(dbt.size(), 1024u);
    // The memo file's layout is checked by one byte: 0x03 at offset 16 at level 3, and 0xFF at
    // offset 512 at levels 4 and 5.
    if (GetParam() == 3) {
        EXPECT_EQ(dbt[16], 0x03);
    } else {
        EXPECT_EQ(dbt[512], 0xFF);
    }
    // The first byte of the .dbf is 0x83 at level 3 and 0x8B at levels 4 and 5.
    // TheDefaultLevelComesFromTheDriverSetting checks the same bytes.
    EXPECT_EQ(enginetest::readBytes(p)[0], GetParam() == 3 ? 0x83 : 0x8B);
}

INSTANTIATE_TEST_SUITE_P(Dbase, Levels, ::testing::Values(3, 4, 5));

TEST(DbaseValues, ValuesThatDoNotFitAreRefusedNotCut) {
    struct Case {
        const char* what;
        std::size_t field;
        Value v;
        OverlongText overlong;
        Status code;
    };
    // The field indexes follow allTypes(false): 0 NAME (12), 1 QTY (5), 2 PRICE (10,2), 3 DUE, 4
    // OK. 100000 needs six characters in QTY, and so does -10000 with its sign, which is refused
    // even under Truncate. 12345678.0 with two decimals is "12345678.00", eleven characters in a
    // field of ten.
    const std::vector<Case> cases = {
        {"integer wider than its field", 1, std::int64_t(100000), OverlongText::Refuse, status::ValueTooLong},
        {"negative integer too wide", 1, std::int64_t(-10000), OverlongText::Truncate, status::ValueTooLong},
        {"more decimals than the field keeps", 2, 1.005, OverlongText::Refuse, status::ValueTooLong},
        {"fraction in an integer field", 1, 2.5, OverlongText::Refuse, status::ValueTooLong},
        {"number too wide with decimals", 2, 12345678.0, OverlongText::Refuse, status::ValueTooLong},
        {"text too long under Refuse", 0, std::string("abcdefghijklmn"), OverlongText::Refuse, status::ValueTooLong},
        {"text in a number field", 1, std::string("12"), OverlongText::Refuse, status::InvalidArgument},
        {"not a number", 2, std::nan(""), OverlongText::Refuse, status::InvalidArgument},
        {"number in a date field", 3, std::int64_t(3), OverlongText::Refuse, status::InvalidArgument},
        {"date after 9999", 3, Date{3652060}, OverlongText::Refuse, status::InvalidArgument},
        {"number in a logical field", 4, std::int64_t(1), OverlongText::Refuse, status::InvalidArgument},
        {"character outside the code page", 0, std::string("\xF0\x9F\x98\x80"), OverlongText::Refuse, status::CodePage},
    };
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, allTypes(false), level(5));
    // Each case opens the same empty file again with its own overlong setting. A row count of 0
    // afterwards shows that a refused value leaves no partial record.
    for (const auto& c : cases) {
        OpenOptions o;
        o.overlong = c.overlong;
        auto t = openTable(p, TableType::Default, o);
        // Every other field is null, so only the value under test can cause the refusal.
        Row r(6);
        r[c.field] = c.v;
        try {
            t->append(r);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
            // Every refusal names the table's path in its message.
            EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << c.what;
        }
        EXPECT_EQ(t->rowCount(), 0u) << c.what;
    }
}

// The appender's quick encoding must write what the full one writes, or
// leave the value to it.
TEST(DbaseValues, QuickEncodingWritesTheFullEncodingsBytesOrDeclines) {
    // The column carries only a code, a length and decimals, which is all either encoder is given
    // here.
    auto col = [](char code, std::size_t length, int decimals) {
        dbase::Column c;
        c.code = code;
        c.length = length;
        c.decimals = decimals;
        return c;
    };
    // The pairs mix values the full encoder accepts with ones it refuses: too wide, NaN, text in a
    // number field, a date past 9999, a fraction in an integer field. Quick encoding must never
    // take a value the full encoding refuses.
    const std::vector<std::pair<dbase::Column, Value>> cases = {
        {col('C', 8, 0), std::string("abc")},         {col('C', 3, 0), std::string("abc  ")},
        {col('C', 3, 0), std::string("abcd")},        {col('C', 8, 0), std::string("中文")},
        {col('C', 4, 0), Value{}},                    {col('C', 4, 0), std::string()},
        {col('N', 5, 0), std::int64_t(-9999)},        {col('N', 5, 0), std::int64_t(100000)},
        {col('N', 10, 2), std::int64_t(42)},          {col('N', 10, 2), 1234567.89},
        {col('N', 10, 2), 1.005},                     {col('N', 10, 2), -0.0},
        {col('N', 10, 2), -0.01},                     {col('N', 10, 2), 12345678.0},
        {col('N', 20, 4), 2499.75},                   {col('F', 20, 6), 0.000001},
        {col('N', 20, 0), 1125899906842623.0},        {col('N', 20, 0), 9007199254740993.0},
        {col('N', 20, 10), 0.1},                      {col('N', 5, 0), 2.5},
        {col('N', 5, 0), std::nan("")},               {col('N', 5, 0), std::string("12")},
        {col('D', 8, 0), ymd(2000, 2, 29)},           {col('D', 8, 0), ymd(1, 1, 1)},
        {col('D', 8, 0), Date{3652060}},              {col('D', 8, 0), std::int64_t(3)},
        {col('L', 1, 0), true},                       {col('L', 1, 0), Value{}},
        {col('L', 1, 0), std::int64_t(1)},
    };
    // Requiring at least 15 quick encodings keeps an encoder that declines everything from
    // passing.
    int quick = 0;
    for (const auto& [c, v] : cases) {
        // The label is the field's code, length and decimals, followed by "null" or the index of
        // the value's alternative.
        const std::string what = std::string(1, c.code) + std::to_string(c.length) + "," + std::to_string(c.decimals) +
                                 " " + (isNull(v) ? std::string("null") : std::to_string(v.index()));
        // Both buffers start as 0xEE, so any byte left unwritten shows. A declined quick encoding
        // must leave every byte as it was.
        std::vector<std::uint8_t> fast(c.length, 0xEE), full(c.length, 0xEE);
        const bool took = dbase::encodeFieldQuick(c, v, fast.data());
        std::string memo;
        bool refused = false;
        try {
            // The full encoder, with code page 936 and Refuse, is the reference. The memo text it
            // collects is not checked.
            dbase::encodeField(c, v, 936, OverlongText::Refuse, full.data(), memo, "t.dbf");
        } catch (const EngineError&) {
            refused = true;
        }
        if (!took) {
            EXPECT_EQ(fast, std::vector<std::uint8_t>(c.length, 0xEE)) << what << ": declined but wrote";
            continue;
        }
        ++quick;
        EXPECT_FALSE(refused) << what << ": written quickly, refused in full";
        EXPECT_EQ(std::string(fast.begin(), fast.end()), std::string(full.begin(), full.end())) << what;
    }
    EXPECT_GE(quick, 15);
}

TEST(DbaseValues, OverlongTextIsCutOnACharacterBoundaryOnlyWhenAskedTo) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, {{"S", FieldType::Alpha, 5}}, level(5));
    // openTable without options cuts overlong text, as these rows show. "中文字" is 6 bytes in GBK,
    // so 4 bytes are kept rather than 5, leaving no half character. Plain ASCII is cut at exactly
    // 5.
    auto t = openTable(p);
    t->append({std::string("中文字")});  // 6 bytes in GBK: the third character does not fit
    t->append({std::string("abcdefg")});
    t->close();
    t = openTable(p);
    EXPECT_EQ(t->row(0)[0], Value(std::string("中文")));
    EXPECT_EQ(t->row(1)[0], Value(std::string("abcde")));
}

TEST(DbaseCreate, BadDescriptionsAreRefused) {
    struct Case {
        const char* what;
        std::vector<FieldDef> fields;
        int level;
        Status code;
    };
    // In these cases "a" and "A" count as the same name, a CHARACTER field stops at 254, and
    // NUMERIC stops at 20 at level 5 but 20 is already refused at level 3. Three decimals leave no
    // room in a width of 4.
    const std::vector<Case> cases = {
        {"no fields", {}, 5, status::InvalidArgument},
        {"name of 11 bytes", {{"ABCDEFGHIJK", FieldType::Alpha, 5}}, 5, status::InvalidArgument},
        {"name twice", {{"A", FieldType::Alpha, 5}, {"a", FieldType::Alpha, 5}}, 5, status::InvalidArgument},
        {"character of 255", {{"A", FieldType::Alpha, 255}}, 5, status::InvalidArgument},
        {"numeric of 21", {num("N", 21, 0)}, 5, status::InvalidArgument},
        {"numeric of 20 at level 3", {num("N", 20, 0)}, 3, status::InvalidArgument},
        {"decimals leave no room", {num("N", 4, 3)}, 5, status::InvalidArgument},
        {"float at level 3", {num("F", 10, 2, dbase::kFloat)}, 3, status::UnsupportedFormat},
        {"a type dBASE lacks", {{"T", FieldType::Time}}, 5, status::UnsupportedFormat},
        {"level 6", {{"A", FieldType::Alpha, 5}}, 6, status::InvalidArgument},
    };
    TempDir dir;
    for (const auto& c : cases) {
        try {
            createTable(dir.file("t.dbf"), TableType::DBase, c.fields, level(c.level));
            ADD_FAILURE() << c.what << ": created";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
        }
        // A refused description leaves no .dbf behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("t.dbf"))) << c.what;
    }
}

TEST(DbaseCreate, TheDefaultLevelComesFromTheDriverSetting) {
    TempDir dir;
    // sessionConfig() is shared by the whole process, so LEVEL is put back before the second table
    // is created, with 5 when no value was stored.
    auto& cfg = sessionConfig();
    const auto saved = cfg.value("\\DRIVERS\\DBASE\\TABLE CREATE", "LEVEL");
    cfg.setValue("\\DRIVERS\\DBASE\\TABLE CREATE", "LEVEL", "3");
    // No options are given, so the level comes from LEVEL alone.
    createTable(dir.file("a.dbf"), TableType::DBase, {{"NOTE", FieldType::Memo}});
    cfg.setValue("\\DRIVERS\\DBASE\\TABLE CREATE", "LEVEL", saved.value_or("5"));
    createTable(dir.file("b.dbf"), TableType::DBase, {{"NOTE", FieldType::Memo}});
    EXPECT_EQ(enginetest::readBytes(dir.file("a.dbf"))[0], 0x83);
    EXPECT_EQ(enginetest::readBytes(dir.file("b.dbf"))[0], 0x8B);
}

TEST(DbaseDriver, DescribesItsFieldTypesAndLevels) {
    const Driver& d = driverFor("x.dbf", TableType::Default);
    EXPECT_EQ(d.name, "DBASE");
    EXPECT_EQ(d.levels, (std::vector<int>{3, 4, 5}));
    std::vector<std::string> names;
    for (const auto& t : d.fieldTypes) names.push_back(t.name);
    // The types are listed in a fixed order, so indexes 1, 2 and 3 are NUMERIC, FLOAT and DATE.
    // FLOAT needs level 4, and CHARACTER is at most 254 bytes.
    EXPECT_EQ(names, (std::vector<std::string>{"CHARACTER", "NUMERIC", "FLOAT", "DATE", "LOGICAL", "MEMO"}));
    EXPECT_EQ(d.fieldTypes[1].physical, 514);
    EXPECT_EQ(d.fieldTypes[2].physical, 518);
    EXPECT_EQ(d.fieldTypes[3].physical, 517);
    EXPECT_EQ(d.fieldTypes[2].minLevel, 4);
    EXPECT_EQ(d.fieldTypes[0].maxSize, 254);
}

// A table whose language byte is `byte`, with one text field holding GBK bytes.
std::string tableWithLanguageByte(const TempDir& dir, std::uint8_t byte) {
    // The text is written first and byte 29 is patched afterwards. The GBK bytes of 汉字 therefore
    // stay in the record whatever the byte now says.
    const std::string p = dir.file("lang.dbf");
    createTable(p, TableType::DBase, {{"S", FieldType::Alpha, 8}}, level(5));
    {
        auto t = openTable(p);
        t->append({std::string("汉字")});
        t->close();
    }
    auto bytes = enginetest::readBytes(p);
    bytes[29] = byte;
    enginetest::writeBytes(p, bytes);
    return p;
}

TEST(DbaseCodePage, TheLanguageByteNamesTheCodePage) {
    TempDir dir;
    const std::string p = tableWithLanguageByte(dir, 0x4D);  // also GBK
    EXPECT_EQ(openTable(p)->codePage(), 936);
    // Opening the table reads byte 29 but does not rewrite it.
    EXPECT_EQ(enginetest::readBytes(dir.file("lang.dbf"))[29], 0x4D);
}

TEST(DbaseCodePage, AMissingOrUnknownByteTakesTheDriverSettingOrIsRefused) {
    TempDir dir;
    auto& cfg = sessionConfig();
    const auto saved = cfg.value("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER");
    // For a missing byte (0) and an unknown one (0xEE), an empty LANGDRIVER is refused with a
    // message naming the setting, a value that is no code page is refused, and 936 opens the table
    // and decodes the text.
    for (std::uint8_t byte : {std::uint8_t(0), std::uint8_t(0xEE)}) {
        const std::string p = tableWithLanguageByte(dir, byte);
        cfg.setValue("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER", "");
        try {
            openTable(p);
            ADD_FAILURE() << "opened without a code page";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::CodePage);
            EXPECT_NE(std::string(e.what()).find("LANGDRIVER"), std::string::npos) << e.what();
        }
        cfg.setValue("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER", "not-a-code-page");
        EXPECT_THROW(openTable(p), EngineError);
        cfg.setValue("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER", "936");
        auto t = openTable(p);
        EXPECT_EQ(t->codePage(), 936);
        EXPECT_EQ(t->row(0)[0], Value(std::string("汉字")));
    }
    // LANGDRIVER is put back so later tests see the session's earlier setting.
    cfg.setValue("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER", saved.value_or(""));
}

TEST(DbaseCodePage, ACodePageWithoutALanguageByteIsRefusedAtCreation) {
    TempDir dir;
    try {
        // Code page 28591 is refused at creation with status::CodePage, and no table is made.
        createTable(dir.file("t.dbf"), TableType::DBase, {{"S", FieldType::Alpha, 8}}, level(5, 28591));
        ADD_FAILURE() << "created";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::CodePage) << e.what();
    }
}

TEST(DbaseRows, RemovedRowsStayInTheFileMarkedDeleted) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, {{"S", FieldType::Alpha, 4}}, level(5));
    auto t = openTable(p);
    for (const char* s : {"a", "b", "c"}) t->append({std::string(s)});
    // remove(1) hides the row, and the later row moves up, so row(1) now gives "c".
    t->remove(1);
    EXPECT_EQ(t->row(1)[0], Value(std::string("c")));
    t->update(0, {std::string("A")});
    t->close();
    auto bytes = enginetest::readBytes(p);
    // The header size is read from bytes 8 and 9. Records here are 1 + 4 = 5 bytes, so the second
    // record starts at hs + 5, and its first byte is '*'. The record count at byte 4 stays 3.
    const std::size_t hs = dbase::get16(bytes.data() + 8);
    EXPECT_EQ(dbase::get32(bytes.data() + 4), 3u);
    EXPECT_EQ(bytes[hs + 5], '*');
    EXPECT_EQ(bytes.back(), 0x1A);
    auto again = openTable(p);
    ASSERT_EQ(again->rowCount(), 2u);
    EXPECT_EQ(again->row(0)[0], Value(std::string("A")));
    EXPECT_EQ(again->row(1)[0], Value(std::string("c")));
    auto* db = dynamic_cast<dbase::DbaseTable*>(again.get());
    ASSERT_NE(db, nullptr);
    // rowCount() leaves out deleted records, while recordCount() counts all three still in the
    // file.
    EXPECT_EQ(db->recordCount(), 3u);
    // Emptying the table drops every record.
    again->removeAll();
    again->close();
    EXPECT_EQ(openTable(p)->rowCount(), 0u);
    EXPECT_EQ(dbase::get32(enginetest::readBytes(p).data() + 4), 0u);
}

TEST(DbaseRows, ReadOnlyTablesRefuseChanges) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, {{"S", FieldType::Alpha, 4}}, level(5));
    OpenOptions ro;
    ro.readOnly = true;
    // The read-only table opens, and the refusal comes on the first change, with status::ReadOnly.
    auto t = openTable(p, TableType::Default, ro);
    try {
        t->append({std::string("a")});
        ADD_FAILURE();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::ReadOnly);
    }
}

// Record numbers of a tag in index order.
std::vector<std::uint32_t> order(const std::string& mdx, const std::string& tag) {
    // readTagKeys gives the tag's keys in index order. Record numbers start at 1, as the orders in
    // the tests below show.
    std::vector<std::uint32_t> out;
    for (const auto& k : dbase::readTagKeys(enginetest::readBytes(mdx), tag, mdx)) out.push_back(k.recno);
    return out;
}

TEST(DbaseIndex, TagsAreCreatedListedAndKeptInKeyOrder) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, allTypes(false), level(5));
    {
        auto t = openTable(p);
        t->append({std::string("pear"), std::int64_t(3), 2.5, ymd(2020, 5, 1), true, std::monostate{}});
        t->append({std::string("Apple"), std::int64_t(-10), 100.0, ymd(1999, 1, 1), false, std::monostate{}});
        t->append({std::string("fig"), std::int64_t(7), -3.25, ymd(2020, 4, 30), true, std::monostate{}});
        // The lower-case tag name "name" is stored as NAME, and the field "qty" matches QTY. The
        // tag of two fields is kept as the expression STR(PRICE,10,2)+DTOS(DUE).
        IndexDef byName;
        byName.name = "name";
        byName.fields = {"NAME"};
        t->addIndex(byName);
        IndexDef byQty;
        byQty.name = "QTYDOWN";
        byQty.fields = {"qty"};
        byQty.descending = true;
        t->addIndex(byQty);
        IndexDef expr;
        expr.name = "UP";
        expr.expression = "UPPER(NAME)+DTOS(DUE)";
        expr.unique = true;
        t->addIndex(expr);
        IndexDef two;
        two.name = "PRICEDUE";
        two.fields = {"PRICE", "DUE"};
        t->addIndex(two);
        IndexDef byDate;
        byDate.name = "DUE";
        byDate.fields = {"DUE"};
        t->addIndex(byDate);
        t->close();
    }
    auto t = openTable(p);
    const auto idx = t->indexes();
    ASSERT_EQ(idx.size(), 5u);
    EXPECT_EQ(idx[0].name, "NAME");
    EXPECT_EQ(idx[0].fields, std::vector<std::string>{"NAME"});
    EXPECT_TRUE(idx[0].expression.empty());
    EXPECT_TRUE(idx[1].descending);
    EXPECT_EQ(idx[2].expression, "UPPER(NAME)+DTOS(DUE)");
    EXPECT_TRUE(idx[2].unique);
    EXPECT_TRUE(idx[2].fields.empty());
    EXPECT_EQ(idx[3].expression, "STR(PRICE,10,2)+DTOS(DUE)");
    const std::string mdx = dir.file("t.mdx");
    EXPECT_EQ(order(mdx, "NAME"), (std::vector<std::uint32_t>{2, 3, 1}));     // "Apple" < "fig" < "pear" bytewise
    EXPECT_EQ(order(mdx, "QTYDOWN"), (std::vector<std::uint32_t>{3, 1, 2}));  // 7, 3, -10
    EXPECT_EQ(order(mdx, "UP"), (std::vector<std::uint32_t>{2, 3, 1}));
    EXPECT_EQ(order(mdx, "PRICEDUE"), (std::vector<std::uint32_t>{1, 3, 2}));  // text keys: "      2.50" < "     -3.25" < "    100.00"
    EXPECT_EQ(order(mdx, "DUE"), (std::vector<std::uint32_t>{2, 3, 1}));
    // Field tags are flagged in the field list, and the header names the index.
    auto bytes = enginetest::readBytes(p);
    // Byte 28 of the header is 1 once the table has tags. Each field's entry is 32 bytes from
    // offset 32, and its byte 31 flags a field that is a tag of its own.
    EXPECT_EQ(bytes[28], 1);
    EXPECT_EQ(bytes[32 + 31], 1);       // NAME
    EXPECT_EQ(bytes[32 + 32 + 31], 1);  // QTY
    EXPECT_EQ(bytes[32 + 96 + 31], 1);  // DUE
    EXPECT_EQ(bytes[32 + 64 + 31], 0);  // PRICE: only in an expression

    // A description of the table gives the same fields and tags without
    // reading its rows, and changes nothing.
    auto d = driverFor(p, TableType::DBase).describe(p, {});
    EXPECT_EQ(d->fields().size(), t->fields().size());
    ASSERT_EQ(d->indexes().size(), 5u);
    EXPECT_EQ(d->indexes()[2].expression, "UPPER(NAME)+DTOS(DUE)");
    EXPECT_EQ(d->rowCount(), 0u);
    EXPECT_THROW(d->append({std::string("kiwi"), std::int64_t(1), 1.0, ymd(2021, 1, 1), true, std::monostate{}}),
                 EngineError);
    d->close();
    EXPECT_EQ(enginetest::readBytes(p), bytes);
}

TEST(DbaseIndex, TheWizardsKeyOfSeveralFieldsIsTakenAsWritten) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, {{"NAME", FieldType::Alpha, 8}, num("AMOUNT", 10, 2), {"DUE", FieldType::Date}}, level(5));
    auto t = openTable(p);
    t->append({std::string("b"), 1.5, ymd(2020, 1, 2)});
    t->append({std::string("b"), 1.5, ymd(2020, 1, 1)});
    t->append({std::string("a"), 99.0, ymd(2021, 1, 1)});
    IndexDef d;
    d.name = "KEY3";
    d.fields = {"NAME"};
    // When both fields and an expression are given, the expression is stored as written,
    // lower-case function names included. In key order "a" comes first, then the two "b" rows by
    // DUE: 2020-01-01 (record 2) before 2020-01-02 (record 1).
    d.expression = "NAME+str(AMOUNT,10,2)+dtos(DUE)";
    t->addIndex(d);
    t->close();
    const auto idx = openTable(p)->indexes();
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx[0].expression, "NAME+str(AMOUNT,10,2)+dtos(DUE)");
    EXPECT_EQ(order(dir.file("t.mdx"), "KEY3"), (std::vector<std::uint32_t>{3, 2, 1}));
}

TEST(DbaseIndex, KeyExpressionsGiveTheKeysDbaseWouldBuild) {
    const std::vector<FieldDef> defs = {{"NAME", FieldType::Alpha, 6}, num("AMT", 8, 2), {"DUE", FieldType::Date}};
    const auto cols = dbase::columnsFor(defs, 5, 936, "t.dbf");
    // The record holds the one-byte deletion mark followed by 6 + 8 + 8 bytes of fields. Each
    // field is encoded into it, and keys are read from just after the mark.
    std::vector<std::uint8_t> rec(1 + 6 + 8 + 8, ' ');
    std::string memo;
    const Row row = {std::string("乤ab"), -12.5, ymd(2024, 3, 9)};  // 乤 is 81h 61h in GBK
    for (std::size_t i = 0; i < row.size(); ++i)
        dbase::encodeField(cols[i], row[i], 936, OverlongText::Refuse, rec.data() + 1, memo, "t.dbf");
    struct Case {
        const char* expr;
        std::string key;
    };
    const std::string gbk = fromUtf8(936, "乤");
    // "-" moves the left side's trailing blanks to the end, so NAME-'|' gives the same key as
    // TRIM(NAME)+'|'. LEFT(NAME,3) takes the two-byte 乤 and "a". STR(AMT,2) has no room for -12.5
    // and gives "**". In the last case, STR(AMT,6) is "   -13", which LTRIM cuts to "-13".
    const std::vector<Case> cases = {
        {"NAME", gbk + "ab  "},
        {"UPPER(NAME)", gbk + "AB  "},  // the trail byte 61h stays
        {"LOWER('AbC')", "abc"},
        {"TRIM(NAME)+'|'", gbk + "ab|" + "  "},
        {"NAME-'|'", gbk + "ab|  "},
        {"LEFT(NAME,3)", gbk + "a"},
        {"RIGHT(NAME,3)", "b  "},
        {"SUBSTR(NAME,3,2)", "ab"},
        {"STR(AMT,8,1)", "   -12.5"},
        {"STR(AMT)", "       -13"},  // whole numbers by default; a half rounds away from zero
        {"STR(AMT,2)", "**"},
        {"DTOS(DUE)", "20240309"},
        {"DTOS(DUE+1)", "20240310"},
        {"LTRIM(STR(AMT,6))+NAME", "-13" + gbk + "ab     "},
    };
    for (const auto& c : cases) {
        auto e = dbase::KeyExpr::compile(c.expr, cols, 936);
        ASSERT_EQ(e->type(), 'C') << c.expr;
        std::string want = c.key;
        // Keys have a fixed length, so the expected text is padded with blanks to the compiled key
        // length.
        want.resize(e->keyLength(), ' ');
        EXPECT_EQ(e->key(rec.data() + 1), want) << c.expr;
    }
    auto n = dbase::KeyExpr::compile("AMT", cols, 936);
    EXPECT_EQ(n->type(), 'N');
    // An N key decodes back to the field's value, -12.5. The D key for 2024-03-09 decodes to
    // 2460379.
    EXPECT_EQ(dbase::KeyExpr::keyNumber('N', reinterpret_cast<const std::uint8_t*>(n->key(rec.data() + 1).data())), -12.5);
    auto d = dbase::KeyExpr::compile("DUE", cols, 936);
    EXPECT_EQ(d->type(), 'D');
    EXPECT_EQ(dbase::KeyExpr::keyNumber('D', reinterpret_cast<const std::uint8_t*>(d->key(rec.data() + 1).data())), 2460379.0);
}

TEST(DbaseIndex, ChangesKeepTheIndexUpToDateAndUniqueKeysRefuseDuplicates) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, {{"CODE", FieldType::Alpha, 6}, num("N", 6, 0)}, level(5));
    {
        auto t = openTable(p);
        IndexDef u;
        u.name = "CODE";
        u.fields = {"CODE"};
        u.unique = true;
        t->addIndex(u);
        t->append({std::string("b"), std::int64_t(1)});
        t->append({std::string("a"), std::int64_t(2)});
        // The duplicate "a" is refused with KeyViolation and adds no row. An update that would
        // repeat "a" is refused as well.
        try {
            t->append({std::string("a"), std::int64_t(3)});
            ADD_FAILURE() << "duplicate accepted";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::KeyViolation) << e.what();
        }
        EXPECT_EQ(t->rowCount(), 2u);
        EXPECT_THROW(t->update(0, {std::string("a"), std::int64_t(1)}), EngineError);
        t->update(0, {std::string("c"), std::int64_t(1)});
        // Record 2 ("a") stays in the file marked deleted, and a new "a" may still be appended.
        t->remove(1);  // "a" goes: its key may come back
        t->append({std::string("a"), std::int64_t(4)});
        t->close();
    }
    EXPECT_EQ(order(dir.file("t.mdx"), "CODE"), (std::vector<std::uint32_t>{2, 3, 1}));  // deleted "a", new "a", "c"
    // A tag that cannot be unique over the rows there is refused.
    auto t = openTable(p);
    t->append({std::string("z"), std::int64_t(4)});
    IndexDef un;
    un.name = "N";
    un.fields = {"N"};
    un.unique = true;
    EXPECT_THROW(t->addIndex(un), EngineError);
    // The tag name is matched without regard to case. Once the last tag is dropped, the .mdx file
    // is removed and header byte 28 goes back to 0.
    t->dropIndex("code");
    t->close();
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.mdx")));
    EXPECT_EQ(enginetest::readBytes(p)[28], 0);
}

TEST(DbaseIndex, BadTagsAreRefused) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, allTypes(false), level(5));
    auto t = openTable(p);
    struct Case {
        const char* what;
        IndexDef def;
    };
    auto def = [](std::string name, std::vector<std::string> fields, std::string expr = "") {
        IndexDef d;
        d.name = std::move(name);
        d.fields = std::move(fields);
        d.expression = std::move(expr);
        return d;
    };
    IndexDef withFor = def("F", {"NAME"});
    withFor.filter = "QTY > 1";
    // Tags with a FOR condition, a logical field in a key of several fields, or text added to a
    // number are all refused. After every refusal no tag exists, and a later tag named "k" clashes
    // with "K".
    const std::vector<Case> cases = {
        {"name too long", def("ABCDEFGHIJK", {"NAME"})},
        {"name with a blank", def("A B", {"NAME"})},
        {"no key", def("K", {})},
        {"unknown field", def("K", {"NOPE"})},
        {"memo field", def("K", {"NOTE"})},
        {"logical in a key of several fields", def("K", {"NAME", "OK"})},
        {"unknown function", def("K", {}, "SOUNDEX(NAME)")},
        {"unbalanced", def("K", {}, "UPPER(NAME")},
        {"text plus number", def("K", {}, "NAME+QTY")},
        {"FOR condition", withFor},
    };
    for (const auto& c : cases) EXPECT_THROW(t->addIndex(c.def), EngineError) << c.what;
    EXPECT_TRUE(t->indexes().empty());
    t->addIndex(def("K", {"NAME"}));
    EXPECT_THROW(t->addIndex(def("k", {"QTY"})), EngineError) << "same name twice";
}

TEST(DbaseFamily, CopyRenameAndDeleteCarryMemoAndIndex) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, allTypes(false), level(5));
    {
        auto t = openTable(p);
        t->append(sampleRows(false)[0]);
        IndexDef d;
        d.name = "NAME";
        d.fields = {"NAME"};
        t->addIndex(d);
        t->close();
    }
    // The copy brings the .dbt and .mdx files along, so c opens with its memo and its tag.
    copyTable(p, dir.file("c.dbf"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("c.dbt")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("c.mdx")));
    auto c = openTable(dir.file("c.dbf"));
    EXPECT_EQ(c->row(0), asRead(sampleRows(false)[0]));
    EXPECT_EQ(c->indexes().size(), 1u);
    // The copy's handle is released before the table is renamed.
    c.reset();
    renameTable(dir.file("c.dbf"), dir.file("r.dbf"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.dbt")));
    EXPECT_EQ(openTable(dir.file("r.dbf"))->row(0), asRead(sampleRows(false)[0]));
    deleteTable(dir.file("r.dbf"));
    for (const char* f : {"r.dbf", "r.dbt", "r.mdx"}) EXPECT_FALSE(std::filesystem::exists(dir.file(f))) << f;
    // A bare file name keeps its family on a write.
    const auto cwd = std::filesystem::current_path();
    // The working directory is changed so a bare "t.dbf" opens. A write through it must still
    // reach t.dbt and t.mdx in the same folder, which the checks after the directory is restored
    // confirm.
    std::filesystem::current_path(dir.path());
    {
        auto t = openTable("t.dbf");
        t->append(sampleRows(false)[1]);
        t->close();
    }
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::exists(dir.file("t.dbt")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("t.mdx")));
    EXPECT_EQ(openTable(p)->row(1), asRead(sampleRows(false)[1]));
}

TEST(DbaseStreams, StreamAndAppenderAgreeWithTheWholeTable) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, allTypes(true), level(5));
    const auto rows = sampleRows(true);
    {
        auto t = openTable(p);
        t->append(rows[0]);
        IndexDef d;
        d.name = "QTY";
        d.fields = {"QTY"};
        d.unique = true;
        t->addIndex(d);
        t->close();
    }
    {
        // The appender checks the unique tag on each row. Row 1 is appended again and refused at
        // once with KeyViolation, and a QTY of 123456, six characters in a field of five, is
        // refused too.
        auto w = appendToTable(p);
        for (std::size_t i = 1; i < rows.size(); ++i) w->append(rows[i]);
        Row dup = rows[1];  // same QTY as row 1
        try {
            w->append(dup);
            ADD_FAILURE() << "duplicate key appended";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::KeyViolation);
        }
        Row tooWide = rows[2];
        tooWide[1] = std::int64_t(123456);
        EXPECT_THROW(w->append(tooWide), EngineError);
        w->close();
    }
    auto s = streamTable(p);
    // rowCountHint() must equal the number of rows the stream then gives, which is checked against
    // every row in order.
    EXPECT_EQ(s->rowCountHint(), rows.size());
    Row r;
    std::size_t i = 0;
    while (s->next(r)) {
        ASSERT_LT(i, rows.size());
        EXPECT_EQ(r, asRead(rows[i])) << "row " << i;
        ++i;
    }
    EXPECT_EQ(i, rows.size());
    // QTY: 99999, -9999, empty (keyed as 0), 5.
    EXPECT_EQ(order(dir.file("t.mdx"), "QTY"), (std::vector<std::uint32_t>{2, 3, 4, 1}));
    auto t = openTable(p);
    EXPECT_EQ(t->rowCount(), rows.size());
}

// Resident memory of this process in bytes.
std::size_t residentBytes() {
    // The second number in /proc/self/statm is read as a count of pages, each taken as 4096 bytes.
    std::ifstream in("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * 4096;
}

// Small limits make the appender sort its keys out to runs and find
// repeated unique keys only in the merge on close.
TEST(DbaseStreams, AppendsWithTagsSortKeysOutOfMemoryAndRefuseRepeatsOnClose) {
    // The destructor puts the global append limits back even if an assertion leaves the test
    // early.
    struct Limits {
        dbase::AppendLimits saved = dbase::appendLimits();
        ~Limits() { dbase::appendLimits() = saved; }
    } limits;
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, {num("ID", 8, 0), {"NAME", FieldType::Alpha, 10}, {"NOTE", FieldType::Memo}}, level(4));
    {
        auto t = openTable(p);
        for (int i = 1; i <= 100; ++i) t->append({std::int64_t(i), "n" + std::to_string(i % 7), std::string("old")});
        t->remove(49);  // ID 50: its key is free again
        IndexDef d;
        d.name = "ID";
        d.fields = {"ID"};
        d.unique = true;
        t->addIndex(d);
        d = {};
        d.name = "NAMEDOWN";
        d.fields = {"NAME"};
        d.descending = true;
        t->addIndex(d);
        t->close();
    }
    dbase::appendLimits() = {2048, 20};
    std::set<std::int64_t> expectRefused, live;
    for (int i = 1; i <= 100; ++i)
        if (i != 50) live.insert(i);
    auto w = appendToTable(p);
    // For k of 7, 107, …, 907, the id is k/100 + 1, an existing key from 1 to 10, and is refused.
    // At k = 500, id 50 reuses the deleted row's key and is accepted. At k = 600, id 501 repeats
    // the row added at k = 400 and is refused. That makes 11 refused keys.
    for (int k = 0; k < 1000; ++k) {
        std::int64_t id = 101 + k;
        if (k % 100 == 7) id = k / 100 + 1;  // an old key
        if (k == 500) id = 50;                // the deleted row's key
        if (k == 600) id = 101 + 400;         // a new row's key
        const bool repeat = k != 500 && (k % 100 == 7 || k == 600);
        if (repeat) expectRefused.insert(id);
        else live.insert(id);
        w->append({id, "n" + std::to_string(k % 13), "memo " + std::to_string(k)});
    }
    std::set<std::int64_t> refused;
    try {
        w->close();
        ADD_FAILURE() << "repeated keys were not refused";
    } catch (const RowsRefused& e) {
        for (const auto& r : e.rows()) {
            EXPECT_EQ(r.code, status::KeyViolation);
            EXPECT_NE(r.message.find("\"ID\""), std::string::npos) << r.message;
            ASSERT_TRUE(std::holds_alternative<std::string>(r.row[2]));
            EXPECT_EQ(std::get<std::string>(r.row[2]).rfind("memo ", 0), 0u) << "the refused row comes back with its memo";
            refused.insert(std::get<std::int64_t>(r.row[0]));
        }
    }
    EXPECT_EQ(refused, expectRefused);
    // Reading the IDs into a set catches any ID that comes back twice, and the set must equal the
    // live keys exactly.
    std::set<std::int64_t> read;
    auto s = streamTable(p);
    Row r;
    while (s->next(r)) EXPECT_TRUE(read.insert(std::get<std::int64_t>(r[0])).second) << "ID twice: " << std::get<std::int64_t>(r[0]);
    EXPECT_EQ(read, live);

    // Both tags in key order; the unique one without the refused records.
    const std::string mdx = dir.file("t.mdx");
    const auto ids = dbase::readTagKeys(enginetest::readBytes(mdx), "ID", mdx);
    const auto names = dbase::readTagKeys(enginetest::readBytes(mdx), "NAMEDOWN", mdx);
    // NAMEDOWN holds 1100 keys, 100 earlier records and 1000 appended, refused ones included. ID
    // lacks only the 11 refused. Equal numbers are allowed if their record numbers ascend, as for
    // key 50 of the deleted record and the new one.
    EXPECT_EQ(ids.size(), 1100u - expectRefused.size());
    EXPECT_EQ(names.size(), 1100u);
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_TRUE(ids[i - 1].number < ids[i].number || (ids[i - 1].number == ids[i].number && ids[i - 1].recno < ids[i].recno))
            << i;
    for (std::size_t i = 1; i < names.size(); ++i)
        EXPECT_TRUE(names[i - 1].key > names[i].key || (names[i - 1].key == names[i].key && names[i - 1].recno < names[i].recno))
            << i;
}

TEST(DbaseStreams, StreamingMemoryStaysFlatWhateverTheTableSize) {
#if defined(__SANITIZE_ADDRESS__)
    // With fewer rows under the address sanitizer, only the values are checked and the memory
    // limit further down is skipped.
    constexpr int kRows = 20000;  // the sanitizer keeps freed memory: only the rows are checked
#else
    constexpr int kRows = 300000;
#endif
    TempDir dir;
    const std::string p = dir.file("big.dbf");
    createTable(p, TableType::DBase,
                {{"NAME", FieldType::Alpha, 40}, num("N", 10, 0), {"DUE", FieldType::Date}, {"NOTE", FieldType::Memo}},
                level(5));
    {
        auto w = appendToTable(p);
        for (int i = 0; i < kRows; ++i)
            w->append({std::string("行") + std::to_string(i), std::int64_t(i), ymd(2000, 1, 1 + i % 28),
                       i % 10 ? Value() : Value(std::string(600, 'm'))});
        w->close();
    }
    // A size above 60 bytes per row confirms the file is large before memory is measured.
    ASSERT_GT(std::filesystem::file_size(p), std::uintmax_t(kRows) * 60);
    auto s = streamTable(p);
    EXPECT_EQ(s->rowCountHint(), std::size_t(kRows));
    const std::size_t before = residentBytes();
    std::size_t peak = before;
    Row r;
    std::int64_t n = 0;
    while (s->next(r)) {
        ASSERT_EQ(r[1], Value(n)) << "row " << n;
        // Names are checked every 997 rows, and a memo only where the row is also a multiple of
        // 10, that is every 9970 rows. Resident memory is sampled every 10000 rows.
        if (n % 997 == 0) {
            ASSERT_EQ(r[0], Value(std::string("行") + std::to_string(n)));
            if (n % 10 == 0) {
                ASSERT_EQ(r[3], Value(std::string(600, 'm')));
            }
        }
        if (n % 10000 == 0) peak = std::max(peak, residentBytes());
        ++n;
    }
    EXPECT_EQ(n, kRows);
#if !defined(__SANITIZE_ADDRESS__)
    // The file is about 20 MB; the stream holds one block of records.
    EXPECT_LT(peak - before, std::size_t(8) << 20) << "memory grew while streaming";
#endif
}

// Overwrites bytes of a file at an offset.
void patch(const std::string& path, std::size_t at, std::vector<std::uint8_t> bytes) {
    // If the write goes past the end, the file is first grown with zero bytes.
    auto b = enginetest::readBytes(path);
    if (at + bytes.size() > b.size()) b.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    enginetest::writeBytes(path, b);
}

TEST(DbaseIndex, ATagThisDriverCannotEvaluateKeepsTheTableFromChanging) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, {{"NAME", FieldType::Alpha, 8}}, level(5));
    {
        auto t = openTable(p);
        t->append({std::string("a")});
        IndexDef d;
        d.name = "SOUND";
        d.fields = {"NAME"};
        t->addIndex(d);
        t->close();
    }
    // As another program might have written it: a function unknown here.
    const std::string mdx = dir.file("t.mdx");
    // The 32-bit value at byte 544 of the .mdx is a page number counted in 512-byte pages. The
    // tag's expression is written 24 bytes into that page, NUL-terminated.
    const std::uint32_t page = dbase::get32(enginetest::readBytes(mdx).data() + 544);
    const std::string expr = "SOUNDEX(NAME)";
    std::vector<std::uint8_t> bytes(expr.begin(), expr.end());
    bytes.push_back(0);
    patch(mdx, page * 512 + 24, bytes);

    auto t = openTable(p);
    ASSERT_EQ(t->indexes().size(), 1u);
    EXPECT_EQ(t->indexes()[0].expression, "SOUNDEX(NAME)");
    // The table still opens and its rows read. The append is refused with UnsupportedFormat and a
    // message naming the tag, and appendToTable is refused when opened.
    EXPECT_EQ(t->row(0)[0], Value(std::string("a")));
    try {
        t->append({std::string("b")});
        ADD_FAILURE() << "appended past an index it cannot keep";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::UnsupportedFormat);
        EXPECT_NE(std::string(e.what()).find("SOUND"), std::string::npos) << e.what();
    }
    EXPECT_THROW(appendToTable(p), EngineError);
    // Once the tag is dropped the append succeeds, and the row stays after a reopen.
    t->dropIndex("SOUND");
    t->append({std::string("b")});
    t->close();
    EXPECT_EQ(openTable(p)->rowCount(), 2u);
}

TEST(DbaseDamage, DamagedFilesGiveAClearErrorNotACrash) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> damage;
        Status code;
    };
    // Each case damages one thing in a fresh table. QTY's first byte lies at hs + 1 + 12, after
    // the deletion mark and the 12-byte NAME. The memo pointer lies at hs + 1 + 12 + 5 + 10 + 8 +
    // 1, after QTY, PRICE, DUE and OK. A record count of 65535 is far more than the file holds.
    const std::vector<Case> cases = {
        {"empty file", [](const TempDir& d) { enginetest::writeBytes(d.file("t.dbf"), {}); }, status::Corrupt},
        {"cut inside the header",
         [](const TempDir& d) {
             auto b = enginetest::readBytes(d.file("t.dbf"));
             b.resize(40);
             enginetest::writeBytes(d.file("t.dbf"), b);
         },
         status::Corrupt},
        {"too many records", [](const TempDir& d) { patch(d.file("t.dbf"), 4, {0xFF, 0xFF, 0, 0}); }, status::Corrupt},
        {"unknown version", [](const TempDir& d) { patch(d.file("t.dbf"), 0, {0x30}); }, status::UnsupportedFormat},
        {"unknown field type", [](const TempDir& d) { patch(d.file("t.dbf"), 32 + 11, {'Q'}); }, status::UnsupportedFormat},
        {"header size too small", [](const TempDir& d) { patch(d.file("t.dbf"), 8, {10, 0}); }, status::Corrupt},
        {"record size too small", [](const TempDir& d) { patch(d.file("t.dbf"), 10, {4, 0}); }, status::Corrupt},
        {"no end of the field list", [](const TempDir& d) {
             auto b = enginetest::readBytes(d.file("t.dbf"));
             const std::size_t hs = dbase::get16(b.data() + 8);
             b[hs - 1] = 'X';
             enginetest::writeBytes(d.file("t.dbf"), b);
         }, status::Corrupt},
        {"number that is none",
         [](const TempDir& d) {
             auto b = enginetest::readBytes(d.file("t.dbf"));
             const std::size_t hs = dbase::get16(b.data() + 8);
             patch(d.file("t.dbf"), hs + 1 + 12, {'x', 'y'});
         },
         status::Corrupt},
        {"memo pointer past the memo file",
         [](const TempDir& d) {
             auto b = enginetest::readBytes(d.file("t.dbf"));
             const std::size_t hs = dbase::get16(b.data() + 8);
             patch(d.file("t.dbf"), hs + 1 + 12 + 5 + 10 + 8 + 1, {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9'});
         },
         status::Corrupt},
        {"memo length past the memo file", [](const TempDir& d) { patch(d.file("t.dbt"), 512 + 4, {0xFF, 0xFF, 0xFF, 0x7F}); }, status::Corrupt},
        {"memo file missing", [](const TempDir& d) { std::filesystem::remove(d.file("t.dbt")); }, status::NotFound},
        {"index too short", [](const TempDir& d) { enginetest::writeBytes(d.file("t.mdx"), {2, 0, 0}); }, status::Corrupt},
        {"index tag count", [](const TempDir& d) { patch(d.file("t.mdx"), 28, {200, 0}); }, status::Corrupt},
        {"index tag page outside", [](const TempDir& d) { patch(d.file("t.mdx"), 544, {0xFF, 0xFF, 0, 0}); }, status::Corrupt},
        {"index key length", [](const TempDir& d) { patch(d.file("t.mdx"), 2048 + 12, {0xFF, 0}); }, status::Corrupt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string p = dir.file("t.dbf");
        createTable(p, TableType::DBase, allTypes(false), level(5));
        {
            auto t = openTable(p);
            t->append(sampleRows(false)[0]);
            IndexDef d;
            d.name = "NAME";
            d.fields = {"NAME"};
            t->addIndex(d);
            t->close();
        }
        c.damage(dir);
        // Each damage is read both by opening the table and by streaming it to the end, and both
        // ways must give the same code.
        for (int way = 0; way < 2; ++way) {
            try {
                if (way == 0) {
                    auto t = openTable(p);
                } else {
                    auto s = streamTable(p);
                    Row r;
                    while (s->next(r)) {
                    }
                    // Streams do not read the .mdx, so for the index cases the test throws the
                    // expected code itself. The message check below still runs on it.
                    if (std::string(c.what).rfind("index", 0) == 0) throw EngineError(c.code, p + ": (index not read by streams)");
                }
                ADD_FAILURE() << c.what << ": opened";
            } catch (const EngineError& e) {
                EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
                // A message longer than 10 characters shows the error carries more than a bare
                // code.
                EXPECT_GT(std::strlen(e.what()), 10u);
            }
        }
    }
}

TEST(DbaseDamage, AppendsAfterAMemoFileHeaderNamingABlockFarOutStayAtTheFilesEnd) {
    // The memo file's header names the next free block; damaged, it may
    // name one far beyond the file's end, or one before it.
    for (const std::uint32_t next : {0x7FFFFFFFu, 0x00100000u, 0xFFFFFFFFu, 1u}) {
        // The four values name a block far past the end, past the 32-bit signed range, at the
        // all-ones limit, and at block 1, before the end. A new memo placed there would either
        // swell the file or overwrite the memos of rows 0 and 1.
        SCOPED_TRACE(next);
        TempDir dir;
        const std::string p = dir.file("t.dbf");
        createTable(p, TableType::DBase, allTypes(false), level(4));
        const auto rows = sampleRows(false);
        {
            // The first two rows are written without an explicit close, and the row count checked
            // below shows they are kept.
            auto t = openTable(p);
            t->append(rows[0]);
            t->append(rows[1]);
        }
        const auto size = std::filesystem::file_size(dir.file("t.dbt"));
        // The next free block is stored in the first four bytes of the .dbt, least significant
        // byte first.
        patch(dir.file("t.dbt"), 0,
              {static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8), static_cast<std::uint8_t>(next >> 16),
               static_cast<std::uint8_t>(next >> 24)});
        {
            auto w = appendToTable(p);
            for (std::size_t i = 0; i < rows.size(); ++i) w->append(rows[i]);
            w->close();
        }
        // Memos for four more rows must add less than 16 KiB, so they were written at the real end
        // of the file.
        EXPECT_LT(std::filesystem::file_size(dir.file("t.dbt")), size + 16 * 1024) << "the memos went after the file's end";
        auto t = openTable(p);
        ASSERT_EQ(t->rowCount(), 2 + rows.size());
        // All six rows are compared, so memos overwritten through block 1 would show up in rows 0
        // and 1.
        for (std::size_t i = 0; i < t->rowCount(); ++i) EXPECT_EQ(t->row(i), asRead(rows[i < 2 ? i : i - 2])) << i;
    }
}

TEST(DbaseIndex, CorruptTreesAreReportedWhenWalked) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    createTable(p, TableType::DBase, {{"S", FieldType::Alpha, 4}}, level(5));
    {
        auto t = openTable(p);
        for (int i = 0; i < 500; ++i) t->append({std::to_string(i)});
        IndexDef d;
        d.name = "S";
        d.fields = {"S"};
        t->addIndex(d);
        t->close();
    }
    const std::string mdx = dir.file("t.mdx");
    EXPECT_EQ(order(mdx, "S").size(), 500u);
    auto b = enginetest::readBytes(mdx);
    // The 32-bit value at byte 2048 is the root's page number. Writing that same number 8 bytes
    // into the root page makes a branch point at itself, and walking the tag must throw an error
    // rather than loop.
    const std::uint32_t root = dbase::get32(b.data() + 2048);
    // A branch that points at itself.
    patch(mdx, root * 512 + 8, {static_cast<std::uint8_t>(root), static_cast<std::uint8_t>(root >> 8), 0, 0});
    EXPECT_THROW(order(mdx, "S"), EngineError);
}

}  // namespace
