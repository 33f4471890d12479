/*
 * Reads and writes the dBASE table and memo file layouts: little-endian header fields, field
 * descriptors, the text of each field in a record, and memo blocks. parseHeader() checks a table's
 * header and lays out its columns, and codePageFor() turns the header's language byte into the
 * code page that the text functions need. When writing, encodeFieldQuick() handles plain values
 * straight into the record. encodeField() does every other case and gives back the value as a
 * later read would see it, plus the bytes of a memo text, which MemoWriter collects into blocks;
 * putMemoBlock() then stores the block number in the record. Dates travel as Date::days, which
 * counts 0001-01-01 as day 1.
 */
#include "engine/dbase/dbfformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/codepage.h"
#include "engine/config.h"
#include "engine/errors.h"

namespace engine::dbase {

// Little-endian 16-bit read: bytes 34h 12h give 1234h.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Low byte first, the same order get32() reads back.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// True when any column is a memo field, so the table needs a memo file.
bool Header::hasMemo() const {
    return std::any_of(cols.begin(), cols.end(), [](const Column& c) { return c.code == 'M'; });
}

namespace {

// One row of the tables that map a dBASE language byte to a code page.
struct LangEntry {
    std::uint8_t byte;
    int codePage;
};

// Language bytes as dBASE files carry them; several name the same code page.
constexpr LangEntry kLangBytes[] = {
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x08, 865},  {0x09, 437},  {0x0A, 850},  {0x0B, 437},
    {0x0D, 437},  {0x0E, 850},  {0x0F, 437},  {0x10, 850},  {0x11, 437},  {0x12, 850},  {0x13, 932},
    {0x14, 850},  {0x15, 437},  {0x16, 850},  {0x17, 865},  {0x18, 437},  {0x19, 437},  {0x1A, 850},
    {0x1B, 437},  {0x1C, 863},  {0x1D, 850},  {0x1F, 852},  {0x22, 852},  {0x23, 852},  {0x24, 860},
    {0x25, 850},  {0x26, 866},  {0x37, 850},  {0x40, 852},  {0x4D, 936},  {0x4E, 949},  {0x4F, 950},
    {0x50, 874},  {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x64, 852},  {0x65, 866},  {0x66, 865},
    {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x78, 950},  {0x79, 949},  {0x7A, 936},  {0x7B, 932},
    {0x7C, 874},  {0x7D, 1255}, {0x7E, 1256}, {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253},
};

// The byte written for a code page: the Windows one where there is one.
constexpr LangEntry kWriteBytes[] = {
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x7B, 932},  {0x7A, 936},  {0x79, 949},  {0x78, 950},
    {0x7C, 874},  {0x7D, 1255}, {0x7E, 1256}, {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253},
    {0x64, 852},  {0x65, 866},  {0x66, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x1C, 863},
    {0x24, 860},
};

// Prints the low byte as two upper-case hex digits followed by "h", as the messages quote them:
// 140 gives "8Ch".
std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02Xh", v & 0xFF);
    return buf;
}

// Days of a civil date counted from 1970-01-01, found through a year that starts in March so that
// the leap day falls at the end. 1970-01-01 gives 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil(): 0 gives 1970, 1, 1. It works for days before 1970 as well,
// because era rounds toward minus infinity.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Adding it to daysFromCivil() makes 1970-01-01 day 719163 and 0001-01-01 day 1.
constexpr std::int64_t kDaysBeforeEpoch = 719163;  // Date::days of 1970-01-01 minus its civil count

std::string fieldWhere(const Column& c) { return "field \"" + c.name + "\""; }

// Strips leading blanks and trailing blanks or NULs; an all-blank field gives an empty view.
std::string_view trimmed(const std::uint8_t* p, std::size_t n) {
    std::size_t b = 0, e = n;
    while (b < e && p[b] == ' ') ++b;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
    return {reinterpret_cast<const char*>(p + b), e - b};
}

}  // namespace

// Only the first kHeaderSize bytes are needed to learn the whole header length, so a caller can
// read those first and then the rest. The header must hold at least one byte more, for the end
// mark of the field list.
std::size_t headerBytesNeeded(const std::uint8_t* first32, std::size_t size, const std::string& path) {
    if (size < kHeaderSize) fail(status::Corrupt, path, "file is too short for a dBASE header");
    const std::size_t hs = get16(first32 + 8);
    if (hs < kHeaderSize + 1) fail(status::Corrupt, path, "header size " + std::to_string(hs) + " is too small");
    return hs;
}

