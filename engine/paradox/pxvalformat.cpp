// Reading and writing the bytes of a .val file. Numbers are little-endian.
//
// Header (0x35 bytes):
//   0x00 byte  change count: equals the table's
//   0x01 byte  fileVersionID, 9 to 11
//   0x02 byte  number of body entries
//   0x03 4     a pointer of the program that wrote the file: written 0, not read
//   0x07 byte  of unknown meaning: written 0, not read
//   0x08 byte  always zero: written 0, not read
//   0x09 4     position of the footer
//   0x0D 4     position of the integrity section; 0 when there is none
//   0x11-0x34  zeros: written 0, not read
//
// Body entry (0x1D bytes, then its values):
//   0x00 byte  field number (as the footer lists the fields)
//   0x01 byte  picture length, its ending zero included
//   0x02 byte  dependency table order of a lookup (kept as read)
//   0x03 byte  lookup flags: bit 0 all corresponding fields, bit 1 help and fill
//   0x04 4     lookup indicator    } nonzero when the value is present; the
//   0x08 4     unknown             } program that wrote them kept pointers
//   0x0C 4     minimum indicator   } there, so only zero or not counts.
//   0x10 4     maximum indicator   } 0x08-0x0B lies among the indicators and
//   0x14 4     default indicator   } has their width: it is taken for one of
//   0x18 4     picture indicator   } them and neither read nor written.
//   0x1C byte  required: 1 yes, 0 no. The one single byte of the entry with
//              no other meaning, directly before the values, is where the
//              field's yes/no check belongs; no other byte is free for it.
//              Any other value is refused.
//   then the present values in the order of the indicators: the lookup
//   (0x1A bytes table name, 0x36 bytes of unknown meaning: written 0), the
//   minimum, maximum and default (the field's length each, as a record
//   holds the value) and the picture (its length, ending with a zero).
//
// Integrity section: a 16-bit link count, then per link 0x1E0 bytes:
//   0x000 0x40 name            0x040 0x40 own field name (the link's name for several)
//   0x0B2 byte that name's length (0 for several)   0x0B3 byte 1 for several fields
//   0x0D4 0x72 master table    0x19A 4    update rule: 1 cascade, 0 prohibit
//   0x19E 2    field count     0x1A0 16x2 own field positions   0x1C0 16x2 the master's
// A master's section follows (or stands alone, its first word being the
// zero link count): 0x02 byte 1, 0x98 word key field count, 0x9A 16x2 the
// master's fields, 0xBA word dependent count; then per dependent 0x12A bytes:
//   0x000 0x40 link name       0x040 0x52 dependent table
//   0x092 0x72 master field name (the link's name for several)
//   0x104 byte order (1-based)  0x10A 16x2 the dependent's field positions
// Bytes of unknown meaning inside these records are written 0 and not read.
//
// Footer: a 16-bit field count, 4 bytes of unknown meaning (written 0), the
// field numbers (16-bit each), per field its type and length (a byte each),
// the table name (0x4F bytes) and the field names, each ending with a zero.
#include "engine/paradox/pxvalformat.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "engine/errors.h"
#include "engine/paradox/pxformat.h"

namespace engine::paradox {
namespace {

// Values in the body were pointers in memory to the program that wrote the
// file; any nonzero value marks a present value. This one ends in the byte
// seen in such files.
constexpr std::uint32_t kPresent = 0x6B000000u;

class Reader {
public:
    Reader(const std::vector<std::uint8_t>& b, const std::string& path) : b_(b), path_(path) {}

    [[noreturn]] void bad(const std::string& what) const { fail(status::Corrupt, path_, "damaged validity file: " + what); }

