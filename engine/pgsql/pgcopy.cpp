/*
 * Turns rows into PostgreSQL's binary COPY form and reads such rows back. appendBinaryRow writes a
 * field count, then hands each value to encode, which picks the binary form by the column's oid
 * after converting the value with wholeNumber, realNumber or asText; if any value does not fit,
 * the row's bytes are cut off again. decodeBinaryRow reverses this with Reader over big-endian
 * bytes, and numericText rebuilds a numeric's text from its groups. appendNumeric turns decimal
 * text into the numeric's base-10000 groups with weight, sign and scale, first trying
 * appendPlainNumeric, a stack-only path, before a general one that also takes exponents.
 */
#include "engine/pgsql/pgcopy.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/sqlite/sqlshared.h"

namespace engine::pgsql {
namespace {

// The server counts days and microseconds from 2000-01-01.
const std::int64_t kEpochDay = sql::daysFromCivil(2000, 1, 1);
// Microseconds in a day, 86400 × 1 000 000, used to move timestamps between milliseconds here and
// the server's microsecond count.
constexpr std::int64_t kMicrosPerDay = 86400000000LL;

// All integers go out big-endian, most significant byte first, as the binary COPY format requires.
void put16(std::string& out, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(b, 2);
}
void put32(std::string& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(b, 4);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v >> 32));
    put32(out, static_cast<std::uint32_t>(v));
}
// A value of fixed size: its length, then its bytes.
void fixed16(std::string& out, std::int64_t v) { put32(out, 2), put16(out, static_cast<std::uint16_t>(v)); }
void fixed32(std::string& out, std::int64_t v) { put32(out, 4), put32(out, static_cast<std::uint32_t>(v)); }
void fixed64(std::string& out, std::int64_t v) { put32(out, 8), put64(out, static_cast<std::uint64_t>(v)); }
// A length-prefixed value; the size is narrowed to 32 bits, as the format's length word holds no
// more.
void bytes(std::string& out, std::string_view s) {
    put32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

// An integer as given: a whole number (also a whole double or a text
// that reads as one exactly).
bool wholeNumber(const Value& v, std::int64_t& n) {
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        n = *i;
        return true;
    }
    if (auto* d = std::get_if<double>(&v)) {
        // Only a finite double with no fraction, below 9.2e18 in size so the cast to int64 cannot
        // overflow; 3.0 gives 3, while 3.5 or 1e19 give false.
        if (!std::isfinite(*d) || std::trunc(*d) != *d || std::fabs(*d) >= 9.2e18) return false;
        n = static_cast<std::int64_t>(*d);
        return true;
    }
    if (auto* b = std::get_if<bool>(&v)) {
        n = *b ? 1 : 0;
        return true;
    }
    if (auto* x = std::get_if<Decimal>(&v)) {
        const auto i = x->toInt64();
        if (i) n = *i;
        return i.has_value();
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        auto r = std::from_chars(s->data(), s->data() + s->size(), n);
        // The whole text must be read: "12" gives 12, while "12x", " 12" or "" give false.
        return r.ec == std::errc() && r.ptr == s->data() + s->size() && !s->empty();
    }
    return false;
}

bool realNumber(const Value& v, double& d) {
    if (auto* x = std::get_if<double>(&v)) {
        d = *x;
        return true;
    }
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        // Integers beyond 2^53 are refused, since above that a double cannot hold every integer
        // and the value could change.
        if (*i > (1LL << 53) || *i < -(1LL << 53)) return false;  // beyond a double's exact integers
        d = static_cast<double>(*i);
        return true;
    }
    if (auto* b = std::get_if<bool>(&v)) {
        d = *b ? 1 : 0;
        return true;
    }
    if (auto* x = std::get_if<Decimal>(&v)) {
        // Only a decimal the double gives back exactly.
        const auto exact = x->exactDouble();
        if (exact) d = *exact;
        return exact.has_value();
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        auto r = std::from_chars(s->data(), s->data() + s->size(), d);
        // from_chars also reads texts such as "inf" or "nan"; isfinite refuses them, so such a
        // value falls back to the text path.
        return r.ec == std::errc() && r.ptr == s->data() + s->size() && !s->empty() && std::isfinite(d);
    }
    return false;
}

