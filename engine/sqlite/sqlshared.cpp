/*
 * Converts between engine dates, times and timestamps and their ISO texts, writes doubles as exact
 * decimal text, and quotes or rewrites identifiers for the SQLite and PostgreSQL drivers. Dates
 * pass through day numbers: daysFromCivil and civilFromDays map engine day numbers to astronomical
 * year, month and day. The text writers build on those two, and the three parsers share
 * parseDatePart and parseTimePart. validSqlName rewrites a name into one the server of a driver
 * type accepts, using a PostgreSQL reserved-word list or SQLite's own keyword check. The remaining
 * helpers build field-type entries and decide how a fixed-width number field is kept on a server.
 */
#include "engine/sqlite/sqlshared.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/database.h"
#include "engine/errors.h"

namespace engine::sql {
namespace {

// Day 1 of the engine is 0001-01-01, and this is that day's Unix day number, so subtracting it and
// adding 1 turns Unix days into engine days.
constexpr std::int64_t kUnixDayOfDay1 = -719162;  // 0001-01-01 counted from 1970-01-01

// Division that rounds toward minus infinity for a positive b, where C++ truncates toward zero:
// floorDiv(-1, 400) gives -1 but -1 / 400 gives 0. The era and day splits below need this for
// years and timestamps before the epoch.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return (a >= 0 ? a : a - (b - 1)) / b; }

// Reads exactly n digits at p; false when one is not a digit.
bool digits(std::string_view s, std::size_t p, std::size_t n, int& out) {
    if (p + n > s.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[p + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

int daysInMonth(std::int64_t y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The leap rule runs on astronomical years, so year 0 (1 BC) and year -4 (5 BC) are leap
    // years. m must be 1..12, and parseDatePart checks the month before calling.
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

// "YYYY-MM-DD" (4 or more year digits, optional leading "-") with an
// optional " BC" anywhere after it; `rest` gets what follows the date.
bool parseDatePart(std::string_view text, std::int64_t& days, std::string_view& rest, bool& bc) {
    std::size_t p = 0;
    bool negative = false;
    if (p < text.size() && text[p] == '-') {
        negative = true;
        ++p;
    }
    std::size_t start = p;
    std::int64_t year = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - start < 9) year = year * 10 + (text[p++] - '0');
    if (p - start < 4 || p >= text.size() || text[p] != '-') return false;
    int month = 0, day = 0;
    // The "-MM-DD" layout puts the month at p+1, a '-' at p+3 and the day at p+4, and p += 6 then
    // steps past all six characters.
    if (!digits(text, p + 1, 2, month) || p + 3 >= text.size() || text[p + 3] != '-' || !digits(text, p + 4, 2, day))
        return false;
    p += 6;
    rest = text.substr(p);
    bc = false;
    // " BC" may also follow a time, as in "0044-03-15 12:00:00 BC". Everything from it on is cut
    // from rest, so the time parser never sees it.
    if (auto bcPos = rest.find(" BC"); bcPos != std::string_view::npos) {
        bc = true;
        rest = rest.substr(0, bcPos);
    }
    if (negative) year = -year;
    // BC years count from 1 with no year 0, so "0044-03-15 BC" gives astronomical year 1 - 44 =
    // -43.
    if (bc) year = 1 - year;
    // The day is checked against the astronomical year, so "0001-02-29 BC" (year 0) is accepted
    // and "0002-02-29 BC" (year -1) is not.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    days = daysFromCivil(year, month, day);
    return true;
}

// "HH:MM[:SS[.fff...]]" then an optional offset "+hh[:mm]" / "-hh" / "Z"
// (ignored: the connection runs in UTC). Microseconds since midnight.
bool parseTimePart(std::string_view text, std::int64_t& micros) {
    int h = 0, m = 0, s = 0;
    // Hours and minutes are required, with exactly two digits each, so "9:05" fails.
    if (!digits(text, 0, 2, h) || text.size() < 5 || text[2] != ':' || !digits(text, 3, 2, m)) return false;
    std::size_t p = 5;
    if (p < text.size() && text[p] == ':') {
        if (!digits(text, p + 1, 2, s)) return false;
        p += 3;
    }
    std::int64_t frac = 0;
    if (p < text.size() && text[p] == '.') {
        ++p;
        int n = 0;
        // Only the first six fraction digits count; later ones are skipped, not rounded.
        // ".1234567" gives 123456 µs, and shorter fractions are padded, so ".5" gives 500000.
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            if (n < 6) {
                frac = frac * 10 + (text[p] - '0');
                ++n;
            }
            ++p;
        }
        while (n++ < 6) frac *= 10;
    }
    // Only an offset may follow the time. Its digits are neither read nor checked, so
    // "13:04+05:30" parses as 13:04.
    if (p < text.size() && text[p] != '+' && text[p] != '-' && text[p] != 'Z') return false;
    // 24:00:00 is accepted only with nothing after the hour, and a second of 60 allows a leap
    // second. Both pass into micros unchanged, so 24:00 yields 86400000000.
    if (h > 24 || m > 59 || s > 60 || (h == 24 && (m || s || frac))) return false;
    micros = ((static_cast<std::int64_t>(h) * 60 + m) * 60 + s) * 1000000 + frac;
    return true;
}

std::string fractionText(std::int64_t micros) {
    // Whole seconds get no fraction. Otherwise six digits are written and trailing zeros dropped:
    // 123000 gives ".123" and 5 gives ".000005". micros must be below 1000000.
    if (micros == 0) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(micros));
    std::string out(buf);
    while (out.back() == '0') out.pop_back();
    return out;
}

std::string yearMonthDay(std::int64_t days, bool bcSuffix) {
    Civil c = civilFromDays(days);
    if (c.year >= 1 && c.year <= 9999) {
        // The common case without printf: batch moves write one per row.
        char buf[10];
        auto y = static_cast<int>(c.year);
        buf[0] = static_cast<char>('0' + y / 1000);
        buf[1] = static_cast<char>('0' + y / 100 % 10);
        buf[2] = static_cast<char>('0' + y / 10 % 10);
        buf[3] = static_cast<char>('0' + y % 10);
        buf[4] = '-';
        buf[5] = static_cast<char>('0' + c.month / 10);
        buf[6] = static_cast<char>('0' + c.month % 10);
        buf[7] = '-';
        buf[8] = static_cast<char>('0' + c.day / 10);
        buf[9] = static_cast<char>('0' + c.day % 10);
        return std::string(buf, 10);
    }
    char buf[48];
    // Years outside 1..9999 take this path. With bcSuffix, year 0 becomes "0001-... BC" and -43
    // becomes "0044-... BC". Without it, negative years carry a leading "-", and years above 9999
    // print all their digits.
    if (c.year <= 0 && bcSuffix)
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d BC", static_cast<long long>(1 - c.year), c.month, c.day);
    else if (c.year < 0)
        std::snprintf(buf, sizeof buf, "-%04lld-%02d-%02d", static_cast<long long>(-c.year), c.month, c.day);
    else
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month, c.day);
    return buf;
}

// Words PostgreSQL reserves (also as type or function names): a table or
// column of that name needs quotes.
const std::set<std::string>& pgReserved() {
    // The words are lower case and looked up exactly, so validSqlName must fold a PostgreSQL name
    // to lower case before the lookup.
    static const std::set<std::string> words = {
        "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "authorization",
        "binary", "both", "case", "cast", "check", "collate", "collation", "column", "concurrently",
        "constraint", "create", "cross", "current_catalog", "current_date", "current_role",
        "current_schema", "current_time", "current_timestamp", "current_user", "default", "deferrable",
        "desc", "distinct", "do", "else", "end", "except", "false", "fetch", "for", "foreign", "freeze",
        "from", "full", "grant", "group", "having", "ilike", "in", "initially", "inner", "intersect",
        "into", "is", "isnull", "join", "lateral", "leading", "left", "like", "limit", "localtime",
        "localtimestamp", "natural", "not", "notnull", "null", "offset", "on", "only", "or", "order",
        "outer", "overlaps", "placing", "primary", "references", "returning", "right", "select",
        "session_user", "similar", "some", "symmetric", "system_user", "table", "tablesample", "then",
        "to", "trailing", "true", "union", "unique", "user", "using", "variadic", "verbose", "when",
        "where", "window", "with"};
    return words;
}

// Length of the UTF-8 character starting with byte c (1 for a stray byte).
std::size_t charLength(unsigned char c) {
    // Continuation bytes 0x80–0xBF also count as 1. validSqlName calls this only on bytes where a
    // character starts.
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

}  // namespace

// Shifts the year to start in March so a leap day is the last day of its year, then splits it into
// 400-year eras of 146097 days counted from 0000-03-01, 719468 days before 1970-01-01. For
// 0001-01-01: y=0, doy=306, doe=306, Unix day -719162, engine day 1.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t unixDays = era * 146097 + doe - 719468;
    return unixDays - kUnixDayOfDay1 + 1;
}

Civil civilFromDays(std::int64_t days) {
    // The inverse: z counts days from 0000-03-01, doe and yoe place the day in its era and year,
    // and mp is the month counted from March (0 = March, 10 = January). Day 1 gives z = 306 and mp
    // = 10, which is 0001-01-01.
    std::int64_t z = days - 1 + kUnixDayOfDay1 + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    return c;
}

std::string dateText(Date d, bool bcSuffix) { return yearMonthDay(d.days, bcSuffix); }

std::string timeText(Time t) {
    // Hours are not reduced modulo 24, so 86400000 ms prints as "24:00:00". ms % 1000 is turned
    // into microseconds for fractionText, so 47045123 gives "13:04:05.123".
    const std::int64_t ms = t.ms;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60));
    return buf + fractionText(ms % 1000 * 1000);
}

