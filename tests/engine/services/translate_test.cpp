// Record-structure and value translations, date and time formats, and the
// names each driver accepts.
#include <cstring>

#include "engine/database.h"
#include "engine/driver.h"
#include "engine/config.h"
#include "engine/errors.h"
#include "engine/services/internal.h"
#include "tests/engine/services/fixture.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

// Looks for the name by a linear scan of the registered drivers. The dBASE cases use it to skip
// when that driver is not built in.
bool driverRegistered(const char* name) {
    for (const Driver* d : drivers())
        if (d->name == name) return true;
    return false;
}

// A file driver with few types, so that every substitution shows: texts up
// to 254 bytes, numbers of a chosen width, dates, booleans, memos.
void registerNarrowDriver() {
    // The five types each have a distinct name, so a test can find the physical code of each one
    // by name in the field type list.
    Driver d;
    d.name = "NARROW";
    d.type = TableType::Ascii;
    d.extensions = {".nrw"};
    d.levels = {1};
    d.fieldTypes = {
        {"CHAR", FieldType::Alpha, 1, 1, 1, 254, 1, true},
        {"NUM", FieldType::Number, 2, 7, 1, 20, 1, true},
        {"DAY", FieldType::Date, 3, 2, 0, 0, 1, true},
        {"BOOL", FieldType::Logical, 4, 4, 0, 0, 1, true},
        {"TEXT", FieldType::Memo, 5, 3, 0, 0, 1, true},
    };
    // The family function gives an empty list for any table name.
    d.family = [](const std::string&) { return std::vector<std::string>{}; };
    registerDriver(std::move(d));
}

// Finds the Paradox type by its name and describes a field of that type with the given size and
// field number. A name that is not in the list leaves f.type at its default.
FieldDesc paradoxField(const char* typeName, int size, std::uint16_t num = 1) {
    FieldDef f;
    f.name = std::string("F_") + typeName;
    for (const auto& t : paradoxDriver().fieldTypes)
        if (t.name == typeName) f.type = t.type;
    f.size = size;
    return detail::describeField(f, "PARADOX", num);
}

// One round trip: a Paradox type name and size, and the logical type and subtype it is expected to
// become.
struct LogicalCase {
    const char* paradoxType;
    int size;
    std::uint16_t logical;
    std::uint16_t subtype;
};

// The ServicesTest fixture, run once for each LogicalCase.
class ParadoxLogical : public ServicesTest, public ::testing::WithParamInterface<LogicalCase> {};

// Every Paradox type maps to its logical type and back to itself.
TEST_P(ParadoxLogical, ToLogicalAndBack) {
    const LogicalCase c = GetParam();
    const FieldDesc src = paradoxField(c.paradoxType, c.size);
    FieldDesc logicalDesc, back;
    // A null target asks for the logical form. The null source in the second call marks the input
    // as logical.
    expectOk(api().translateRecordStructure("PARADOX", 1, &src, nullptr, nullptr, &logicalDesc, false));
    EXPECT_EQ(logicalDesc.type, c.logical);
    EXPECT_EQ(logicalDesc.subType, c.subtype);
    expectOk(api().translateRecordStructure(nullptr, 1, &logicalDesc, "PARADOX", nullptr, &back, false));
    // The type and both units must come back unchanged, otherwise the round trip would alter a
    // table's layout.
    EXPECT_EQ(back.type, src.type) << c.paradoxType;
    EXPECT_EQ(back.units1, src.units1);
    EXPECT_EQ(back.units2, src.units2);
}

// Several Paradox types share a logical type: NUMBER and MONEY are both Float, MEMO and BINARY
// both Blob, LONG and AUTOINC both Int32. Only the subtype can bring each one back to its own
// Paradox type.
INSTANTIATE_TEST_SUITE_P(
    Types, ParadoxLogical,
    ::testing::Values(LogicalCase{"ALPHA", 20, logical::String, 0}, LogicalCase{"NUMBER", 0, logical::Float, 0},
                      LogicalCase{"MONEY", 0, logical::Float, subtype::Money}, LogicalCase{"DATE", 0, logical::Date, 0},
                      LogicalCase{"SHORT", 0, logical::Int16, 0}, LogicalCase{"MEMO", 10, logical::Blob, subtype::Memo},
                      LogicalCase{"BINARY", 10, logical::Blob, subtype::Binary}, LogicalCase{"LONG", 0, logical::Int32, 0},
                      LogicalCase{"TIME", 0, logical::Time, 0}, LogicalCase{"TIMESTAMP", 0, logical::Timestamp, 0},
                      LogicalCase{"LOGICAL", 0, logical::Boolean, 0},
                      LogicalCase{"AUTOINC", 0, logical::Int32, subtype::AutoInc}, LogicalCase{"BCD", 2, logical::Bcd, 0},
                      LogicalCase{"BYTES", 16, logical::Bytes, 0}));