    void need(std::size_t at, std::size_t n, const char* what) const {
        if (at > b_.size() || n > b_.size() - at) bad(std::string("the file ends inside ") + what + " (cut short?)");
    }
    std::uint8_t u8(std::size_t at) const { return b_[at]; }
    std::uint16_t u16(std::size_t at) const { return le16(&b_[at]); }
    std::uint32_t u32(std::size_t at) const { return le32(&b_[at]); }
    // A text in a fixed slot: up to its first zero.
    std::string text(std::size_t at, std::size_t slot) const {
        const auto* p = reinterpret_cast<const char*>(&b_[at]);
        return std::string(p, strnlen(p, slot));
    }
    std::vector<std::uint16_t> numbers(std::size_t at, std::size_t n) const {
        std::vector<std::uint16_t> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(u16(at + 2 * i));
        return out;
    }
    std::size_t size() const { return b_.size(); }

private:
    const std::vector<std::uint8_t>& b_;
    const std::string& path_;
};

void putText(std::uint8_t* p, std::size_t slot, const std::string& text, const std::string& path, const char* what) {
    if (text.size() >= slot)
        fail(status::InvalidArgument, path,
             std::string(what) + " \"" + text + "\" is longer than the " + std::to_string(slot - 1) + " bytes a validity file holds");
    std::memcpy(p, text.data(), text.size());
}

void putNumbers(std::uint8_t* p, const std::vector<std::uint16_t>& n) {
    for (std::size_t i = 0; i < n.size(); ++i) put16(p + 2 * i, n[i]);
}

}  // namespace

ValFile parseValFile(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    Reader r(bytes, path);
    ValFile v;
    r.need(0, kValHeaderSize, "the header");
    v.changeCount = r.u8(0x00);
    v.version = r.u8(0x01);
    if (v.version < kValFirstVersion || v.version > kValLastVersion)
        fail(status::UnsupportedFormat, path,
             "validity file of version " + std::to_string(v.version) + ": only versions 9 to 11 are read");
    const std::size_t entries = r.u8(0x02);
    const std::size_t footerAt = r.u32(0x09);
    const std::size_t linksAt = r.u32(0x0D);
    if (footerAt < kValHeaderSize || footerAt >= r.size())
        r.bad("the footer is placed at " + std::to_string(footerAt) + ", outside the file's " + std::to_string(r.size()) + " bytes");
    if (linksAt != 0 && (linksAt < kValHeaderSize || linksAt > footerAt))
        r.bad("the integrity section is placed at " + std::to_string(linksAt) + ", outside the body");

    // Footer first: the body's values take the lengths of its fields.
    std::size_t pos = footerAt;
    r.need(pos, 6, "the footer");
    const std::size_t nFields = r.u16(pos);
    pos += 6;
    if (nFields == 0 || nFields > 255) r.bad("the footer counts " + std::to_string(nFields) + " fields");
    r.need(pos, nFields * 4 + kValTableName, "the footer's field list");
    v.fields.resize(nFields);
    for (std::size_t i = 0; i < nFields; ++i) v.fields[i].number = r.u16(pos + 2 * i);
    pos += 2 * nFields;
    for (std::size_t i = 0; i < nFields; ++i) {
        v.fields[i].type = r.u8(pos + 2 * i);
        v.fields[i].size = r.u8(pos + 2 * i + 1);
    }
    pos += 2 * nFields;
    v.tableName = r.text(pos, kValTableName);
    pos += kValTableName;
    for (std::size_t i = 0; i < nFields; ++i) {
        const auto* start = bytes.data() + pos;
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(start, 0, bytes.size() - pos));
        if (!end) r.bad("the file ends inside the footer's field names (cut short?)");
        v.fields[i].name.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start));
        pos += v.fields[i].name.size() + 1;
    }
    if (pos != bytes.size()) r.bad("unknown data after the footer (" + std::to_string(bytes.size() - pos) + " bytes)");
    for (std::size_t i = 0; i < nFields; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (v.fields[i].number == v.fields[j].number) r.bad("the footer numbers two fields " + std::to_string(v.fields[i].number));

    // Body.
    const std::size_t bodyEnd = linksAt ? linksAt : footerAt;
    pos = kValHeaderSize;
    for (std::size_t e = 0; e < entries; ++e) {
        r.need(pos, kValEntryFixed, "a field's checks");
        if (pos + kValEntryFixed > bodyEnd) r.bad("the field checks run into the section after them");
        ValFieldCheck c;
        c.field = r.u8(pos);
        const std::size_t pictureLen = r.u8(pos + 0x01);
        c.lookupOrder = r.u8(pos + 0x02);
        c.lookupFlags = r.u8(pos + 0x03);
        const bool hasLookup = r.u32(pos + 0x04) != 0, hasMin = r.u32(pos + 0x0C) != 0, hasMax = r.u32(pos + 0x10) != 0,
                   hasDefault = r.u32(pos + 0x14) != 0, hasPicture = r.u32(pos + 0x18) != 0;
        const std::uint8_t required = r.u8(pos + 0x1C);
        const std::string which = "the checks of field " + std::to_string(c.field);
        if (required > 1) r.bad(which + " hold an unknown flag " + std::to_string(required));
        if (c.lookupFlags > 3) r.bad(which + " hold unknown lookup flags " + std::to_string(c.lookupFlags));
        c.required = required == 1;
        auto f = std::find_if(v.fields.begin(), v.fields.end(), [&](const ValField& x) { return x.number == c.field; });
        if (f == v.fields.end()) r.bad(which + ": the footer lists no such field");
        for (const auto& other : v.checks)
            if (other.field == c.field) r.bad("field " + std::to_string(c.field) + " has two entries of checks");
        pos += kValEntryFixed;
        auto value = [&](const char* what, std::size_t n) {
            r.need(pos, n, what);
            if (pos + n > bodyEnd) r.bad(which + ": the " + what + " runs into the section after them");
            const std::size_t at = pos;
            pos += n;
            return at;
        };
        if (hasLookup) {
            const std::size_t at = value("lookup", kValLookupSize);
            c.lookupTable = r.text(at, kValLookupName);
            if (c.lookupTable->empty()) r.bad(which + ": a lookup without a table");
        }
        for (auto [present, target, what] : {std::tuple{hasMin, &c.minimum, "minimum"}, std::tuple{hasMax, &c.maximum, "maximum"},
                                             std::tuple{hasDefault, &c.defaultValue, "default"}}) {
            if (!present) continue;
            const std::size_t at = value(what, f->size);
            *target = std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(at + f->size));
        }
        if (hasPicture) {
            if (pictureLen == 0) r.bad(which + ": a picture of length 0");
            const std::size_t at = value("picture", pictureLen);
            const auto* p = reinterpret_cast<const char*>(&bytes[at]);
            const std::size_t n = strnlen(p, pictureLen);
            if (n == pictureLen) r.bad(which + ": the picture does not end within its length");
            if (n + 1 != pictureLen) r.bad(which + ": the picture ends before its length");
            c.picture = std::string(p, n);
        } else if (pictureLen != 0) {
            r.bad(which + ": a picture length without a picture");
        }
        v.checks.push_back(std::move(c));
    }
    if (pos != bodyEnd)
        r.bad("the field checks end at " + std::to_string(pos) + " but the next section starts at " + std::to_string(bodyEnd));

    if (!linksAt) return v;
    pos = linksAt;
    r.need(pos, 2, "the integrity section");
    const std::size_t nLinks = r.u16(pos);
    if (nLinks) {
        pos += 2;
        r.need(pos, nLinks * kValLinkSize, "the integrity links");
        for (std::size_t i = 0; i < nLinks; ++i, pos += kValLinkSize) {
            ValLink l;
            l.name = r.text(pos, kValLinkName);
            l.fieldName = r.text(pos + 0x40, kValLinkField);
            l.masterTable = r.text(pos + 0xD4, kValLinkTable);
            const std::uint32_t rule = r.u32(pos + 0x19A);
            const std::size_t n = r.u16(pos + 0x19E);
            const std::string which = "link \"" + l.name + "\"";
            if (l.name.empty() || l.masterTable.empty()) r.bad("a link without a name or master table");
            if (rule > 1) r.bad(which + " has an unknown update rule " + std::to_string(rule));
            if (n == 0 || n > kValMaxKeyFields) r.bad(which + " joins " + std::to_string(n) + " fields");
            l.cascade = rule == 1;
            l.fields = r.numbers(pos + 0x1A0, n);
            l.masterFields = r.numbers(pos + 0x1C0, n);
            for (auto k : l.fields)
                if (k == 0 || k > nFields) r.bad(which + " names field " + std::to_string(k) + " of a table of " + std::to_string(nFields));
            for (auto k : l.masterFields)
                if (k == 0) r.bad(which + " names master field 0");
            v.links.push_back(std::move(l));
        }
    }
    if (pos == footerAt) {
        if (!nLinks) r.bad("an empty integrity section");
        return v;
    }
    r.need(pos, kValMasterHead, "the list of dependent tables");
    if (pos + kValMasterHead > footerAt) r.bad("the list of dependent tables runs into the footer");
    if (r.u16(pos) != 0 || r.u8(pos + 0x02) != 1) r.bad("unknown data where the list of dependent tables belongs");
    ValMaster m;
    const std::size_t nKey = r.u16(pos + 0x98);
    if (nKey == 0 || nKey > kValMaxKeyFields) r.bad("the dependent tables refer to " + std::to_string(nKey) + " fields");
    m.keyFields = r.numbers(pos + 0x9A, nKey);
    for (auto k : m.keyFields)
        if (k == 0 || k > nFields) r.bad("the dependent tables refer to field " + std::to_string(k) + " of a table of " + std::to_string(nFields));
    const std::size_t nDeps = r.u16(pos + 0xBA);
    if (nDeps == 0) r.bad("a list of no dependent tables");
    pos += kValMasterHead;
    r.need(pos, nDeps * kValDependentSize, "the dependent tables");
    for (std::size_t i = 0; i < nDeps; ++i, pos += kValDependentSize) {
        ValDependent d;
        d.name = r.text(pos, kValLinkName);
        d.table = r.text(pos + 0x40, kValDepTable);
        d.fieldName = r.text(pos + 0x92, kValDepField);
        d.order = r.u8(pos + 0x104);
        d.fields = r.numbers(pos + 0x10A, nKey);
        if (d.name.empty() || d.table.empty()) r.bad("a dependent table without a name or link name");
        for (auto k : d.fields)
            if (k == 0) r.bad("dependent table \"" + d.table + "\" refers to field 0");
        m.dependents.push_back(std::move(d));
    }
    if (pos != footerAt) r.bad("the list of dependent tables ends at " + std::to_string(pos) + " but the footer starts at " + std::to_string(footerAt));
    v.master = std::move(m);
    return v;
}

