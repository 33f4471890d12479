// A whole upsizing run through the wizard window into the private
// PostgreSQL cluster, checked with the server's own catalogue.
#include <libpq-fe.h>
#include "tests/wizard/pg_query.h"

#include "tests/wizard/upsize_fixture.h"

namespace {

// Each test starts against an empty set of these eight tables. SetUp checks for the cluster before
// the base SetUp runs, then connects and drops whatever an earlier run left behind, so the eight
// Create Table rows the test expects are made afresh.
class UpsizePg : public Upsize {
protected:
    // GTEST_SKIP returns from SetUp before Upsize::SetUp, so a skipped test builds no fixture
    // state and leaves form_ unset.
    void SetUp() override {
        if (!std::getenv("CORVANE_PG_STATE")) GTEST_SKIP() << "no test cluster: run through ctest (fixture pgcluster)";
        Upsize::SetUp();
        conn_ = PQconnectdb(pgConnInfo(pg_).c_str());
        ASSERT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
        query("SET client_min_messages=warning");
        query("DROP TABLE IF EXISTS chain_a, chain_b, chain_c, orders, customer, solo, x1, x2 CASCADE");
    }
    // After a skip in SetUp, conn_ and form_ are both still null, so neither the connection nor
    // the base fixture is torn down.
    void TearDown() override {
        if (conn_) PQfinish(conn_);
        if (form_) Upsize::TearDown();
    }
    // Rows of a query, cells joined by "|".
    QStringList query(const char* sql) { return pgRows(conn_, QString::fromUtf8(sql)); }
    // Stays null until SetUp connects; TearDown relies on this.
    PGconn* conn_ = nullptr;
};

TEST_F(UpsizePg, RelatedTablesArriveWithKeysChecksAndRows) {
    script_->expectLogin(QStringLiteral("any"));  // the cluster trusts its socket
    toStatusPage(QStringLiteral("PG"), kTables);
    // The dialog is expected because x1 and x2 name each other as master; the catalogue query
    // below shows both foreign keys.
    script_->expectMessage(cl::IDOK, QStringLiteral("2 tables contain circular referential integrity constraints"));
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);
    const QStringList rows = report();
    EXPECT_EQ(rowsOf("Table\\|Create Table.*Success$").size(), 8) << rows.join("\n").toStdString();
    EXPECT_EQ(rowsOf("Table\\|Create Foreign Key.*Success$").size(), 8) << rows.join("\n").toStdString();
    // Only six of the eight tables move rows. The order puts each master ahead of its dependents:
    // chain_c, then chain_b, then chain_a, and customer before orders.
    EXPECT_EQ(rowsOf("Table\\|Move Data.*Success$").size(), 6) << rows.join("\n").toStdString();
    EXPECT_EQ(movedNames(), QStringLiteral("chain_c,customer,orders,solo,chain_b,chain_a"));

    // The server prints amounts without trailing zeros, so 7 and 0 come back without ".0".
    EXPECT_EQ(query("SELECT id, cust, amount FROM orders ORDER BY id"),
              (QStringList{"10|1|5.5", "11|2|7", "12|2|0"}));
    EXPECT_EQ(query("SELECT name FROM customer WHERE cust=2"), QStringList{"O'Neil"});
    EXPECT_EQ(query("SELECT count(*) FROM solo"), QStringList{"3"});
    // x1 is created but receives no rows.
    EXPECT_EQ(query("SELECT count(*) FROM x1"), QStringList{"0"});
    // The foreign keys the run added, by dependent and master.
    EXPECT_EQ(query("SELECT conrelid::regclass, confrelid::regclass FROM pg_constraint WHERE contype='f' "
                    "ORDER BY 1::text"),
              (QStringList{"chain_a|chain_b", "chain_b|chain_c", "orders|customer", "x1|x2", "x2|x1"}));
    // The check compares with a double column, which is why the server shows the 0 cast as
    // (0)::double precision.
    EXPECT_EQ(query("SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE contype='c' AND "
                    "conrelid='orders'::regclass"),
              QStringList{"CHECK ((amount >= (0)::double precision))"});
    EXPECT_EQ(query("SELECT attnotnull FROM pg_attribute WHERE attrelid='customer'::regclass AND attname='cust'"),
              QStringList{"t"});
    EXPECT_EQ(query("SELECT count(*) FROM pg_indexes WHERE tablename='orders'"), QStringList{"2"});
    // The check holds on the server.
    EXPECT_FALSE(query("INSERT INTO orders VALUES (99, 1, -1)").isEmpty());
}

}  // namespace
