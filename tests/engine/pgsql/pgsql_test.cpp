#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/config.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/pgsql/pgdb.h"
#include "engine/services/services.h"
#include "engine/session.h"
#include "tests/engine/sqlite/sqltestutil.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

DatabaseParams params(const std::string& user = {}) {
    auto env = sqltest::pgCluster();
    return {{"SERVER NAME", env["PGHOST"]}, {"PORT", env["PGPORT"]}, {"DATABASE NAME", env["PGDATABASE"]},
            {"USER NAME", user.empty() ? env["PGUSER"] : user}};
}

std::unique_ptr<Database> openPg() {
    return openDatabase("PGSQL", params(), {});
}

std::string messageOf(const std::function<void()>& fn, Status* code = nullptr) {
    try {
        fn();
    } catch (const EngineError& e) {
        if (code) *code = e.code();
        return e.what();
    }
    return "(no error)";
}

class Pgsql : public ::testing::Test {
protected:
    void SetUp() override {
        if (sqltest::pgCluster().empty()) GTEST_FAIL() << "no test cluster: run through ctest (fixture pgcluster) or set CORVANE_PG_STATE";
        db = openPg();
        // Each test starts from an empty schema of its own.
        db->execute("DROP SCHEMA IF EXISTS t_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    " CASCADE");
    }
    std::unique_ptr<Database> db;
};

}  // namespace

TEST_F(Pgsql, EveryTypeRoundTripsFromParadox) {
    TempDir dir;
    sqltest::makeParadoxSource(dir.file("src.db"));
    EXPECT_EQ(db->driverName(), "PGSQL");
    EXPECT_EQ(db->languageDriver(), "UTF8");
    sqltest::expectRoundTrip(*db, dir.file("src.db"), "线路 表");
    auto fields = db->tableFields("线路 表");
    EXPECT_EQ(fields[0].type, FieldType::Alpha);
    EXPECT_EQ(fields[0].size, 40);
    EXPECT_EQ(fields[13].type, FieldType::BCD);
    EXPECT_EQ(fields[13].size, 2);
    db->dropTable("线路 表");
}

TEST_F(Pgsql, DbaseTypesRoundTrip) {
    TempDir dir;
    sqltest::makeDbaseSource(dir.file("src.dbf"));
    sqltest::expectRoundTrip(*db, dir.file("src.dbf"), "dbase", 3);
    db->dropTable("dbase");
}

TEST_F(Pgsql, RefusedRowsAreFoundInTheirBatchAndTheRestGoesIn) {
    db->execute("DROP TABLE IF EXISTS refusals; CREATE TABLE refusals (id INTEGER PRIMARY KEY, n INTEGER NOT NULL CHECK (n > 0), d DATE)");
    pgsql::setCopyBatchRows(16);
    const std::vector<int> bad = {0, 5, 6, 17, 40, 41, 42, 43, 99};
    std::vector<Row> refused;
    std::vector<std::string> messages;
    auto w = db->appendTo("refusals");
    auto take = [&](const RowsRefused& e) {
        EXPECT_EQ(e.code(), status::ServerError);
        for (const auto& r : e.rows()) {
            refused.push_back(r.row);
            messages.push_back(r.message);
            const bool duplicate = r.message.find("duplicate key") != std::string::npos;
            EXPECT_EQ(r.code, duplicate ? status::KeyViolation : status::ServerError) << r.message;
        }
    };
    for (int i = 0; i < 100; ++i) {
        Row r{std::int64_t(i), std::int64_t(i + 1), Date{730120 + i}};
        if (i == 0 || i == 41) r[1] = std::int64_t(-5);                  // check constraint
        if (i == 5 || i == 43) r[0] = std::int64_t(4);                   // duplicate key
        if (i == 6) r[1] = std::string("six");                           // not an integer
        if (i == 17 || i == 42) r[1] = std::monostate{};                 // NOT NULL
        if (i == 40) r[2] = std::string("2001-02-30");                   // no such day
        if (i == 99) r[1] = 1.5;                                         // never rounded
        try {
            w->append(r);
        } catch (const RowsRefused& e) {
            take(e);
        }
    }
    try {
        w->close();
    } catch (const RowsRefused& e) {
        take(e);
    }
    pgsql::setCopyBatchRows(0);
    ASSERT_EQ(refused.size(), bad.size());
    std::vector<int> refusedIds;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        auto id = static_cast<int>(std::get<std::int64_t>(refused[i][0]));
        refusedIds.push_back(id == 4 ? (std::get<std::int64_t>(refused[i][1]) == 6 ? 5 : 43) : id);
    }
    std::sort(refusedIds.begin(), refusedIds.end());
    EXPECT_EQ(refusedIds, bad);
    auto has = [&](const char* text) {
        return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("violates check constraint"));
    EXPECT_TRUE(has("duplicate key value"));
    EXPECT_TRUE(has("invalid input syntax for type integer"));
    EXPECT_TRUE(has("violates not-null constraint"));
    EXPECT_TRUE(has("date/time field value out of range"));
    EXPECT_EQ(sqltest::readAll(*db, "refusals").size(), 100 - bad.size());
}

