// dBASE amounts moved on the wizard's road into PostgreSQL: NUMERIC(p,s)
// columns of the source's digits, and the server's own text of every value
// is the text the dBASE file holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/config.h"
#include "engine/database.h"
#include "engine/session.h"
#include "tests/engine/services/decimalmove.h"
#include "tests/engine/sqlite/sqltestutil.h"
#include "tests/engine/testutil.h"

using namespace engine;
using namespace engine::services;

namespace {

TEST(DecimalPg, EveryDigitArrivesAsTheServerWritesIt) {
    auto env = sqltest::pgCluster();
    if (env.empty()) GTEST_FAIL() << "no test cluster: run through ctest (fixture pgcluster)";
    enginetest::TempDir dir;
    std::filesystem::create_directories(dir.file("private"));
    std::filesystem::create_directories(dir.file("src"));
    setPrivateDirectory(dir.file("private"));
    servicestest::makeAmounts(dir.file("src"));
    const DatabaseParams params{{"SERVER NAME", env["PGHOST"]}, {"PORT", env["PGPORT"]},
                                {"DATABASE NAME", env["PGDATABASE"]}, {"USER NAME", env["PGUSER"]}};
    for (const auto& [k, v] : params) sessionConfig().setValue("\\DATABASES\\PGDEC\\DB OPEN", k, v);
    sessionConfig().setValue("\\DATABASES\\PGDEC\\DB INFO", "TYPE", "PGSQL");

    DbHandle src = nullptr, dst = nullptr;
    ASSERT_EQ(api().openDatabase(dir.file("src").c_str(), nullptr, &src), 0) << lastErrorMessage();
    ASSERT_EQ(api().openDatabase("PGDEC", nullptr, &dst), 0) << lastErrorMessage();
    const std::string table = "amounts";
    {
        auto db = openDatabase("PGSQL", params);
        db->execute("DROP TABLE IF EXISTS amounts; DROP TABLE IF EXISTS amounts_seen");
    }
    const auto res = servicestest::moveAsWizard(src, "amounts", "DBASE", dst, table, "PGSQL");
    api().closeDatabase(&src);
    api().closeDatabase(&dst);
    EXPECT_EQ(res.moved, servicestest::amountRows().size());
    EXPECT_EQ(res.problems, 0u);

    auto db = openDatabase("PGSQL", params);
    const auto fields = db->tableFields(table);
    ASSERT_EQ(fields.size(), 4u);
    // N(20,2), N(19,0), F(20,10) become NUMERIC(19,2), NUMERIC(19,0), NUMERIC(19,10).
    for (int f : {1, 2, 3}) {
        EXPECT_EQ(fields[static_cast<std::size_t>(f)].type, FieldType::BCD) << f;
        EXPECT_EQ(fields[static_cast<std::size_t>(f)].precision, 19) << f;
    }
    EXPECT_EQ(fields[1].size, 2);
    EXPECT_EQ(fields[2].size, 0);
    EXPECT_EQ(fields[3].size, 10);
    // The server's own text of each value.
    db->execute("CREATE TABLE amounts_seen AS SELECT \"ID\"::text || '|' || coalesce(\"AMT\"::text, '') || '|' || "
                "coalesce(\"BIG\"::text, '') || '|' || coalesce(\"RATE\"::text, '') AS line FROM " + table + " ORDER BY \"ID\"");
    auto rows = db->readTable("amounts_seen");
    Row r;
    for (const auto& want : servicestest::amountRows()) {
        ASSERT_TRUE(rows->next(r));
        EXPECT_EQ(std::get<std::string>(r[0]),
                  std::to_string(want.id) + "|" + want.amt + "|" + want.big + "|" + want.rate);
    }
    EXPECT_FALSE(rows->next(r));
    rows.reset();
    db->dropTable("amounts_seen");
    db->dropTable(table);
}

}  // namespace
