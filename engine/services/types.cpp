// Drivers and their types: field descriptions of a driver's fields, their
// logical types, translation of a record structure between drivers, and
// the names each driver accepts for tables and indexes.
#include <algorithm>
#include <cstring>

#include "engine/codepage.h"
#include "engine/database.h"
#include "engine/services/internal.h"
#include "engine/sqlite/sqlshared.h"

namespace engine::services::detail {

// Upper-cases ASCII letters only. Bytes of multi-byte UTF-8 characters are all 0x80 or above, so
// they pass unchanged and names in other scripts stay intact.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The lower-case counterpart of upper(), with the same ASCII-only rule.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Normalizes a driver name so it can be compared: it is upper-cased, a leading "BCD:" is dropped
// and trailing spaces are trimmed. For example, "bcd:Paradox  " gives "PARADOX". A blank name
// gives "", which translateField and fieldFromDesc read as "no driver: logical types".
std::string driverKey(std::string_view driver) {
    std::string d = upper(driver);
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (d.rfind("BCD:", 0) == 0) d.erase(0, 4);
    while (!d.empty() && d.back() == ' ') d.pop_back();
    return d;
}

// Only drivers that list file extensions count here. The first one in drivers() whose upper-cased
// name equals the key wins. Server types and unknown names give nullptr.
const Driver* fileDriver(std::string_view name) {
    const std::string key = driverKey(name);
    for (const Driver* d : drivers())
        if (!d->extensions.empty() && upper(d->name) == key) return d;
    return nullptr;
}

// A file driver's own type list is tried first, then the database type's list. An unknown driver
// gives an empty vector, which callers treat as "unknown driver".
std::vector<FieldTypeInfo> fieldTypesOf(std::string_view driver) {
    if (const Driver* d = fileDriver(driver)) return d->fieldTypes;
    if (auto info = databaseTypeInfo(driverKey(driver))) return info->fieldTypes;
    return {};
}

// A name is known when it is a file driver or when its normalized key appears exactly in
// databaseTypes().
bool driverKnown(std::string_view driver) {
    if (fileDriver(driver)) return true;
    const std::string key = driverKey(driver);
    const auto types = databaseTypes();
    return std::find(types.begin(), types.end(), key) != types.end();
}

// A name that is neither a file driver nor a known database type falls back to SqlServer, so
// translateField applies the server rules to it.
DriverCategory categoryOf(std::string_view driver) {
    if (fileDriver(driver)) return DriverCategory::Desktop;
    if (auto info = databaseTypeInfo(driverKey(driver))) return info->category;
    return DriverCategory::SqlServer;
}

// Several field types share one logical type (Long and AutoInc both give Int32; all BLOB kinds
// give Blob). subtypeOf supplies the flavour that tells them apart. A type not listed gives
// Unknown.
std::uint16_t logicalOf(FieldType t) {
    switch (t) {
    case FieldType::Alpha: return logical::String;
    case FieldType::Date: return logical::Date;
    case FieldType::Short: return logical::Int16;
    case FieldType::Long:
    case FieldType::AutoInc: return logical::Int32;
    case FieldType::Money:
    case FieldType::Number: return logical::Float;
    case FieldType::Logical: return logical::Boolean;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::OLE:
    case FieldType::Graphic: return logical::Blob;
    case FieldType::Time: return logical::Time;
    case FieldType::Timestamp: return logical::Timestamp;
    case FieldType::BCD: return logical::Bcd;
    case FieldType::Bytes: return logical::Bytes;
    }
    return logical::Unknown;
}

// Paired with logicalOf. fieldTypeOfLogical reverses the pair, so (Int32, AutoInc) gives AutoInc
// again and (Blob, Memo) gives Memo again.
std::uint16_t subtypeOf(FieldType t) {
    switch (t) {
    case FieldType::Money: return subtype::Money;
    case FieldType::Memo: return subtype::Memo;
    case FieldType::Blob: return subtype::Binary;
    case FieldType::FmtMemo: return subtype::FmtMemo;
    case FieldType::OLE: return subtype::Ole;
    case FieldType::Graphic: return subtype::Graphic;
    case FieldType::AutoInc: return subtype::AutoInc;
    default: return subtype::None;
    }
}

// Unsigned types map to the signed field type of the same width, Float80 maps to Number and
// VarBytes to Bytes, so a round trip does not always return the starting code. Unknown and
// LockInfo fail with InvalidArgument.
FieldType fieldTypeOfLogical(std::uint16_t logicalType, std::uint16_t sub) {
    switch (logicalType) {
    case logical::String: return FieldType::Alpha;
    case logical::Date: return FieldType::Date;
    case logical::Blob:
        switch (sub) {
        case subtype::Memo: return FieldType::Memo;
        case subtype::FmtMemo: return FieldType::FmtMemo;
        case subtype::Ole: return FieldType::OLE;
        case subtype::Graphic: return FieldType::Graphic;
        default: return FieldType::Blob;
        }
    case logical::Boolean: return FieldType::Logical;
    case logical::Int16:
    case logical::UInt16: return FieldType::Short;
    case logical::Int32:
    case logical::UInt32: return sub == subtype::AutoInc ? FieldType::AutoInc : FieldType::Long;
    case logical::Float:
    case logical::Float80: return sub == subtype::Money ? FieldType::Money : FieldType::Number;
    case logical::Bcd: return FieldType::BCD;
    case logical::Bytes:
    case logical::VarBytes: return FieldType::Bytes;
    case logical::Time: return FieldType::Time;
    case logical::Timestamp: return FieldType::Timestamp;
    default: fail(status::InvalidArgument, {}, "logical field type " + std::to_string(logicalType) + " is not known");
    }
}

namespace {

// These are the types whose size is a byte count chosen by the creator. For BLOB kinds that count
// is the part kept in the record.
bool sizedType(FieldType t) {
    switch (t) {
    case FieldType::Alpha:
    case FieldType::Bytes:
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::OLE:
    case FieldType::Graphic: return true;
    default: return false;
    }
}

// Bytes a value takes in a record buffer.
std::uint16_t storageLength(std::uint16_t logicalType, std::int16_t units1) {
    switch (logicalType) {
    case logical::String:
    case logical::Bytes:
    // Texts and bytes take their declared size, with at least one byte, so a size of 0 still gives
    // a length of 1.
    case logical::VarBytes: return static_cast<std::uint16_t>(std::max<int>(units1, 1));
    case logical::Date:
    case logical::Time:
    case logical::Int32:
    case logical::UInt32: return 4;
    case logical::Int16:
    case logical::UInt16:
    case logical::Boolean: return 2;
    case logical::Float:
    case logical::Timestamp: return 8;
    case logical::Float80: return 10;
    // BCD always takes 34 bytes, whatever its digits.
    case logical::Bcd: return 34;
    // A BLOB takes its in-record part plus 10 bytes: units1 20 gives 30, and a negative units1
    // counts as 0.
    case logical::Blob: return static_cast<std::uint16_t>(std::max<int>(units1, 0) + 10);
    default: return 0;
    }
}

// Returns the first entry of type t. With creatableOnly, types the driver can read but not create
// are skipped, so a later entry of the same type can be chosen instead.
const FieldTypeInfo* infoByType(const std::vector<FieldTypeInfo>& types, FieldType t, bool creatableOnly) {
    for (const auto& i : types)
        if (i.type == t && (!creatableOnly || i.creatable)) return &i;
    return nullptr;
}

// Matches on the driver's physical code alone, whether or not that type can be created.
const FieldTypeInfo* infoByPhysical(const std::vector<FieldTypeInfo>& types, int physical) {
    for (const auto& i : types)
        if (i.physical == physical) return &i;
    return nullptr;
}

// Bytes of 0x80 and above are always accepted, so UTF-8 sequences are never broken into
// underscores. Desktop names also accept $~!#%&-, while SQL names accept only letters, digits and
// underscore. The c != 0 test is needed because strchr finds the string's own terminating zero.
bool isNameChar(unsigned char c, bool sql) {
    if (c >= 0x80) return true;  // letters of other scripts
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') return true;
    if (sql) return false;
    return std::strchr("$~!#%&-", static_cast<char>(c)) != nullptr && c != 0;
}

// The longest prefix of whole UTF-8 characters within maxBytes, measured in
// the code page when one is given.
std::string cutName(const std::string& s, std::size_t maxBytes, int codePage) {
    // With a code page, the limit counts bytes in that page. fromUtf8Fit sets cut when characters
    // had to be dropped, and the kept bytes are converted back to UTF-8. For example, 40 Cyrillic
    // letters take 80 UTF-8 bytes but only 40 in a single-byte page, so they fit a limit of 63
    // whole.
    if (codePage > 0) {
        bool cut = false;
        try {
            const std::string bytes = fromUtf8Fit(codePage, s, maxBytes, cut);
            if (!cut) return s;
            return toUtf8(codePage, bytes);
        } catch (const EngineError&) {
            // Characters the code page lacks: measure the UTF-8 bytes.
        }
    }
    // Without a code page, or when the page cannot hold the text, the UTF-8 bytes are measured
    // instead.
    if (s.size() <= maxBytes) return s;
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// Keeps what follows the last slash or backslash, or failing that the last colon, then drops the
// extension. A leading dot is kept, so ".x" stays ".x". For example, "C:\data\Orders.db" gives
// "Orders".
std::string stripFolderAndExtension(std::string s) {
    const auto slash = s.find_last_of("/\\");
    if (slash != std::string::npos) s.erase(0, slash + 1);
    else if (const auto colon = s.rfind(':'); colon != std::string::npos) s.erase(0, colon + 1);
    if (const auto dot = s.rfind('.'); dot != std::string::npos && dot > 0) s.erase(dot);
    return s;
}

}  // namespace

// Desktop status comes from being a file driver or from the names PARADOX and DBASE. It decides
// whether folders are stripped, which characters are allowed and which length limits apply.
std::string makeValidName(std::string_view driver, std::string_view name, NameKind kind, int codePage) {
    const std::string key = driverKey(driver);
    const bool desktop = fileDriver(key) != nullptr || key == "PARADOX" || key == "DBASE";
    std::string s(name);
    if (desktop && kind == NameKind::Table) s = stripFolderAndExtension(s);
    // For example, "1st key" becomes "1ST_KEY" and then "T1ST_KEY", because a tag must start with
    // a letter. Every byte of a non-ASCII character becomes its own underscore.
    if (key == "DBASE" && kind == NameKind::Index) {
        // Tags: ten letters, digits or underscores, starting with a letter.
        std::string out;
        for (char c : upper(s)) {
            if (out.size() == 10) break;
            const bool alnum = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            out.push_back(alnum ? c : '_');
        }
        if (out.empty() || !(out[0] >= 'A' && out[0] <= 'Z')) out = "T" + out.substr(0, 9);
        return out;
    }
    // A server of this system has its own rule: its reserved words, the
    // letter case it folds unquoted names to, its length.
    if (!desktop && !s.empty() && serverDriverInfo(key)) return cutName(engine::sql::validSqlName(key, s), 63, codePage);
    const bool sql = !desktop;
    std::string out;
    // Each byte that isn't allowed is replaced one for one, so the length before cutting is
    // unchanged.
    for (char c : s) out.push_back(isNameChar(static_cast<unsigned char>(c), sql) ? c : '_');
    // SQL names may not start with a digit: "9lives" becomes "_9lives".
    if (sql && !out.empty() && out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
    // An empty name, which can arise for instance when only a folder was given, gets a fixed
    // default.
    if (out.empty()) out = kind == NameKind::Index ? "INDEX" : "TABLE";
    std::size_t limit = 63;  // SQL identifiers
    // Desktop limits are 25 bytes for index names and 250 for table names. Every other name keeps
    // the 63-byte limit of SQL identifiers.
    if (desktop) limit = kind == NameKind::Index ? 25 : 250;
    return cutName(out, limit, codePage);
}

namespace {
// A type whose FieldDef::size the driver lets the creator choose (texts,
// bytes, memo parts, dBASE numbers); BCD keeps its decimals in size.
bool sizeChosen(const FieldTypeInfo* info, FieldType t) {
    // BCD keeps its digits in precision and its decimals in size, so callers handle it apart.
    if (t == FieldType::BCD) return false;
    return info ? info->maxSize > 0 : sizedType(t);
}
}  // namespace

// The result's type is the driver's physical code when the driver lists the field's type;
// otherwise it is the logical code. Offsets are left to layOut.
FieldDesc describeField(const FieldDef& f, std::string_view driver, std::uint16_t number) {
    FieldDesc d;
    d.fieldNum = number;
    copyText(d.name, sizeof d.name, f.name);
    const auto types = fieldTypesOf(driver);
    const FieldTypeInfo* info = f.physical ? infoByPhysical(types, f.physical) : nullptr;
    // A stored physical code is kept only while it still names f.type. Otherwise the first entry
    // of that type is used.
    if (!info || info->type != f.type) info = infoByType(types, f.type, false);
    d.type = info ? static_cast<std::uint16_t>(info->physical) : logicalOf(f.type);
    d.subType = subtypeOf(f.type);
    if (f.type == FieldType::BCD) {
        // For example, precision 0 with size 2 gives units1 32 and units2 2. The value 32 stands
        // for "precision unset" and is read back that way by fieldFromDesc.
        d.units1 = static_cast<std::int16_t>(f.precision > 0 ? f.precision : 32);
        d.units2 = static_cast<std::int16_t>(f.size);
    } else if (sizeChosen(info, f.type)) {
        d.units1 = static_cast<std::int16_t>(f.size);
        d.units2 = static_cast<std::int16_t>(f.decimals);
    }
    d.required = f.required;
    // The length comes from the logical type, so a driver's physical code does not change the
    // buffer layout.
    d.length = storageLength(logicalOf(f.type), d.units1);
    return d;
}

// Reverses describeField. d.type is read as the driver's physical code, and only a driver with no
// type list or a blank name lets it be read as a logical code. A code the known driver lacks fails
// with InvalidArgument.
FieldDef fieldFromDesc(const FieldDesc& d, std::string_view driver) {
    FieldDef f;
    f.name = d.name;
    const auto types = fieldTypesOf(driver);
    const FieldTypeInfo* info = infoByPhysical(types, d.type);
    if (info) {
        f.type = info->type;
        f.physical = info->physical;
    } else if (types.empty() || driverKey(driver).empty()) {
        f.type = fieldTypeOfLogical(d.type, d.subType);
    } else {
        fail(status::InvalidArgument, d.name,
             "field type " + std::to_string(d.type) + " is not a type of the " + driverKey(driver) + " driver");
    }
    if (f.type == FieldType::BCD) {
        f.size = d.units2;
        // units1 of 32 or less than 1 leaves precision at 0, matching what describeField writes
        // for an unset precision.
        f.precision = d.units1 > 0 && d.units1 != 32 ? d.units1 : 0;
    } else if (info ? info->maxSize > 0
                    : sizedType(f.type) || ((f.type == FieldType::Number || f.type == FieldType::Money) && d.units1 > 0)) {
        f.size = d.units1;
        f.decimals = d.units2;
    }
    f.required = d.required;
    return f;
}

// The type and subtype are turned into logical ones through FieldDef. The name, sizes, length and
// offsets are copied from d unchanged.
FieldDesc logicalDesc(const FieldDesc& d, std::string_view driver) {
    const FieldDef f = fieldFromDesc(d, driver);
    FieldDesc out = d;
    out.type = logicalOf(f.type);
    out.subType = subtypeOf(f.type);
    return out;
}

// Values are packed in field order and then each field gets one null byte after all values. For
// example, lengths 4, 2 and 30 give offsets 0, 4 and 6 and null offsets 36, 37 and 38. Both are
// held at 0xFFFF when larger.
void layOut(FieldDesc* fields, std::size_t count) {
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        fields[i].offset = static_cast<std::uint16_t>(std::min<std::uint32_t>(offset, 0xFFFF));
        offset += fields[i].length;
    }
    for (std::size_t i = 0; i < count; ++i)
        fields[i].nullOffset = static_cast<std::uint16_t>(std::min<std::uint32_t>(offset + i, 0xFFFF));
}

namespace {

// The type a field of type t becomes on a driver that lacks t, in order of
// preference; a text field of the value's text width is the last resort.
std::vector<FieldType> substitutes(FieldType t) {
    // Types with no entry, such as Logical and Timestamp, go straight to the text last resort.
    switch (t) {
    case FieldType::AutoInc: return {FieldType::Long, FieldType::Number, FieldType::BCD};
    case FieldType::Short: return {FieldType::Long, FieldType::Number, FieldType::BCD};
    case FieldType::Long: return {FieldType::Number, FieldType::BCD};
    case FieldType::Money: return {FieldType::Number, FieldType::BCD};
    case FieldType::Number: return {FieldType::BCD};
    case FieldType::BCD: return {FieldType::Number};
    case FieldType::Time: return {FieldType::Timestamp};
    case FieldType::Date: return {FieldType::Timestamp};
    case FieldType::FmtMemo: return {FieldType::Memo, FieldType::Blob};
    case FieldType::OLE:
    case FieldType::Graphic: return {FieldType::Blob, FieldType::Memo};
    case FieldType::Blob: return {FieldType::Memo};
    case FieldType::Bytes: return {FieldType::Blob, FieldType::Memo};
    case FieldType::Alpha: return {FieldType::Memo};
    case FieldType::Memo: return {FieldType::Blob};
    default: return {};
    }
}

// Widths of a value written as text. Short takes a sign and 5 digits (6), and Long a sign and 10
// digits (11). Dates and times follow the current formats, and other types keep their own size.
int textWidthOf(const FieldDef& src) {
    switch (src.type) {
    case FieldType::Date: return dateTextWidth(currentDateFormat());
    case FieldType::Time: return timeTextWidth(currentTimeFormat());
    case FieldType::Timestamp: return 30;
    case FieldType::Logical: return 5;
    case FieldType::Short: return 6;
    case FieldType::Long:
    case FieldType::AutoInc: return 11;
    case FieldType::Number:
    case FieldType::Money: return 23;
    case FieldType::BCD: return 34;
    default: return src.size;
    }
}

// An entry whose minimum and maximum are both 0 sets no size range, so any size fits.
bool fitsSize(const FieldTypeInfo& info, int size) {
    if (info.minSize == 0 && info.maxSize == 0) return true;
    return size >= info.minSize && size <= info.maxSize;
}

// Names are compared with ASCII case folded. Suffixes _1, _2 and so on are tried until one is
// free, with the stem shortened so that stem and suffix fit within limit. For example,
// "LONGFIELD1" with limit 10 tries "LONGFIEL_1".
std::string uniqueName(std::string base, const std::vector<std::string>& taken, std::size_t limit) {
    auto used = [&](const std::string& n) {
        return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return upper(t) == upper(n); });
    };
    if (!used(base)) return base;
    for (int i = 1;; ++i) {
        const std::string suffix = "_" + std::to_string(i);
        std::string stem = base.substr(0, limit > suffix.size() ? limit - suffix.size() : 0);
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
        if (!used(stem + suffix)) return stem + suffix;
    }
}

// dBASE field names follow the tag rule with "F" as the prefix. Other drivers give an empty name
// "FIELD" and cut it to 25 UTF-8 bytes for Paradox or 31 otherwise.
std::string validFieldName(std::string_view driver, const std::string& name) {
    const std::string key = driverKey(driver);
    if (key == "DBASE") {
        std::string out;
        for (char c : upper(name)) {
            if (out.size() == 10) break;
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            out.push_back(ok ? c : '_');
        }
        if (out.empty() || !(out[0] >= 'A' && out[0] <= 'Z')) out = "F" + out.substr(0, 9);
        return out;
    }
    std::string out = name.empty() ? "FIELD" : name;
    return cutName(out, key == "PARADOX" ? 25 : kNameSize - 1, 0);
}

}  // namespace