// A Paradox type and size, the NARROW type expected in its place, and the units that type is
// expected to have.
struct NarrowCase {
    const char* paradoxType;
    int size;
    const char* narrowType;  // type chosen on the narrow driver
    int units1, units2;
};

class ParadoxToNarrow : public ServicesTest, public ::testing::WithParamInterface<NarrowCase> {};

// A driver lacking a type gets the nearest one that keeps every value.
TEST_P(ParadoxToNarrow, SubstitutesWithoutLoss) {
    // The driver is registered inside each run, so NARROW exists before the translation asks for
    // it.
    registerNarrowDriver();
    const NarrowCase c = GetParam();
    const FieldDesc src = paradoxField(c.paradoxType, c.size);
    FieldDesc out;
    expectOk(api().translateRecordStructure("PARADOX", 1, &src, "NARROW", nullptr, &out, true));
    FieldTypeDesc t;
    std::uint16_t expectCode = 0;
    ListHandle list = nullptr;
    // The expected physical code is read from the driver's own list by name. If the name is not
    // found, expectCode stays 0 and the check on out.type fails.
    expectOk(api().openFieldTypeList("NARROW", nullptr, &list));
    while (api().getNextRecord(list, &t, sizeof t) == 0)
        if (std::strcmp(t.name, c.narrowType) == 0) expectCode = t.physical;
    EXPECT_EQ(api().closeList(&list), 0);
    EXPECT_EQ(out.type, expectCode) << c.paradoxType << " became " << out.type;
    EXPECT_EQ(out.units1, c.units1) << c.paradoxType;
    EXPECT_EQ(out.units2, c.units2) << c.paradoxType;
}

// Worked cases: ALPHA 20 fits CHAR at width 20, but ALPHA 255 is wider than the 254 bytes CHAR
// holds and becomes TEXT. SHORT needs 6 characters for -32768 and LONG needs 11 for -2147483648,
// so both become NUM of those widths. Types NARROW cannot hold as values, such as TIME and BYTES,
// become text.
INSTANTIATE_TEST_SUITE_P(Types, ParadoxToNarrow,
                         ::testing::Values(NarrowCase{"ALPHA", 20, "CHAR", 20, 0}, NarrowCase{"ALPHA", 255, "TEXT", 0, 0},
                                           NarrowCase{"SHORT", 0, "NUM", 6, 0}, NarrowCase{"LONG", 0, "NUM", 11, 0},
                                           NarrowCase{"AUTOINC", 0, "NUM", 11, 0}, NarrowCase{"NUMBER", 0, "NUM", 20, 4},
                                           NarrowCase{"MONEY", 0, "NUM", 20, 4}, NarrowCase{"BCD", 3, "NUM", 20, 3},
                                           NarrowCase{"DATE", 0, "DAY", 0, 0}, NarrowCase{"LOGICAL", 0, "BOOL", 0, 0},
                                           NarrowCase{"TIME", 0, "CHAR", 8, 0}, NarrowCase{"TIMESTAMP", 0, "CHAR", 30, 0},
                                           NarrowCase{"MEMO", 10, "TEXT", 0, 0}, NarrowCase{"BINARY", 10, "TEXT", 0, 0},
                                           NarrowCase{"BYTES", 16, "TEXT", 0, 0}));

// A field of type `type` with the given size and decimals on driver `from`, and the type and units
// expected on driver `to`.
struct DriverPairCase {
    const char* from;
    const char* type;
    int size, decimals;
    const char* to;
    const char* expected;
    int units1, units2;
};

class DesktopTranslation : public ServicesTest, public ::testing::WithParamInterface<DriverPairCase> {};

