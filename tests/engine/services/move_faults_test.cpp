// The batch move's two kinds of failure: a row refused for its own values
// (or one the source cannot read) costs that row only and is kept in that
// table's side tables; a failure of the target as a whole stops the move
// with a non-zero status and counts that match what the target holds.
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/config.h"
#include "engine/database.h"
#include "engine/session.h"
#include "engine/services/internal.h"
#include "tests/engine/services/fixture.h"
#include "tests/engine/services/smalldisk.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

class MoveFaults : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        priv_ = dir_.path() + "/private";
        side_ = dir_.path() + "/side";
        std::filesystem::create_directories(priv_);
        std::filesystem::create_directories(side_);
        setPrivateDirectory(priv_);
    }

    // ORDERS.DBF: ID N(8,0), NAME C(30), AMT N(12,2), DAY D.
    void makeOrders(int rows, int codePage = 0) {
        FieldDef amt{"AMT", FieldType::Number, 12};
        amt.decimals = 2;
        CreateOptions o;
        o.codePage = codePage;
        createTable(dataFile("orders.dbf"), TableType::DBase,
                    {{"ID", FieldType::Number, 8}, {"NAME", FieldType::Alpha, 30}, amt, {"DAY", FieldType::Date, 0}}, o);
        auto w = appendToTable(dataFile("orders.dbf"), TableType::DBase);
        for (int i = 1; i <= rows; ++i)
            w->append({std::int64_t{i}, std::string("customer number ") + std::to_string(i),
                       *Decimal::parse(std::to_string(i) + ".25"), Date{738000 + i % 1000}});
        w->close();
    }

    // A target table made from the source's fields as the wizard makes it.
    void createLike(DbHandle src, const char* srcName, const char* srcDriver, DbHandle dst, const char* name,
                    const char* dstDriver, const char* langDriver = "", bool keyed = false) {
        CursorHandle from = nullptr;
        expectOk(api().openTable(src, srcName, srcDriver, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &from));
        CursorProps p;
        expectOk(api().getCursorProps(from, &p));
        std::vector<FieldDesc> fields(p.fieldCount);
        expectOk(api().getFieldDescs(from, fields.data()));
        expectOk(api().closeCursor(&from));
        TableCreateDesc desc;
        copyText(desc.tableName, sizeof desc.tableName, name);
        if (std::strcmp(dstDriver, "SQLITE") != 0) copyText(desc.tableType, sizeof desc.tableType, dstDriver);
        copyText(desc.langDriver, sizeof desc.langDriver, langDriver);
        desc.fields.resize(fields.size());
        expectOk(api().translateRecordStructure(srcDriver, p.fieldCount, fields.data(), dstDriver, nullptr, desc.fields.data(), true));
        if (keyed) {
            // The first field as the key: a Paradox primary index, a dBASE unique tag.
            IndexDesc ix;
            ix.primary = std::strcmp(dstDriver, "PARADOX") == 0;
            ix.unique = true;
            copyText(ix.tagName, sizeof ix.tagName, "BYID");
            ix.keyFieldCount = 1;
            ix.keyFields[0] = 1;
            desc.indexes.push_back(ix);
        }
        expectOk(api().createTable(dst, true, &desc));
    }

    struct Outcome {
        Status status = 0;
        std::string message;
        BatchMoveResult result;
    };
    Outcome move(DbHandle src, const char* srcName, const char* srcDriver, DbHandle dst, const char* dstName,
                 const BatchMoveOptions& opts, SmallDisk* full = nullptr) {
        CursorHandle from = nullptr, to = nullptr;
        expectOk(api().openTable(src, srcName, srcDriver, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &from));
        expectOk(api().openTable(dst, dstName, nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &to));
        Outcome o;
        {
            std::optional<SmallDisk::Full> limit;
            if (full) limit.emplace(*full);
            o.status = api().batchMove(from, to, &opts, &o.result);
            o.message = lastErrorMessage();
        }
        expectOk(api().closeCursor(&from));
        expectOk(api().closeCursor(&to));
        return o;
    }

    static BatchMoveOptions sideOptions(const std::string& folder, const std::string& table) {
        BatchMoveOptions o;
        o.sideDirectory = folder;
        o.problemTable = table + "_problems";
        o.keyViolTable = table + "_keyviol";
        return o;
    }

    std::string priv_, side_;
};

