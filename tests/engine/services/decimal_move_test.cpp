// dBASE amounts moved on the wizard's road into SQLite, dBASE and Paradox:
// every digit arrives, or the row lands in "problems" with its text whole.
#include <filesystem>

#include "engine/config.h"
#include "engine/database.h"
#include "engine/session.h"
#include "engine/services/internal.h"
#include "tests/engine/services/decimalmove.h"
#include "tests/engine/services/fixture.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

// Each test gets a private directory, where the problems table lands, and an "out" folder.
// amounts.dbf is written into the data folder before the test body runs.
class DecimalMove : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        priv_ = dir_.path() + "/private";
        std::filesystem::create_directories(priv_);
        // problems() reads priv_/problems.db, so the private directory has to be set before any
        // move sets rows aside.
        setPrivateDirectory(priv_);
        std::filesystem::create_directories(dir_.path() + "/out");
        makeAmounts(dataDir());
    }
    // Drains the stream in its own order; the stream is released when the function returns.
    static std::vector<Row> rowsOf(std::unique_ptr<RowStream> s) {
        std::vector<Row> out;
        Row r;
        while (s->next(r)) out.push_back(r);
        return out;
    }
    // A null value reads as the empty string, which matches the "" that amountRows() gives for the
    // blank row and the asterisk row.
    static std::string text(const Value& v) { return isNull(v) ? std::string() : detail::valueToText(v); }
    // Every row's three amounts as the dBASE source writes them, digit for digit.
    static void expectAmounts(const std::vector<Row>& rows) {
        // An ASSERT here returns from this helper only, not from the calling test.
        ASSERT_EQ(rows.size(), amountRows().size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& want = amountRows()[i];
            SCOPED_TRACE(want.id);
            EXPECT_EQ(text(rows[i][1]), want.amt);
            EXPECT_EQ(text(rows[i][2]), want.big);
            EXPECT_EQ(text(rows[i][3]), want.rate);
        }
    }
    // The problem rows by ID with their texts.
    std::vector<Row> problems() const { return rowsOf(streamTable(priv_ + "/problems.db")); }

    std::string priv_;
};