// A value written into a text column as the text path writes it.
bool asText(const Value& v, std::string& scratch, std::string_view& text) {
    if (auto* s = std::get_if<std::string>(&v)) {
        text = *s;
        return true;
    }
    if (auto* b = std::get_if<Bytes>(&v)) {
        // Bytes go into a text column unchanged, their bytes taken as the text.
        text = std::string_view(reinterpret_cast<const char*>(b->data.data()), b->data.size());
        return true;
    }
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        char buf[24];
        scratch.assign(buf, std::to_chars(buf, buf + sizeof buf, *i).ptr);
    } else if (auto* d = std::get_if<double>(&v)) {
        scratch = sql::numberText(*d);
    } else if (auto* b = std::get_if<bool>(&v)) {
        scratch = *b ? "t" : "f";
    } else if (auto* day = std::get_if<Date>(&v)) {
        scratch = sql::dateText(*day, true);
    } else if (auto* t = std::get_if<Time>(&v)) {
        // A time outside one day gives false, so the row is sent as text and the server reports
        // it.
        if (t->ms < 0 || t->ms >= 86400000) return false;
        scratch = sql::timeText(*t);
    } else if (auto* ts = std::get_if<Timestamp>(&v)) {
        if (!std::isfinite(ts->ms)) return false;
        scratch = sql::timestampText(*ts, true);
    } else if (auto* x = std::get_if<Decimal>(&v)) {
        scratch = x->text;
    } else {
        return false;
    }
    text = scratch;
    return true;
}

