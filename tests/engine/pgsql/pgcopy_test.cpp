// Rows go to PostgreSQL in COPY's binary format: each type's value must
// arrive as the server would have read its text, a value not of its
// column's kind is still judged by the server, and a move that stops early
// loses no refused row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/config.h"
#include "engine/database.h"
#include "engine/services/services.h"
#include "engine/session.h"
#include "tests/engine/sqlite/sqltestutil.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

DatabaseParams params() {
    auto env = sqltest::pgCluster();
    return {{"SERVER NAME", env["PGHOST"]}, {"PORT", env["PGPORT"]}, {"DATABASE NAME", env["PGDATABASE"]},
            {"USER NAME", env["PGUSER"]}};
}

class PgCopy : public ::testing::Test {
protected:
    void SetUp() override {
        if (sqltest::pgCluster().empty()) GTEST_FAIL() << "no test cluster: run through ctest (fixture pgcluster) or set CORVANE_PG_STATE";
        db = openDatabase("PGSQL", params(), {});
    }
    // The server's own text of each value of column `expr` of `table`, in row order.
    std::vector<std::string> serverTexts(const std::string& table, const std::string& expr) {
        db->execute("DROP TABLE IF EXISTS texts; CREATE TABLE texts AS SELECT k, (" + expr + ")::text AS t FROM " + table);
        std::vector<std::pair<std::int64_t, std::string>> rows;
        for (const auto& r : sqltest::readAll(*db, "texts"))
            rows.emplace_back(std::get<std::int64_t>(r[0]), isNull(r[1]) ? "NULL" : std::get<std::string>(r[1]));
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& [k, t] : rows) out.push_back(t);
        db->execute("DROP TABLE texts");
        return out;
    }
    std::unique_ptr<Database> db;
};

}  // namespace

TEST_F(PgCopy, EveryTypeArrivesAsTheServerReadsItsText) {
    struct Case {
        const char* column;
        Value value;
        const char* text;  // the server's text of what it stored
    };
    const std::vector<Case> cases = {
        {"NUMERIC", std::string("0"), "0"},
        {"NUMERIC", std::string("-0"), "0"},
        {"NUMERIC", std::string("12.50"), "12.50"},
        {"NUMERIC", std::string("-0.0001"), "-0.0001"},
        {"NUMERIC", std::string("123456789012345678901234567890.123456789"), "123456789012345678901234567890.123456789"},
        {"NUMERIC", std::string("1e+20"), "100000000000000000000"},
        {"NUMERIC", std::string("1.5e-7"), "0.00000015"},
        {"NUMERIC", std::string("-1234.5678e2"), "-123456.78"},
        {"NUMERIC", std::string("99990000"), "99990000"},
        {"NUMERIC", std::string(".5"), "0.5"},
        {"NUMERIC", std::string("5."), "5"},
        {"NUMERIC", std::string("+0007.250"), "7.250"},
        {"NUMERIC", std::string("-0.00"), "0.00"},
        {"NUMERIC", std::string("1234567890123456789012345678901234567890123456789012345678901234"),
         "1234567890123456789012345678901234567890123456789012345678901234"},
        {"NUMERIC", std::string("-12345678901234567890123456789012345678901234567890123456789.012345"),
         "-12345678901234567890123456789012345678901234567890123456789.012345"},
        {"NUMERIC", 0.1, "0.1"},
        {"NUMERIC", -500.5, "-500.5"},
        {"NUMERIC", std::int64_t(9223372036854775807LL), "9223372036854775807"},
        {"NUMERIC(10,2)", std::string("3.14159"), "3.14"},
        {"INTEGER", std::int64_t(-2147483647 - 1), "-2147483648"},
        {"INTEGER", 42.0, "42"},
        {"INTEGER", std::string("17"), "17"},
        {"SMALLINT", true, "1"},
        {"BIGINT", std::int64_t(-9223372036854775807LL), "-9223372036854775807"},
        {"DOUBLE PRECISION", 1e-300, "1e-300"},
        {"DOUBLE PRECISION", std::int64_t(9007199254740992LL), "9.007199254740992e+15"},
        {"REAL", 0.5, "0.5"},
        {"BOOLEAN", false, "false"},
        {"VARCHAR(10)", std::string("城东 \t\\ 线"), "城东 \t\\ 线"},
        {"TEXT", std::int64_t(-7), "-7"},
        {"TEXT", Date{730120}, "2000-01-01"},
        {"BYTEA", Bytes{{0, 1, 0xff}}, "\\x0001ff"},
        {"DATE", Date{1}, "0001-01-01"},
        {"DATE", Date{0}, "0001-12-31 BC"},
        {"DATE", Date{3652059}, "9999-12-31"},
        {"TIME", Time{86399999}, "23:59:59.999"},
        {"TIMESTAMP", Timestamp{730120 * 86400000.0 + 250}, "2000-01-01 00:00:00.25"},
        {"TIMESTAMP", Timestamp{86400000.0}, "0001-01-01 00:00:00"},
        {"TIMESTAMP", Date{730121}, "2000-01-02 00:00:00"},
        {"DATE", Value{}, "NULL"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].column) + " -> " + cases[i].text);
        db->execute("DROP TABLE IF EXISTS one; CREATE TABLE one (k INTEGER, v " + std::string(cases[i].column) + ")");
        auto w = db->appendTo("one");
        w->append({std::int64_t(1), cases[i].value});
        w->close();
        EXPECT_EQ(serverTexts("one", "v"), std::vector<std::string>{cases[i].text});
    }
    db->execute("DROP TABLE one");
}