// Batches of the default size: a long one keeps its older rows in a
// temporary file (or, with no temporary folder, all in memory), and a row
// refused anywhere in it comes back whole while the rest go in, inside a
// caller's transaction or not.
TEST_F(Pgsql, RefusedRowsOfALongBatchComeBackWholeFromWhereverItKeptThem) {
    struct Case {
        const char* tmpdir;
        bool inTransaction;
    };
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keepTmp = oldTmp ? oldTmp : "";
    for (const Case& c : {Case{nullptr, false}, Case{"/nonexistent/corvane-no-tmp", true}}) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(default)");
        if (c.tmpdir)
            setenv("TMPDIR", c.tmpdir, 1);
        else
            unsetenv("TMPDIR");
        db->execute("DROP TABLE IF EXISTS longbatch; CREATE TABLE longbatch (id INTEGER PRIMARY KEY, n INTEGER CHECK (n > 0), pad TEXT)");
        if (c.inTransaction) db->begin(Isolation::ReadCommitted);
        // About 7 MiB of rows: more than the writer keeps in memory before
        // it spills, less than one batch.
        const int rows = 30000;
        auto pad = [](int i) { return std::string(200, static_cast<char>('a' + i % 26)) + std::to_string(i); };
        const std::set<int> checkFails = {3, 14000, 29998};
        const int duplicateAt = 21000;  // repeats id 7
        std::vector<RowsRefused::Refused> refused;
        auto w = db->appendTo("longbatch");
        auto take = [&](const RowsRefused& e) { refused.insert(refused.end(), e.rows().begin(), e.rows().end()); };
        for (int i = 0; i < rows; ++i) {
            Row r{std::int64_t(i == duplicateAt ? 7 : i), std::int64_t(checkFails.count(i) ? -i : i + 1), pad(i)};
            try {
                w->append(r);
            } catch (const RowsRefused& e) {
                take(e);
            }
        }
        try {
            w->close();
        } catch (const RowsRefused& e) {
            take(e);
        }
        w.reset();
        if (c.inTransaction) db->commit();

        ASSERT_EQ(refused.size(), checkFails.size() + 1);
        std::set<int> refusedAt;
        for (const auto& r : refused) {
            const int id = static_cast<int>(std::get<std::int64_t>(r.row[0]));
            const int at = r.code == status::KeyViolation ? duplicateAt : id;
            refusedAt.insert(at);
            // Every value as given, read back from the batch's bytes.
            EXPECT_EQ(std::get<std::int64_t>(r.row[1]), checkFails.count(at) ? -at : at + 1);
            EXPECT_EQ(std::get<std::string>(r.row[2]), pad(at));
        }
        std::set<int> expected = checkFails;
        expected.insert(duplicateAt);
        EXPECT_EQ(refusedAt, expected);
        const auto kept = sqltest::readAll(*db, "longbatch");
        EXPECT_EQ(kept.size(), static_cast<std::size_t>(rows) - expected.size());
    }
    if (oldTmp)
        setenv("TMPDIR", keepTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(Pgsql, RefusedRowsInsideATransactionLeaveItUsable) {
    db->execute("DROP TABLE IF EXISTS tx; CREATE TABLE tx (id INTEGER PRIMARY KEY)");
    db->begin(Isolation::ReadCommitted);
    std::size_t refused = 0;
    {
        auto w = db->appendTo("tx");
        for (int i : {1, 2, 2, 3}) w->append({std::int64_t(i)});
        try {
            w->close();
        } catch (const RowsRefused& e) {
            refused = e.rows().size();
        }
    }
    db->execute("INSERT INTO tx VALUES (10)");
    db->commit();
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(sqltest::readAll(*db, "tx").size(), 4u);

    // A COMMIT the server turns into a rollback is an error, not a success.
    db->begin(Isolation::ReadCommitted);
    EXPECT_THROW(db->execute("INSERT INTO tx VALUES (1)"), EngineError);
    Status code = 0;
    EXPECT_NE(messageOf([&] { db->commit(); }, &code).find("rolled back"), std::string::npos);
    EXPECT_EQ(code, status::ServerError);
}

TEST_F(Pgsql, ReadingStreamsThroughACursorWhileWritingOnTheSameConnection) {
    db->execute("DROP TABLE IF EXISTS big, copy_of_big; CREATE TABLE big (n INTEGER, t TEXT); "
                "INSERT INTO big SELECT g, 'row ' || g FROM generate_series(1, 7000) g; CREATE TABLE copy_of_big (n INTEGER, t TEXT)");
    pgsql::setCopyBatchRows(1000);
    {
        auto in = db->readTable("big");
        auto out = db->appendTo("copy_of_big");
        Row r;
        while (in->next(r)) out->append(r);
        out->close();
    }
    pgsql::setCopyBatchRows(0);
    auto rows = sqltest::readAll(*db, "copy_of_big");
    ASSERT_EQ(rows.size(), 7000u);
    EXPECT_EQ(rows[6999][1], Value(std::string("row 7000")));
}

TEST_F(Pgsql, ReadersAndWritersOutliveTheirDatabase) {
    db->execute("DROP TABLE IF EXISTS oa, ob; CREATE TABLE oa (n INTEGER); CREATE TABLE ob (n INTEGER); INSERT INTO oa VALUES (1), (2)");
    auto in = db->readTable("oa");
    auto out = db->appendTo("ob");
    db.reset();
    Row r;
    while (in->next(r)) out->append(r);
    out->close();
    in.reset();
    out.reset();
    EXPECT_EQ(sqltest::readAll(*openPg(), "ob").size(), 2u);
}

TEST_F(Pgsql, NamesFoldedByTheServerAreFoundAndIndexesAdded) {
    db->execute("DROP TABLE IF EXISTS mixedcase; CREATE TABLE MixedCase (Id INTEGER NOT NULL, Name VARCHAR(20))");
    EXPECT_TRUE(db->tableExists("MixedCase"));
    auto names = db->tableNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "mixedcase"), names.end());
    IndexDef pk;
    pk.primary = true;
    pk.fields = {"Id"};
    db->addIndex("MixedCase", pk);
    IndexDef byName;
    byName.name = "mixed_by_name";
    byName.fields = {"NAME"};
    byName.descending = true;
    db->addIndex("MIXEDCASE", byName);
    auto ix = db->tableIndexes("mixedcase");
    ASSERT_EQ(ix.size(), 2u);
    EXPECT_TRUE(ix[0].primary);
    EXPECT_EQ(ix[0].fields, std::vector<std::string>{"id"});
    EXPECT_EQ(ix[1].name, "mixed_by_name");
    EXPECT_TRUE(ix[1].descending);
    EXPECT_EQ(ix[1].fields, std::vector<std::string>{"name"});
    auto f = db->tableFields("MixedCase");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_TRUE(f[0].required);
    EXPECT_EQ(f[1].type, FieldType::Alpha);
    EXPECT_EQ(f[1].size, 20);
}