std::string timestampText(Timestamp t, bool bcSuffix) {
    // Microseconds are what both servers keep.
    const auto micros = static_cast<std::int64_t>(std::llround(t.ms * 1000.0));
    const std::int64_t perDay = 86400000000LL;
    // Timestamp ms counts from midnight of engine day 0, the scale parseTimestamp writes. floorDiv
    // keeps inDay within 0..perDay-1 for times before that day, so the time of day is never
    // negative.
    const std::int64_t days = floorDiv(micros, perDay);
    const std::int64_t inDay = micros - days * perDay;
    // The date is written without the suffix so that " BC" can go after the time instead.
    std::string date = yearMonthDay(days, false);
    char buf[32];
    std::snprintf(buf, sizeof buf, " %02lld:%02lld:%02lld", static_cast<long long>(inDay / 3600000000LL),
                  static_cast<long long>(inDay / 60000000 % 60), static_cast<long long>(inDay / 1000000 % 60));
    std::string out = date + buf + fractionText(inDay % 1000000);
    // The astronomical year is swapped for its BC count: year 0 turns "0000-12-31 13:04:05" into
    // "0001-12-31 13:04:05 BC". find('-', 1) skips the sign of a negative year.
    if (bcSuffix && civilFromDays(days).year <= 0) {
        Civil c = civilFromDays(days);
        char y[24];
        std::snprintf(y, sizeof y, "%04lld", static_cast<long long>(1 - c.year));
        out = y + out.substr(out.find('-', 1)) + " BC";
    }
    return out;
}