TEST_F(PgCopy, AValueNotOfItsColumnsKindIsJudgedByTheServerInItsPlace) {
    db->execute("DROP TABLE IF EXISTS mixed; CREATE TABLE mixed (k INTEGER, n INTEGER, d DATE)");
    auto w = db->appendTo("mixed");
    std::vector<std::string> refused;
    auto add = [&](const Row& r) {
        try {
            w->append(r);
        } catch (const RowsRefused& e) {
            for (const auto& x : e.rows()) refused.push_back(x.message);
        }
    };
    add({std::int64_t(1), std::int64_t(10), Date{730120}});
    add({std::int64_t(2), std::string(" 20 "), std::string("2000-01-03")});  // texts the server reads
    add({std::int64_t(3), std::string("thirty"), Date{730120}});             // a text it refuses
    add({std::int64_t(4), 4.5, Date{730120}});                                // never rounded
    add({std::int64_t(5), std::int64_t(50), Date{730124}});
    try {
        w->close();
    } catch (const RowsRefused& e) {
        for (const auto& x : e.rows()) refused.push_back(x.message);
    }
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0].find("invalid input syntax for type integer"), std::string::npos) << refused[0];
    EXPECT_EQ(serverTexts("mixed", "n::text || ' ' || d::text"), (std::vector<std::string>{"10 2000-01-01", "20 2000-01-03", "50 2000-01-05"}));
    db->execute("DROP TABLE mixed");
}

// A move that stops at a problem row still stores the rows before it and
// sets aside the ones the server refused in the batch it had not ended.
TEST_F(PgCopy, AMoveStoppedEarlySetsAsideTheRowsTheServerRefused) {
    using namespace engine::services;
    TempDir dir;
    std::filesystem::create_directories(dir.file("private"));
    std::filesystem::create_directories(dir.file("src"));
    setPrivateDirectory(dir.file("private"));
    createTable(dir.file("src/parts.db"), TableType::Paradox, {{"ID", FieldType::Long, 0}, {"CODE", FieldType::Alpha, 10}});
    {
        auto t = openTable(dir.file("src/parts.db"));
        for (auto& r : std::vector<Row>{{std::int64_t(1), std::string("a")}, {std::int64_t(1), std::string("dup")},
                                        {std::int64_t(2), std::string("b")}, {std::int64_t(3), std::string("too long")}})
            t->append(r);
        t->close();
    }
    db->execute("DROP TABLE IF EXISTS parts_t; CREATE TABLE parts_t (id INTEGER PRIMARY KEY, code VARCHAR(3))");
    for (const auto& [k, v] : params()) sessionConfig().setValue("\\DATABASES\\PGSTOP\\DB OPEN", k, v);
    sessionConfig().setValue("\\DATABASES\\PGSTOP\\DB INFO", "TYPE", "PGSQL");

    DbHandle src = nullptr, dst = nullptr;
    ASSERT_EQ(api().openDatabase(dir.file("src").c_str(), nullptr, &src), 0) << lastErrorMessage();
    ASSERT_EQ(api().openDatabase("PGSTOP", nullptr, &dst), 0) << lastErrorMessage();
    CursorHandle from = nullptr, to = nullptr;
    ASSERT_EQ(api().openTable(src, "parts", "PARADOX", nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &from), 0);
    ASSERT_EQ(api().openTable(dst, "parts_t", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &to), 0);
    BatchMoveOptions opts;
    opts.abortOnFirstProblem = true;
    BatchMoveResult res;
    EXPECT_NE(api().batchMove(from, to, &opts, &res), 0);
    EXPECT_NE(lastErrorMessage().find("too long"), std::string::npos) << lastErrorMessage();
    EXPECT_EQ(res.keyViolations, 1u);
    EXPECT_EQ(res.problems, 1u);
    EXPECT_EQ(res.moved, 2u);
    EXPECT_EQ(api().closeCursor(&to), 0) << lastErrorMessage();
    api().closeCursor(&from);
    api().closeDatabase(&src);
    api().closeDatabase(&dst);

    EXPECT_EQ(sqltest::readAll(*db, "parts_t").size(), 2u);
    auto keyviol = streamTable(dir.file("private/keyviol.db"));
    Row r;
    ASSERT_TRUE(keyviol->next(r));
    EXPECT_EQ(r[1], Value(std::string("dup")));
    EXPECT_NE(std::get<std::string>(r.back()).find("duplicate key value"), std::string::npos);
    EXPECT_FALSE(keyviol->next(r));
    db->execute("DROP TABLE parts_t");
}