// Checks the version, the encryption flag and each field descriptor, and gives each column its
// offset by adding up the widths. It then checks that the record size covers the fields and that
// the file holds every counted record. Names are kept as raw bytes until the code page is known.
Header parseHeader(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize, const std::string& path) {
    Header h;
    h.headerSize = headerBytesNeeded(data, size, path);
    if (size < h.headerSize || fileSize < h.headerSize) fail(status::Corrupt, path, "file ends inside its header");
    h.version = data[0];
    // Only the low three bits choose the layout: 83h gives 3 and is read, F5h gives 5 and is
    // refused.
    const std::uint8_t low = h.version & 0x07;
    if (low != 0x03 && low != 0x04)
        fail(status::UnsupportedFormat, path, "version byte " + hex2(h.version) + " is not a dBASE table");
    // 04h and 8Ch are level 7 (a longer header); 84h is written by other
    // tools for a level IV table with memos and has the level IV layout.
    if (low == 0x04 && h.version != 0x84) fail(status::UnsupportedFormat, path, "dBASE level 7 tables are not supported");
    // Counts and sizes sit at fixed header bytes: records at 4, header size at 8, record size at
    // 10, the index flag at 28 and the language byte at 29.
    h.recordCount = get32(data + 4);
    h.recordSize = get16(data + 10);
    h.hasMdx = data[28] == 1;
    h.langByte = data[29];
    if (data[15] != 0) fail(status::UnsupportedFormat, path, "table is encrypted");
    // Field descriptors start right after the fixed header, one every kDescriptorSize bytes, until
    // a 0Dh byte.
    std::size_t pos = kHeaderSize;
    std::size_t offset = 0;
    for (;;) {
        if (pos >= h.headerSize) fail(status::Corrupt, path, "field list has no end mark");
        if (data[pos] == 0x0D) break;
        if (pos + kDescriptorSize > h.headerSize) fail(status::Corrupt, path, "field list runs past the header");
        const std::uint8_t* d = data + pos;
        Column c;
        std::size_t nameLen = 0;
        while (nameLen < 11 && d[nameLen] != 0) ++nameLen;
        if (nameLen == 0) fail(status::Corrupt, path, "field " + std::to_string(h.cols.size() + 1) + " has no name");
        // A name may fill all 11 bytes without a NUL, but only the first 10 are kept.
        c.fileName.assign(reinterpret_cast<const char*>(d), std::min<std::size_t>(nameLen, 10));
        c.code = static_cast<char>(d[11]);
        c.length = d[16];
        c.decimals = d[17];
        // Byte 31 of a descriptor marks a field that has an index tag.
        c.tagged = d[31] != 0;
        // Offsets start at 0 and count only the fields. The record size must still leave one more
        // byte, as checked after the loop.
        c.offset = offset;
        c.name = c.fileName;  // converted once the code page is known
        // The real code page is not known yet, so messages show the name as 1252 text.
        const std::string which = "field \"" + toUtf8(1252, c.fileName) + "\"";
        switch (c.code) {
        case 'C':
            // Some writers keep widths over 255 in the decimals byte.
            c.length = d[16] | (static_cast<std::size_t>(d[17]) << 8);
            c.decimals = 0;
            break;
        case 'N':
        case 'F':
            if (c.length > 20 && c.length > 0) fail(status::Corrupt, path, which + ": numeric width " + std::to_string(c.length));
            break;
        case 'D':
            if (c.length != 8) fail(status::Corrupt, path, which + ": a date field must be 8 bytes");
            break;
        case 'L':
            if (c.length != 1) fail(status::Corrupt, path, which + ": a logical field must be 1 byte");
            break;
        case 'M':
            if (c.length != 10) fail(status::UnsupportedFormat, path, which + ": memo fields of " + std::to_string(c.length) + " bytes are not supported");
            break;
        default: {
            std::string t(1, static_cast<char>(c.code));
            if (c.code < 0x20 || static_cast<unsigned char>(c.code) > 0x7E) t = hex2(static_cast<unsigned char>(c.code));
            fail(status::UnsupportedFormat, path, which + " has the type " + t + ", which this driver does not read");
        }
        }
        // A zero width would give two columns the same offset.
        if (c.length == 0) fail(status::Corrupt, path, which + " has width 0");
        offset += c.length;
        h.cols.push_back(std::move(c));
        pos += kDescriptorSize;
    }
    if (h.cols.empty()) fail(status::Corrupt, path, "table has no fields");
    if (h.recordSize < offset + 1)
        fail(status::Corrupt, path, "record size " + std::to_string(h.recordSize) + " is smaller than its fields (" +
                                        std::to_string(offset + 1) + " bytes)");
    // Worked in 64 bits, so a 32-bit count times a 16-bit size cannot overflow.
    const std::uint64_t need = h.headerSize + static_cast<std::uint64_t>(h.recordCount) * h.recordSize;
    if (need > fileSize)
        fail(status::Corrupt, path, "header counts " + std::to_string(h.recordCount) + " records but the file holds only " +
                                        std::to_string((fileSize - h.headerSize) / h.recordSize));
    return h;
}

std::vector<std::uint8_t> buildHeader(const Header& h, int codePage) {
    // One descriptor per column plus a single 0Dh byte, so the header size written at byte 8 is
    // exactly this length.
    std::vector<std::uint8_t> out(kHeaderSize + kDescriptorSize * h.cols.size() + 1, 0);
    out[0] = h.version;
    // Bytes 1 to 3 get today's UTC date: years since 1900 (modulo 256), the month 1 to 12 and the
    // day.
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    gmtime_r(&now, &tmv);
    out[1] = static_cast<std::uint8_t>(tmv.tm_year % 256);
    out[2] = static_cast<std::uint8_t>(tmv.tm_mon + 1);
    out[3] = static_cast<std::uint8_t>(tmv.tm_mday);
    put32(out.data() + 4, h.recordCount);
    put16(out.data() + 8, static_cast<std::uint16_t>(out.size()));
    put16(out.data() + 10, static_cast<std::uint16_t>(h.recordSize));
    out[28] = h.hasMdx ? 1 : 0;
    // A code page missing from kWriteBytes gives byte 0, and reading such a table back then needs
    // LANGDRIVER.
    out[29] = langByteFor(codePage);
    std::uint8_t* d = out.data() + kHeaderSize;
    for (const auto& c : h.cols) {
        std::memcpy(d, c.fileName.data(), std::min<std::size_t>(c.fileName.size(), 10));
        d[11] = static_cast<std::uint8_t>(c.code);
        d[16] = static_cast<std::uint8_t>(c.length & 0xFF);
        // CHARACTER widths over 255 put their high byte where other types keep their decimals,
        // which is the layout parseHeader() reads.
        d[17] = static_cast<std::uint8_t>(c.code == 'C' ? (c.length >> 8) : static_cast<std::size_t>(c.decimals));
        // A field's tag flag is written only when the table has an index file.
        d[31] = (h.hasMdx && c.tagged) ? 1 : 0;
        d += kDescriptorSize;
    }
    *d = 0x0D;
    return out;
}