// Paradox and dBASE fields translate into each other's nearest type.
TEST_P(DesktopTranslation, NearestType) {
    const DriverPairCase c = GetParam();
    // Every case here uses the dBASE driver, so the whole suite skips until that driver is
    // registered.
    if (!driverRegistered("DBASE")) GTEST_SKIP() << "no dBASE driver yet";
    FieldDef f;
    f.name = "X";
    for (const auto& t : detail::fieldTypesOf(c.from))
        if (t.name == c.type) f.type = t.type, f.physical = t.physical;
    f.size = c.size;
    f.decimals = c.decimals;
    const FieldDesc in = detail::describeField(f, c.from, 1);
    FieldDesc out;
    expectOk(api().translateRecordStructure(c.from, 1, &in, c.to, nullptr, &out, true));
    FieldTypeDesc t;
    expectOk(api().getFieldTypeDesc(c.to, nullptr, c.expected, &t));
    EXPECT_EQ(out.type, t.physical) << c.from << " " << c.type << " -> " << c.expected;
    EXPECT_EQ(out.units1, c.units1) << c.type;
    EXPECT_EQ(out.units2, c.units2) << c.type;
}

// A dBASE NUMERIC 5,1 becomes a Paradox NUMBER with units 0,0, since the expected Paradox number
// carries no width. A dBASE MEMO becomes a Paradox MEMO of 10. The last case, dBASE to dBASE,
// keeps 5,1 unchanged.
INSTANTIATE_TEST_SUITE_P(
    Types, DesktopTranslation,
    ::testing::Values(DriverPairCase{"PARADOX", "ALPHA", 20, 0, "DBASE", "CHARACTER", 20, 0},
                      DriverPairCase{"PARADOX", "ALPHA", 255, 0, "DBASE", "MEMO", 0, 0},
                      DriverPairCase{"PARADOX", "NUMBER", 0, 0, "DBASE", "NUMERIC", 20, 4},
                      DriverPairCase{"PARADOX", "MONEY", 0, 0, "DBASE", "NUMERIC", 20, 4},
                      DriverPairCase{"PARADOX", "SHORT", 0, 0, "DBASE", "NUMERIC", 6, 0},
                      DriverPairCase{"PARADOX", "LONG", 0, 0, "DBASE", "NUMERIC", 11, 0},
                      DriverPairCase{"PARADOX", "AUTOINC", 0, 0, "DBASE", "NUMERIC", 11, 0},
                      DriverPairCase{"PARADOX", "BCD", 2, 0, "DBASE", "NUMERIC", 20, 2},
                      DriverPairCase{"PARADOX", "DATE", 0, 0, "DBASE", "DATE", 0, 0},
                      DriverPairCase{"PARADOX", "TIME", 0, 0, "DBASE", "CHARACTER", 8, 0},
                      DriverPairCase{"PARADOX", "TIMESTAMP", 0, 0, "DBASE", "CHARACTER", 30, 0},
                      DriverPairCase{"PARADOX", "LOGICAL", 0, 0, "DBASE", "LOGICAL", 0, 0},
                      DriverPairCase{"PARADOX", "MEMO", 20, 0, "DBASE", "MEMO", 0, 0},
                      DriverPairCase{"PARADOX", "BINARY", 20, 0, "DBASE", "MEMO", 0, 0},
                      DriverPairCase{"PARADOX", "BYTES", 16, 0, "DBASE", "MEMO", 0, 0},
                      DriverPairCase{"DBASE", "CHARACTER", 254, 0, "PARADOX", "ALPHA", 254, 0},
                      DriverPairCase{"DBASE", "NUMERIC", 5, 1, "PARADOX", "NUMBER", 0, 0},
                      DriverPairCase{"DBASE", "FLOAT", 20, 4, "PARADOX", "BCD", 19, 4},
                      DriverPairCase{"DBASE", "DATE", 0, 0, "PARADOX", "DATE", 0, 0},
                      DriverPairCase{"DBASE", "LOGICAL", 0, 0, "PARADOX", "LOGICAL", 0, 0},
                      DriverPairCase{"DBASE", "MEMO", 0, 0, "PARADOX", "MEMO", 10, 0},
                      DriverPairCase{"DBASE", "NUMERIC", 5, 1, "DBASE", "NUMERIC", 5, 1}));

// The same pair cases as the desktop suite, run against server drivers. This suite does not check
// first whether DBASE is registered.
class ServerTranslation : public ServicesTest, public ::testing::WithParamInterface<DriverPairCase> {};