std::size_t countRows(std::unique_ptr<RowStream> s) {
    std::size_t n = 0;
    Row r;
    while (s->next(r)) ++n;
    return n;
}

class FullDisk : public MoveFaults, public ::testing::WithParamInterface<const char*> {};

// The target's filesystem fills up during the move: the move stops with
// the cause, the target holds exactly the rows the result counts (none:
// the writer takes back what it wrote) and no row is set aside for it.
TEST_P(FullDisk, StopsWithTheCauseAndTrueCounts) {
    std::string driver = GetParam();
    const bool keyed = driver.find("+KEY") != std::string::npos;
    if (keyed) driver.erase(driver.find("+KEY"));
    SmallDisk disk(1 << 20);
    makeOrders(100000);
    std::string aliases = "[\\SYSTEM\\INIT]\nDEFAULT DRIVER=PARADOX\nLANGDRIVER=936\n"
                          "[\\DATABASES\\DATA\\DB INFO]\nTYPE=STANDARD\nPATH=" + dataDir() +
                          "\n[\\DATABASES\\LITE\\DB INFO]\nTYPE=SQLITE\nPATH=" + disk.file("target.sqlite") + "\n";
    enginetest::writeBytes(configFile(), std::vector<std::uint8_t>(aliases.begin(), aliases.end()));
    reloadSessionConfig();
    DbHandle data = openData();
    DbHandle target = nullptr;
    expectOk(api().openDatabase(driver == "SQLITE" ? "LITE" : disk.path().c_str(), nullptr, &target));
    open_.push_back(target);
    createLike(data, "orders", "DBASE", target, "orders", driver.c_str(), "", keyed);

    const Outcome o = move(data, "orders", "DBASE", target, driver == "DBASE" ? "orders.dbf" : "orders", sideOptions(side_, "ORDERS"), &disk);
    EXPECT_NE(o.status, 0);
    EXPECT_TRUE(o.result.targetFailed);
    EXPECT_TRUE(o.message.find("space") != std::string::npos || o.message.find("full") != std::string::npos ||
                o.message.find("large") != std::string::npos || o.message.find("I/O") != std::string::npos)
        << o.message;
    EXPECT_EQ(o.result.problems, 0u);
    EXPECT_EQ(o.result.keyViolations, 0u);
    EXPECT_FALSE(std::filesystem::exists(side_ + "/ORDERS_problems.db"));
    // The target is whole and holds what the result says.
    std::size_t held = 0;
    if (driver == "SQLITE") {
        auto db = openDatabase("SQLITE", {{"PATH", disk.file("target.sqlite")}});
        held = countRows(db->readTable("orders"));
    } else {
        held = countRows(streamTable(disk.file(driver == "DBASE" ? "orders.dbf" : "orders.db")));
    }
    EXPECT_EQ(held, o.result.moved);
    EXPECT_LT(o.result.moved, 100000u);
}

INSTANTIATE_TEST_SUITE_P(Targets, FullDisk, ::testing::Values("DBASE", "PARADOX", "SQLITE", "DBASE+KEY", "PARADOX+KEY"));

// Patches the date of one record with bytes no calendar has.
void breakDate(const std::string& path, std::size_t record, const char* ymd) {
    std::vector<std::uint8_t> bytes = enginetest::readBytes(path);
    const std::size_t headerSize = bytes[8] | (bytes[9] << 8), recordSize = bytes[10] | (bytes[11] << 8);
    // DAY is the last field: 8 bytes at the record's end.
    const std::size_t at = headerSize + (record - 1) * recordSize + recordSize - 8;
    std::memcpy(bytes.data() + at, ymd, 8);
    enginetest::writeBytes(path, bytes);
}

