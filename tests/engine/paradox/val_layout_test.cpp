// .val files spelled out byte by byte from the layout's description: read
// back exactly, written byte for byte the same, kept in step with their
// tables, and refused with a clear message when damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

// Spells a file out: little-endian numbers, texts in fixed slots.
class Bytes {
public:
    Bytes& u8(std::uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Bytes& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
    Bytes& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }
    Bytes& raw(std::initializer_list<std::uint8_t> v) {
        b_.insert(b_.end(), v);
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        b_.resize(b_.size() + n, 0);
        return *this;
    }
    // The text, then zeros up to the slot's end.
    Bytes& text(const std::string& s, std::size_t slot) {
        b_.insert(b_.end(), s.begin(), s.end());
        return zeros(slot - s.size());
    }
    Bytes& cstr(const std::string& s) { return text(s, s.size() + 1); }
    // Stops a fixture whose sections do not start where its header says.
    Bytes& at(std::size_t pos) {
        EXPECT_EQ(b_.size(), pos) << "fixture out of place";
        return *this;
    }
    std::size_t size() const { return b_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return b_; }

private:
    std::vector<std::uint8_t> b_;
};

constexpr std::uint32_t kPresent = 0x6B000000;  // a value indicator: nonzero when the value follows

// orders: id LONG (key), cust A10, qty SHORT, price MONEY, region A2, note MEMO 10.
std::vector<FieldDef> orderFields() {
    return {{"id", FieldType::Long, 0, false},     {"cust", FieldType::Alpha, 10, false}, {"qty", FieldType::Short, 0, false},
            {"price", FieldType::Money, 0, false}, {"region", FieldType::Alpha, 2, false}, {"note", FieldType::Memo, 10, false}};
}
// customer: cust A10 (key), name A20.
std::vector<FieldDef> customerFields() { return {{"cust", FieldType::Alpha, 10, false}, {"name", FieldType::Alpha, 20, false}}; }

// A body entry's fixed part: field, picture length, lookup order, lookup
// flags, the five indicators with the undescribed word between the first
// two, and the required byte.
void entry(Bytes& b, std::uint8_t field, std::uint8_t pictureLen, std::uint8_t lookupFlags, bool lookup, bool min, bool max, bool dflt,
           bool picture, bool required) {
    b.u8(field)                      // 0x00 field number
        .u8(pictureLen)              // 0x01 picture length, ending zero included
        .u8(0)                       // 0x02 dependency table order of a lookup
        .u8(lookupFlags)             // 0x03 lookup flags
        .u32(lookup ? kPresent : 0)  // 0x04 lookup indicator
        .u32(0)                      // 0x08 not described
        .u32(min ? kPresent : 0)     // 0x0C minimum indicator
        .u32(max ? kPresent : 0)     // 0x10 maximum indicator
        .u32(dflt ? kPresent : 0)    // 0x14 default indicator
        .u32(picture ? kPresent : 0) // 0x18 picture indicator
        .u8(required ? 1 : 0);       // 0x1C required
}