// Exact numbers of the desktop become exact columns of their digits on a
// server: whole dBASE numbers an integer or a decimal without fraction,
// fixed decimals and BCD a decimal of the same digits, money a numeric
// that keeps any double as written.
TEST_P(ServerTranslation, ExactNumbersGetExactColumns) {
    const DriverPairCase c = GetParam();
    FieldDef f;
    f.name = "X";
    for (const auto& t : detail::fieldTypesOf(c.from))
        if (t.name == c.type) f.type = t.type, f.physical = t.physical;
    f.size = c.size;
    f.decimals = c.decimals;
    const FieldDesc in = detail::describeField(f, c.from, 1);
    FieldDesc out;
    expectOk(api().translateRecordStructure(c.from, 1, &in, c.to, nullptr, &out, true));
    FieldTypeDesc t;
    expectOk(api().getFieldTypeDesc(c.to, nullptr, c.expected, &t));
    EXPECT_EQ(out.type, t.physical) << c.from << " " << c.type << "(" << c.size << "," << c.decimals << ") -> " << c.to;
    EXPECT_EQ(out.units1, c.units1) << c.type << " -> " << c.to;
    EXPECT_EQ(out.units2, c.units2) << c.type << " -> " << c.to;
}

// Whole numbers of 8 or 9 digits become INTEGER, while 10 and 18 digits become DECIMAL of that
// precision. Where there are decimals, the cases expect one digit fewer than the width: NUMERIC
// 12,2 gives 11,2 and FLOAT 20,10 gives 19,10. A BCD of size 4 gives precision 32 with scale 4.
INSTANTIATE_TEST_SUITE_P(
    Types, ServerTranslation,
    ::testing::Values(DriverPairCase{"DBASE", "NUMERIC", 8, 0, "PGSQL", "INTEGER", 0, 0},
                      DriverPairCase{"DBASE", "NUMERIC", 9, 0, "SQLITE", "INTEGER", 0, 0},
                      DriverPairCase{"DBASE", "NUMERIC", 10, 0, "PGSQL", "DECIMAL", 10, 0},
                      DriverPairCase{"DBASE", "NUMERIC", 18, 0, "SQLITE", "DECIMAL", 18, 0},
                      DriverPairCase{"DBASE", "NUMERIC", 12, 2, "PGSQL", "DECIMAL", 11, 2},
                      DriverPairCase{"DBASE", "FLOAT", 20, 10, "SQLITE", "DECIMAL", 19, 10},
                      DriverPairCase{"PARADOX", "BCD", 4, 0, "PGSQL", "DECIMAL", 32, 4},
                      DriverPairCase{"PARADOX", "MONEY", 0, 0, "PGSQL", "NUMERIC", 0, 0},
                      DriverPairCase{"PARADOX", "MONEY", 0, 0, "SQLITE", "NUMERIC", 0, 0}));

// The translation must give field names the target driver accepts, and offsets that follow one
// another.
TEST_F(ServicesTest, RecordTranslationGivesNamesTheTargetAccepts) {
    registerNarrowDriver();
    FieldDef a{"订单 号", FieldType::Alpha, 10}, b{"x", FieldType::Long, 0};
    FieldDesc in[2] = {detail::describeField(a, "PARADOX", 1), detail::describeField(b, "PARADOX", 2)};
    FieldDesc out[2];
    // The source is given as "BCD:PARADOX", and the translation still succeeds.
    expectOk(api().translateRecordStructure("BCD:PARADOX", 2, in, "PARADOX", nullptr, out, true));
    // Paradox keeps a name with non-ASCII letters and a space exactly as written.
    EXPECT_STREQ(out[0].name, "订单 号");
    // The second field must start right where the first one ends, so the output record has no gap.
    EXPECT_EQ(out[1].offset, out[0].offset + out[0].length);
    if (driverRegistered("DBASE")) {
        FieldDef longName{"customer_number_field", FieldType::Alpha, 10}, twin{"customer_number_other", FieldType::Alpha, 10};
        FieldDesc src2[2] = {detail::describeField(longName, "PARADOX", 1), detail::describeField(twin, "PARADOX", 2)};
        expectOk(api().translateRecordStructure("PARADOX", 2, src2, "DBASE", nullptr, out, true));
        // The dBASE names are upper-cased and cut to 10 characters. The twin would also become
        // CUSTOMER_N, so the second field must get a different name that is still no longer than
        // 10.
        EXPECT_STREQ(out[0].name, "CUSTOMER_N");
        EXPECT_STRNE(out[1].name, out[0].name);
        EXPECT_LE(std::strlen(out[1].name), 10u);
    }
    FieldDesc bad = in[0];
    bad.type = 999;
    // A type code the source driver does not have is refused, and the message quotes the number.
    EXPECT_EQ(api().translateRecordStructure("PARADOX", 1, &bad, "PARADOX", nullptr, out, true), status::InvalidArgument);
    EXPECT_NE(lastErrorMessage().find("999"), std::string::npos);
    // An unknown source driver gives NotFound rather than InvalidArgument.
    EXPECT_EQ(api().translateRecordStructure("NOSUCH", 1, in, "PARADOX", nullptr, out, true), status::NotFound);
}