// The source is read into a FieldDef, and candidate types are tried in order: the source type,
// then its substitutes, possibly headed by Long or BCD for numbers. The first one the target lists
// (creatable, if asked) wins, and text is the last resort. Sizes are then fitted and describeField
// writes the target's physical code.
FieldDesc translateField(const FieldDesc& in, std::string_view srcDriver, std::string_view dstDriver, bool creatableOnly) {
    const FieldDef src = fieldFromDesc(in, srcDriver);
    // A blank target means logical types are wanted, so no target list is consulted.
    if (driverKey(dstDriver).empty()) return logicalDesc(in, srcDriver);
    auto types = fieldTypesOf(dstDriver);
    if (types.empty()) fail(status::InvalidArgument, dstDriver, "no such driver on this system");
    // Types of a later table level than the driver creates are left out.
    if (const Driver* d = fileDriver(dstDriver); d && !d->levels.empty()) {
        // The last level listed is taken as the level the driver creates.
        const int level = d->levels.back();
        std::erase_if(types, [&](const FieldTypeInfo& i) { return i.minLevel > level; });
    }
    FieldDef dst = src;
    // The physical code is cleared so that describeField doesn't reuse a code from the source
    // driver.
    dst.physical = 0;
    std::vector<FieldType> order{src.type};
    for (FieldType t : substitutes(src.type)) order.push_back(t);
    // A number of fixed width with decimals, or wider than a double keeps
    // exactly (dBASE NUMERIC), goes to a server's exact decimal type: a
    // double there would change amounts of more than 15 digits.
    const bool exactSource = src.type == FieldType::Number && src.size > 0 && (src.decimals > 0 || src.size > 15);
    // A whole number of fixed width (dBASE N(n,0)) goes to an exact column
    // of its digits on a server: an integer when one holds every value of
    // the width, else a decimal with no fraction.
    const bool wholeSource = src.type == FieldType::Number && src.size > 0 && src.decimals <= 0;
    // The width less the decimal point: N(12,2) holds 11 digits.
    const int srcDigits = src.size - (src.decimals > 0 ? 1 : 0);
    const bool server = categoryOf(dstDriver) == DriverCategory::SqlServer;
    // For example, N(9,0) tries Long first on a server, while N(12,0) and N(12,2) try BCD first.
    // On a desktop, N(20,2) has 19 digits and so also tries BCD first.
    if (server && wholeSource && src.size <= 9) order.insert(order.begin(), FieldType::Long);
    else if (server && (exactSource || wholeSource)) order.insert(order.begin(), FieldType::BCD);
    // A desktop double keeps 15 digits; a wider number goes to BCD there.
    else if (!server && src.type == FieldType::Number && src.size > 0 && srcDigits > 15) order.insert(order.begin(), FieldType::BCD);
    // Marks the numbers whose BCD precision is taken from the source's digits further down.
    const bool toDecimal = exactSource || (wholeSource && src.size > 9) || (src.type == FieldType::Number && srcDigits > 15);
    const FieldTypeInfo* chosen = nullptr;
    for (FieldType t : order) {
        const FieldTypeInfo* info = infoByType(types, t, creatableOnly);
        if (!info) continue;
        // A text or byte field of the target must hold the source size, so
        // nothing is cut (a memo's size is only its part kept in the record).
        if ((t == FieldType::Alpha || t == FieldType::Bytes) && t == src.type && !fitsSize(*info, src.size)) continue;
        chosen = info;
        dst.type = t;
        break;
    }
    if (!chosen) {
        // Last resort: the value as text.
        const FieldTypeInfo* text = infoByType(types, FieldType::Alpha, creatableOnly);
        // Without a text type the field cannot be carried at all, so the call fails with
        // UnsupportedFormat.
        if (!text) fail(status::UnsupportedFormat, in.name, "the target driver has no type for this field");
        chosen = text;
        dst.type = FieldType::Alpha;
        dst.size = textWidthOf(src);
    }
    const bool numericWidth = (dst.type == FieldType::Number || dst.type == FieldType::Money) && chosen->maxSize > 0;
    if (numericWidth) {
        // A number field of a given width (dBASE): wide enough for the source.
        const bool sameKind = src.type == dst.type && src.size > 0;
        // A number of another kind gets a width that holds its values: Short 6 and Long 11, as in
        // textWidthOf.
        if (!sameKind) {
            switch (src.type) {
            case FieldType::Short: dst.size = 6, dst.decimals = 0; break;
            case FieldType::Long:
            case FieldType::AutoInc: dst.size = 11, dst.decimals = 0; break;
            // A money double keeps cents and their parts; a BCD keeps all its decimals.
            case FieldType::Money: dst.size = 20, dst.decimals = 4; break;
            case FieldType::BCD: dst.size = 20, dst.decimals = std::clamp(src.size, 0, 18); break;
            default: dst.size = 20, dst.decimals = 4; break;
            }
        }
        // The size is held within the driver's range with at least 1, and the decimals leave at
        // least two places. For example, size 3 allows 1 decimal.
        dst.size = std::clamp(dst.size, std::max(chosen->minSize, 1), chosen->maxSize);
        dst.decimals = std::clamp(dst.decimals, 0, std::max(0, dst.size - 2));
    } else if (dst.type != src.type) {
        // The source's decimals mean nothing for a different type, so they are reset before any
        // new sizing.
        dst.decimals = 0;
        if (dst.type == FieldType::BCD && toDecimal && src.type == FieldType::Number) {
            // NUMERIC(p,s) of the same digits: the width less the point.
            dst.size = std::max(src.decimals, 0);
            // For example, N(12,2) gives size 2 and precision clamp(11, 3, 32) = 11. N(40,0) gives
            // precision 32.
            dst.precision = std::clamp(src.size - (src.decimals > 0 ? 1 : 0), dst.size + 1, 32);
        } else if (dst.type == FieldType::BCD) dst.size = src.type == FieldType::BCD ? src.size : (src.decimals ? src.decimals : 4);
        else if (dst.type == FieldType::Alpha && src.type != FieldType::Alpha) dst.size = textWidthOf(src);
        else if (sizedType(dst.type) && !sizedType(src.type)) dst.size = chosen->minSize;
    } else if (chosen->maxSize == 0 && dst.type != FieldType::BCD) {
        dst.size = 0;
        dst.decimals = 0;
    }
    const bool memoLike = sizedType(dst.type) && dst.type != FieldType::Alpha && dst.type != FieldType::Bytes;
    // For example, a memo with a range of 1 to 240 whose size is below the minimum gets 10.
    if (memoLike && chosen->maxSize > 0 && dst.size < chosen->minSize)
        dst.size = std::clamp(10, chosen->minSize, chosen->maxSize);  // the usual part of a memo kept in the record
    // A last clamp keeps any sized type within the driver's range.
    if (sizedType(dst.type) && chosen->maxSize > 0 && !fitsSize(*chosen, dst.size))
        dst.size = std::clamp(dst.size, chosen->minSize, chosen->maxSize);
    dst.physical = chosen->physical;
    FieldDesc out = describeField(dst, dstDriver, in.fieldNum);
    // describeField takes required from dst, which already equals src; this sets the caller's flag
    // explicitly.
    out.required = in.required;
    return out;
}

// Each field is translated on its own. For a named target its name is then made valid and unique
// (10 bytes for dBASE, 25 for Paradox, 31 otherwise), and offsets are laid out over the whole
// record. out must hold count records and is written only after every field has been translated.
void translateStructure(std::string_view srcDriver, std::uint16_t count, const FieldDesc* in, std::string_view dstDriver,
                        FieldDesc* out, bool creatableOnly) {
    std::vector<FieldDesc> result;
    std::vector<std::string> names;
    for (std::uint16_t i = 0; i < count; ++i) {
        FieldDesc d = translateField(in[i], srcDriver, dstDriver, creatableOnly);
        if (!driverKey(dstDriver).empty()) {
            const std::size_t limit = driverKey(dstDriver) == "DBASE" ? 10 : (driverKey(dstDriver) == "PARADOX" ? 25 : 31);
            const std::string name = uniqueName(validFieldName(dstDriver, in[i].name), names, limit);
            copyText(d.name, sizeof d.name, name);
        }
        // The final names are recorded even when unchanged, so later fields avoid them.
        names.push_back(d.name);
        result.push_back(d);
    }
    layOut(result.data(), result.size());
    std::copy(result.begin(), result.end(), out);
}

}  // namespace engine::services::detail
