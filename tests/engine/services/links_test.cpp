// A link stored in its dependent table is reported on both tables: on the
// dependent as its own, on the master with the keys turned round.
#include <cstring>
#include <string>

#include "engine/table.h"
#include "tests/engine/services/fixture.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

class LinksTest : public ServicesTest {
protected:
    // Adds one link to the dependent table through restructure. The dependent's key is the given
    // field, the master's key is its field 1, and the operation is CreateOp::Add.
    void link(DbHandle db, const char* dependent, const char* name, std::uint16_t field, const std::string& master) {
        TableCreateDesc change;
        std::strcpy(change.tableName, dependent);
        std::strcpy(change.tableType, "PARADOX");
        LinkDesc l;
        std::strcpy(l.name, name);
        std::strcpy(l.linkedTable, master.c_str());
        l.keyFieldCount = 1;
        l.thisKeys[0] = field;
        l.otherKeys[0] = 1;
        change.links.push_back(l);
        change.linkOps.push_back(CreateOp::Add);
        expectOk(api().restructure(db, &change));
    }
    // Reads each link by number from 1 to linkCount, then checks that number linkCount + 1 is
    // refused with InvalidArgument.
    std::vector<LinkDesc> linksOf(DbHandle db, const char* table) {
        CursorHandle cur = nullptr;
        expectOk(api().openTable(db, table, nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur));
        CursorProps p;
        expectOk(api().getCursorProps(cur, &p));
        std::vector<LinkDesc> out(p.linkCount);
        for (std::uint16_t n = 1; n <= p.linkCount; ++n) expectOk(api().getLinkDesc(cur, n, &out[n - 1u]));
        LinkDesc none;
        EXPECT_EQ(api().getLinkDesc(cur, static_cast<std::uint16_t>(p.linkCount + 1), &none), status::InvalidArgument);
        expectOk(api().closeCursor(&cur));
        return out;
    }
};

TEST_F(LinksTest, TheMasterReportsEachDependentsLinkWithTheKeysTurnedRound) {
    createTable(dataFile("cust.db"), TableType::Paradox, {{"ID", FieldType::Long, 0}, {"NAME", FieldType::Alpha, 20}});
    createTable(dataFile("ord.db"), TableType::Paradox,
                {{"NO", FieldType::Long, 0}, {"WHAT", FieldType::Alpha, 5}, {"CUST", FieldType::Long, 0}});
    createTable(dataFile("bill.db"), TableType::Paradox, {{"CUST", FieldType::Long, 0}});
    // A table of the same name under another driver is not the master, and
    // a neighbour that cannot be read does not stop the others.
    createTable(dataFile("cust.dbf"), TableType::DBase, {{"ID", FieldType::Alpha, 4}});
    // A .db file of 40 filler bytes that is no readable table.
    enginetest::writeBytes(dataFile("broken.db"), std::vector<std::uint8_t>(40, 0xEE));
    DbHandle db = openData();
    // The first link names its master by full path, the second by a bare uppercase name with an
    // empty link name; both must resolve to cust.db.
    link(db, "ord", "ORDCUST", 3, dataFile("cust.db"));
    link(db, "bill", "", 1, "CUST.DB");

    const auto ord = linksOf(db, "ord");
    ASSERT_EQ(ord.size(), 1u);
    EXPECT_EQ(ord[0].kind, LinkKind::Dependent);
    EXPECT_EQ(ord[0].thisKeys[0], 3);
    EXPECT_EQ(ord[0].otherKeys[0], 1);

    // Seen from the master, each link is of kind Master. thisKeys holds the master's field 1, and
    // otherKeys holds the dependent's field.
    const auto cust = linksOf(db, "cust.db");
    ASSERT_EQ(cust.size(), 2u);
    for (const LinkDesc& l : cust) {
        EXPECT_EQ(l.kind, LinkKind::Master);
        EXPECT_EQ(l.keyFieldCount, 1);
        EXPECT_EQ(l.thisKeys[0], 1);
    }
    // The test does not fix the order of the two master links, so each is picked by its
    // linkedTable. linkNum still runs 1, 2 in the order reported.
    const bool ordFirst = std::string(cust[0].linkedTable).find("ord.db") != std::string::npos;
    const LinkDesc& fromOrd = cust[ordFirst ? 0 : 1];
    const LinkDesc& fromBill = cust[ordFirst ? 1 : 0];
    EXPECT_EQ(std::string(fromOrd.linkedTable), dataFile("ord.db"));
    EXPECT_STREQ(fromOrd.name, "ORDCUST");
    EXPECT_EQ(fromOrd.otherKeys[0], 3);
    EXPECT_EQ(std::string(fromBill.linkedTable), dataFile("bill.db"));
    EXPECT_EQ(fromBill.otherKeys[0], 1);
    EXPECT_EQ(cust[0].linkNum, 1);
    EXPECT_EQ(cust[1].linkNum, 2);

    // The dBASE cust.dbf reports no links, although its name matches the master's.
    EXPECT_TRUE(linksOf(db, "cust.dbf").empty());
}

}  // namespace
}  // namespace servicestest