TEST_F(Pgsql, ErrorsCarryTheServersMessage) {
    Status code = 0;
    auto m = messageOf([&] { db->execute("SELEKT 1"); }, &code);
    EXPECT_NE(m.find("syntax error"), std::string::npos) << m;
    EXPECT_EQ(code, status::ServerError);
    m = messageOf([&] { db->appendTo("no_such_table"); }, &code);
    EXPECT_NE(m.find("no such table"), std::string::npos) << m;
    EXPECT_EQ(code, status::NotFound);
    // A quoted name is one name, never SQL.
    db->createTable("x\"; DROP TABLE big; --", {{"a", FieldType::Long, 0, false}});
    EXPECT_TRUE(db->tableExists("x\"; DROP TABLE big; --"));
    db->dropTable("x\"; DROP TABLE big; --");
    auto opened = params();
    opened["DATABASE NAME"] = "no_such_database";
    m = messageOf([&] { openDatabase("PGSQL", opened); }, &code);
    EXPECT_NE(m.find("does not exist"), std::string::npos) << m;
    // A database name is never read as a connection string.
    opened["DATABASE NAME"] = "dbname=postgres host=/nonexistent";
    EXPECT_THROW(openDatabase("PGSQL", opened), EngineError);
}

TEST_F(Pgsql, TheLoginAsksForThePasswordAndNeverShowsIt) {
    auto env = sqltest::pgCluster();
    const std::string user = env["PGTEST_PW_USER"], password = env["PGTEST_PW_PASSWORD"];
    ASSERT_FALSE(password.empty());
    std::string askedAlias, askedUser;
    auto right = [&](const std::string& alias, const std::string& u) -> std::optional<std::string> {
        askedAlias = alias;
        askedUser = u;
        return password;
    };
    auto p = params(user);
    p["ALIAS NAME"] = "SERVERALIAS";
    auto pw = openDatabase("PGSQL", p, right);
    EXPECT_EQ(askedAlias, "SERVERALIAS");
    EXPECT_EQ(askedUser, user);
    EXPECT_NO_THROW(pw->tableNames());

    Status code = 0;
    auto cancel = [](const std::string&, const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto m = messageOf([&] { openDatabase("PGSQL", p, cancel); }, &code);
    EXPECT_NE(m.find("cancelled"), std::string::npos) << m;
    EXPECT_EQ(code, status::OpenFailed);

    const std::string wrongPassword = "Wr0ng-" + password;
    auto wrong = [&](const std::string&, const std::string&) -> std::optional<std::string> { return wrongPassword; };
    m = messageOf([&] { openDatabase("PGSQL", p, wrong); }, &code);
    EXPECT_NE(m.find("password authentication failed"), std::string::npos) << m;
    EXPECT_EQ(m.find(wrongPassword), std::string::npos);
    EXPECT_EQ(m.find(password), std::string::npos);
    EXPECT_EQ(code, status::ServerError);
}

TEST_F(Pgsql, DialectTypesRunOnTheServerTheConfigurationNames) {
    auto m = messageOf([&] { openDatabase("QUELMIRA", params()); });
    EXPECT_NE(m.find("no such server driver on this system"), std::string::npos) << m;
    sessionConfig().setValue("\\DRIVERS\\QUELMIRA\\INIT", "IMPLEMENTATION", "PGSQL");
    auto q = openDatabase("QUELMIRA", params());
    // Data definition in a transaction, as the wizard does for this type.
    q->begin(Isolation::ReadCommitted);
    q->execute("DROP TABLE IF EXISTS ql; CREATE TABLE ql (a INTEGER);");
    q->rollback();
    q->begin(Isolation::ReadCommitted);
    q->execute("DROP TABLE IF EXISTS ql; CREATE TABLE ql (a INTEGER);");
    q->commit();
    EXPECT_TRUE(q->tableExists("ql"));
    q->dropTable("ql");
    sessionConfig().setValue("\\DRIVERS\\QUELMIRA\\INIT", "IMPLEMENTATION", "");
}

// The wizard's road: the engine's batch move from a Paradox table into a
// server table opened by alias; refused rows land in the problems and
// key-violation tables with the server's reason, the rest in the table.
TEST_F(Pgsql, TheBatchMoveSetsRefusedRowsAsideWithTheServersReason) {
    using namespace engine::services;
    TempDir dir;
    std::filesystem::create_directories(dir.file("private"));
    std::filesystem::create_directories(dir.file("src"));
    setPrivateDirectory(dir.file("private"));
    createTable(dir.file("src/orders.db"), TableType::Paradox, {{"ID", FieldType::Long, 0}, {"WHO", FieldType::Alpha, 20}});
    {
        auto t = openTable(dir.file("src/orders.db"));
        for (auto& r : std::vector<Row>{{std::int64_t(1), std::string("甲")}, {std::int64_t(2), std::string("乙")},
                                        {std::int64_t(2), std::string("dup")}, {std::int64_t(-1), std::string("neg")},
                                        {std::int64_t(3), std::string("丙")}})
            t->append(r);
        t->close();
    }
    db->execute("DROP TABLE IF EXISTS orders_t; CREATE TABLE orders_t (id INTEGER PRIMARY KEY CHECK (id > 0), who VARCHAR(20))");
    auto env = sqltest::pgCluster();
    for (const auto& [k, v] : params()) sessionConfig().setValue("\\DATABASES\\PGMOVE\\DB OPEN", k, v);
    sessionConfig().setValue("\\DATABASES\\PGMOVE\\DB INFO", "TYPE", "PGSQL");

    DbHandle src = nullptr, dst = nullptr;
    ASSERT_EQ(api().openDatabase(dir.file("src").c_str(), nullptr, &src), 0) << lastErrorMessage();
    ASSERT_EQ(api().openDatabase("PGMOVE", nullptr, &dst), 0) << lastErrorMessage();
    CursorHandle from = nullptr, to = nullptr;
    ASSERT_EQ(api().openTable(src, "orders", "PARADOX", nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &from), 0)
        << lastErrorMessage();
    ASSERT_EQ(api().openTable(dst, "orders_t", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &to), 0)
        << lastErrorMessage();
    BatchMoveOptions opts;
    BatchMoveResult res;
    ASSERT_EQ(api().batchMove(from, to, &opts, &res), 0) << lastErrorMessage();
    EXPECT_EQ(res.moved, 3u);
    EXPECT_EQ(res.problems, 1u);
    EXPECT_EQ(res.keyViolations, 1u);
    api().closeCursor(&from);
    api().closeCursor(&to);
    api().closeDatabase(&src);
    api().closeDatabase(&dst);

    EXPECT_EQ(sqltest::readAll(*db, "orders_t").size(), 3u);
    auto sideRows = [&](const char* file) {
        std::vector<Row> rows;
        auto s = streamTable(dir.file(std::string("private/") + file));
        Row r;
        while (s->next(r)) rows.push_back(r);
        return rows;
    };
    auto problems = sideRows("problems.db");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(std::get<std::string>(problems[0].back()).find("violates check constraint"), std::string::npos);
    auto keyviol = sideRows("keyviol.db");
    ASSERT_EQ(keyviol.size(), 1u);
    EXPECT_NE(std::get<std::string>(keyviol[0].back()).find("duplicate key value"), std::string::npos);
    EXPECT_EQ(keyviol[0][1], Value(std::string("dup")));
}