std::vector<std::uint8_t> ordersVal(std::uint8_t changeCount) {
    constexpr std::uint32_t kLinks = 268, kFooter = 750;
    Bytes b;
    // Header.
    b.u8(changeCount)   // 0x00 change count, the table's
        .u8(0x0B)       // 0x01 fileVersionID (a level 7 table)
        .u8(4)          // 0x02 four fields carry checks
        .u32(0)         // 0x03 pointer, ignored
        .u8(0)          // 0x07 not described
        .u8(0)          // 0x08 always zero
        .u32(kFooter)   // 0x09 footer position
        .u32(kLinks)    // 0x0D integrity section position
        .zeros(0x24);   // 0x11-0x34
    // Body, from 0x35. cust: required only.
    entry(b.at(0x35), 2, 0, 0, false, false, false, false, false, true);
    // qty: minimum 1, maximum 500, default 1 (SHORT: big-endian, sign bit flipped).
    entry(b.at(82), 3, 0, 0, false, true, true, true, false, false);
    b.raw({0x80, 0x01}).raw({0x81, 0xF4}).raw({0x80, 0x01});
    // price: minimum 0.00 (MONEY: a double, sign bit set for positives), picture "#.##".
    entry(b.at(117), 4, 5, 0, false, true, false, false, true, false);
    b.raw({0x80, 0, 0, 0, 0, 0, 0, 0}).cstr("#.##");
    // region: lookup in regions.db, help and fill (flag bit 1).
    entry(b.at(159), 5, 0, 0x02, true, false, false, false, false, false);
    b.text("regions.db", 0x1A).zeros(0x36);
    // Integrity section: one link of this table as a dependent.
    b.at(kLinks).u16(1);
    b.text("ordcust", 0x40)       // 0x000 link name
        .text("cust", 0x40)       // 0x040 own field name
        .zeros(0x32)              // 0x080-0x0B1 not described
        .u8(4)                    // 0x0B2 that name's length
        .u8(0)                    // 0x0B3 one field
        .zeros(0x20)              // 0x0B4
        .text("customer.db", 0x72)  // 0x0D4 master table
        .zeros(0x54)              // 0x146
        .u32(1)                   // 0x19A update rule: cascade
        .u16(1)                   // 0x19E field count
        .u16(2).zeros(30)         // 0x1A0 own fields: cust
        .u16(1).zeros(30);        // 0x1C0 the master's fields: cust
    // Footer.
    b.at(kFooter).u16(6).u32(0);                                  // field count, 4 bytes not described
    for (std::uint16_t n = 1; n <= 6; ++n) b.u16(n);               // field numbers
    b.raw({0x04, 4, 0x01, 10, 0x03, 2, 0x05, 8, 0x01, 2, 0x0C, 20});  // type and length per field
    b.text("orders.db", 0x4F);                                    // table name
    for (const char* n : {"id", "cust", "qty", "price", "region", "note"}) b.cstr(n);
    EXPECT_EQ(b.size(), 889u);
    return b.bytes();
}

// The master's .val: no checks, the list of its dependents.
std::vector<std::uint8_t> customerVal(std::uint8_t changeCount) {
    constexpr std::uint32_t kLinks = 0x35, kFooter = 539;
    Bytes b;
    b.u8(changeCount).u8(0x0B).u8(0)  // change count, version, no field checks
        .u32(0).u8(0).u8(0)
        .u32(kFooter)                 // 0x09 footer position
        .u32(kLinks)                  // 0x0D integrity section position
        .zeros(0x24);
    // The list of dependents standing alone: its first word is a link count of 0.
    b.at(kLinks).u16(0)     // 0x00 no links of its own
        .u8(1)              // 0x02 a list of dependents
        .zeros(0x95)        // 0x03-0x97
        .u16(1)             // 0x98 key fields the dependents refer to
        .u16(1).zeros(30)   // 0x9A the master's fields: cust
        .u16(1);            // 0xBA one dependent
    b.text("ordcust", 0x40)  // 0x000 link name
        .text("orders.db", 0x52)  // 0x040 dependent table
        .text("cust", 0x72)       // 0x092 the master's field
        .u8(1)                    // 0x104 order
        .zeros(5)                 // 0x105
        .u16(2).zeros(30);        // 0x10A the dependent's fields: cust
    b.at(kFooter).u16(2).u32(0).u16(1).u16(2).raw({0x01, 10, 0x01, 20}).text("customer.db", 0x4F).cstr("cust").cstr("name");
    EXPECT_EQ(b.size(), 642u);
    return b.bytes();
}

CreateOptions keyed() {
    CreateOptions co;
    co.keyFieldCount = 1;
    return co;
}

