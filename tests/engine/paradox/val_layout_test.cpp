// .val files spelled out byte by byte from the layout's description
// (val_fixture.h): read back exactly, written byte for byte the same, kept
// in step with their tables, and refused with a clear message when damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/table.h"
#include "tests/engine/paradox/val_fixture.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

using namespace valfixture;

// One key field, as both fixtures' tables are keyed on their first field.
CreateOptions keyed() {
    CreateOptions co;
    co.keyFieldCount = 1;
    return co;
}

// Reads the change count at offset 0x2D of the .db. The tests compare it with byte 0 of the
// matching .val.
std::uint8_t changeCountOf(const std::string& db) { return enginetest::readBytes(db).at(0x2D); }

// Rewrites only that byte, so the .db agrees with a fixture .val built for a given count.
void setChangeCount(const std::string& db, std::uint8_t n) {
    auto b = enginetest::readBytes(db);
    b.at(0x2D) = n;
    enginetest::writeBytes(db, b);
}

// Two empty tables with the fixtures' fields, their .db change counts set.
struct Folder {
    TempDir dir;
    std::string orders = dir.file("orders.db"), customer = dir.file("customer.db");
    // The .db counts are set to 7 and 3, the same counts given to ordersVal and customerVal. A
    // mismatch is refused, as the "change count of another state" case shows.
    Folder() {
        createTable(customer, TableType::Paradox, customerFields(), keyed());
        createTable(orders, TableType::Paradox, orderFields(), keyed());
        setChangeCount(orders, 7);
        setChangeCount(customer, 3);
        enginetest::writeBytes(dir.file("orders.val"), ordersVal(7));
        enginetest::writeBytes(dir.file("customer.val"), customerVal(3));
    }
};

}  // namespace