// Appends one value as its int32 length and then its bytes, chosen by the column's oid. A false
// return means nothing was written for this value: each case returns before it writes, and numeric
// cuts its own partial output.
bool encode(std::string& out, const Value& v, unsigned oid, std::string& scratch) {
    if (std::holds_alternative<std::monostate>(v)) {
        // A length of -1, with no bytes after it, is COPY's NULL.
        put32(out, 0xFFFFFFFFu);  // NULL
        return true;
    }
    switch (oid) {
    case kBool:
        // Only a real bool is written here; an integer or text given for a bool column gives false
        // and goes as text.
        if (auto* b = std::get_if<bool>(&v)) {
            put32(out, 1);
            out.push_back(*b ? 1 : 0);
            return true;
        }
        return false;
    case kInt2:
    case kInt4:
    case kInt8: {
        std::int64_t n = 0;
        if (!wholeNumber(v, n)) return false;
        if (oid == kInt2) {
            // The value must fit the column's width: 40000 for an int2 column gives false.
            if (n < INT16_MIN || n > INT16_MAX) return false;
            fixed16(out, n);
        } else if (oid == kInt4) {
            if (n < INT32_MIN || n > INT32_MAX) return false;
            fixed32(out, n);
        } else {
            fixed64(out, n);
        }
        return true;
    }
    case kFloat4: {
        double d = 0;
        if (!realNumber(v, d)) return false;
        const auto f = static_cast<float>(d);
        // Only a value the float holds exactly: the server rounds texts itself.
        if (static_cast<double>(f) != d && !std::isnan(d)) return false;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        put32(out, 4);
        put32(out, bits);
        return true;
    }
    case kFloat8: {
        double d = 0;
        if (!realNumber(v, d)) return false;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        put32(out, 8);
        put64(out, bits);
        return true;
    }
    case kNumeric: {
        std::string_view text;
        if (auto* s = std::get_if<std::string>(&v)) {
            text = *s;
        } else if (auto* x = std::get_if<Decimal>(&v)) {
            text = x->text;
        } else if (auto* i = std::get_if<std::int64_t>(&v)) {
            char buf[24];
            scratch.assign(buf, std::to_chars(buf, buf + sizeof buf, *i).ptr);
            text = scratch;
        } else if (auto* d = std::get_if<double>(&v)) {
            if (!std::isfinite(*d)) return false;
            scratch = sql::numberText(*d);
            text = scratch;
        } else {
            return false;
        }
        const std::size_t at = out.size();
        // A placeholder length word; the numeric's size is known only after appendNumeric has
        // written it.
        put32(out, 0);
        if (!appendNumeric(out, text)) {
            out.resize(at);
            return false;
        }
        const auto len = static_cast<std::uint32_t>(out.size() - at - 4);
        // Writes len big-endian into the placeholder: byte k takes bits 24−8k and below.
        for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<char>(len >> (24 - 8 * k));
        return true;
    }
    case kText:
    case kVarchar:
    case kBpchar: {
        std::string_view text;
        if (!asText(v, scratch, text)) return false;
        bytes(out, text);
        return true;
    }
    case kBytea:
        if (auto* b = std::get_if<Bytes>(&v)) {
            bytes(out, std::string_view(reinterpret_cast<const char*>(b->data.data()), b->data.size()));
            return true;
        }
        return false;
    case kDate:
        if (auto* d = std::get_if<Date>(&v)) {
            // Days from 2000-01-01: a Date whose days equal kEpochDay is written as 0.
            fixed32(out, static_cast<std::int64_t>(d->days) - kEpochDay);
            return true;
        }
        return false;
    case kTime:
        if (auto* t = std::get_if<Time>(&v)) {
            if (t->ms < 0 || t->ms >= 86400000) return false;
            // Milliseconds of the day times 1000 gives the server's microseconds.
            fixed64(out, static_cast<std::int64_t>(t->ms) * 1000);
            return true;
        }
        return false;
    case kTimestamp:
    case kTimestamptz:
        if (auto* t = std::get_if<Timestamp>(&v)) {
            // Microseconds, as the text path rounds them.
            if (!std::isfinite(t->ms) || std::fabs(t->ms) >= 9e15) return false;
            fixed64(out, std::llround(t->ms * 1000.0) - kEpochDay * kMicrosPerDay);
            return true;
        }
        if (auto* d = std::get_if<Date>(&v)) {
            // A date in a timestamp column is written as midnight of that day.
            fixed64(out, (static_cast<std::int64_t>(d->days) - kEpochDay) * kMicrosPerDay);
            return true;
        }
        return false;
    default: return false;
    }
}

}  // namespace

// True only for a non-empty list whose every oid has a case in encode and decodeBinaryRow.
bool binaryCopyTakes(const std::vector<unsigned>& oids) {
    for (unsigned oid : oids) {
        switch (oid) {
        case kBool: case kBytea: case kInt8: case kInt2: case kInt4: case kText: case kFloat4: case kFloat8:
        case kBpchar: case kVarchar: case kDate: case kTime: case kTimestamp: case kTimestamptz: case kNumeric:
            break;
        default: return false;
        }
    }
    // The field count goes into a 16-bit word that the format reads as signed, so a row has fewer
    // than 32768 columns.
    return !oids.empty() && oids.size() < 32768;
}

std::string_view binaryCopyHeader() {
    // Signature, flags (no oids), length of the header extension.
    static const char h[19] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\xff', '\r', '\n', '\0', 0, 0, 0, 0, 0, 0, 0, 0};
    return {h, sizeof h};
}

std::string_view binaryCopyTrailer() {
    // The trailer is a field count of -1.
    static const char t[2] = {'\xff', '\xff'};
    return {t, sizeof t};
}