// The first row of kLangBytes with this byte and a code page known here wins. Otherwise the code
// page comes from LANGDRIVER of \DRIVERS\DBASE\INIT. It fails with CodePage when that is missing,
// empty or not a code page known here.
int codePageFor(std::uint8_t langByte, const std::string& path) {
    for (const auto& e : kLangBytes)
        if (e.byte == langByte && codePageSupported(e.codePage)) return e.codePage;
    const auto setting = sessionConfig().value("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER");
    const std::string what = langByte == 0 ? std::string("names no code page (language byte 0)")
                                           : "has the unknown language byte " + hex2(langByte);
    if (!setting || setting->empty())
        fail(status::CodePage, path, "table " + what + " and no LANGDRIVER is set for the DBASE driver");
    int cp = 0;
    const auto* b = setting->data();
    const auto* e = b + setting->size();
    // The whole text must be a decimal number: "1252" is taken, "1252 " or "cp1252" fail because
    // ptr stops short of the end.
    auto [ptr, ec] = std::from_chars(b, e, cp);
    if (ec != std::errc() || ptr != e || !codePageSupported(cp))
        fail(status::CodePage, path,
             "table " + what + " and the DBASE driver's LANGDRIVER \"" + *setting + "\" is no code page known here");
    return cp;
}

// Looks only through kWriteBytes. It gives 0 for any code page that has no byte there.
std::uint8_t langByteFor(int codePage) {
    for (const auto& e : kWriteBytes)
        if (e.codePage == codePage) return e.byte;
    return 0;
}

// Turns field definitions into columns with their offsets. Level 3 allows 128 fields and level 4
// or later 255. Records may have 4000 bytes, or 32767 at level 5, counting one byte beyond the
// fields. Every refusal names the field and its reason.
std::vector<Column> columnsFor(const std::vector<FieldDef>& fields, int level, int codePage, const std::string& path) {
    if (fields.empty()) fail(status::InvalidArgument, path, "a table needs at least one field");
    const std::size_t maxFields = level == 3 ? 128 : 255;
    if (fields.size() > maxFields)
        fail(status::InvalidArgument, path, "a level " + std::to_string(level) + " table holds at most " +
                                                std::to_string(maxFields) + " fields");
    std::vector<Column> cols;
    std::size_t offset = 0;
    for (const auto& f : fields) {
        Column c;
        c.name = f.name;
        const std::string where = "field \"" + f.name + "\"";
        // fail() raises, so bad() never returns, including when it is called inside a catch.
        auto bad = [&](Status st, const std::string& what) { fail(st, path, where + ": " + what); };
        try {
            // The name is stored in the table's code page. Its length limit counts those bytes and
            // not UTF-8 bytes.
            c.fileName = fromUtf8(codePage, f.name);
        } catch (const EngineError& e) {
            bad(status::CodePage, e.what());
        }
        if (c.fileName.empty() || c.fileName.size() > 10) bad(status::InvalidArgument, "a dBASE field name has 1 to 10 bytes");
        for (unsigned char ch : c.fileName)
            if (ch <= ' ') bad(status::InvalidArgument, "a dBASE field name holds no blanks or control characters");
        // Duplicates are compared on the UTF-8 names without regard to case, so "Name" and "NAME"
        // clash.
        for (const auto& o : cols)
            if (sameNoCase(o.name, f.name)) bad(status::InvalidArgument, "the name is used twice");
        switch (f.type) {
        case FieldType::Alpha:
            c.code = 'C';
            if (f.size < 1 || f.size > 254) bad(status::InvalidArgument, "CHARACTER width must be 1 to 254");
            c.length = static_cast<std::size_t>(f.size);
            break;
        case FieldType::Number: {
            // Physical code 0 means no choice was made and gives NUMERIC.
            const bool isFloat = f.physical == kFloat;
            if (f.physical != 0 && f.physical != kFloat && f.physical != kNumeric)
                bad(status::InvalidArgument, "type code " + std::to_string(f.physical) + " is no dBASE number type");
            if (isFloat && level < 4) bad(status::UnsupportedFormat, "FLOAT fields need table level 4 or later");
            c.code = isFloat ? 'F' : 'N';
            const int maxWidth = level == 3 ? 19 : 20;
            if (f.size < 1 || f.size > maxWidth)
                bad(status::InvalidArgument, std::string(isFloat ? "FLOAT" : "NUMERIC") + " width must be 1 to " + std::to_string(maxWidth));
            // A number with decimals needs room for the point and one digit in front of it: width
            // 5 allows up to 3 decimals, as in "9.999".
            if (f.decimals < 0 || f.decimals > 18 || (f.decimals > 0 && f.decimals > f.size - 2))
                bad(status::InvalidArgument, "digits after the point must be 0 to 18 and leave room for the point and a digit");
            c.length = static_cast<std::size_t>(f.size);
            c.decimals = f.decimals;
            break;
        }
        case FieldType::Date: c.code = 'D'; c.length = 8; break;
        case FieldType::Logical: c.code = 'L'; c.length = 1; break;
        case FieldType::Memo:
        case FieldType::FmtMemo: c.code = 'M'; c.length = 10; break;
        default: bad(status::UnsupportedFormat, "dBASE tables have no fields of this type (use CHARACTER, NUMERIC, FLOAT, DATE, LOGICAL or MEMO)");
        }
        c.offset = offset;
        offset += c.length;
        cols.push_back(std::move(c));
    }
    // Sixteen CHARACTER 254 fields need 4065 bytes and are refused at level 4 but allowed at level
    // 5.
    const std::size_t maxRecord = level == 5 ? 32767 : 4000;
    if (offset + 1 > maxRecord)
        fail(status::InvalidArgument, path, "records of " + std::to_string(offset + 1) + " bytes exceed the " +
                                                std::to_string(maxRecord) + " a level " + std::to_string(level) + " table allows");
    return cols;
}