bool parseDate(std::string_view text, Date& out) {
    std::int64_t days = 0;
    std::string_view rest;
    bool bc = false;
    // Any text after the date other than " BC", such as a time or an offset, makes this fail.
    if (!parseDatePart(text, days, rest, bc) || !rest.empty()) return false;
    // A day number that does not fit Date's 32-bit field is rejected, not wrapped.
    if (days < INT32_MIN || days > INT32_MAX) return false;
    out.days = static_cast<std::int32_t>(days);
    return true;
}

bool parseTime(std::string_view text, Time& out) {
    std::int64_t micros = 0;
    if (!parseTimePart(text, micros)) return false;
    // Microseconds are truncated to milliseconds, and any offset is ignored.
    out.ms = static_cast<std::int32_t>(micros / 1000);
    return true;
}

bool parseTimestamp(std::string_view text, Timestamp& out) {
    std::int64_t days = 0;
    std::string_view rest;
    bool bc = false;
    if (!parseDatePart(text, days, rest, bc)) return false;
    std::int64_t micros = 0;
    // A bare date gives midnight, and the time may follow either a space or "T". "0001-12-31
    // 13:04:05 BC" parses because parseDatePart has already cut " BC" from rest.
    if (!rest.empty()) {
        if (rest[0] != ' ' && rest[0] != 'T') return false;
        if (!parseTimePart(rest.substr(1), micros)) return false;
    }
    out.ms = static_cast<double>(days) * kMsPerDay + static_cast<double>(micros) / 1000.0;
    return true;
}