std::vector<std::uint8_t> buildValFile(const ValFile& v, const std::string& path) {
    if (v.checks.size() > 255) fail(status::InvalidArgument, path, "a validity file holds the checks of at most 255 fields");
    if (v.fields.empty() || v.fields.size() > 255) fail(status::InvalidArgument, path, "a validity file describes 1 to 255 fields");
    std::vector<std::uint8_t> out(kValHeaderSize, 0);
    out[0x00] = v.changeCount;
    out[0x01] = v.version;
    out[0x02] = static_cast<std::uint8_t>(v.checks.size());
    auto grow = [&](std::size_t n) {
        const std::size_t at = out.size();
        out.resize(at + n, 0);
        return at;
    };
    for (const ValFieldCheck& c : v.checks) {
        auto f = std::find_if(v.fields.begin(), v.fields.end(), [&](const ValField& x) { return x.number == c.field; });
        if (f == v.fields.end()) fail(status::InvalidArgument, path, "checks for field " + std::to_string(c.field) + " the table does not have");
        const std::size_t at = grow(kValEntryFixed);
        out[at + 0x00] = c.field;
        if (c.picture) {
            if (c.picture->size() + 1 > kValMaxPicture || c.picture->find('\0') != std::string::npos)
                fail(status::InvalidArgument, path, "the picture of field \"" + f->name + "\" is longer than a validity file holds");
            out[at + 0x01] = static_cast<std::uint8_t>(c.picture->size() + 1);
        }
        out[at + 0x02] = c.lookupOrder;
        out[at + 0x03] = c.lookupFlags;
        if (c.lookupTable) put32(&out[at + 0x04], kPresent);
        if (c.minimum) put32(&out[at + 0x0C], kPresent);
        if (c.maximum) put32(&out[at + 0x10], kPresent);
        if (c.defaultValue) put32(&out[at + 0x14], kPresent);
        if (c.picture) put32(&out[at + 0x18], kPresent);
        out[at + 0x1C] = c.required ? 1 : 0;
        if (c.lookupTable) {
            const std::size_t l = grow(kValLookupSize);
            putText(&out[l], kValLookupName, *c.lookupTable, path, "the lookup table name");
        }
        for (const auto* value : {&c.minimum, &c.maximum, &c.defaultValue}) {
            if (!*value) continue;
            if ((*value)->size() != f->size)
                fail(status::InvalidArgument, path, "a value of field \"" + f->name + "\" is not of the field's length");
            const std::size_t p = grow(f->size);
            std::memcpy(&out[p], (*value)->data(), f->size);
        }
        if (c.picture) {
            const std::size_t p = grow(c.picture->size() + 1);
            std::memcpy(&out[p], c.picture->data(), c.picture->size());
        }
    }
    if (!v.links.empty() || v.master) {
        put32(&out[0x0D], static_cast<std::uint32_t>(out.size()));
        const std::size_t countAt = grow(2);
        put16(&out[countAt], static_cast<std::uint32_t>(v.links.size()));
        for (const ValLink& l : v.links) {
            if (l.fields.empty() || l.fields.size() > kValMaxKeyFields || l.fields.size() != l.masterFields.size())
                fail(status::InvalidArgument, path, "link \"" + l.name + "\" must join 1 to 16 fields on both sides");
            const std::size_t at = grow(kValLinkSize);
            putText(&out[at], kValLinkName, l.name, path, "the link name");
            putText(&out[at + 0x40], kValLinkField, l.fieldName, path, "the link's field name");
            if (l.fields.size() == 1) out[at + 0xB2] = static_cast<std::uint8_t>(l.fieldName.size());
            out[at + 0xB3] = l.fields.size() > 1 ? 1 : 0;
            putText(&out[at + 0xD4], kValLinkTable, l.masterTable, path, "the master table name");
            put32(&out[at + 0x19A], l.cascade ? 1 : 0);
            put16(&out[at + 0x19E], static_cast<std::uint32_t>(l.fields.size()));
            putNumbers(&out[at + 0x1A0], l.fields);
            putNumbers(&out[at + 0x1C0], l.masterFields);
        }
        if (v.master) {
            const ValMaster& m = *v.master;
            if (m.keyFields.empty() || m.keyFields.size() > kValMaxKeyFields || m.dependents.empty() || m.dependents.size() > 0xFFFF)
                fail(status::InvalidArgument, path, "a list of dependent tables needs 1 to 16 key fields and a dependent");
            // Standing alone, the section's first word is the zero link
            // count written above; after links it starts with its own.
            const std::size_t at = v.links.empty() ? countAt : grow(2);
            grow(kValMasterHead - 2);
            out[at + 0x02] = 1;
            put16(&out[at + 0x98], static_cast<std::uint32_t>(m.keyFields.size()));
            putNumbers(&out[at + 0x9A], m.keyFields);
            put16(&out[at + 0xBA], static_cast<std::uint32_t>(m.dependents.size()));
            for (const ValDependent& d : m.dependents) {
                if (d.fields.size() != m.keyFields.size())
                    fail(status::InvalidArgument, path, "dependent table \"" + d.table + "\" refers to another number of fields");
                const std::size_t p = grow(kValDependentSize);
                putText(&out[p], kValLinkName, d.name, path, "the link name");
                putText(&out[p + 0x40], kValDepTable, d.table, path, "the dependent table name");
                putText(&out[p + 0x92], kValDepField, d.fieldName, path, "the link's field name");
                out[p + 0x104] = d.order;
                putNumbers(&out[p + 0x10A], d.fields);
            }
        }
    }
    put32(&out[0x09], static_cast<std::uint32_t>(out.size()));
    const std::size_t at = grow(6 + 4 * v.fields.size() + kValTableName);
    put16(&out[at], static_cast<std::uint32_t>(v.fields.size()));
    for (std::size_t i = 0; i < v.fields.size(); ++i) {
        put16(&out[at + 6 + 2 * i], v.fields[i].number);
        out[at + 6 + 2 * v.fields.size() + 2 * i] = v.fields[i].type;
        out[at + 6 + 2 * v.fields.size() + 2 * i + 1] = v.fields[i].size;
    }
    putText(&out[at + 6 + 4 * v.fields.size()], kValTableName, v.tableName, path, "the table name");
    for (const ValField& f : v.fields) {
        if (f.name.find('\0') != std::string::npos) fail(status::InvalidArgument, path, "a field name holds a zero byte");
        out.insert(out.end(), f.name.begin(), f.name.end());
        out.push_back(0);
    }
    return out;
}

}  // namespace engine::paradox
