/*
 * Opens SQLite files through the generic openDatabase factory and checks the Database interface
 * against them. Tables copied from Paradox and dBASE sources must read back unchanged, while rows
 * the server refuses raise errors carrying SQLite's own message and do not stop the rows that
 * follow. Further tests cover table and index listing under names full of quotes, SQL errors,
 * transactions, readers and writers used after their Database is gone, unreadable files, and other
 * server type names mapped onto SQLite by the session configuration.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/config.h"
#include "engine/database.h"
#include "engine/error.h"
#include "tests/engine/sqlite/sqltestutil.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

// The file is named by the PATH parameter, with no other parameters given.
std::unique_ptr<Database> openFile(const std::string& path) { return openDatabase("SQLITE", {{"PATH", path}}); }

// Runs fn and returns the text of the EngineError it throws, storing its code when asked. If
// nothing is thrown it returns "(no error)" and leaves *code as it was, so a find() on the result
// fails instead of crashing.
std::string messageOf(const std::function<void()>& fn, Status* code = nullptr) {
    try {
        fn();
    } catch (const EngineError& e) {
        if (code) *code = e.code();
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(Sqlite, EveryTypeRoundTripsFromParadox) {
    TempDir dir;
    sqltest::makeParadoxSource(dir.file("src.db"));
    auto db = openFile(dir.file("target.sqlite"));
    EXPECT_EQ(db->driverName(), "SQLITE");
    EXPECT_EQ(db->category(), DriverCategory::SqlServer);
    EXPECT_EQ(db->languageDriver(), "UTF-8");
    // The table name holds non-ASCII letters and a space, so it only works if it is quoted
    // throughout.
    sqltest::expectRoundTrip(*db, dir.file("src.db"), "线路 表");
    // Created with native types the server keeps.
    auto fields = db->tableFields("线路 表");
    EXPECT_EQ(fields[0].type, FieldType::Alpha);
    EXPECT_EQ(fields[0].size, 40);
    // The fourteenth source field stays BCD with its size of 2, rather than becoming a generic
    // number.
    EXPECT_EQ(fields[13].type, FieldType::BCD);
    EXPECT_EQ(fields[13].size, 2);
}

TEST(Sqlite, DbaseTypesRoundTrip) {
    TempDir dir;
    sqltest::makeDbaseSource(dir.file("src.dbf"));
    auto db = openFile(dir.file("target.sqlite"));
    sqltest::expectRoundTrip(*db, dir.file("src.dbf"), "dbase", 3);
}

TEST(Sqlite, RefusedRowsRaiseWithTheServersMessageAndTheRestGoesIn) {
    TempDir dir;
    auto db = openFile(dir.file("t.sqlite"));
    db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER NOT NULL CHECK (n > 0))");
    // The table was created as "t" but is reached as "T".
    auto w = db->appendTo("T");
    std::vector<std::string> messages;
    for (int i = 1; i <= 10; ++i) {
        // Row 5 breaks the CHECK with n = -1, row 7 repeats id 3, and row 9 has a null n. That
        // makes three refusals, in that order, and leaves 10 - 3 = 7 rows stored.
        Row r{std::int64_t(i == 7 ? 3 : i), std::int64_t(i == 5 ? -1 : i)};
        if (i == 9) r[1] = std::monostate{};
        try {
            w->append(r);
        } catch (const EngineError& e) {
            // A duplicate key is told apart, for the key-violation table.
            EXPECT_EQ(e.code(), i == 7 ? status::KeyViolation : status::ServerError) << e.what();
            messages.push_back(e.what());
        }
    }
    w->close();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("CHECK constraint failed"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("UNIQUE constraint failed"), std::string::npos) << messages[1];
    EXPECT_NE(messages[2].find("NOT NULL constraint failed"), std::string::npos) << messages[2];
    EXPECT_EQ(sqltest::readAll(*db, "t").size(), 7u);
}

TEST(Sqlite, TablesIndexesAndNames) {
    TempDir dir;
    auto db = openFile(dir.file("t.sqlite"));
    db->execute("CREATE TABLE a (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)");
    // The name holds both kinds of quote and statement text, so every statement that uses it must
    // quote it.
    const std::string odd = "we\"ird'; DROP TABLE a; --";
    db->createTable(odd, {{"k", FieldType::Alpha, 10, true}, {"v", FieldType::Long, 0, false}}, [] {
        CreateOptions co;
        co.keyFieldCount = 1;
        return co;
    }());
    // sqlite_sequence is the server's own table and not listed.
    EXPECT_EQ(db->tableNames(), (std::vector<std::string>{"a", odd}));
    // Table names are found without regard to case.
    EXPECT_TRUE(db->tableExists("A"));
    EXPECT_FALSE(db->tableExists("b"));

    IndexDef ix;
    ix.name = "by_v";
    ix.fields = {"v"};
    ix.descending = true;
    db->addIndex(odd, ix);
    auto ixs = db->tableIndexes(odd);
    // The primary key on k is listed first, followed by the added index.
    ASSERT_EQ(ixs.size(), 2u);
    EXPECT_TRUE(ixs[0].primary);
    EXPECT_EQ(ixs[0].fields, std::vector<std::string>{"k"});
    EXPECT_EQ(ixs[1].name, "by_v");
    EXPECT_TRUE(ixs[1].descending);
    auto aix = db->tableIndexes("a");
    ASSERT_EQ(aix.size(), 1u);
    EXPECT_EQ(aix[0].fields, std::vector<std::string>{"id"});
    db->execute("CREATE INDEX a_lower ON a (lower(v))");
    aix = db->tableIndexes("a");
    ASSERT_EQ(aix.size(), 2u);
    // An index on an expression has no plain fields, only its expression text.
    EXPECT_TRUE(aix[1].fields.empty());
    EXPECT_NE(aix[1].expression.find("lower(v)"), std::string::npos) << aix[1].expression;

    // Creating again replaces the table.
    db->createTable(odd, {{"only", FieldType::Memo, 0, false}});
    EXPECT_EQ(db->tableFields(odd).size(), 1u);
    db->dropTable(odd);
    EXPECT_FALSE(db->tableExists(odd));
    Status code = 0;
    // The second drop fails with SQLite's own "no such table" text, mapped to NotFound.
    EXPECT_NE(messageOf([&] { db->dropTable(odd); }, &code).find("no such table"), std::string::npos);
    EXPECT_EQ(code, status::NotFound);
}

TEST(Sqlite, SqlErrorsCarryTheServersMessageAndTransactionsHold) {
    TempDir dir;
    auto db = openFile(dir.file("t.sqlite"));
    Status code = 0;
    EXPECT_NE(messageOf([&] { db->execute("CREATE TABLEX t (a)"); }, &code).find("syntax error"), std::string::npos);
    EXPECT_EQ(code, status::ServerError);

    db->execute("CREATE TABLE t (a INTEGER)");
    // The writer is closed inside the transaction, yet the rollback still removes its row.
    db->begin(Isolation::ReadCommitted);
    {
        auto w = db->appendTo("t");
        w->append({std::int64_t(1)});
        w->close();
    }
    db->rollback();
    EXPECT_TRUE(sqltest::readAll(*db, "t").empty());
    db->begin(Isolation::RepeatableRead);
    db->execute("INSERT INTO t VALUES (2)");
    db->commit();
    EXPECT_EQ(sqltest::readAll(*db, "t").size(), 1u);
}

TEST(Sqlite, ReadersAndWritersOutliveTheirDatabase) {
    TempDir dir;
    auto db = openFile(dir.file("t.sqlite"));
    db->execute("CREATE TABLE a (n INTEGER); CREATE TABLE b (n INTEGER); INSERT INTO a VALUES (1), (2)");
    auto in = db->readTable("a");
    auto out = db->appendTo("b");
    // The database handle is released before the reader and writer are used, and both must keep
    // working.
    db.reset();
    Row r;
    while (in->next(r)) out->append(r);
    out->close();
    in.reset();
    out.reset();
    // The file is opened anew to count what the writer left behind.
    EXPECT_EQ(sqltest::readAll(*openFile(dir.file("t.sqlite")), "b").size(), 2u);
}

TEST(Sqlite, BadFilesFailClearly) {
    TempDir dir;
    {
        std::ofstream out(dir.file("junk.sqlite"));
        // 4096 bytes of 'x' are not a database header.
        out << std::string(4096, 'x');
    }
    Status code = 0;
    auto m = messageOf([&] { openFile(dir.file("junk.sqlite")); }, &code);
    EXPECT_NE(m.find("not a database"), std::string::npos) << m;
    m = messageOf([&] { openFile(dir.file("no/such/folder/x.sqlite")); }, &code);
    EXPECT_NE(m.find("unable to open"), std::string::npos) << m;
    EXPECT_EQ(code, status::OpenFailed);
    // When PATH is missing, the message names that parameter.
    m = messageOf([&] { openDatabase("SQLITE", {}); });
    EXPECT_NE(m.find("PATH"), std::string::npos) << m;
}

TEST(Sqlite, ReadingGivesWhatTheColumnHoldsWhenItIsNotOfItsType) {
    TempDir dir;
    auto db = openFile(dir.file("t.sqlite"));
    // The declared types do not stop SQLite from storing other values. Reading gives back the text
    // as stored, except that 'yes' in the BOOLEAN column reads as true.
    db->execute("CREATE TABLE t (d DATE, b BOOLEAN, n INTEGER); INSERT INTO t VALUES ('not a date', 'yes', 'abc')");
    auto rows = sqltest::readAll(*db, "t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Value(std::string("not a date")));
    EXPECT_EQ(rows[0][1], Value(true));
    EXPECT_EQ(rows[0][2], Value(std::string("abc")));
}

TEST(Sqlite, ConfiguredImplementationServesOtherTypeNames) {
    TempDir dir;
    EXPECT_NE(messageOf([&] { openDatabase("ORACLE", {{"PATH", dir.file("x")}}); }).find("no such server driver on this system"),
              std::string::npos);
    sessionConfig().setValue("\\DRIVERS\\ORACLE\\INIT", "IMPLEMENTATION", "SQLITE");
    // The lookup of the type name ignores case, so "oracle" finds the ORACLE setting.
    auto db = openDatabase("oracle", {{"PATH", dir.file("x.sqlite")}});
    EXPECT_EQ(db->driverName(), "SQLITE");
    ASSERT_TRUE(serverDriverInfo("ORACLE"));
    EXPECT_EQ(serverDriverInfo("ORACLE")->name, "SQLITE");
    // Clearing IMPLEMENTATION takes the mapping away again, so ORACLE no longer opens.
    sessionConfig().setValue("\\DRIVERS\\ORACLE\\INIT", "IMPLEMENTATION", "");
    EXPECT_THROW(openDatabase("ORACLE", {{"PATH", dir.file("x.sqlite")}}), EngineError);
}