// Reverses columnsFor(). Any code other than C, N, F, D or L is taken as a memo, which is the only
// other code that parseHeader() admits.
FieldDef fieldDefOf(const Column& c) {
    FieldDef f;
    f.name = c.name;
    switch (c.code) {
    case 'C': f.type = FieldType::Alpha; f.size = static_cast<int>(c.length); f.physical = kChar; break;
    case 'N': f.type = FieldType::Number; f.size = static_cast<int>(c.length); f.decimals = c.decimals; f.physical = kNumeric; break;
    case 'F': f.type = FieldType::Number; f.size = static_cast<int>(c.length); f.decimals = c.decimals; f.physical = kFloat; break;
    case 'D': f.type = FieldType::Date; f.physical = kDate; break;
    case 'L': f.type = FieldType::Logical; f.physical = kLogical; break;
    default: f.type = FieldType::Memo; f.physical = kMemo; break;
    }
    return f;
}

bool dateFromYmd(int y, int m, int d, Date& out) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 has a 29 February, 1900 does not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > mdays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    // Date::days counts from 0001-01-01 as day 1, so the value is the day number from 1970 plus
    // kDaysBeforeEpoch.
    out.days = static_cast<std::int32_t>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + kDaysBeforeEpoch);
    return true;
}

void ymdFromDate(Date dt, int& y, int& m, int& d) { civilFromDays(dt.days - kDaysBeforeEpoch, y, m, d); }

// Moves Date::days onto the scale where 1970-01-01 is 2440588.
double julianDay(Date dt) { return static_cast<double>(dt.days - kDaysBeforeEpoch + 2440588); }