// A record whose date cannot be read costs that row only: it goes to the
// table's own problem rows with its values as text and the reason, the
// rows after it arrive, and a second move adds to those rows.
TEST_F(MoveFaults, AnImpossibleDateCostsItsRowOnly) {
    makeOrders(7);
    breakDate(dataFile("orders.dbf"), 3, "20230230");
    DbHandle data = openData();
    createLike(data, "orders", "DBASE", data, "copy", "PARADOX");
    const BatchMoveOptions opts = sideOptions(side_, "ORDERS");
    Outcome o = move(data, "orders", "DBASE", data, "copy", opts);
    expectOk(o.status);
    EXPECT_EQ(o.result.moved, 6u);
    EXPECT_EQ(o.result.problems, 1u);
    const auto rows = readAll(dataFile("copy.db"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2][0], Value(4.0));
    auto set = readAll(side_ + "/ORDERS_problems.db");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0][0], Value(std::string("3")));
    EXPECT_EQ(set[0][1], Value(std::string("customer number 3")));
    EXPECT_EQ(set[0][2], Value(std::string("3.25")));
    EXPECT_EQ(set[0][3], Value(std::string("20230230")));
    const std::string why = std::get<std::string>(set[0][4]);
    EXPECT_NE(why.find("record 3"), std::string::npos) << why;
    EXPECT_NE(why.find("DAY"), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(priv_ + "/problems.db"));

    o = move(data, "orders", "DBASE", data, "copy", opts);
    expectOk(o.status);
    EXPECT_EQ(o.result.problems, 1u);
    EXPECT_EQ(readAll(side_ + "/ORDERS_problems.db").size(), 2u) << "the rows set aside before are kept";
    EXPECT_EQ(readAll(dataFile("copy.db")).size(), 12u);
}

// A new desktop table takes the source's code page (the folder's is 936):
// Western text arrives whole; the alias's LANGDRIVER, when it names one,
// comes first.
TEST_F(MoveFaults, ANewDesktopTableHoldsItsSourcesText) {
    FieldDef name{"NAME", FieldType::Alpha, 20};
    CreateOptions o1252;
    o1252.codePage = 1252;
    createTable(dataFile("western.dbf"), TableType::DBase, {{"ID", FieldType::Number, 4}, name}, o1252);
    const std::vector<std::string> texts = {"Søren Kierkegaard", "Straße", "€ 12,50", "plain"};
    {
        auto w = appendToTable(dataFile("western.dbf"), TableType::DBase);
        for (std::size_t i = 0; i < texts.size(); ++i) w->append({std::int64_t(i + 1), texts[i]});
        w->close();
    }
    DbHandle data = openData();
    CursorHandle cur = nullptr;
    expectOk(api().openTable(data, "western", "DBASE", nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &cur));
    CursorProps p;
    expectOk(api().getCursorProps(cur, &p));
    expectOk(api().closeCursor(&cur));
    for (const char* target : {"PARADOX", "DBASE"}) {
        SCOPED_TRACE(target);
        const std::string copy = std::string("copy_") + target;
        createLike(data, "western", "DBASE", data, copy.c_str(), target, p.langDriver);
        const std::string file = dataFile(copy + (std::strcmp(target, "DBASE") == 0 ? ".dbf" : ".db"));
        const Outcome o = move(data, "western", "DBASE", data, std::filesystem::path(file).filename().c_str(), sideOptions(side_, copy));
        expectOk(o.status);
        EXPECT_EQ(o.result.moved, texts.size());
        EXPECT_EQ(o.result.problems, 0u);
        auto s = streamTable(file);
        EXPECT_EQ(s->codePage(), 1252);
        Row r;
        for (const auto& t : texts) {
            ASSERT_TRUE(s->next(r));
            EXPECT_EQ(r[1], Value(t));
        }
    }
    // An alias that names its language driver keeps it.
    const std::string text = "[\\SYSTEM\\INIT]\nDEFAULT DRIVER=PARADOX\nLANGDRIVER=936\n"
                             "[\\DATABASES\\DATA\\DB INFO]\nTYPE=STANDARD\nPATH=" +
                             dataDir() + "\nLANGDRIVER=UTF-8\n";
    enginetest::writeBytes(configFile(), std::vector<std::uint8_t>(text.begin(), text.end()));
    reloadSessionConfig();
    DbHandle named = openData();
    createLike(named, "western", "DBASE", named, "utf8", "PARADOX", p.langDriver);
    EXPECT_EQ(streamTable(dataFile("utf8.db"))->codePage(), 65001);
}

}  // namespace
}  // namespace servicestest