bool appendBinaryRow(std::string& out, const Row& row, const std::vector<unsigned>& oids) {
    // Where the row starts, so a refused value cuts away the whole row, count included.
    const std::size_t mark = out.size();
    put16(out, static_cast<std::uint16_t>(row.size()));
    // Reused from call to call on each thread. It holds a converted text only until encode has
    // appended it. oids must have an entry for each value in row.
    thread_local std::string scratch;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!encode(out, row[i], oids[i], scratch)) {
            out.resize(mark);
            return false;
        }
    }
    return true;
}

namespace {

// Reads big-endian unsigned integers of 1 to 8 bytes. At the end of the input it stops without
// error and returns what it has read.
struct Reader {
    std::string_view s;
    std::size_t p = 0;
    std::uint64_t get(int bytes) {
        std::uint64_t v = 0;
        for (int k = 0; k < bytes && p < s.size(); ++k) v = (v << 8) | static_cast<unsigned char>(s[p++]);
        return v;
    }
};

// Reads ndigits, weight, sign and dscale, then the base-10000 groups. Group w is the w-th group,
// or 0 outside the list. Example: 12.5 arrives as groups {12, 5000}, weight 0, dscale 1, and
// prints as "12" then "5000" cut to "5".
std::string numericText(Reader in) {
    const auto ndigits = static_cast<std::int16_t>(in.get(2));
    const auto weight = static_cast<std::int16_t>(in.get(2));
    const auto sign = static_cast<std::uint16_t>(in.get(2));
    const auto dscale = static_cast<std::int16_t>(in.get(2));
    std::vector<int> digits;
    for (int i = 0; i < ndigits; ++i) digits.push_back(static_cast<int>(in.get(2)));
    auto group = [&](int i) { return i >= 0 && i < ndigits ? digits[static_cast<std::size_t>(i)] : 0; };
    // Only 0x4000 prints a minus; any other sign word prints as a plain value.
    std::string out = sign == 0x4000 ? "-" : "";
    char buf[8];
    // A weight below zero means no integer groups: "0", then the fraction. For example 0.05 has
    // weight -1 and group {500}, read as "0500" and cut to dscale 2, giving "05".
    if (weight < 0) out += "0";
    for (int w = 0; w <= weight; ++w) {
        std::snprintf(buf, sizeof buf, w == 0 ? "%d" : "%04d", group(w));
        out += buf;
    }
    if (dscale > 0) {
        std::string frac;
        for (int k = 0; k < dscale; k += 4) {
            std::snprintf(buf, sizeof buf, "%04d", group(weight + k / 4 + 1));
            frac += buf;
        }
        out += "." + frac.substr(0, static_cast<std::size_t>(dscale));
    }
    return out;
}

}  // namespace