// Turns one field of a record into a Value. A blank field gives null, and so does a logical field
// that is neither true nor false. A numeric or date text that cannot be read raises Corrupt with
// the field's name.
Value decodeField(const Column& c, const std::uint8_t* rec, int codePage) {
    const std::uint8_t* p = rec + c.offset;
    switch (c.code) {
    case 'C': {
        // CHARACTER text keeps its leading blanks; only trailing blanks and NULs are removed.
        std::size_t e = c.length;
        while (e > 0 && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
        if (e == 0) return std::monostate{};
        return toUtf8(codePage, p, e);
    }
    case 'N':
    case 'F': {
        std::string_view t = trimmed(p, c.length);
        if (t.empty()) return std::monostate{};
        const char* b = t.data();
        const char* e = b + t.size();
        // The '+' is skipped for the two from_chars() reads below. Decimal::assign() receives the
        // untouched text.
        if (*b == '+') ++b;
        // A whole NUMERIC field becomes an int64 when it fits: "  42" gives 42. A longer number
        // runs past int64, so ptr or ec tells it apart and it goes on to the Decimal path.
        if (c.decimals == 0 && c.code == 'N') {
            std::int64_t n = 0;
            auto [ptr, ec] = std::from_chars(b, e, n);
            if (ec == std::errc() && ptr == e) return n;
        }
        // Decimals (and whole numbers beyond int64) are kept digit for
        // digit: a double would change an amount of more than 15 digits.
        Value out(std::in_place_type<Decimal>);
        if (std::get<Decimal>(out).assign(t)) return out;
        // Reached only for text that Decimal::assign() refuses, such as a FLOAT written with an
        // exponent.
        double x = 0;
        auto [ptr, ec] = std::from_chars(b, e, x);
        if (ec != std::errc() || ptr != e || !std::isfinite(x)) {
            // dBASE writes asterisks for a value that overflowed its width.
            if (std::all_of(t.begin(), t.end(), [](char ch) { return ch == '*'; })) return std::monostate{};
            // The asterisk test above means only a field of asterisks alone counts as null here.
            throw EngineError(status::Corrupt, fieldWhere(c) + " holds \"" + std::string(t) + "\", which is no number");
        }
        // Some writers put an exponent in FLOAT fields: its shortest text.
        return *Decimal::fromDouble(x);
    }
    case 'D': {
        // A date is YYYYMMDD: 4, 2 and 2 digits read in that order. Each group must be made of
        // digits only, and the date must then pass dateFromYmd().
        std::string_view t = trimmed(p, 8);
        if (t.empty() || t == "00000000") return std::monostate{};
        int ymd[3] = {0, 0, 0};
        const int widths[3] = {4, 2, 2};
        std::size_t at = 0;
        bool ok = t.size() == 8;
        for (int i = 0; ok && i < 3; ++i) {
            auto [ptr, ec] = std::from_chars(t.data() + at, t.data() + at + widths[i], ymd[i]);
            ok = ec == std::errc() && ptr == t.data() + at + widths[i];
            at += static_cast<std::size_t>(widths[i]);
        }
        Date dt;
        if (!ok || !dateFromYmd(ymd[0], ymd[1], ymd[2], dt))
            throw EngineError(status::Corrupt, fieldWhere(c) + " holds \"" + std::string(t) + "\", which is no date");
        return dt;
    }
    case 'L':
        switch (*p) {
        case 'T': case 't': case 'Y': case 'y': return true;
        case 'F': case 'f': case 'N': case 'n': return false;
        // A blank or '?' byte, which encodeField() writes for null, reads back as null.
        default: return std::monostate{};
        }
    default: return std::monostate{};
    }
}

// Gives the same result as decodeField(), but reuses what `out` already holds from the row before.
// A blank text sets `out` to null, so the next row takes the full path once.
void decodeFieldInto(const Column& c, const std::uint8_t* rec, int codePage, Value& out) {
    // A text of plain ASCII is its own UTF-8: it goes into the string the
    // value already holds, whose room the rows before it made.
    if (auto* s = std::get_if<std::string>(&out); s && c.code == 'C') {
        const std::uint8_t* p = rec + c.offset;
        std::size_t e = c.length;
        while (e > 0 && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
        if (std::all_of(p, p + e, [](std::uint8_t b) { return b < 0x80; })) {
            if (e == 0) out = std::monostate{};
            else s->assign(reinterpret_cast<const char*>(p), e);
            return;
        }
    }
    // A NUMERIC field with decimals or any FLOAT field reads straight into the Decimal already in
    // `out`. A blank field or a text that Decimal refuses falls through to decodeField().
    if (auto* x = std::get_if<Decimal>(&out); x && (c.code == 'N' || c.code == 'F') && (c.decimals > 0 || c.code == 'F')) {
        const std::string_view t = trimmed(rec + c.offset, c.length);
        if (!t.empty() && x->assign(t)) return;
    }
    out = decodeField(c, rec, codePage);
}

// Gives 0 for a blank pointer, which means the record has no memo. Any other text must be a whole
// decimal block number.
std::uint32_t memoBlock(const Column& c, const std::uint8_t* rec, const std::string& path) {
    std::string_view t = trimmed(rec + c.offset, c.length);
    if (t.empty()) return 0;
    std::uint32_t n = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || ptr != t.data() + t.size())
        fail(status::Corrupt, path, fieldWhere(c) + ": memo pointer \"" + std::string(t) + "\" is no block number");
    return n;
}

// Writes the block number right-aligned among blanks: 17 in a 10-byte field gives eight blanks
// then "17". Block 0 leaves the field blank.
void putMemoBlock(const Column& c, std::uint8_t* rec, std::uint32_t block) {
    std::uint8_t* p = rec + c.offset;
    std::memset(p, ' ', c.length);
    if (block == 0) return;
    const std::string s = std::to_string(block);
    std::memcpy(p + c.length - s.size(), s.data(), s.size());
}

namespace {

// Right-aligns text among blanks. The callers check first that the text fits in the width.
void putRight(std::uint8_t* p, std::size_t width, const std::string& text) {
    std::memset(p, ' ', width);
    std::memcpy(p + width - text.size(), text.data(), text.size());
}

}  // namespace

namespace {

// Decimal digits of a, right-aligned ending just before `end`; returns the first.
char* putDigits(char* end, std::uint64_t a) {
    // The do-while writes at least one digit, so 0 gives "0".
    do {
        *--end = static_cast<char>('0' + a % 10);
        a /= 10;
    } while (a);
    return end;
}

// The text of d with `decimals` digits after the point when d * 10^decimals
// is an integer below 2^50 that gives d back: then this text is the one
// "%.*f" prints (no other text of that many decimals lies as near) and it
// reads back as d. False when the slow path must decide.
bool exactFixedText(double d, int decimals, char* buf, std::size_t& len) {
    static const double p10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (decimals < 0 || decimals > 15) return false;
    const double r = d * p10[decimals];
    // The bound keeps k and its digits well inside int64, and the second test refuses any value
    // that does not scale to a whole number.
    if (!(std::fabs(r) < 1125899906842624.0) || r != std::nearbyint(r)) return false;
    const auto k = static_cast<std::int64_t>(r);
    // The reverse division must give d back exactly. Then 2.5 at 2 decimals becomes 250 and prints
    // "2.50", and 0.1 at 1 decimal becomes 1 and prints "0.1".
    if (static_cast<double>(k) / p10[decimals] != d) return false;
    char tmp[40];
    char* end = tmp + sizeof tmp;
    std::uint64_t a = static_cast<std::uint64_t>(k < 0 ? -k : k);
    char* b = end;
    if (decimals > 0) {
        for (int i = 0; i < decimals; ++i) {
            *--b = static_cast<char>('0' + a % 10);
            a /= 10;
        }
        *--b = '.';
    }
    b = putDigits(b, a);
    // -0.0 gives k of 0 and so prints without a sign, as encodeField() writes it.
    if (k < 0) *--b = '-';
    len = static_cast<std::size_t>(end - b);
    std::memcpy(buf, b, len);
    return true;
}

}  // namespace

// The fast way to write a plain value: ASCII text that fits, numbers whose text is exact, dates
// and booleans. It returns false, writing nothing, for anything else, which encodeField() must
// then handle. Null is written as blanks, or '?' for a logical field.
bool encodeFieldQuick(const Column& c, const Value& v, std::uint8_t* rec) {
    std::uint8_t* p = rec + c.offset;
    if (isNull(v)) {
        // A null memo is left to encodeField(), which also clears the memo bytes.
        if (c.code == 'M') return false;
        std::memset(p, c.code == 'L' ? '?' : ' ', c.length);
        return true;
    }
    switch (c.code) {
    case 'C': {
        const auto* s = std::get_if<std::string>(&v);
        // Text longer than the field would need cutting or refusing, and bytes of 80h or more need
        // a code page conversion, so both go the slow way.
        if (!s || s->size() > c.length) return false;
        for (char ch : *s)
            if (static_cast<unsigned char>(ch) >= 0x80) return false;
        std::memcpy(p, s->data(), s->size());
        std::memset(p + s->size(), ' ', c.length - s->size());
        return true;
    }
    case 'N':
    case 'F': {
        char buf[48];
        std::size_t len = 0;
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            // INT64_MIN is skipped because its negation would overflow.
            if (c.decimals > 15 || *i == INT64_MIN) return false;
            const std::uint64_t a = static_cast<std::uint64_t>(*i < 0 ? -*i : *i);
            char* end = buf + sizeof buf;
            char* b = end;
            // Integers get zero decimals: 42 in a field with 2 decimals becomes "42.00".
            if (c.decimals > 0) {
                b -= c.decimals;
                std::memset(b, '0', static_cast<std::size_t>(c.decimals));
                *--b = '.';
            }
            b = putDigits(b, a);
            if (*i < 0) *--b = '-';
            len = static_cast<std::size_t>(end - b);
            std::memmove(buf, b, len);
        } else if (const auto* d = std::get_if<double>(&v)) {
            if (!exactFixedText(*d, c.decimals, buf, len)) return false;
        } else if (const auto* x = std::get_if<Decimal>(&v)) {
            // A Decimal goes in as its own text only when its scale equals the field's decimals
            // and it fits the width.
            if (x->scale() != c.decimals || x->text.size() > c.length) return false;
            std::memset(p, ' ', c.length - x->text.size());
            std::memcpy(p + c.length - x->text.size(), x->text.data(), x->text.size());
            return true;
        } else {
            return false;
        }
        if (len > c.length) return false;
        std::memset(p, ' ', c.length - len);
        std::memcpy(p + c.length - len, buf, len);
        return true;
    }
    case 'D': {
        const auto* dt = std::get_if<Date>(&v);
        if (!dt) return false;
        int y = 0, m = 0, d = 0;
        ymdFromDate(*dt, y, m, d);
        // Five-digit or negative years do not fit eight digits; encodeField() reports them.
        if (y < 1 || y > 9999) return false;
        const int parts[] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, d / 10, d % 10};
        for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>('0' + parts[i]);
        return true;
    }
    case 'L': {
        const auto* b = std::get_if<bool>(&v);
        if (!b) return false;
        *p = *b ? 'T' : 'F';
        return true;
    }
    default:
        return false;
    }
}