std::string numberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    // to_chars without a format gives the shortest text that reads back as the same double, and 64
    // bytes hold any double.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string quoteIdent(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    for (char c : name) {
        // Doubling the quote keeps it inside the name, so a"b becomes "a""b".
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string validSqlName(std::string_view driverType, std::string_view name) {
    // databaseImplementation maps the driver type to its server, and any result other than "PGSQL"
    // follows SQLite's rules.
    const std::string impl = databaseImplementation(std::string(driverType));
    const bool pg = impl == "PGSQL";
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A whole multi-byte character is copied, clipped at the end of name if it is cut short
        // there.
        if (c >= 0x80) {
            // Letters of other scripts are identifier characters for both servers.
            std::size_t n = std::min(charLength(c), name.size() - i);
            out.append(name.substr(i, n));
            i += n;
            continue;
        }
        char ch = static_cast<char>(c);
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        // PostgreSQL folds unquoted names to lower case, so the name is lower-cased here to keep
        // its meaning unquoted. '$' is kept only for PostgreSQL and never as the first character.
        // "Order Date" gives "order_date" for PostgreSQL, and "2nd" gives "_2nd" for either
        // server.
        if (pg && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (letter || (ch >= '0' && ch <= '9') || ch == '_' || (pg && ch == '$' && !out.empty()))
            out.push_back(ch);
        else
            out.push_back('_');
        ++i;
    }
    // This check comes after the loop, which does nothing on empty input, and it must come before
    // out[0] is read.
    if (name.empty()) fail(status::InvalidArgument, "", "an empty name is not a valid SQL name");
    if (out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
    if (pg) {
        // NAMEDATALEN - 1 bytes, cut before a character that would not fit.
        if (out.size() > 63) {
            std::size_t cut = 0;
            for (std::size_t i = 0; i < out.size();) {
                std::size_t n = charLength(static_cast<unsigned char>(out[i]));
                // A character that would cross byte 63 is dropped whole, so the result never ends
                // in a partial UTF-8 sequence.
                if (i + n > 63) break;
                i += n;
                cut = i;
            }
            out.resize(cut);
        }
        // Runs after the cut so it sees the final name; "order" gives "order_".
        if (pgReserved().count(out)) out.push_back('_');
    } else {
        // sqlite3_keyword_check reports whether the text is an SQLite keyword, and a trailing "_"
        // makes it an ordinary name. SQLite reserves names starting with "sqlite_" in any case for
        // its own objects, hence the leading "_" on the next line.
        if (sqlite3_keyword_check(out.data(), static_cast<int>(out.size()))) out.push_back('_');
        if (out.size() >= 7 && upperAscii(out.substr(0, 7)) == "SQLITE_") out.insert(out.begin(), '_');
    }
    return out;
}

void serverFail(std::string_view where, std::string_view message) {
    std::string m(message);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    fail(status::ServerError, where, m);
}

SqlFieldTypeInfo sqlFieldType(const char* name, FieldType type, int physical, int logical, int minSize, int maxSize,
                              const char* native, int minUnits2, int maxUnits2, bool ranges) {
    SqlFieldTypeInfo i;
    i.info.name = name;
    i.info.type = type;
    i.info.physical = physical;
    i.info.logical = logical;
    i.info.minSize = minSize;
    i.info.maxSize = maxSize;
    // Every entry made here is marked creatable, and ranges sets minimum and maximum support
    // together.
    i.info.creatable = true;
    i.nativeName = native;
    i.minUnits2 = minUnits2;
    i.maxUnits2 = maxUnits2;
    i.canMinimum = i.canMaximum = ranges;
    return i;
}

// Up to 9 digits with no decimals: 999999999 fits a signed 32-bit integer, while 10 digits may
// not.
bool integerWidth(const FieldDef& f) { return f.type == FieldType::Number && f.size > 0 && f.size <= 9 && f.decimals <= 0; }

int exactDigits(const FieldDef& f) {
    if (f.type != FieldType::Number || f.size <= 0 || integerWidth(f)) return 0;
    // The decimal point takes one character of the width, and at least one integer digit is kept.
    // N(10,2) gives max(9, 3) = 9, N(3,2) gives max(2, 3) = 3, and N(12,0) gives 12.
    return std::max(f.size - (f.decimals > 0 ? 1 : 0), f.decimals + 1);
}

}  // namespace engine::sql