TEST(ParadoxValLayout, HandWrittenFilesReadBackExactly) {
    Folder f;
    auto t = openTable(f.orders);
    const auto got = t->valChecks();
    const auto want = orderChecks();
    // Stops the test here if the size check inside expectSameChecks failed, since the per-entry
    // checks would index past the end.
    ASSERT_NO_FATAL_FAILURE(expectSameChecks(got, want));
    // The required check on cust is also reported on the field definition.
    EXPECT_TRUE(t->fields()[1].required);
    const auto links = t->links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].name, "ordcust");
    EXPECT_EQ(links[0].masterTable, "customer.db");
    EXPECT_EQ(links[0].fields, std::vector<std::string>{"cust"});
    EXPECT_EQ(links[0].masterFields, std::vector<std::string>{"cust"});
    EXPECT_EQ(links[0].updateRule, RefUpdateRule::Cascade);
    // The checks act: qty 0 is below the minimum, an empty qty takes the default.
    EXPECT_THROW(t->append({std::int64_t(1), Value("A"), std::int64_t(0), 1.0, Value(), Value()}), EngineError);
    // An empty qty takes the default of 1 from the .val.
    t->append({std::int64_t(1), Value("A"), Value(), 1.0, Value(), Value()});
    EXPECT_EQ(t->row(0)[2], Value(std::int64_t(1)));
    t->close();
    // Rows changed, checks not: the .val stays as written by hand.
    EXPECT_EQ(enginetest::readBytes(f.dir.file("orders.val")), ordersVal(7));
    EXPECT_EQ(changeCountOf(f.orders), 7);
    // The master's list of dependents is read and kept when its own checks change.
    {
        auto c = openTable(f.customer);
        EXPECT_TRUE(c->valChecks().empty());
        // Adding a check rewrites customer.val, and the list of dependents must come through
        // intact.
        c->setValChecks({{"name", true, {}, {}, {}, ""}});
    }
    auto written = enginetest::readBytes(f.dir.file("customer.val"));
    ASSERT_GT(written.size(), 0x35u + 0x1Du);
    EXPECT_EQ(written[0], 4) << "the change count moved on with the table's";
    EXPECT_EQ(changeCountOf(f.customer), 4);
    // The same file with one more entry: cut it out again and compare.
    written.erase(written.begin() + 0x35, written.begin() + 0x35 + 0x1D);
    written[0] = 3;
    written[2] = 0;
    const std::uint32_t shift = 0x1D;
    for (std::size_t at : {std::size_t{0x09}, std::size_t{0x0D}}) {
        std::uint32_t v = written[at] | (written[at + 1] << 8) | (written[at + 2] << 16) | (std::uint32_t(written[at + 3]) << 24);
        v -= shift;
        for (int k = 0; k < 4; ++k) written[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    EXPECT_EQ(written, customerVal(3));
}

TEST(ParadoxValLayout, WrittenFilesEqualTheHandWrittenOnes) {
    TempDir dir;
    const std::string orders = dir.file("orders.db"), customer = dir.file("customer.db");
    createTable(customer, TableType::Paradox, customerFields(), keyed());
    createTable(orders, TableType::Paradox, orderFields(), keyed());
    const std::uint8_t before = changeCountOf(orders);
    {
        auto t = openTable(orders);
        t->setValChecks(orderChecks());
        // addLink also records the dependent in the master, so customer.val is compared as well.
        t->addLink(orderLink());
    }
    EXPECT_EQ(changeCountOf(orders), static_cast<std::uint8_t>(before + 1)) << "checks changed: the table's change count moves on";
    // The engine's bytes must equal the hand-written layout at whatever count the table now has.
    EXPECT_EQ(enginetest::readBytes(dir.file("orders.val")), ordersVal(changeCountOf(orders)));
    EXPECT_EQ(enginetest::readBytes(dir.file("customer.val")), customerVal(changeCountOf(customer)));
}

TEST(ParadoxValLayout, FilesOutOfStepOrDamagedAreRefusedAndKept) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        Status code;
    };
    // Writes v little-endian at the given offset, as Bytes::u32 does.
    auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    // Offsets follow ordersVal. Each entry is 0x1D bytes, link fields start 2 bytes past
    // kOrdersLinksAt (after the link count), and the footer's type bytes start 18 bytes in. For
    // example, 117 + 29 + 8 + 4 is the zero after "#.##", and kOrdersFooterAt + 6 + 12 + 4 is
    // qty's type byte.
    const Case cases[] = {
        {"cut in the header", [](auto& b) { b.resize(0x20); }, status::Corrupt},
        {"cut in the body", [](auto& b) { b.resize(100); }, status::Corrupt},
        {"cut in the footer names", [](auto& b) { b.pop_back(); }, status::Corrupt},
        {"data after the footer", [](auto& b) { b.push_back(0); }, status::Corrupt},
        {"change count of another state", [](auto& b) { b[0] = 6; }, status::Corrupt},
        {"another version", [](auto& b) { b[1] = 0x0C; }, status::UnsupportedFormat},
        {"one entry too many", [](auto& b) { b[2] = 5; }, status::Corrupt},
        {"one entry too few", [](auto& b) { b[2] = 3; }, status::Corrupt},
        {"footer beyond the file", [&](auto& b) { put32(b, 0x09, 5000); }, status::Corrupt},
        {"links beyond the footer", [&](auto& b) { put32(b, 0x0D, 800); }, status::Corrupt},
        {"links inside the body", [&](auto& b) { put32(b, 0x0D, 200); }, status::Corrupt},
        {"unknown required flag", [](auto& b) { b[0x35 + 0x1C] = 2; }, status::Corrupt},
        {"check of an unlisted field", [](auto& b) { b[0x35] = 9; }, status::Corrupt},
        {"picture without its zero", [](auto& b) { b[117 + 29 + 8 + 4] = '#'; }, status::Corrupt},
        {"link of 17 fields", [](auto& b) { b[kOrdersLinksAt + 2 + 0x19E] = 17; }, status::Corrupt},
        {"link on field 7 of 6", [](auto& b) { b[kOrdersLinksAt + 2 + 0x1A0] = 7; }, status::Corrupt},
        {"unknown update rule", [](auto& b) { b[kOrdersLinksAt + 2 + 0x19A] = 2; }, status::Corrupt},
        {"link to a master field it lacks", [](auto& b) { b[kOrdersLinksAt + 2 + 0x1C0] = 3; }, status::Corrupt},
        {"footer counts 5 fields", [](auto& b) { b[kOrdersFooterAt] = 5; }, status::Corrupt},
        {"footer types differ", [](auto& b) { b[kOrdersFooterAt + 6 + 12 + 4] = 0x06; }, status::Corrupt},
        {"footer names differ", [](auto& b) { b[b.size() - 2] = 'x'; }, status::Corrupt},
        {"link count of 3", [](auto& b) { b[kOrdersLinksAt] = 3; }, status::Corrupt},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so one spoiled file never affects the next.
        Folder f;
        auto bytes = ordersVal(7);
        c.spoil(bytes);
        enginetest::writeBytes(f.dir.file("orders.val"), bytes);
        const auto dbBefore = enginetest::readBytes(f.orders);
        try {
            openTable(f.orders);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
            // The message must name the .val, not just the table.
            EXPECT_NE(std::string(e.what()).find("orders.val"), std::string::npos) << c.what << ": " << e.what();
        }
        // A refused open must leave both the .val and the .db byte for byte as they were.
        EXPECT_EQ(enginetest::readBytes(f.dir.file("orders.val")), bytes) << c.what;
        EXPECT_EQ(enginetest::readBytes(f.orders), dbBefore) << c.what;
    }
}