// Writes a value into its field and gives back the value a later read of the field would give:
// trimmed or cut text, null for an empty text, the re-read number. A memo's bytes in the table's
// code page go to memoBytes for the caller to store. Refusals fail with the field, its type and
// its width.
Value encodeField(const Column& c, Value v, int codePage, OverlongText overlong, std::uint8_t* rec,
                  std::string& memoBytes, const std::string& path) {
    std::uint8_t* p = rec + c.offset;
    const char* typeName = c.code == 'C' ? "CHARACTER" : c.code == 'N' ? "NUMERIC" : c.code == 'F' ? "FLOAT"
                         : c.code == 'D' ? "DATE" : c.code == 'L' ? "LOGICAL" : "MEMO";
    auto bad = [&](Status st, const std::string& what) {
        fail(st, path, fieldWhere(c) + " (" + typeName + " " + std::to_string(c.length) +
                           (c.decimals ? "," + std::to_string(c.decimals) : std::string()) + "): " + what);
    };
    // Cleared first, so memoBytes stays empty for every non-memo field and for a null or empty
    // memo.
    memoBytes.clear();
    if (isNull(v)) {
        std::memset(p, c.code == 'L' ? '?' : ' ', c.length);
        return v;
    }
    switch (c.code) {
    case 'C': {
        std::string text;
        if (auto* s = std::get_if<std::string>(&v))
            text = std::move(*s);
        else if (auto* i = std::get_if<std::int64_t>(&v))
            text = std::to_string(*i);
        else
            bad(status::InvalidArgument, "needs a text");
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // A text of only blanks is stored as blanks and reads back as null, so null is returned.
        if (text.empty()) {
            std::memset(p, ' ', c.length);
            return std::monostate{};
        }
        bool cut = false;
        std::string bytes;
        try {
            // Converts into at most c.length bytes and sets cut when the text did not fit.
            bytes = fromUtf8Fit(codePage, text, c.length, cut);
        } catch (const EngineError& e) {
            bad(status::CodePage, e.what());
        }
        if (cut) {
            if (overlong == OverlongText::Refuse)
                bad(status::ValueTooLong, "the text \"" + text + "\" is longer than " + std::to_string(c.length) + " bytes");
            // The text handed back is the cut part read back, so the caller sees what was stored.
            text = toUtf8(codePage, bytes);
            while (!text.empty() && text.back() == ' ') text.pop_back();
        }
        std::memset(p, ' ', c.length);
        std::memcpy(p, bytes.data(), bytes.size());
        if (text.empty()) return std::monostate{};
        return text;
    }
    case 'N':
    case 'F': {
        std::string text;
        // Below the int64 maximum, so the conversion to int64 that follows always fits.
        const double limit = 9.2e18;
        // true and false become 1 and 0.
        if (auto* b = std::get_if<bool>(&v)) v = static_cast<std::int64_t>(*b ? 1 : 0);
        if (auto* d = std::get_if<double>(&v)) {
            if (!std::isfinite(*d)) bad(status::InvalidArgument, "not a finite number");
            // A whole double in a NUMERIC field without decimals is written as an integer, with no
            // decimal point.
            if (c.code == 'N' && c.decimals == 0 && *d == std::floor(*d) && std::fabs(*d) < limit)
                v = static_cast<std::int64_t>(*d);
        }
        if (auto* x = std::get_if<Decimal>(&v)) {
            // Exact: a decimal with more digits after the point than the
            // field keeps is refused, never rounded.
            if (x->usedScale() > c.decimals)
                bad(status::ValueTooLong, "the value " + x->text + " needs more than " + std::to_string(c.decimals) +
                                              " digits after the point");
            // The decimals are padded out to the field's scale.
            text = x->withScale(c.decimals).text;
        } else if (auto* i = std::get_if<std::int64_t>(&v)) {
            // 7 in a field with 2 decimals becomes "7.00".
            text = std::to_string(*i);
            if (c.decimals > 0) text += "." + std::string(static_cast<std::size_t>(c.decimals), '0');
        } else if (auto* d = std::get_if<double>(&v)) {
            // A double as large as 1e308 prints more than 300 digits in "%f", so the buffer has
            // room for any finite value.
            char buf[400];
            std::snprintf(buf, sizeof buf, "%.*f", c.decimals, *d);
            // The rounded text must read back as the same double. 0.125 at 2 decimals prints a
            // text that reads as another number and is refused.
            if (std::strtod(buf, nullptr) != *d)
                bad(status::ValueTooLong, "the value " + std::to_string(*d) + " needs more than " +
                                              std::to_string(c.decimals) + " digits after the point");
            text = buf;
            // -0.0 is written as 0.
            if (text[0] == '-' && std::all_of(text.begin() + 1, text.end(), [](char ch) { return ch == '0' || ch == '.'; }))
                text.erase(0, 1);
        } else {
            bad(status::InvalidArgument, "needs a number");
        }
        // One width check serves every number kind, sign and point included.
        if (text.size() > c.length)
            bad(status::ValueTooLong, "the value " + text + " needs " + std::to_string(text.size()) + " characters");
        // Re-read through decodeField(), so the value handed back is the one that a read of this
        // field gives.
        putRight(p, c.length, text);
        // The value as the field gives it back when read.
        return decodeField(c, rec, codePage);
    }
    case 'D': {
        auto* dt = std::get_if<Date>(&v);
        if (!dt) bad(status::InvalidArgument, "needs a date");
        int y = 0, m = 0, d = 0;
        ymdFromDate(*dt, y, m, d);
        // dBASE dates hold four-digit years only.
        if (y < 1 || y > 9999) bad(status::InvalidArgument, "the date lies outside the years 1 to 9999");
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        std::memcpy(p, buf, 8);
        return v;
    }
    case 'L': {
        auto* b = std::get_if<bool>(&v);
        if (!b) bad(status::InvalidArgument, "needs true or false");
        *p = *b ? 'T' : 'F';
        return v;
    }
    // Memo: the field is left blank here, and the caller writes memoBytes and then the block
    // number with putMemoBlock().
    default: {
        auto* s = std::get_if<std::string>(&v);
        if (!s) bad(status::InvalidArgument, "needs a text");
        std::memset(p, ' ', c.length);
        // An empty memo stores no block and reads back as null.
        if (s->empty()) return std::monostate{};
        try {
            memoBytes = fromUtf8(codePage, *s);
        } catch (const EngineError& e) {
            bad(status::CodePage, e.what());
        }
        // dBASE III memos end at the first 1Ah byte.
        if (memoBytes.find('\x1a') != std::string::npos) bad(status::InvalidArgument, "a memo text holds no 1Ah byte");
        return v;
    }
    }
}