// Every Paradox type the wizard can create turns into a creatable dBASE
// type, and back into a Paradox type of the same logical family or text.
TEST_F(ServicesTest, EveryParadoxTypeHasADbaseTypeAndBack) {
    if (!driverRegistered("DBASE")) GTEST_SKIP() << "the dBASE driver is not built in yet";
    ListHandle list = nullptr;
    // Collects the physical codes of the dBASE types that can be created, so that every translated
    // type can be checked against them.
    expectOk(api().openFieldTypeList("DBASE", nullptr, &list));
    std::vector<std::uint16_t> creatable;
    FieldTypeDesc t;
    while (api().getNextRecord(list, &t, sizeof t) == 0)
        if (t.creatable) creatable.push_back(t.physical);
    api().closeList(&list);
    for (const auto& info : paradoxDriver().fieldTypes) {
        if (!info.creatable) continue;
        // Types with a maximum size are tried at that maximum, capped at 20. Types without one use
        // 0.
        const FieldDesc src = paradoxField(info.name.c_str(), info.maxSize ? std::min(info.maxSize, 20) : 0);
        FieldDesc out, back;
        ASSERT_EQ(api().translateRecordStructure("PARADOX", 1, &src, "DBASE", nullptr, &out, true), 0)
            << info.name << ": " << lastErrorMessage();
        // The produced type must be one that dBASE can create, not merely one it can read.
        EXPECT_NE(std::find(creatable.begin(), creatable.end(), out.type), creatable.end()) << info.name;
        // Only the return trip's success is checked here, not the type it lands on.
        ASSERT_EQ(api().translateRecordStructure("DBASE", 1, &out, "PARADOX", nullptr, &back, true), 0)
            << info.name << ": " << lastErrorMessage();
    }
}

// A source value, the target type with its size and decimals, whether the translation must
// succeed, and the value it must give when it does.
struct ValueCase {
    const char* what;
    Value in;
    FieldType target;
    int size, decimals;
    bool ok;
    Value expected;
};

class ValueTranslation : public ServicesTest, public ::testing::WithParamInterface<ValueCase> {};

// A value reaches its target type only when nothing of it is lost.
TEST_P(ValueTranslation, ExactOrRefused) {
    const ValueCase c = GetParam();
    FieldDesc src, dst;
    // The source side is a logical String with units 255. The cases vary only the value passed in.
    src.type = logical::String;
    src.units1 = 255;
    dst.type = detail::logicalOf(c.target);
    dst.subType = detail::subtypeOf(c.target);
    // A BCD target takes the form that translation gives BCD: precision 32, with the case's size
    // as the scale.
    dst.units1 = static_cast<std::int16_t>(c.target == FieldType::BCD ? 32 : c.size);
    dst.units2 = static_cast<std::int16_t>(c.target == FieldType::BCD ? c.size : c.decimals);
    XltHandle x = nullptr;
    expectOk(api().openFieldXlt(&src, &dst, &x, nullptr));
    Value out;
    const Status s = api().translateField(x, &c.in, &out);
    // Success must match the case exactly, so a value that should be refused cannot slip through,
    // and a value that should arrive cannot be refused.
    EXPECT_EQ(s == 0, c.ok) << c.what << ": " << lastErrorMessage();
    if (c.ok && s == 0) {
        EXPECT_EQ(out, c.expected) << c.what;
    }
    // Every refusal must leave a message that says why.
    if (!c.ok) {
        EXPECT_FALSE(lastErrorMessage().empty()) << c.what;
    }
    expectOk(api().closeFieldXlt(&x));
}

const std::int32_t kFeb28 = 738579;  // 2023-02-28