TEST(ParadoxValLayout, LinksNeedTheirMaster) {
    Folder f;
    // Removes all three of the master's files, so the link in orders.val points at nothing.
    std::filesystem::remove(f.customer);
    std::filesystem::remove(f.dir.file("customer.val"));
    std::filesystem::remove(f.dir.file("customer.px"));
    try {
        openTable(f.orders);
        ADD_FAILURE() << "opened without its master";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::NotFound) << e.what();
        EXPECT_NE(std::string(e.what()).find("customer.db"), std::string::npos) << e.what();
    }
    // A link is refused when the master is not there or lacks the field.
    std::filesystem::remove(f.dir.file("orders.val"));
    auto t = openTable(f.orders);
    // Refused while the master does not exist.
    EXPECT_THROW(t->addLink(orderLink()), EngineError);
    createTable(f.customer, TableType::Paradox, customerFields(), keyed());
    RefLink bad = orderLink();
    // A field the master lacks is refused even when the master exists.
    bad.masterFields = {"nosuch"};
    EXPECT_THROW(t->addLink(bad), EngineError);
    t->addLink(orderLink());
    EXPECT_EQ(t->links().size(), 1u);
}

// A master made again (a table replaced) forgets its dependents; asking the
// dependent for its link once more tells the master again, byte for byte as
// before. Asked while both sides hold it, the link is still refused.
TEST(ParadoxValLayout, AMasterMadeAgainIsToldOfItsDependentOnceMore) {
    Folder f;
    // The recreated master has no .val, so it holds no list of dependents.
    for (const char* ext : {".db", ".val", ".px"}) std::filesystem::remove(f.dir.file(std::string("customer") + ext));
    createTable(f.customer, TableType::Paradox, customerFields(), keyed());
    ASSERT_FALSE(std::filesystem::exists(f.dir.file("customer.val")));
    {
        auto t = openTable(f.orders);
        ASSERT_EQ(t->links().size(), 1u);
        // Accepted although orders already holds this link, because the master lacks it. This
        // writes the master's list of dependents again.
        t->addLink(orderLink());
        EXPECT_THROW(t->addLink(orderLink()), EngineError) << "the same link twice before the master is written";
    }
    EXPECT_EQ(enginetest::readBytes(f.dir.file("customer.val")), customerVal(changeCountOf(f.customer)));
    EXPECT_EQ(enginetest::readBytes(f.dir.file("orders.val")), ordersVal(changeCountOf(f.orders))) << "the dependent's link as it was";
    auto t = openTable(f.orders);
    EXPECT_EQ(t->links().size(), 1u);
    EXPECT_THROW(t->addLink(orderLink()), EngineError) << "both sides hold it";
    RefLink other = orderLink();
    other.updateRule = RefUpdateRule::Restrict;
    other.masterFields = {"name"};
    // The link name "ordcust" is already taken, so a link with another rule and other fields is
    // still refused.
    EXPECT_THROW(t->addLink(other), EngineError) << "another link of the same name";
}