// Reads the first 24 bytes of the memo file. A level-3 memo file carries 03h at byte 16 and keeps
// the default block size. Any other file may give its block size at byte 20, which is taken only
// when it is a multiple of 64 from 64 to 32768.
MemoReader::MemoReader(ReadAt read, std::uint64_t fileSize, std::string path)
    : read_(std::move(read)), fileSize_(fileSize), path_(std::move(path)) {
    std::uint8_t h[24] = {};
    const std::size_t got = read_(0, h, sizeof h);
    if (got >= 22 && h[16] != 0x03) {
        const std::size_t bs = get16(h + 20);
        if (bs >= 64 && bs <= 32768 && bs % 64 == 0) blockSize_ = bs;
    }
}

// Gives the raw bytes of a memo, not yet converted from the code page. Block 0 is the header block
// and is refused.
std::string MemoReader::read(std::uint32_t block) const {
    const std::uint64_t at = static_cast<std::uint64_t>(block) * blockSize_;
    if (block == 0 || at >= fileSize_)
        fail(status::Corrupt, path_, "memo block " + std::to_string(block) + " lies outside the memo file");
    std::uint8_t head[8] = {};
    const std::size_t got = read_(at, head, sizeof head);
    // A block that starts with FF FF 08 00 has a 32-bit length that counts these 8 head bytes, so
    // a length of 13 gives 5 bytes of text.
    if (got == 8 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
        const std::uint32_t len = get32(head + 4);
        if (len < 8 || at + len > fileSize_)
            fail(status::Corrupt, path_, "memo at block " + std::to_string(block) + " claims " + std::to_string(len) +
                                             " bytes, past the end of the memo file");
        std::string out(len - 8, '\0');
        if (read_(at + 8, reinterpret_cast<std::uint8_t*>(out.data()), out.size()) != out.size())
            fail(status::ReadFailed, path_, "memo file ended early");
        return out;
    }
    // dBASE III layout: text up to the first 1Ah.
    std::string out;
    // Without that head, the text runs block by block until the first 1Ah or the end of the file.
    std::uint8_t buf[kMemoBlock];
    std::uint64_t pos = at;
    while (pos < fileSize_) {
        const std::size_t n = read_(pos, buf, sizeof buf);
        if (n == 0) break;
        const auto* end = std::find(buf, buf + n, 0x1A);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(end - buf));
        if (end != buf + n) break;
        pos += n;
    }
    return out;
}