INSTANTIATE_TEST_SUITE_P(
    Values, ValueTranslation,
    ::testing::Values(
        ValueCase{"short in range", std::int64_t{32767}, FieldType::Short, 0, 0, true, std::int64_t{32767}},
        ValueCase{"short out of range", std::int64_t{40000}, FieldType::Short, 0, 0, false, {}},
        ValueCase{"fraction into long", 1.5, FieldType::Long, 0, 0, false, {}},
        ValueCase{"whole double into long", 2.0, FieldType::Long, 0, 0, true, std::int64_t{2}},
        ValueCase{"text into long", std::string("-17"), FieldType::Long, 0, 0, true, std::int64_t{-17}},
        ValueCase{"word into long", std::string("seven"), FieldType::Long, 0, 0, false, {}},
        ValueCase{"text fits", std::string("ab"), FieldType::Alpha, 2, 0, true, std::string("ab")},
        ValueCase{"text too long", std::string("abc"), FieldType::Alpha, 2, 0, false, {}},
        ValueCase{"number as text", 0.1, FieldType::Alpha, 10, 0, true, std::string("0.1")},
        ValueCase{"impossible date", std::string("2023-02-31"), FieldType::Date, 0, 0, false, {}},
        ValueCase{"date text", std::string("2023-02-28"), FieldType::Date, 0, 0, true, Date{kFeb28}},
        ValueCase{"date as text", Date{kFeb28}, FieldType::Alpha, 10, 0, true, std::string("2023-02-28")},
        ValueCase{"date too wide", Date{kFeb28}, FieldType::Alpha, 8, 0, false, {}},
        ValueCase{"timestamp with time into date", Timestamp{kFeb28 * 86400000.0 + 1000}, FieldType::Date, 0, 0, false, {}},
        ValueCase{"midnight into date", Timestamp{kFeb28 * 86400000.0}, FieldType::Date, 0, 0, true, Date{kFeb28}},
        ValueCase{"date into timestamp", Date{kFeb28}, FieldType::Timestamp, 0, 0, true, Timestamp{kFeb28 * 86400000.0}},
        ValueCase{"time text", std::string("13:05:09"), FieldType::Time, 0, 0, true, Time{47109000}},
        ValueCase{"bad time", std::string("25:00"), FieldType::Time, 0, 0, false, {}},
        ValueCase{"bcd exact", std::string("12.34"), FieldType::BCD, 2, 0, true, std::string("12.34")},
        ValueCase{"bcd too many decimals", 1.005, FieldType::BCD, 2, 0, false, {}},
        ValueCase{"logical text", std::string("T"), FieldType::Logical, 0, 0, true, true},
        ValueCase{"logical nonsense", std::string("maybe"), FieldType::Logical, 0, 0, false, {}},
        ValueCase{"fits width", 12.5, FieldType::Number, 5, 1, true, 12.5},
        ValueCase{"too wide", 123456.0, FieldType::Number, 5, 1, false, {}},
        ValueCase{"too many decimals", 1.25, FieldType::Number, 5, 1, false, {}},
        ValueCase{"long integer into double", std::int64_t{9007199254740993}, FieldType::Number, 0, 0, false, {}},
        ValueCase{"bytes into text", Bytes{{1, 2}}, FieldType::Alpha, 10, 0, false, {}},
        ValueCase{"bytes fit", Bytes{{1, 2}}, FieldType::Bytes, 2, 0, true, Bytes{{1, 2}}},
        ValueCase{"bytes too many", Bytes{{1, 2, 3}}, FieldType::Bytes, 2, 0, false, {}},
        ValueCase{"empty stays empty", Value{}, FieldType::Short, 0, 0, true, Value{}}));

