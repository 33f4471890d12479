#include <gtest/gtest.h>

#include "engine/config.h"
#include "engine/error.h"
#include "engine/sqlite/sqlitedb.h"
#include "engine/services/services.h"
#include "engine/sqlite/sqlshared.h"

using namespace engine;

TEST(SqlShared, DayNumbersMatchTheCalendar) {
    struct Case {
        std::int64_t days;
        std::int64_t y;
        int m, d;
    } cases[] = {{1, 1, 1, 1}, {0, 0, 12, 31}, {59, 1, 2, 28}, {60, 1, 3, 1}, {719163, 1970, 1, 1},
                 {730120, 2000, 1, 1}, {730179, 2000, 2, 29}, {3652059, 9999, 12, 31}, {-366, -1, 12, 31}, {-365, 0, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(sql::daysFromCivil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        auto back = sql::civilFromDays(c.days);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
    }
    for (std::int64_t d = -800000; d < 4000000; d += 997) {
        auto c = sql::civilFromDays(d);
        ASSERT_EQ(sql::daysFromCivil(c.year, c.month, c.day), d);
    }
}

TEST(SqlShared, TextsOfDatesAndTimes) {
    EXPECT_EQ(sql::dateText(Date{1}, true), "0001-01-01");
    EXPECT_EQ(sql::dateText(Date{0}, true), "0001-12-31 BC");
    EXPECT_EQ(sql::dateText(Date{0}, false), "0000-12-31");
    EXPECT_EQ(sql::timeText(Time{45296789}), "12:34:56.789");
    EXPECT_EQ(sql::timeText(Time{0}), "00:00:00");
    EXPECT_EQ(sql::timestampText(Timestamp{86400000.0 + 1.5}, true), "0001-01-01 00:00:00.0015");
    EXPECT_EQ(sql::timestampText(Timestamp{1.5}, true), "0001-12-31 00:00:00.0015 BC");

    Date d;
    EXPECT_TRUE(sql::parseDate("2000-02-29", d));
    EXPECT_EQ(d.days, 730179);
    EXPECT_TRUE(sql::parseDate("0001-12-31 BC", d));
    EXPECT_EQ(d.days, 0);
    EXPECT_FALSE(sql::parseDate("2001-02-29", d));
    EXPECT_FALSE(sql::parseDate("infinity", d));
    EXPECT_FALSE(sql::parseDate("2001-1-2", d));
    Time t;
    EXPECT_TRUE(sql::parseTime("23:59:59.999", t));
    EXPECT_EQ(t.ms, 86399999);
    EXPECT_FALSE(sql::parseTime("25:00", t));
    Timestamp ts;
    EXPECT_TRUE(sql::parseTimestamp("0001-01-01 00:00:00.0015", ts));
    EXPECT_EQ(ts.ms, 86400001.5);
    EXPECT_TRUE(sql::parseTimestamp("1970-01-01T00:00:01+00", ts));
    EXPECT_EQ(ts.ms, 719163 * 86400000.0 + 1000);
    EXPECT_FALSE(sql::parseTimestamp("1970-01-01 x", ts));
}

TEST(SqlShared, NumbersAreWrittenExactly) {
    EXPECT_EQ(sql::numberText(0.1), "0.1");
    EXPECT_EQ(sql::numberText(-12345678.91), "-12345678.91");
    EXPECT_EQ(sql::numberText(1e300), "1e+300");
    EXPECT_EQ(sql::numberText(1.0 / 0.0), "Infinity");
}

TEST(SqlShared, IdentifiersAreQuotedSafely) {
    EXPECT_EQ(sql::quoteIdent("t"), "\"t\"");
    EXPECT_EQ(sql::quoteIdent("a\"; DROP TABLE x; --"), "\"a\"\"; DROP TABLE x; --\"");
}

TEST(SqlShared, ValidNamesPerServer) {
    struct Case {
        const char* driver;
        const char* in;
        const char* out;
    } cases[] = {
        {"PGSQL", "Customer", "customer"},
        {"PGSQL", "order", "order_"},
        {"PGSQL", "ORDER", "order_"},
        {"PGSQL", "my table.db", "my_table_db"},
        {"PGSQL", "2024data", "_2024data"},
        {"PGSQL", "线路表", "线路表"},
        {"SQLITE", "Customer", "Customer"},
        {"SQLITE", "select", "select_"},
        {"SQLITE", "sqlite_master", "_sqlite_master"},
        {"SQLITE", "a-b", "a_b"},
    };
    for (const auto& c : cases) EXPECT_EQ(sql::validSqlName(c.driver, c.in), c.out) << c.driver << " " << c.in;
    // 63 bytes at most, never cutting a character in half.
    std::string longName;
    for (int i = 0; i < 30; ++i) longName += "线";
    const auto v = sql::validSqlName("PGSQL", longName);
    EXPECT_EQ(v.size(), 63u);
    EXPECT_EQ(v, longName.substr(0, 63));
    EXPECT_THROW(sql::validSqlName("PGSQL", ""), EngineError);
}

TEST(SqlShared, TheServicesGiveTheServersValidNames) {
    using namespace engine::services;
    char out[kTableNameSize];
    ASSERT_EQ(api().validName("PGSQL", "Order Lines", NameKind::Table, nullptr, out, sizeof out), 0) << lastErrorMessage();
    EXPECT_STREQ(out, "order_lines");
    ASSERT_EQ(api().validName("PGSQL", "ORDER", NameKind::Table, nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "order_");
    ASSERT_EQ(api().validName("SQLITE", "Select", NameKind::Index, nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "Select_");
}

TEST(SqlShared, TheServicesListTheServersNativeTypes) {
    using namespace engine::services;
    struct Case {
        const char* driver;
        const char* type;
        const char* native;
        bool sized;  // minimum and maximum units 1 differ, so SQL text gets a size
    } cases[] = {{"PGSQL", "VARCHAR", "VARCHAR", true},   {"PGSQL", "DECIMAL", "DECIMAL", true},
                 {"PGSQL", "BYTES", "BYTEA", false},      {"PGSQL", "INTEGER", "INTEGER", false},
                 {"SQLITE", "DECIMAL", "DECIMAL TEXT", false}, {"SQLITE", "VARBINARY", "VARBINARY", true}};
    for (const auto& c : cases) {
        FieldTypeDesc d;
        ASSERT_EQ(api().getFieldTypeDesc(c.driver, nullptr, c.type, &d), 0) << c.driver << " " << c.type << ": " << lastErrorMessage();
        EXPECT_STREQ(d.nativeSqlType, c.native) << c.driver << " " << c.type;
        EXPECT_EQ(d.minUnits1 != d.maxUnits1, c.sized) << c.driver << " " << c.type;
    }
    FieldTypeDesc dec;
    ASSERT_EQ(api().getFieldTypeDesc("PGSQL", nullptr, "DECIMAL", &dec), 0);
    EXPECT_NE(dec.minUnits2, dec.maxUnits2) << "precision and scale both written";
}

TEST(SqlShared, DeclaredSqliteTypesMapToFields) {
    struct Case {
        const char* declared;
        FieldType type;
        int size;
    } cases[] = {
        {"VARCHAR(20)", FieldType::Alpha, 20}, {"TEXT", FieldType::Memo, 0},
        {"INTEGER", FieldType::Long, 0},       {"smallint", FieldType::Short, 0},
        {"DOUBLE", FieldType::Number, 0},      {"NUMERIC", FieldType::Money, 0},
        {"DECIMAL(10,3)", FieldType::BCD, 3},  {"DECIMAL TEXT(32,2)", FieldType::BCD, 2},
        {"DATE", FieldType::Date, 0},          {"TIME", FieldType::Time, 0},
        {"DATETIME", FieldType::Timestamp, 0}, {"BOOLEAN", FieldType::Logical, 0},
        {"BLOB", FieldType::Blob, 0},          {"", FieldType::Blob, 0},
        {"VARBINARY(6)", FieldType::Bytes, 6}, {"BIGINT", FieldType::BCD, 0},
    };
    for (const auto& c : cases) {
        auto f = sqlite::fieldFromSqliteType("f", c.declared, false);
        EXPECT_EQ(f.type, c.type) << c.declared;
        EXPECT_EQ(f.size, c.size) << c.declared;
    }
}

TEST(SqlShared, DriverDescriptionsListNativeTypes) {
    for (const auto* type : {"SQLITE", "PGSQL"}) {
        auto info = serverDriverInfo(type);
        ASSERT_TRUE(info) << type;
        EXPECT_EQ(info->category, DriverCategory::SqlServer);
        EXPECT_EQ(info->tableType, type);
        // Every creatable engine type has a native type to be created with.
        for (auto t : {FieldType::Alpha, FieldType::Short, FieldType::Long, FieldType::Number, FieldType::Money,
                       FieldType::BCD, FieldType::Date, FieldType::Time, FieldType::Timestamp, FieldType::Logical,
                       FieldType::Memo, FieldType::Blob, FieldType::Bytes}) {
            bool found = false;
            for (const auto& ft : info->fieldTypes) found = found || (ft.info.type == t && !ft.nativeName.empty());
            EXPECT_TRUE(found) << type << " " << static_cast<int>(t);
        }
    }
    EXPECT_FALSE(serverDriverInfo("PARADOX"));
}

// A server type's driver description is the one source of what the
// registry lists of it and of what SQL text is written with.
TEST(SqlShared, AServerTypesListsComeFromItsDriverDescription) {
    ServerDriverInfo d = serverDriverInfo("SQLITE").value();
    d.name = "SQLTWIN";
    d.fieldTypes.resize(2);
    d.fieldTypes[1].nativeName = "TWIN INTEGER";
    registerServerType("SQLTWIN", sqlite::sqliteDatabaseFactory(), d, "a twin");
    auto listed = databaseTypeInfo("sqltwin");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->description, "a twin");
    ASSERT_EQ(listed->fieldTypes.size(), 2u);
    EXPECT_EQ(listed->fieldTypes[1].name, d.fieldTypes[1].info.name);
    auto server = serverDriverInfo("SQLTWIN");
    ASSERT_TRUE(server);
    ASSERT_EQ(server->fieldTypes.size(), 2u);
    EXPECT_EQ(server->fieldTypes[1].nativeName, "TWIN INTEGER");
}