std::vector<ValCheck> orderChecks() {
    return {
        {"cust", true, {}, {}, {}, ""},
        {"qty", false, Value(std::int64_t(1)), Value(std::int64_t(500)), Value(std::int64_t(1)), ""},
        {"price", false, Value(0.0), {}, {}, "#.##"},
        {"region", false, {}, {}, {}, "", "regions.db", 2},
    };
}

RefLink orderLink() { return {"ordcust", "customer.db", {"cust"}, {"cust"}, RefUpdateRule::Cascade}; }

std::uint8_t changeCountOf(const std::string& db) { return enginetest::readBytes(db).at(0x2D); }

void setChangeCount(const std::string& db, std::uint8_t n) {
    auto b = enginetest::readBytes(db);
    b.at(0x2D) = n;
    enginetest::writeBytes(db, b);
}

// Two empty tables with the fixtures' fields, their .db change counts set.
struct Folder {
    TempDir dir;
    std::string orders = dir.file("orders.db"), customer = dir.file("customer.db");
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
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].field, want[i].field);
        EXPECT_EQ(got[i].required, want[i].required) << want[i].field;
        EXPECT_EQ(got[i].minimum, want[i].minimum) << want[i].field;
        EXPECT_EQ(got[i].maximum, want[i].maximum) << want[i].field;
        EXPECT_EQ(got[i].defaultValue, want[i].defaultValue) << want[i].field;
        EXPECT_EQ(got[i].picture, want[i].picture) << want[i].field;
        EXPECT_EQ(got[i].lookupTable, want[i].lookupTable) << want[i].field;
        EXPECT_EQ(got[i].lookupFlags, want[i].lookupFlags) << want[i].field;
    }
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
        t->addLink(orderLink());
    }
    EXPECT_EQ(changeCountOf(orders), static_cast<std::uint8_t>(before + 1)) << "checks changed: the table's change count moves on";
    EXPECT_EQ(enginetest::readBytes(dir.file("orders.val")), ordersVal(changeCountOf(orders)));
    EXPECT_EQ(enginetest::readBytes(dir.file("customer.val")), customerVal(changeCountOf(customer)));
}

TEST(ParadoxValLayout, FilesOutOfStepOrDamagedAreRefusedAndKept) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        Status code;
    };
    auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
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
        {"link of 17 fields", [](auto& b) { b[268 + 2 + 0x19E] = 17; }, status::Corrupt},
        {"link on field 7 of 6", [](auto& b) { b[268 + 2 + 0x1A0] = 7; }, status::Corrupt},
        {"unknown update rule", [](auto& b) { b[268 + 2 + 0x19A] = 2; }, status::Corrupt},
        {"link to a master field it lacks", [](auto& b) { b[268 + 2 + 0x1C0] = 3; }, status::Corrupt},
        {"footer counts 5 fields", [](auto& b) { b[750] = 5; }, status::Corrupt},
        {"footer types differ", [](auto& b) { b[750 + 6 + 12 + 4] = 0x06; }, status::Corrupt},
        {"footer names differ", [](auto& b) { b[b.size() - 2] = 'x'; }, status::Corrupt},
        {"link count of 3", [](auto& b) { b[268] = 3; }, status::Corrupt},
    };
    for (const Case& c : cases) {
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
            EXPECT_NE(std::string(e.what()).find("orders.val"), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(enginetest::readBytes(f.dir.file("orders.val")), bytes) << c.what;
        EXPECT_EQ(enginetest::readBytes(f.orders), dbBefore) << c.what;
    }
}

TEST(ParadoxValLayout, LinksNeedTheirMaster) {
    Folder f;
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
    EXPECT_THROW(t->addLink(orderLink()), EngineError);
    createTable(f.customer, TableType::Paradox, customerFields(), keyed());
    RefLink bad = orderLink();
    bad.masterFields = {"nosuch"};
    EXPECT_THROW(t->addLink(bad), EngineError);
    t->addLink(orderLink());
    EXPECT_EQ(t->links().size(), 1u);
}