// Blocks start at 1 or later, since block 0 holds the file header.
MemoWriter::MemoWriter(int level, std::string dbfStem, std::uint32_t nextBlock)
    : level_(level), stem_(std::move(dbfStem)), next_(nextBlock < 1 ? 1 : nextBlock) {}

// Adds one memo to the buffered blocks, padded with zeros to whole blocks, and returns its first
// block number. A level-4 memo of 10 bytes takes 8 + 10 + 2 = 20 bytes and so one block.
std::uint32_t MemoWriter::add(std::string_view bytes) {
    const std::uint32_t block = next_;
    const std::size_t start = blocks_.size();
    // Level 3: the text followed by two 1Ah bytes, the end mark MemoReader looks for.
    if (level_ == 3) {
        blocks_.insert(blocks_.end(), bytes.begin(), bytes.end());
        blocks_.push_back(0x1A);
        blocks_.push_back(0x1A);
    } else {
        const std::uint8_t head[4] = {0xFF, 0xFF, 0x08, 0x00};
        blocks_.insert(blocks_.end(), head, head + 4);
        std::uint8_t len[4];
        // The stored length counts the 8 head bytes, as MemoReader::read() expects.
        put32(len, static_cast<std::uint32_t>(bytes.size() + 8));
        blocks_.insert(blocks_.end(), len, len + 4);
        blocks_.insert(blocks_.end(), bytes.begin(), bytes.end());
        // Not counted in the length: readers that take the length for the
        // text alone stop here.
        blocks_.push_back(0x1F);
        blocks_.push_back(0x1F);
    }
    const std::size_t used = blocks_.size() - start;
    const std::size_t nblocks = (used + kMemoBlock - 1) / kMemoBlock;
    blocks_.resize(start + nblocks * kMemoBlock, 0);
    // Block numbers must stay within 32 bits.
    if (next_ + nblocks > 0xFFFFFFF0u) throw EngineError(status::WriteFailed, "memo file is full");
    next_ += static_cast<std::uint32_t>(nblocks);
    return block;
}

// Bytes 0 to 3 give the next free block. At level 3 byte 16 is set to 03h, which tells MemoReader
// to keep its default block size. Other levels get the upper-cased first 8 bytes of the stem at
// byte 8 and the block size at byte 20.
std::vector<std::uint8_t> MemoWriter::headerBlock() const {
    std::vector<std::uint8_t> h(kMemoBlock, 0);
    put32(h.data(), next_);
    if (level_ == 3) {
        h[16] = 0x03;
    } else {
        std::string stem = stem_.substr(0, 8);
        for (auto& ch : stem)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        std::memcpy(h.data() + 8, stem.data(), stem.size());
        put16(h.data() + 20, static_cast<std::uint16_t>(kMemoBlock));
    }
    return h;
}

// Hands over the blocks buffered so far and leaves the buffer empty. next_ keeps counting, so
// later add() calls and headerBlock() go on from the right block.
std::vector<std::uint8_t> MemoWriter::takeBlocks() {
    std::vector<std::uint8_t> out;
    out.swap(blocks_);
    return out;
}

}  // namespace engine::dbase
