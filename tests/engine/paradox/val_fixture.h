#pragma once
// Two Paradox .val files spelled out byte by byte from the layout's
// description: a dependent "orders" with value checks, a lookup and a link
// to its master, and the master "customer" listing it as its dependent.
// The tables' file names are parameters: they fill fixed slots, so every
// position stays the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/table.h"

namespace valfixture {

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
        EXPECT_LT(s.size(), slot) << s;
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

inline constexpr std::uint32_t kPresent = 0x6B000000;  // a value indicator: nonzero when the value follows

// orders: id LONG (key), cust A10, qty SHORT, price MONEY, region A2, note MEMO 10.
inline std::vector<engine::FieldDef> orderFields() {
    using engine::FieldType;
    return {{"id", FieldType::Long, 0, false},     {"cust", FieldType::Alpha, 10, false}, {"qty", FieldType::Short, 0, false},
            {"price", FieldType::Money, 0, false}, {"region", FieldType::Alpha, 2, false}, {"note", FieldType::Memo, 10, false}};
}
// customer: cust A10 (key), name A20.
inline std::vector<engine::FieldDef> customerFields() {
    return {{"cust", engine::FieldType::Alpha, 10, false}, {"name", engine::FieldType::Alpha, 20, false}};
}

// The checks and the link the files hold, as the engine reports them.
inline std::vector<engine::ValCheck> orderChecks() {
    using engine::Value;
    return {
        {"cust", true, {}, {}, {}, ""},
        {"qty", false, Value(std::int64_t(1)), Value(std::int64_t(500)), Value(std::int64_t(1)), ""},
        {"price", false, Value(0.0), {}, {}, "#.##"},
        {"region", false, {}, {}, {}, "", "regions.db", 2},
    };
}
inline engine::RefLink orderLink(const std::string& master = "customer.db") {
    return {"ordcust", master, {"cust"}, {"cust"}, engine::RefUpdateRule::Cascade};
}

// A body entry's fixed part.
inline void entry(Bytes& b, std::uint8_t field, std::uint8_t pictureLen, std::uint8_t lookupFlags, bool lookup, bool min, bool max,
                  bool dflt, bool picture, bool required) {
    b.u8(field)                       // 0x00 field number
        .u8(pictureLen)               // 0x01 picture length, ending zero included
        .u8(0)                        // 0x02 dependency table order of a lookup
        .u8(lookupFlags)              // 0x03 lookup flags
        .u32(lookup ? kPresent : 0)   // 0x04 lookup indicator
        .u32(0)                       // 0x08 of unknown meaning
        .u32(min ? kPresent : 0)      // 0x0C minimum indicator
        .u32(max ? kPresent : 0)      // 0x10 maximum indicator
        .u32(dflt ? kPresent : 0)     // 0x14 default indicator
        .u32(picture ? kPresent : 0)  // 0x18 picture indicator
        .u8(required ? 1 : 0);        // 0x1C required
}

inline constexpr std::size_t kOrdersLinksAt = 268, kOrdersFooterAt = 750, kOrdersSize = 889;

inline std::vector<std::uint8_t> ordersVal(std::uint8_t changeCount, const std::string& self = "orders.db",
                                           const std::string& master = "customer.db") {
    Bytes b;
    // Header.
    b.u8(changeCount)           // 0x00 change count, the table's
        .u8(0x0B)               // 0x01 fileVersionID (a level 7 table)
        .u8(4)                  // 0x02 four fields carry checks
        .u32(0)                 // 0x03 pointer, ignored
        .u8(0)                  // 0x07 of unknown meaning
        .u8(0)                  // 0x08 always zero
        .u32(kOrdersFooterAt)   // 0x09 footer position
        .u32(kOrdersLinksAt)    // 0x0D integrity section position
        .zeros(0x24);           // 0x11-0x34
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
    b.at(kOrdersLinksAt).u16(1);
    b.text("ordcust", 0x40)   // 0x000 link name
        .text("cust", 0x40)   // 0x040 own field name
        .zeros(0x32)          // 0x080-0x0B1 of unknown meaning
        .u8(4)                // 0x0B2 that name's length
        .u8(0)                // 0x0B3 one field
        .zeros(0x20)          // 0x0B4
        .text(master, 0x72)   // 0x0D4 master table
        .zeros(0x54)          // 0x146
        .u32(1)               // 0x19A update rule: cascade
        .u16(1)               // 0x19E field count
        .u16(2).zeros(30)     // 0x1A0 own fields: cust
        .u16(1).zeros(30);    // 0x1C0 the master's fields: cust
    // Footer.
    b.at(kOrdersFooterAt).u16(6).u32(0);                             // field count, 4 bytes of unknown meaning
    for (std::uint16_t n = 1; n <= 6; ++n) b.u16(n);                  // field numbers
    b.raw({0x04, 4, 0x01, 10, 0x03, 2, 0x05, 8, 0x01, 2, 0x0C, 20});  // type and length per field
    b.text(self, 0x4F);                                              // table name
    for (const char* n : {"id", "cust", "qty", "price", "region", "note"}) b.cstr(n);
    EXPECT_EQ(b.size(), kOrdersSize);
    return b.bytes();
}

inline constexpr std::size_t kCustomerLinksAt = 0x35, kCustomerFooterAt = 539;

// The master's .val: no checks, the list of its dependents.
inline std::vector<std::uint8_t> customerVal(std::uint8_t changeCount, const std::string& self = "customer.db",
                                             const std::string& dependent = "orders.db") {
    Bytes b;
    b.u8(changeCount)             // 0x00 change count
        .u8(0x0B)                 // 0x01 version
        .u8(0)                    // 0x02 no field checks
        .u32(0).u8(0).u8(0)       // 0x03-0x08
        .u32(kCustomerFooterAt)   // 0x09 footer position
        .u32(kCustomerLinksAt)    // 0x0D integrity section position
        .zeros(0x24);
    // The list of dependents standing alone: its first word is a link count of 0.
    b.at(kCustomerLinksAt).u16(0)  // 0x00 no links of its own
        .u8(1)                     // 0x02 a list of dependents
        .zeros(0x95)               // 0x03-0x97
        .u16(1)                    // 0x98 key fields the dependents refer to
        .u16(1).zeros(30)          // 0x9A the master's fields: cust
        .u16(1);                   // 0xBA one dependent
    b.text("ordcust", 0x40)        // 0x000 link name
        .text(dependent, 0x52)     // 0x040 dependent table
        .text("cust", 0x72)        // 0x092 the master's field
        .u8(1)                     // 0x104 order
        .zeros(5)                  // 0x105
        .u16(2).zeros(30);         // 0x10A the dependent's fields: cust
    b.at(kCustomerFooterAt)
        .u16(2)                      // field count
        .u32(0)                      // of unknown meaning
        .u16(1).u16(2)               // field numbers
        .raw({0x01, 10, 0x01, 20})   // types and lengths
        .text(self, 0x4F)            // table name
        .cstr("cust").cstr("name");  // field names
    EXPECT_EQ(b.size(), 642u);
    return b.bytes();
}

// Every part of each check equal, field by field.
inline void expectSameChecks(const std::vector<engine::ValCheck>& got, const std::vector<engine::ValCheck>& want) {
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
}

}  // namespace valfixture
