// A folder of Paradox tables whose value checks, lookup and link live in
// .val files written by hand in the layout other Paradox tools write,
// moved through the wizard window into PostgreSQL, SQLite and a Paradox
// folder: each target holds the constraints the checks and the link make
// (NOT NULL, CHECK, PRIMARY KEY, FOREIGN KEY), the Paradox folder .val
// files with the same checks and link.
#include <libpq-fe.h>
#include "tests/wizard/pg_query.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTableWidget>

#include "tests/engine/paradox/val_fixture.h"
#include "tests/wizard/upsize_fixture.h"

namespace {

// An empty vector means the file could not be opened. The callers assert a minimum size before
// indexing, so a missing file fails the assertion and is never indexed.
std::vector<std::uint8_t> readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}
// Truncate replaces the whole file. A failed ASSERT here returns only from this function; the test
// carries on without the file written.
void writeAll(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// The fixture swaps the whole-run source folder for two Paradox tables that are linked through
// hand-written .val files. Each test then runs the wizard into one of the aliases.
class ValMove : public Upsize {
protected:
    // The folder holds only the two tables; the aliases are those of the
    // whole-run tests.
    void makeRunTables() override { makeFolder(); }

    // Tables made with rows, then their .val files put beside them by hand,
    // each .db carrying the change count its .val names.
    void makeFolder() {
        using engine::Value;
        // Both tables are created keyed on their first field. In the PostgreSQL run, vcustomer
        // arrives with PRIMARY KEY (cust).
        engine::CreateOptions keyed;
        keyed.keyFieldCount = 1;
        const std::string customer = (src_ + "/vcustomer.db").toStdString(), orders = (src_ + "/vorders.db").toStdString();
        engine::createTable(customer, engine::TableType::Paradox, valfixture::customerFields(), keyed);
        engine::createTable(orders, engine::TableType::Paradox, valfixture::orderFields(), keyed);
        {
            // Each handle's life ends at its brace, so no table is held open while its bytes are
            // read and patched below.
            auto t = engine::openTable(customer);
            t->append({Value("A1"), Value("Ann")});
            t->append({Value("B2"), Value("O'Neil")});
            t->append({Value("C3"), Value("张三")});
        }
        {
            auto t = engine::openTable(orders);
            // Fields follow orderFields(): id, cust, qty, price, a one-letter code and a note. Qty
            // 500 and 1 sit exactly on the maximum and minimum the checks enforce, price 0.0 sits
            // on its minimum, and row 2's note is empty so the NULL arrives.
            t->append({std::int64_t(1), Value("A1"), std::int64_t(5), 9.99, Value("N"), Value("first")});
            t->append({std::int64_t(2), Value("B2"), std::int64_t(1), 0.0, Value("S"), Value()});
            t->append({std::int64_t(3), Value("C3"), std::int64_t(500), 12.5, Value("N"), Value("备注")});
        }
        // Byte 0x2D of each .db is set to the change count its .val will name: 3 for vcustomer and
        // 7 for vorders, matching the numbers passed at the two writeAll calls below. The size
        // assertion keeps the index in range.
        for (const auto& [db, count] : {std::pair{customer, std::uint8_t{3}}, std::pair{orders, std::uint8_t{7}}}) {
            auto b = readAll(QString::fromStdString(db));
            ASSERT_GT(b.size(), 0x2Du);
            b[0x2D] = count;
            writeAll(QString::fromStdString(db), b);
        }
        // Each .val names its own table and the partner table of the link. The dependent's file
        // carries the checks and the link; the master's lists the dependent.
        writeAll(src_ + "/vorders.val", valfixture::ordersVal(7, "vorders.db", "vcustomer.db"));
        writeAll(src_ + "/vcustomer.val", valfixture::customerVal(3, "vcustomer.db", "vorders.db"));
    }

    // Both tables must be verified with no problem, and both must move their rows, master first.
    void run(const QString& target) {
        toStatusPage(target, {QStringLiteral("vcustomer.db"), QStringLiteral("vorders.db")});
        for (int r = 1; r < form_->ModTablesGrid->rowCount(); ++r)
            EXPECT_EQ(form_->ModTablesGrid->item(r, 3)->text(), QStringLiteral("Verified OK")) << r;
        click(form_->UpsizeBtn);
        ASSERT_EQ(form_->CurrentPage(), 7);
        EXPECT_EQ(rowsOf("Table\\|Move Data.*Success$").size(), 2) << report().join("\n").toStdString();
        EXPECT_EQ(movedNames(), QStringLiteral("vcustomer,vorders"));
    }
};

// This test connects on its own, unlike the fixture, and drops the two tables before and after the
// run so the catalogue holds only what this run created.
TEST_F(ValMove, IntoPostgresqlWithKeysChecksAndTheForeignKey) {
    const char* state = std::getenv("CORVANE_PG_STATE");
    if (!state) GTEST_SKIP() << "no test cluster: run through ctest (fixture pgcluster)";
    PGconn* conn = PQconnectdb(pgConnInfo(pg_).c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    auto query = [&](const char* sql) { return pgRows(conn, QString::fromUtf8(sql)); };
    query("SET client_min_messages=warning");
    query("DROP TABLE IF EXISTS vorders, vcustomer CASCADE");
    script_->expectLogin(QStringLiteral("any"));  // the cluster trusts its socket
    run(QStringLiteral("PG"));
    EXPECT_EQ(query("SELECT cust, name FROM vcustomer ORDER BY cust"), (QStringList{"A1|Ann", "B2|O'Neil", "C3|张三"}));
    // Order 2 was appended with an empty note, which the server returns as NULL.
    EXPECT_EQ(query("SELECT id, cust, qty, note FROM vorders ORDER BY id"), (QStringList{"1|A1|5|first", "2|B2|1|NULL", "3|C3|500|备注"}));
    // The master's key from the link, the dependent's foreign key.
    EXPECT_EQ(query("SELECT conrelid::regclass, pg_get_constraintdef(oid) FROM pg_constraint WHERE contype IN ('p','f') "
                    "AND conrelid IN ('vcustomer'::regclass, 'vorders'::regclass) ORDER BY conrelid::regclass::text")
                  .join("\n")
                  .toStdString(),
              "vcustomer|PRIMARY KEY (cust)\nvorders|FOREIGN KEY (cust) REFERENCES vcustomer(cust)");
    // Required without a default: NOT NULL; minimum and maximum: CHECK.
    EXPECT_EQ(query("SELECT attname FROM pg_attribute WHERE attrelid='vorders'::regclass AND attnum > 0 AND attnotnull ORDER BY attnum"),
              QStringList{"cust"});
    // Sorted by definition text, the three checks are price >= 0, qty >= 1 and qty <= 500.
    const QStringList checks = query("SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE contype='c' AND "
                                     "conrelid='vorders'::regclass ORDER BY 1");
    ASSERT_EQ(checks.size(), 3) << checks.join("\n").toStdString();
    // The optional parenthesis lets the price check match either a plain 0 or a cast such as
    // (0)::double precision.
    EXPECT_TRUE(checks.filter(QRegularExpression(R"(^CHECK \(\(price >= \(?0)")).size() == 1) << checks.join("\n").toStdString();
    EXPECT_TRUE(checks.filter(QRegularExpression(R"(^CHECK \(\(qty >= 1\)\)$)")).size() == 1) << checks.join("\n").toStdString();
    EXPECT_TRUE(checks.filter(QRegularExpression(R"(^CHECK \(\(qty <= 500\)\)$)")).size() == 1) << checks.join("\n").toStdString();
    // They hold on the server.
    EXPECT_FALSE(query("INSERT INTO vorders (id, cust, qty, price) VALUES (9, 'A1', 501, 1)").isEmpty());
    // NULL in cust breaks the NOT NULL that the required-without-default check became.
    EXPECT_FALSE(query("INSERT INTO vorders (id, cust, qty, price) VALUES (9, NULL, 5, 1)").isEmpty());
    // Z9 is not a vcustomer key, so the foreign key refuses the row.
    EXPECT_FALSE(query("INSERT INTO vorders (id, cust, qty, price) VALUES (9, 'Z9', 5, 1)").isEmpty());
    // Here qty 5 lies within 1..500 and A1 exists, so the insert succeeds and returns no rows.
    EXPECT_TRUE(query("INSERT INTO vorders (id, cust, qty, price) VALUES (9, 'A1', 5, 1)").isEmpty());
    query("DROP TABLE IF EXISTS vorders, vcustomer CASCADE");
    PQfinish(conn);
}

// notnull is quoted because it is a keyword in SQLite; pk 1 marks cust as vcustomer's key.
TEST_F(ValMove, IntoSqliteWithKeysChecksAndTheForeignKey) {
    run(QStringLiteral("LITE"));
    EXPECT_EQ(sqlite(lite_, "SELECT cust, name FROM vcustomer ORDER BY cust"), (QStringList{"A1|Ann", "B2|O'Neil", "C3|张三"}));
    EXPECT_EQ(sqlite(lite_, "SELECT id, qty FROM vorders ORDER BY id"), (QStringList{"1|5", "2|1", "3|500"}));
    EXPECT_EQ(sqlite(lite_, "SELECT name, \"notnull\", pk FROM pragma_table_info('vcustomer')"), (QStringList{"cust|1|1", "name|0|0"}));
    EXPECT_EQ(sqlite(lite_, "SELECT name FROM pragma_table_info('vorders') WHERE \"notnull\""), QStringList{"cust"});
    EXPECT_EQ(sqlite(lite_, "SELECT \"table\", \"from\" FROM pragma_foreign_key_list('vorders')"), QStringList{"vcustomer|cust"});
    const QStringList sql = sqlite(lite_, "SELECT sql FROM sqlite_master WHERE name='vorders'");
    ASSERT_EQ(sql.size(), 1);
    // The expressions are matched without spaces, as the created table's SQL text writes them.
    EXPECT_TRUE(sql[0].contains(QRegularExpression(R"(CHECK\(qty>=1\))"))) << sql[0].toStdString();
    EXPECT_TRUE(sql[0].contains(QRegularExpression(R"(CHECK\(qty<=500\))"))) << sql[0].toStdString();
    EXPECT_TRUE(sql[0].contains(QRegularExpression(R"(CHECK\(price>=)"))) << sql[0].toStdString();
}

TEST_F(ValMove, IntoParadoxWithTheSameChecksAndLinkInValFiles) {
    run(QStringLiteral("TGT"));
    // Exactly one report row creates the link in the Paradox folder.
    EXPECT_EQ(rowsOf("Referential Integrity\\|Create Referential Integrity.*Success$").size(), 1) << report().join("\n").toStdString();
    auto orders = engine::openTable((dst_ + "/vorders.db").toStdString());
    EXPECT_EQ(orders->rowCount(), 3u);
    const auto got = orders->valChecks();
    const auto want = valfixture::orderChecks();
    ASSERT_NO_FATAL_FAILURE(valfixture::expectSameChecks(got, want));
    const auto links = orders->links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].name, "ordcust");
    EXPECT_EQ(QFileInfo(QString::fromStdString(links[0].masterTable)).fileName(), QStringLiteral("vcustomer.db"));
    EXPECT_EQ(links[0].fields, std::vector<std::string>{"cust"});
    EXPECT_EQ(links[0].masterFields, std::vector<std::string>{"cust"});
    // The link keeps its update rule, Cascade, besides its name and fields.
    EXPECT_EQ(links[0].updateRule, engine::RefUpdateRule::Cascade);
    orders->close();
    // Each .val repeats its table's change count; the master's lists the
    // dependent (its section standing alone after no checks).
    for (const char* t : {"vorders", "vcustomer"}) {
        // Byte 0 of each .val must equal the change count at .db byte 0x2D; the size assertions
        // first keep both indexes in range.
        const auto db = readAll(dst_ + "/" + t + ".db"), val = readAll(dst_ + "/" + t + ".val");
        ASSERT_GT(db.size(), 0x2Du) << t;
        ASSERT_GT(val.size(), 0x35u) << t;
        EXPECT_EQ(val[0], db[0x2D]) << t;
    }
    // The reference file is built with count 0, and only its slice from kCustomerLinksAt to
    // kCustomerFooterAt is compared with the written file. The ASSERT_GE on sizes keeps the
    // iterators into master in range.
    const auto master = readAll(dst_ + "/vcustomer.val");
    const auto expected = valfixture::customerVal(0, "vcustomer.db", "vorders.db");
    const auto from = static_cast<std::ptrdiff_t>(valfixture::kCustomerLinksAt), to = static_cast<std::ptrdiff_t>(valfixture::kCustomerFooterAt);
    ASSERT_GE(master.size(), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(master.begin() + from, master.begin() + to),
              std::vector<std::uint8_t>(expected.begin() + from, expected.begin() + to));
}

// With only vorders selected, the grid has its first row plus one table row. That table is flagged
// because its master vcustomer was left out.
TEST_F(ValMove, ADependentWithoutItsMasterHasAProblem) {
    toStatusPage(QStringLiteral("TGT"), {QStringLiteral("vorders.db")});
    ASSERT_EQ(form_->ModTablesGrid->rowCount(), 2);
    EXPECT_EQ(form_->ModTablesGrid->item(1, 3)->text(), QStringLiteral("Has Problem"));
    ASSERT_EQ(TableMappings().size(), 1u);
    EXPECT_EQ(TableMappings()[0].ProblemText, QStringLiteral("Master table vcustomer is not selected"));
}

}  // namespace