// Reads the source itself with no move. ID comes back as an int64, and each nonempty AMT comes
// back as a Decimal rather than a double.
TEST_F(DecimalMove, TheDbaseReaderGivesEveryDigit) {
    const auto rows = rowsOf(streamTable(dataFile("amounts.dbf")));
    ASSERT_EQ(rows.size(), amountRows().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& want = amountRows()[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(rows[i][0], Value(std::int64_t{want.id})) << "a whole NUMERIC that fits stays an integer";
        EXPECT_EQ(text(rows[i][1]), want.amt);
        EXPECT_EQ(text(rows[i][2]), want.big);
        EXPECT_EQ(text(rows[i][3]), want.rate);
        // Rows 5 and 6 have empty texts and null values, so the type check is skipped for them.
        if (*want.amt) {
            EXPECT_TRUE(std::holds_alternative<Decimal>(rows[i][1]));
        }
    }
}

TEST_F(DecimalMove, IntoSqliteEveryDigitIsKept) {
    const std::string file = dir_.file("lite.sqlite");
    // A second alias, LITE, points at a SQLite file in the scratch folder. reloadSessionConfig
    // must run before openDatabase can find it.
    const std::string cfg = "[\\DATABASES\\DATA\\DB INFO]\nTYPE=STANDARD\nPATH=" + dataDir() +
                            "\n[\\DATABASES\\LITE\\DB INFO]\nTYPE=SQLITE\nPATH=" + file + "\n";
    enginetest::writeBytes(configFile(), std::vector<std::uint8_t>(cfg.begin(), cfg.end()));
    reloadSessionConfig();
    DbHandle data = openData(), lite = nullptr;
    expectOk(api().openDatabase("LITE", nullptr, &lite));
    // Pushing the handle onto open_ lets TearDown close it.
    open_.push_back(lite);
    std::vector<FieldDesc> created;
    const auto res = moveAsWizard(data, "amounts", "DBASE", lite, "amounts", "SQLITE", &created);
    EXPECT_EQ(res.moved, amountRows().size());
    EXPECT_EQ(res.problems, 0u);
    // The four created fields are ID followed by the three amounts.
    ASSERT_EQ(created.size(), 4u);
    // Exact columns: text affinity, declared with the source's digits.
    auto db = openDatabase("SQLITE", {{"PATH", file}});
    const auto fields = db->tableFields("amounts");
    // The decimals are kept in size and the digits in precision. AMT N(20,2) gives size 2 and
    // precision 19, BIG N(19,0) gives precision 19, and RATE with 10 decimals gives size 10.
    for (int f : {1, 2, 3}) EXPECT_EQ(fields[static_cast<std::size_t>(f)].type, FieldType::BCD) << f;
    EXPECT_EQ(fields[1].size, 2);
    EXPECT_EQ(fields[1].precision, 19);
    EXPECT_EQ(fields[2].precision, 19);
    EXPECT_EQ(fields[3].size, 10);
    expectAmounts(rowsOf(db->readTable("amounts")));
}

// A column declared DECIMAL TEXT without digits (as SQL written by hand or
// by the wizard declares it) keeps every number as written.
TEST_F(DecimalMove, IntoSqliteDecimalTextWithoutDigitsEveryDigitIsKept) {
    const std::string file = dir_.file("plain.sqlite");
    const std::string cfg = "[\\DATABASES\\DATA\\DB INFO]\nTYPE=STANDARD\nPATH=" + dataDir() +
                            "\n[\\DATABASES\\LITE\\DB INFO]\nTYPE=SQLITE\nPATH=" + file + "\n";
    enginetest::writeBytes(configFile(), std::vector<std::uint8_t>(cfg.begin(), cfg.end()));
    reloadSessionConfig();
    DbHandle data = openData(), lite = nullptr;
    expectOk(api().openDatabase("LITE", nullptr, &lite));
    open_.push_back(lite);
    // The columns are made by hand, so batchMove writes into existing columns with no
    // translateRecordStructure step.
    expectOk(api().execSql(lite, "CREATE TABLE amounts (ID INTEGER, AMT DECIMAL TEXT, BIG DECIMAL TEXT, RATE DECIMAL TEXT)"));
    CursorHandle from = nullptr, to = nullptr;
    expectOk(api().openTable(data, "amounts", "DBASE", nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &from));
    expectOk(api().openTable(lite, "amounts", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &to));
    BatchMoveResult res;
    expectOk(api().batchMove(from, to, nullptr, &res));
    expectOk(api().closeCursor(&from));
    expectOk(api().closeCursor(&to));
    EXPECT_EQ(res.moved, amountRows().size());
    EXPECT_EQ(res.problems, 0u);
    auto db = openDatabase("SQLITE", {{"PATH", file}});
    expectAmounts(rowsOf(db->readTable("amounts")));
}

TEST_F(DecimalMove, IntoDbaseEveryDigitIsKept) {
    DbHandle data = openData();
    // Source and target share the DATA alias, so the new table lands beside the source as
    // copy.dbf.
    const auto res = moveAsWizard(data, "amounts", "DBASE", data, "copy", "DBASE");
    EXPECT_EQ(res.moved, amountRows().size());
    EXPECT_EQ(res.problems, 0u);
    expectAmounts(rowsOf(streamTable(dataFile("copy.dbf"))));
}

// A Paradox number is a double, which keeps 15 digits: wider amounts go
// to BCD fields there, and every digit arrives.
TEST_F(DecimalMove, IntoParadoxEveryDigitIsKept) {
    DbHandle data = openData();
    const auto res = moveAsWizard(data, "amounts", "DBASE", data, "px", "PARADOX");
    EXPECT_EQ(res.moved, amountRows().size());
    EXPECT_EQ(res.problems, 0u);
    const auto t = openTable(dataFile("px.db"));
    // Each amount field of the Paradox file must be BCD, not a Number.
    for (int f : {1, 2, 3}) EXPECT_EQ(t->fields()[static_cast<std::size_t>(f)].type, FieldType::BCD) << f;
    t->close();
    expectAmounts(rowsOf(streamTable(dataFile("px.db"))));
}

// Into a narrower dBASE field: more decimals or more characters than it
// keeps is a problem row, never a rounded or cut number.
TEST_F(DecimalMove, ADbaseFieldTooNarrowSetsTheRowAside) {
    // The target AMT is N(12,1), one decimal, beside an ID of N(3).
    FieldDef amt{"AMT", FieldType::Number, 12};
    amt.decimals = 1;
    createTable(dataFile("narrow.dbf"), TableType::DBase, {{"ID", FieldType::Number, 3}, amt});
    DbHandle data = openData();
    CursorHandle from = nullptr, to = nullptr;
    expectOk(api().openTable(data, "amounts", "DBASE", nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &from));
    expectOk(api().openTable(data, "narrow", "DBASE", nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &to));
    BatchMoveResult res;
    expectOk(api().batchMove(from, to, nullptr, &res));
    expectOk(api().closeCursor(&from));
    expectOk(api().closeCursor(&to));
    // Rows 1 and 2 end in .67 and .99, which one decimal cannot hold. Rows 3 and 4 ("0.00",
    // "12.50") end in zero and arrive as "0.0" and "12.5". Rows 5 and 6 hold no values and also
    // arrive, giving 6 - 2 = 4 rows.
    EXPECT_EQ(res.problems, 2u);  // 1 and 2 need two decimals
    const auto rows = rowsOf(streamTable(dataFile("narrow.dbf")));
    ASSERT_EQ(rows.size(), amountRows().size() - 2);
    EXPECT_EQ(text(rows[0][1]), "0.0");
    EXPECT_EQ(text(rows[1][1]), "12.5");
    const auto set = problems();
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(text(set[0][1]), "123456789012345.67");
    EXPECT_EQ(text(set[1][1]), "-9999999999999999.99");
    // Each problem row carries the source's four columns as text, then the reason in column 4.
    for (const auto& r : set) EXPECT_NE(text(r[4]).find("more decimals than the field keeps (1)"), std::string::npos) << text(r[4]);
}

}  // namespace
}  // namespace servicestest