Row decodeBinaryRow(std::string_view row, const std::vector<unsigned>& oids) {
    Reader in{row};
    const std::size_t count = in.get(2);
    Row out(count);
    for (std::size_t i = 0; i < count && i < oids.size(); ++i) {
        const auto len = static_cast<std::int32_t>(in.get(4));
        if (len < 0) continue;  // NULL
        // substr keeps the value within the row, so a short row yields shorter values instead of
        // reads past its end.
        const std::string_view v = row.substr(std::min(in.p, row.size()), static_cast<std::size_t>(len));
        Reader value{v};
        switch (oids[i]) {
        case kBool: out[i] = !v.empty() && v[0] != 0; break;
        // Casting through int16 and int32 restores the sign of the server's signed values.
        case kInt2: out[i] = static_cast<std::int64_t>(static_cast<std::int16_t>(value.get(2))); break;
        case kInt4: out[i] = static_cast<std::int64_t>(static_cast<std::int32_t>(value.get(4))); break;
        case kInt8: out[i] = static_cast<std::int64_t>(value.get(8)); break;
        case kFloat4: {
            const auto bits = static_cast<std::uint32_t>(value.get(4));
            float f = 0;
            std::memcpy(&f, &bits, 4);
            out[i] = static_cast<double>(f);
            break;
        }
        case kFloat8: {
            const std::uint64_t bits = value.get(8);
            double d = 0;
            std::memcpy(&d, &bits, 8);
            out[i] = d;
            break;
        }
        case kNumeric: out[i] = numericText(value); break;
        case kBytea: out[i] = Bytes{std::vector<std::uint8_t>(v.begin(), v.end())}; break;
        // Adds back the 2000-01-01 day number that encode took away.
        case kDate: out[i] = Date{static_cast<std::int32_t>(static_cast<std::int32_t>(value.get(4)) + kEpochDay)}; break;
        // Microseconds back to milliseconds, truncated toward zero.
        case kTime: out[i] = Time{static_cast<std::int32_t>(static_cast<std::int64_t>(value.get(8)) / 1000)}; break;
        case kTimestamp:
        case kTimestamptz:
            out[i] = Timestamp{static_cast<double>(static_cast<std::int64_t>(value.get(8)) + kEpochDay * kMicrosPerDay) / 1000.0};
            break;
        // A type without its own case comes back as the text of its bytes.
        default: out[i] = std::string(v); break;
        }
        // Skips the value by its stated length, however many bytes its case read.
        in.p += static_cast<std::size_t>(len);
    }
    return out;
}