// Every pair of a source type (with typical values) and a target type the
// fields page offers: a value either arrives and comes back as it was, or
// is refused with a reason; nothing changes on the way.
TEST_F(ServicesTest, EveryTypePairKeepsOrRefusesTheValue) {
    // A source field together with typical values of its type.
    struct Sample {
        FieldDef field;
        std::vector<Value> values;
    };
    // 28 February 2023 at 13:05:09. The 47109000 ms are 13×3600000 + 5×60000 + 9000.
    const double ts = kFeb28 * 86400000.0 + 47109000;
    const std::vector<Sample> sources = {
        {{"A", FieldType::Alpha, 20}, {std::string("12"), std::string("abc"), std::string("2023-02-28"), std::string("T"), std::string("名字")}},
        {{"S", FieldType::Short, 0}, {std::int64_t{12}, std::int64_t{-7}, std::int64_t{1}}},
        {{"L", FieldType::Long, 0}, {std::int64_t{40000}}},
        {{"I", FieldType::AutoInc, 0}, {std::int64_t{5}}},
        {{"N", FieldType::Number, 0}, {1.5, 12.0, 0.1}},
        {{"M", FieldType::Money, 0}, {3.25}},
        {{"B", FieldType::BCD, 2}, {std::string("12.34"), std::string("-0.5")}},
        {{"D", FieldType::Date, 0}, {Date{kFeb28}}},
        {{"T", FieldType::Time, 0}, {Time{47109000}}},
        {{"TS", FieldType::Timestamp, 0}, {Timestamp{ts}, Timestamp{kFeb28 * 86400000.0}}},
        {{"G", FieldType::Logical, 0}, {true, false}},
        {{"MO", FieldType::Memo, 10}, {std::string("a memo longer than twenty bytes")}},
        {{"Y", FieldType::Bytes, 4}, {Bytes{{1, 2, 3}}, Bytes{{'o', 'k'}}}},
        {{"BL", FieldType::Blob, 10}, {Bytes{{0xFF, 0, 7}}}},
    };
    // One target for each creatable Paradox type. Sized types get sizes that let the samples both
    // fit and fail: 20 bytes of text, 4 bytes, a BCD scale of 2, and blobs of 10.
    std::vector<FieldDef> targets;
    for (const auto& info : paradoxDriver().fieldTypes) {
        if (!info.creatable) continue;
        FieldDef f{info.name, info.type, 0};
        if (info.type == FieldType::Alpha) f.size = 20;
        if (info.type == FieldType::Bytes) f.size = 4;
        if (info.type == FieldType::BCD) f.size = 2;
        if (info.type == FieldType::Memo || info.type == FieldType::Blob) f.size = 10;
        targets.push_back(f);
    }
    int arrived = 0, refused = 0;
    for (const auto& src : sources) {
        for (const auto& v : src.values) {
            for (const auto& dst : targets) {
                Value there, back, again;
                std::string why;
                const std::string what = detail::valueToText(v) + " " + src.field.name + " -> " + dst.name;
                // A refusal has to give a reason, and it ends this pair without any return trip.
                if (!detail::convertValue(v, dst, 936, there, why)) {
                    EXPECT_FALSE(why.empty()) << what;
                    ++refused;
                    continue;
                }
                ++arrived;
                // Whatever arrived must convert back into the source field's type.
                ASSERT_TRUE(detail::convertValue(there, src.field, 936, back, why)) << what << ": back: " << why;
                if (src.field.type == FieldType::Alpha && dst.type != FieldType::Alpha && dst.type != FieldType::Memo) {
                    // A text read as a value comes back in that value's spelling
                    // ("T" as "True"), which reads as the same value again.
                    ASSERT_TRUE(detail::convertValue(back, dst, 936, again, why)) << what;
                    EXPECT_EQ(again, there) << what;
                } else {
                    EXPECT_EQ(back, v) << what;
                }
            }
        }
    }
    // Both counts must pass 100, so that the grid really exercises both outcomes rather than
    // passing on only one of them.
    EXPECT_GT(arrived, 100);
    EXPECT_GT(refused, 100);
}

TEST_F(ServicesTest, DateAndTimeFormatsComeFromTheConfiguration) {
    DateFormat d;
    TimeFormat t;
    expectOk(api().getDateFormat(&d));
    expectOk(api().getTimeFormat(&t));
    // The default configuration gives year-month-day with four digits, 10 characters as in
    // 2023-02-28, and times of 8 characters as in 13:05:09.
    EXPECT_EQ(d.mode, DateMode::YearMonthDay);
    EXPECT_TRUE(d.fourDigitYear);
    EXPECT_EQ(detail::dateTextWidth(d), 10);
    EXPECT_EQ(detail::timeTextWidth(t), 8);

    // The file switches to MODE=0 with a "/" separator and two-digit years, and to a twelve-hour
    // clock with milliseconds.
    const std::string text = "[\\SYSTEM\\FORMATS\\DATE]\nSEPARATOR=/\nMODE=0\nFOURDIGITYEAR=FALSE\n"
                             "[\\SYSTEM\\FORMATS\\TIME]\nTWELVEHOUR=TRUE\nAMSTRING=AM\nPMSTRING=PM\nMILSECONDS=TRUE\n";
    enginetest::writeBytes(configFile(), std::vector<std::uint8_t>(text.begin(), text.end()));
    // The new file only takes effect after the session reloads its configuration.
    engine::reloadSessionConfig();
    expectOk(api().getDateFormat(&d));
    expectOk(api().getTimeFormat(&t));
    EXPECT_EQ(detail::dateTextWidth(d), 8);
    // 8 characters for 01:05:09, 4 for ".000" and 3 for " PM", which gives the 15 characters of
    // "01:05:09.000 PM".
    EXPECT_EQ(detail::timeTextWidth(t), 8 + 3 + 4);
    EXPECT_EQ(detail::valueToText(Date{kFeb28}), "02/28/23");
    EXPECT_EQ(detail::valueToText(Time{47109000}), "01:05:09.000 PM");
    Value v;
    ASSERT_TRUE(detail::textToValue("02/28/23", FieldType::Date, v));
    EXPECT_EQ(v, Value(Date{kFeb28}));
    // Reading accepts a one-digit hour and no milliseconds, even though writing pads the hour and
    // adds milliseconds.
    ASSERT_TRUE(detail::textToValue("1:05:09 PM", FieldType::Time, v));
    EXPECT_EQ(v, Value(Time{47109000}));
    // The 30th of February is refused, not rolled over into March.
    EXPECT_FALSE(detail::textToValue("02/30/23", FieldType::Date, v));
}

