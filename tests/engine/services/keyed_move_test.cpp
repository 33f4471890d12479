// A batch move into a keyed Paradox table whose new rows spill to sorted
// runs: repeats the merge on close finds reach the "keyviol" table and
// the move's count like repeats refused at once.
#include <cstring>
#include <filesystem>

#include "engine/paradox/pxtable.h"
#include "engine/session.h"
#include "engine/services/internal.h"
#include "tests/engine/services/fixture.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

TEST_F(ServicesTest, RepeatsFoundWhenAKeyedMoveClosesReachTheKeyViolationTable) {
    const std::string priv = dir_.path() + "/private";
    std::filesystem::create_directories(priv);
    setPrivateDirectory(priv);
    // A budget of 1024 forces the new rows to spill into sorted runs. Reset's destructor puts 0
    // back even when an ASSERT leaves the test early.
    paradox::setAppendSortBudget(1024);
    struct Reset {
        ~Reset() { paradox::setAppendSortBudget(0); }
    } reset;
    createTable(dataFile("src.db"), TableType::Paradox, {{"ID", FieldType::Long, 0}, {"WHO", FieldType::Alpha, 10}});
    {
        auto t = openTable(dataFile("src.db"));
        // 37 and 500 share no factor, so for i from 0 to 499, (i*37) % 500 hits each key 0..499
        // once. For i from 500 to 599 the keys repeat those of i from 0 to 99; for example, i =
        // 500 gives 18500 % 500 = 0. This yields 100 "again" repeats.
        for (int i = 0; i < 600; ++i) t->append({std::int64_t{(i * 37) % 500}, std::string(i < 500 ? "first" : "again")});
    }
    DbHandle db = openData();
    TableCreateDesc desc;
    std::strcpy(desc.tableName, "dst");
    std::strcpy(desc.tableType, "PARADOX");
    desc.fields.push_back(detail::describeField({"ID", FieldType::Long, 0}, "PARADOX", 1));
    desc.fields.push_back(detail::describeField({"WHO", FieldType::Alpha, 10}, "PARADOX", 2));
    IndexDesc pk;
    pk.primary = pk.unique = true;
    pk.keyFieldCount = 1;
    pk.keyFields[0] = 1;
    // A primary, unique key on field 1 (ID).
    desc.indexes.push_back(pk);
    expectOk(api().createTable(db, false, &desc));
    CursorHandle src = nullptr, dst = nullptr;
    expectOk(api().openTable(db, "src", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &src));
    expectOk(api().openTable(db, "dst", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &dst));
    BatchMoveOptions opts;
    BatchMoveResult res;
    expectOk(api().batchMove(src, dst, &opts, &res));
    expectOk(api().closeCursor(&src));
    expectOk(api().closeCursor(&dst));
    EXPECT_EQ(res.moved, 500u);
    EXPECT_EQ(res.keyViolations, 100u);
    const auto moved = readAll(dataFile("dst.db"));
    ASSERT_EQ(moved.size(), 500u);
    // The table reads back in key order 0..499, all "first": the earlier row of each key is kept,
    // and the later one is the violation.
    for (std::size_t i = 0; i < moved.size(); ++i) ASSERT_EQ(moved[i], (Row{std::int64_t(i), std::string("first")})) << i;
    // Default options name no side table, so keyviol.db lands in the private directory.
    const auto keyviol = readAll(priv + "/keyviol.db");
    ASSERT_EQ(keyviol.size(), 100u);
    for (const auto& r : keyviol) EXPECT_EQ(r[1], Value(std::string("again")));
}

}  // namespace
}  // namespace servicestest