namespace {

// appendNumeric of a plain "[sign]digits[.digits]" of up to 64 digits, the
// texts a table's numbers give, built on the stack; false, with out
// unchanged, for any other text.
bool appendPlainNumeric(std::string& out, std::string_view s) {
    std::size_t p = 0;
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
    constexpr std::size_t kMax = 64;
    char padded[kMax + 8];
    // Three spare bytes before the digits take the zeros that align the integer part on a group;
    // kMax + 8 also leaves room for the zeros after the last digit.
    char* digits = padded + 3;  // room for the zeros before the first group
    std::size_t n = 0, scale = 0;
    bool point = false;
    for (; p < s.size(); ++p) {
        const char c = s[p];
        if (c >= '0' && c <= '9') {
            // More than 64 digits gives false, and appendNumeric then takes its general path.
            if (n == kMax) return false;
            digits[n++] = c;
            if (point) ++scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // A text with no digit ("-", "."), or one with any other character such as an exponent, has
    // already given false.
    if (n == 0) return false;
    const std::size_t intLen = n - scale;
    // Example "123.45": n 5, scale 2, intLen 3, frontPad 1 → "0123" and "4500" → groups {123,
    // 4500}, weight 0.
    const std::size_t frontPad = (4 - intLen % 4) % 4;
    char* first = digits - frontPad;
    std::memset(first, '0', frontPad);
    std::size_t len = frontPad + n;
    while (len % 4) first[len++] = '0';
    std::uint16_t groups[(kMax + 8) / 4];
    const std::size_t count = len / 4;
    for (std::size_t i = 0; i < count; ++i) {
        const char* g = first + 4 * i;
        groups[i] = static_cast<std::uint16_t>((g[0] - '0') * 1000 + (g[1] - '0') * 100 + (g[2] - '0') * 10 + (g[3] - '0'));
    }
    long weight = static_cast<long>((intLen + frontPad) / 4) - 1;
    std::size_t lo = 0, hi = count;
    while (lo < hi && groups[lo] == 0) ++lo, --weight;
    while (hi > lo && groups[hi - 1] == 0) --hi;
    // An all-zero value has no groups, weight 0 and a positive sign, so "-0.00" is written as 0
    // that keeps scale 2.
    if (lo == hi) {
        weight = 0;
        negative = false;
    }
    char b[8 + 2 * sizeof groups];
    const auto word = [&](std::size_t at, std::uint16_t v) {
        b[at] = static_cast<char>(v >> 8);
        b[at + 1] = static_cast<char>(v);
    };
    word(0, static_cast<std::uint16_t>(hi - lo));
    word(2, static_cast<std::uint16_t>(static_cast<std::int16_t>(weight)));
    word(4, negative ? 0x4000 : 0x0000);
    // The scale is the count of digits given after the point: "12.50" keeps 2.
    word(6, static_cast<std::uint16_t>(scale));
    for (std::size_t i = lo; i < hi; ++i) word(8 + 2 * (i - lo), groups[i]);
    out.append(b, 8 + 2 * (hi - lo));
    return true;
}

}  // namespace

bool appendNumeric(std::string& out, std::string_view s) {
    if (appendPlainNumeric(out, s)) return true;
    // Sign, digits with at most one point, then an optional exponent.
    std::size_t p = 0;
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
    // Kept from call to call: a row's numerics cost no allocation.
    thread_local std::string digits, padded;
    thread_local std::vector<std::uint16_t> groups;
    digits.clear();
    long scale = 0;  // digits after the point
    bool point = false, any = false;
    for (; p < s.size(); ++p) {
        const char c = s[p];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            any = true;
            if (point) ++scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            // The loop stops instead of failing: the rest must then be an exponent.
            break;
        }
    }
    if (!any) return false;
    if (p < s.size()) {
        if (s[p] != 'e' && s[p] != 'E') return false;
        ++p;
        long exp = 0;
        // from_chars takes a leading '-' but not '+', so '+' is skipped here.
        if (p < s.size() && s[p] == '+') ++p;
        auto r = std::from_chars(s.data() + p, s.data() + s.size(), exp);
        // The exponent must run to the end of the text; its size is held to ±1000.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || exp > 1000 || exp < -1000) return false;
        // An exponent moves the point: for "1.5e3", digits "15" and scale 1 − 3 = −2, so "00" is
        // appended, giving 1500 with scale 0.
        scale -= exp;
    }
    if (scale < 0) {
        digits.append(static_cast<std::size_t>(-scale), '0');
        scale = 0;
    }
    // Scales above 16383 are refused.
    if (scale > 16383) return false;
    // Groups of four digits aligned on the point.
    long intLen = static_cast<long>(digits.size()) - scale;
    padded.clear();
    long lead = 0;
    if (intLen < 0) {
        // Example "1e-6": digits "1", scale 6, intLen −5, lead 5 → "00000100" → groups {0, 100},
        // weight −1; dropping the zero group gives weight −2 with {100}, that is 100 × 10000⁻².
        lead = -intLen;  // zeros between the point and the first digit
        intLen = 0;
    }
    const long frontPad = (4 - intLen % 4) % 4;
    padded.assign(static_cast<std::size_t>(frontPad), '0');
    padded.append(static_cast<std::size_t>(lead), '0');
    padded += digits;
    while (padded.size() % 4) padded.push_back('0');
    groups.clear();
    for (std::size_t i = 0; i < padded.size(); i += 4)
        groups.push_back(static_cast<std::uint16_t>((padded[i] - '0') * 1000 + (padded[i + 1] - '0') * 100 +
                                                    (padded[i + 2] - '0') * 10 + (padded[i + 3] - '0')));
    long weight = (intLen + frontPad) / 4 - 1;
    std::size_t first = 0, last = groups.size();
    while (first < last && groups[first] == 0) ++first, --weight;
    while (last > first && groups[last - 1] == 0) --last;
    if (first == last) {
        weight = 0;
        negative = false;
    }
    // The group count and the weight must fit the format's signed 16-bit words.
    if (last - first > 32767 || weight > 32767 || weight < -32768) return false;
    put16(out, static_cast<std::uint16_t>(last - first));
    put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(weight)));
    put16(out, negative ? 0x4000 : 0x0000);
    put16(out, static_cast<std::uint16_t>(scale));
    for (std::size_t i = first; i < last; ++i) put16(out, groups[i]);
    return true;
}

}  // namespace engine::pgsql