// A driver, a raw name, its kind and language, and the name validName must give back.
struct NameCase {
    const char* driver;
    const char* name;
    NameKind kind;
    const char* lang;
    const char* expected;
};

class ValidNames : public ServicesTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ValidNames, AsTheDriverAcceptsThem) {
    const NameCase c = GetParam();
    if (std::strcmp(c.driver, "DBASE") == 0 && !driverRegistered("DBASE")) GTEST_SKIP() << "no dBASE driver yet";
    // FAKESQL is registered with a factory that never returns a database. The expected names
    // therefore come from the registered type alone, without any connection being made.
    if (std::strcmp(c.driver, "FAKESQL") == 0) {
        DatabaseTypeInfo info;
        info.description = "a server";
        registerDatabaseType("FAKESQL", [](const DatabaseParams&, const PasswordPrompt&) -> std::unique_ptr<Database> {
            fail(status::ServerError, "FAKESQL", "no server here");
        }, info);
    }
    char out[kTableNameSize];
    expectOk(api().validName(c.driver, c.name, c.kind, c.lang, out, sizeof out));
    EXPECT_STREQ(out, c.expected) << c.driver << " " << c.name;
}

// Paths and extensions are stripped down to the last name, and "../../etc/passwd" gives just
// "passwd". Spaces and "?" become "_". Paradox index names are cut to 25 characters. With GBK, 12
// two-byte characters (24 bytes) are kept, where a 13th would pass 25. dBASE upper-cases, prefixes
// "T" to a leading digit and cuts tags to 10. FAKESQL prefixes "_" and cuts to 63 characters.
INSTANTIATE_TEST_SUITE_P(
    Names, ValidNames,
    ::testing::Values(
        NameCase{"PARADOX", "customer.db", NameKind::Table, nullptr, "customer"},
        NameCase{"PARADOX", "/srv/x/orders.DB", NameKind::Table, nullptr, "orders"},
        NameCase{"PARADOX", "C:\\data\\parts.db", NameKind::Table, nullptr, "parts"},
        NameCase{"PARADOX", "my table?", NameKind::Table, nullptr, "my_table_"},
        NameCase{"PARADOX", "../../etc/passwd", NameKind::Table, nullptr, "passwd"},
        NameCase{"PARADOX", "电力 线路", NameKind::Table, nullptr, "电力_线路"},
        NameCase{"PARADOX", "a very long index name exceeding", NameKind::Index, nullptr, "a_very_long_index_name_ex"},
        NameCase{"PARADOX", "索引名称很长很长很长很长很长", NameKind::Index, "GBK", "索引名称很长很长很长很长"},
        NameCase{"DBASE", "1abc def", NameKind::Index, nullptr, "T1ABC_DEF"},
        NameCase{"DBASE", "averyverylongtag", NameKind::Index, nullptr, "AVERYVERYL"},
        NameCase{"DBASE", "orders.dbf", NameKind::Table, nullptr, "orders"},
        NameCase{"FAKESQL", "2nd table", NameKind::Table, nullptr, "_2nd_table"},
        NameCase{"FAKESQL", "a.b-c", NameKind::Table, nullptr, "a_b_c"},
        NameCase{"FAKESQL", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij", NameKind::Index,
                 nullptr, "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabc"}));

TEST_F(ServicesTest, ValidNameOfAnUnknownDriverIsRefused) {
    char out[32];
    // An unknown driver gives NotFound, and the message names that driver.
    EXPECT_EQ(api().validName("NOSUCH", "x", NameKind::Table, nullptr, out, sizeof out), status::NotFound);
    EXPECT_NE(lastErrorMessage().find("NOSUCH"), std::string::npos);
}

}  // namespace
}  // namespace servicestest
