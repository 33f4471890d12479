// Field values as text and between field types. A value is converted only
// when the target holds it exactly: a number out of range, a fraction for
// an integer field, more decimals than a field keeps, an impossible date or
// a text longer than its field is refused with the reason, never cut or
// rounded.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/codepage.h"
#include "engine/config.h"
#include "engine/services/internal.h"

namespace engine::services::detail {
namespace {

// Converts engine field values to and from text and checks each value against a target field
// before it is stored. Dates are held as day numbers made by dayNumber and read back by civil,
// times as milliseconds within one day, and timestamps as milliseconds counted from day 0, so a
// timestamp's day is its ms divided by kMsPerDay. valueToText and textToValue render and parse
// with the date and time formats that currentDateFormat and currentTimeFormat read from the
// session configuration, under its mutex, on each call. convertValue dispatches on the target
// field's type and uses asInteger, asDouble, decimalText and fixedNumber for numbers. It calls
// itself again after turning UTF-8 bytes into text or a midnight timestamp into a date.
constexpr std::int64_t kMsPerDay = 86400000;

// Gregorian rule: a year divisible by 100 is leap only when it is also divisible by 400, so 1900
// is not leap and 2000 is.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must already be 1 to 12, since it indexes the table directly; parseDate checks the
// month before it calls this.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Day number of a date (0001-01-01 is day 1), counted from 1 March of
// year 0 so that the leap day is the last of its year.
std::int32_t dayNumber(int y, int m, int d) {
    // January and February become months 13 and 14 of the year before, so the leap day falls at
    // the end of the counted year.
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    // The term (153 * (m - 3) + 2) / 5 is the number of days from 1 March to the first of month m:
    // 0 for m = 3, 31 for m = 4, 337 for m = 14.
    const std::int64_t n = 365LL * y + y / 4 - y / 100 + y / 400 + (153 * (m - 3) + 2) / 5 + (d - 1);
    // Subtracting 305 makes the first day of year 1 come out as day 1. With y = 0 and m = 13 the
    // sum is 306, so 306 - 305 = 1.
    return static_cast<std::int32_t>(n - 305);
}

// Inverse of dayNumber: it splits the shifted day into 400-year eras of 146097 days, then a year,
// a day of the year and a month counted from March. Callers only pass positive days. Day 1 traces
// to era 0, doe 306, yoe 0, mp 10, which gives month 1, day 1 of year 1.
void civil(std::int32_t day, int& y, int& m, int& d) {
    const std::int64_t n = static_cast<std::int64_t>(day) + 305;
    const std::int64_t era = n / 146097;
    const std::int64_t doe = n - era * 146097;
    // The year of the era, 0 to 399. The three corrections remove the leap days of the 4-, 100-
    // and 400-year cycles before dividing by 365.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The month index counted from March (0) to February (11). It is the inverse of the 153/5
    // formula in dayNumber.
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 were counted in the year before, so they add one back to the year.
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// Reads a configuration flag with upper(), so case does not matter. Any word other than the four
// listed counts as false.
bool truthy(const std::string& v) {
    const std::string u = upper(v);
    return u == "TRUE" || u == "1" || u == "YES" || u == "ON";
}

// Pads to at least two digits; a larger value prints in full.
std::string twoDigits(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// The year is printed with four digits or as its last two. Any mode other than MonthDayYear or
// DayMonthYear gives the year-first order.
std::string formatDate(std::int32_t day, const DateFormat& f) {
    int y = 0, m = 0, d = 0;
    civil(day, y, m, d);
    char yb[16];
    if (f.fourDigitYear)
        std::snprintf(yb, sizeof yb, "%04d", y);
    else
        std::snprintf(yb, sizeof yb, "%02d", y % 100);
    const std::string ms = f.monthLeadingZero ? twoDigits(m) : std::to_string(m);
    const std::string ds = f.dayLeadingZero ? twoDigits(d) : std::to_string(d);
    const std::string sep = f.separator;
    switch (f.mode) {
    case DateMode::MonthDayYear: return ms + sep + ds + sep + yb;
    case DateMode::DayMonthYear: return ds + sep + ms + sep + yb;
    default: return yb + sep + ms + sep + ds;
    }
}

// Takes milliseconds since midnight. The hour is not wrapped, so callers keep ms below kMsPerDay.
// For example, 45296789 ms gives hour 12, minute 34, second 56 and 789 ms.
std::string formatTime(std::int64_t ms, const TimeFormat& f) {
    int h = static_cast<int>(ms / 3600000);
    const int mi = static_cast<int>(ms / 60000 % 60);
    const int s = static_cast<int>(ms / 1000 % 60);
    const int milli = static_cast<int>(ms % 1000);
    std::string suffix;
    // On a twelve-hour clock, hour 0 shows as 12 with the am marker, and hour 13 shows as 1 with
    // the pm marker.
    if (f.twelveHour) {
        suffix = std::string(" ") + (h < 12 ? f.am : f.pm);
        h = h % 12 == 0 ? 12 : h % 12;
    }
    std::string out = twoDigits(h) + f.separator + twoDigits(mi);
    // Asking for milliseconds also shows the seconds, since the fraction needs them in front.
    if (f.seconds || f.milliseconds) out += f.separator + twoDigits(s);
    if (f.milliseconds) {
        char b[8];
        std::snprintf(b, sizeof b, ".%03d", milli);
        out += b;
    }
    return out + suffix;
}

// Numbers of a text separated by anything but digits.
std::vector<std::string> numberRuns(std::string_view t) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            cur.push_back(c);
        } else if (!cur.empty()) {
            out.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The runs hold only digits, and at most 9 of them keep std::stoi within int, so it neither
// overflows nor throws here.
bool toInt(const std::string& s, int& v) {
    if (s.empty() || s.size() > 9) return false;
    v = std::stoi(s);
    return true;
}

// Only spaces and tabs are removed, from both ends.
std::string trimmed(std::string_view t) {
    std::size_t a = 0, b = t.size();
    while (a < b && (t[a] == ' ' || t[a] == '\t')) ++a;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t')) --b;
    return std::string(t.substr(a, b - a));
}

bool parseDate(std::string_view text, const DateFormat& f, std::int32_t& day) {
    const std::string t = trimmed(text);
    // Year-first with four digits is read whatever the format says.
    auto runs = numberRuns(t);
    // Any non-digit separates the parts, so the configured separator is not checked. Exactly three
    // numbers must be present.
    if (runs.size() != 3) return false;
    int a = 0, b = 0, c = 0;
    if (!toInt(runs[0], a) || !toInt(runs[1], b) || !toInt(runs[2], c)) return false;
    int y = 0, m = 0, d = 0;
    // A first number of four digits is taken as year-month-day in every mode.
    if (runs[0].size() == 4) {
        y = a, m = b, d = c;
    } else {
        switch (f.mode) {
        case DateMode::MonthDayYear: m = a, d = b, y = c; break;
        case DateMode::DayMonthYear: d = a, m = b, y = c; break;
        default: y = a, m = b, d = c; break;
        }
        // A year written with one or two digits is pivoted: below 50 goes to the 2000s and 50 or
        // more to the 1900s, so 49 becomes 2049 and 50 becomes 1950. A three-digit year stays as
        // written.
        if ((f.mode == DateMode::YearMonthDay ? runs[0] : runs[2]).size() <= 2) y += y < 50 ? 2000 : 1900;
    }
    // The checks short-circuit, so daysInMonth only sees a month from 1 to 12.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return false;
    day = dayNumber(y, m, d);
    return true;
}

// Strips an optional am/pm marker, then reads hh:mm or hh:mm:ss with up to three fraction digits
// after the first point.
bool parseTime(std::string_view text, const TimeFormat& f, std::int64_t& ms) {
    std::string t = trimmed(text);
    int pmShift = -1;  // -1 no marker, 0 am, 12 pm
    const std::string u = upper(t);
    // The configured pm and am markers are tried before plain "PM" and "AM". The first marker that
    // ends the text wins, and text must remain in front of it.
    for (const auto& [mark, shift] : {std::pair<std::string, int>{upper(f.pm), 12}, {upper(f.am), 0}, {"PM", 12}, {"AM", 0}}) {
        if (!mark.empty() && u.size() > mark.size() && u.compare(u.size() - mark.size(), mark.size(), mark) == 0) {
            pmShift = shift;
            t = trimmed(std::string_view(t).substr(0, t.size() - mark.size()));
            break;
        }
    }
    std::string frac;
    // The fraction takes 1 to 3 digits and is padded on the right, so ".5" means 500 ms and ".05"
    // means 50 ms. A second point lands in the fraction and is refused.
    if (auto dot = t.find('.'); dot != std::string::npos) {
        frac = t.substr(dot + 1);
        t = t.substr(0, dot);
        if (frac.empty() || frac.size() > 3 || frac.find_first_not_of("0123456789") != std::string::npos) return false;
        while (frac.size() < 3) frac.push_back('0');
    }
    auto runs = numberRuns(t);
    // Two numbers read as hours and minutes, three add seconds. Apart from the digits, only ':' or
    // the configured separator may appear.
    if (runs.size() < 2 || runs.size() > 3) return false;
    for (char c : t)
        if (!(c >= '0' && c <= '9') && c != ':' && c != f.separator) return false;
    int h = 0, mi = 0, s = 0;
    if (!toInt(runs[0], h) || !toInt(runs[1], mi) || (runs.size() == 3 && !toInt(runs[2], s))) return false;
    // With a marker the hour must be 1 to 12. Then 12 AM becomes hour 0, 12 PM stays 12, and 1 PM
    // becomes 13.
    if (pmShift >= 0) {
        if (h < 1 || h > 12) return false;
        h = h % 12 + pmShift;
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    // For example, "1:02:03.4 PM" gives (13*3600 + 2*60 + 3) * 1000 + 400 = 46923400.
    ms = (h * 3600LL + mi * 60LL + s) * 1000 + (frac.empty() ? 0 : std::stoi(frac));
    return true;
}

// Shortest text that reads back as the same double.
std::string doubleText(double d) {
    char b[40];
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(b, sizeof b, "%.*g", prec, d);
        if (std::strtod(b, nullptr) == d) break;
    }
    return b;
}

// std::from_chars does not accept a leading '+', so one is skipped first. The whole trimmed text
// must be consumed, and a value out of int64 range fails through the error code.
bool parseInt(std::string_view t, std::int64_t& v) {
    const std::string s = trimmed(t);
    if (s.empty()) return false;
    const char* first = s.data();
    if (*first == '+') ++first;
    auto r = std::from_chars(first, s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// strtod also accepts exponents, hexadecimal and inf/nan words. The finiteness test refuses inf
// and nan, and the text must be used up to its end.
bool parseDouble(std::string_view t, double& v) {
    const std::string s = trimmed(t);
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(v);
}

// A decimal text (BCD values) in normal form: sign, digits, point.
bool decimalText(std::string_view t, std::string& out, int& intDigits, int& decimals) {
    const std::string s = trimmed(t);
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    std::string ip, fp;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '.' && !point) {
            point = true;
        } else if (s[i] >= '0' && s[i] <= '9') {
            (point ? fp : ip).push_back(s[i]);
        } else {
            return false;
        }
    }
    if (ip.empty() && fp.empty()) return false;
    while (ip.size() > 1 && ip[0] == '0') ip.erase(0, 1);
    if (ip.empty()) ip = "0";
    while (!fp.empty() && fp.back() == '0') fp.pop_back();
    // A zero integer part counts no whole digits, so "0.25" has intDigits 0 and decimals 2.
    intDigits = ip == "0" ? 0 : static_cast<int>(ip.size());
    decimals = static_cast<int>(fp.size());
    out = (neg && (ip != "0" || !fp.empty()) ? "-" : "") + ip + (fp.empty() ? "" : "." + fp);
    return true;
}

// Reads any numeric, boolean or text value as an int64. It fails with a reason in why when a
// fraction or a size beyond int64 would be lost.
bool asInteger(const Value& v, std::int64_t& out, std::string& why) {
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        out = *i;
        return true;
    }
    if (auto* d = std::get_if<double>(&v)) {
        // 9.2e18 stays below the int64 maximum (about 9.22e18), so the cast of any accepted whole
        // double is defined.
        if (!std::isfinite(*d) || *d != std::trunc(*d) || std::fabs(*d) > 9.2e18) {
            why = "the value " + doubleText(*d) + " is not a whole number";
            return false;
        }
        out = static_cast<std::int64_t>(*d);
        return true;
    }
    if (auto* b = std::get_if<bool>(&v)) {
        out = *b ? 1 : 0;
        return true;
    }
    if (auto* x = std::get_if<Decimal>(&v)) {
        if (auto i = x->toInt64()) {
            out = *i;
            return true;
        }
        why = "the value " + x->text + " is not a whole number";
        return false;
    }
    // Integer text is tried first. Then comes a floating text whose value is whole, such as "5.0"
    // or "1e3".
    if (auto* s = std::get_if<std::string>(&v)) {
        if (parseInt(*s, out)) return true;
        double d = 0;
        if (parseDouble(*s, d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
            out = static_cast<std::int64_t>(d);
            return true;
        }
        why = "the text \"" + *s + "\" is not a whole number";
        return false;
    }
    why = "the value is not a number";
    return false;
}

// Reads a value as a finite double. It fails when the double would not keep every digit of the
// source.
bool asDouble(const Value& v, double& out, std::string& why) {
    if (auto* d = std::get_if<double>(&v)) {
        out = *d;
        if (std::isfinite(out)) return true;
        why = "the value is not a finite number";
        return false;
    }
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        out = static_cast<double>(*i);
        // A whole number past 2^53 may not survive the trip. 9007199254740993 reads back as
        // 9007199254740992, so it is refused.
        if (static_cast<std::int64_t>(out) == *i) return true;
        why = "the whole number " + std::to_string(*i) + " has more digits than a floating-point field keeps";
        return false;
    }
    if (auto* b = std::get_if<bool>(&v)) {
        out = *b ? 1 : 0;
        return true;
    }
    if (auto* x = std::get_if<Decimal>(&v)) {
        // Only a decimal the double gives back digit for digit.
        if (const auto d = x->exactDouble()) {
            out = *d;
            return true;
        }
        why = "the number " + x->text + " has more digits than a floating-point field keeps";
        return false;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        if (parseDouble(*s, out)) {
            // Decimal texts with more digits than a double keeps would change.
            std::string norm, again;
            int id = 0, dd = 0, id2 = 0, dd2 = 0;
            // Compares the normal forms of the given text and of the shortest text of the parsed
            // double. "0.1" matches and is taken, while "0.12345678901234567890" comes back as
            // "0.12345678901234568" and is refused. Text in exponent form does not pass
            // decimalText, so it is taken as parsed.
            if (!decimalText(*s, norm, id, dd) || !decimalText(doubleText(out), again, id2, dd2) || norm == again) return true;
            why = "the number " + *s + " has more digits than a floating-point field keeps";
            return false;
        }
        why = "the text \"" + *s + "\" is not a number";
        return false;
    }
    why = "the value is not a number";
    return false;
}

// The lead byte gives the sequence length, 1 to 4. Each following byte must have the form
// 10xxxxxx, and lead bytes 0xC0 and 0xC1 are refused.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        if (c == 0) return false;  // a zero byte ends a text field
        i += n;
    }
    return true;
}

// Quick answer for the common case: d is k / 10^decimals for a whole k
// that a double holds exactly (then its text with that many decimals reads
// back as d), and that text fits `width` characters.
bool fitsWidth(double d, int width, int decimals) {
    // The table covers 0 to 15 decimals; any other count leaves the answer to the slower path in
    // convertValue.
    if (decimals < 0 || decimals > 15) return false;
    static const double p10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double r = d * p10[decimals];
    // Below 9e15 a whole double is an exact integer, so k below loses nothing. The negated
    // comparison also refuses NaN.
    if (!(std::fabs(r) < 9e15) || r != std::nearbyint(r)) return false;
    const auto k = static_cast<std::int64_t>(r);
    if (static_cast<double>(k) / p10[decimals] != d) return false;
    int digits = 1;
    // Length is sign + digits + point, with at least decimals + 1 digits so that the leading "0."
    // is counted. For -1.5 with 2 decimals, k = -150, giving 1 + 3 + 1 = 5 characters; for 0.05, k
    // = 5 pads to 3 digits, giving "0.05" with 4.
    for (std::uint64_t a = static_cast<std::uint64_t>(k < 0 ? -k : k); a >= 10; a /= 10) ++digits;
    digits = std::max(digits, decimals + 1);
    const int len = (k < 0 ? 1 : 0) + digits + (decimals ? 1 : 0);
    return len <= width;
}

}  // namespace

// Starts from DateFormat's defaults and overrides only the keys present with a usable value; the
// rest are ignored. The session configuration is read under its mutex on every call.
DateFormat currentDateFormat() {
    DateFormat f;
    std::lock_guard lock(sessionConfigMutex());
    const ConfigTree& c = sessionConfig();
    const char* node = "\\SYSTEM\\FORMATS\\DATE";
    // The separator is copied with its terminating zero only when it is non-empty and fits the
    // array.
    if (auto v = c.value(node, "SEPARATOR"); v && !v->empty() && v->size() < sizeof f.separator)
        std::memcpy(f.separator, v->c_str(), v->size() + 1);
    // Only the single characters "0", "1" and "2" are taken, each as the DateMode with that
    // numeric value.
    if (auto v = c.value(node, "MODE"); v && (*v == "0" || *v == "1" || *v == "2"))
        f.mode = static_cast<DateMode>((*v)[0] - '0');
    if (auto v = c.value(node, "FOURDIGITYEAR")) f.fourDigitYear = truthy(*v);
    if (auto v = c.value(node, "LEADINGZEROM")) f.monthLeadingZero = truthy(*v);
    if (auto v = c.value(node, "LEADINGZEROD")) f.dayLeadingZero = truthy(*v);
    return f;
}

// Works like currentDateFormat for the time node. Empty am and pm strings are accepted here, and
// parseTime skips empty markers.
TimeFormat currentTimeFormat() {
    TimeFormat f;
    std::lock_guard lock(sessionConfigMutex());
    const ConfigTree& c = sessionConfig();
    const char* node = "\\SYSTEM\\FORMATS\\TIME";
    if (auto v = c.value(node, "TWELVEHOUR")) f.twelveHour = truthy(*v);
    if (auto v = c.value(node, "AMSTRING"); v && v->size() < sizeof f.am) std::memcpy(f.am, v->c_str(), v->size() + 1);
    if (auto v = c.value(node, "PMSTRING"); v && v->size() < sizeof f.pm) std::memcpy(f.pm, v->c_str(), v->size() + 1);
    if (auto v = c.value(node, "SECONDS")) f.seconds = truthy(*v);
    if (auto v = c.value(node, "MILSECONDS")) f.milliseconds = truthy(*v);
    return f;
}

// The width of a date with four- or two-digit year, two-digit month and day and one-character
// separators: 4+2+2+2 or 2+2+2+2.
int dateTextWidth(const DateFormat& f) { return f.fourDigitYear ? 10 : 8; }

// Starts from 8 for hh:mm:ss, adds a space and the longer marker on a twelve-hour clock, and adds
// 4 for ".mmm".
int timeTextWidth(const TimeFormat& f) {
    int w = 8;
    if (f.twelveHour) w += 1 + static_cast<int>(std::max(std::strlen(f.am), std::strlen(f.pm)));
    if (f.milliseconds) w += 4;
    return w;
}

std::string valueToText(const Value& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // A null value renders as an empty string, which textToValue reads back as null
                // for non-text fields.
                return {};
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                return doubleText(x);
            } else if constexpr (std::is_same_v<T, bool>) {
                return x ? "True" : "False";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else if constexpr (std::is_same_v<T, Bytes>) {
                // Each byte becomes two uppercase hex digits, the form textToValue reads back for
                // binary fields.
                static const char* hex = "0123456789ABCDEF";
                std::string out;
                for (auto b : x.data) {
                    out.push_back(hex[b >> 4]);
                    out.push_back(hex[b & 15]);
                }
                return out;
            } else if constexpr (std::is_same_v<T, Date>) {
                // Days outside 1 to the last day of year 9999 render as "?" instead of a date.
                if (x.days <= 0 || x.days > dayNumber(9999, 12, 31)) return "?";
                return formatDate(x.days, currentDateFormat());
            } else if constexpr (std::is_same_v<T, Time>) {
                if (x.ms < 0 || x.ms >= kMsPerDay) return "?";
                return formatTime(x.ms, currentTimeFormat());
            } else if constexpr (std::is_same_v<T, Decimal>) {
                return x.text;
            } else {
                // The last alternative holds floating milliseconds from day 0. Below one day, past
                // the last day of year 9999, or not finite, it renders "?". Otherwise date and
                // time are joined by one space, the point where textToValue splits them.
                if (!std::isfinite(x.ms) || x.ms < kMsPerDay || x.ms >= (dayNumber(9999, 12, 31) + 1.0) * kMsPerDay)
                    return "?";
                const auto total = static_cast<std::int64_t>(x.ms);
                return formatDate(static_cast<std::int32_t>(total / kMsPerDay), currentDateFormat()) + " " +
                       formatTime(total % kMsPerDay, currentTimeFormat());
            }
        },
        v);
}

// Blank text becomes null for every type except the three text types, which keep it as given.
bool textToValue(std::string_view text, FieldType t, Value& out) {
    if (trimmed(text).empty() && t != FieldType::Alpha && t != FieldType::Memo && t != FieldType::FmtMemo) {
        out = std::monostate{};
        return true;
    }
    std::string why;
    switch (t) {
    case FieldType::Alpha:
    case FieldType::Memo:
    case FieldType::FmtMemo:
        // Text fields keep the text untrimmed. Neither this function nor the numeric cases check
        // width or range; convertValue does that.
        out = std::string(text);
        return true;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: {
        std::int64_t v = 0;
        if (!parseInt(text, v)) return false;
        out = v;
        return true;
    }
    case FieldType::Number:
    case FieldType::Money: {
        double d = 0;
        // Going through asDouble refuses number text with more digits than a double keeps.
        if (!asDouble(std::string(text), d, why)) return false;
        out = d;
        return true;
    }
    case FieldType::BCD: {
        std::string norm;
        int a = 0, b = 0;
        if (!decimalText(text, norm, a, b)) return false;
        // A BCD value is stored as its normalised decimal text.
        out = norm;
        return true;
    }
    case FieldType::Logical: {
        const std::string u = upper(trimmed(text));
        if (u == "TRUE" || u == "T" || u == "Y" || u == "YES" || u == "1") out = true;
        else if (u == "FALSE" || u == "F" || u == "N" || u == "NO" || u == "0") out = false;
        else return false;
        return true;
    }
    case FieldType::Date: {
        std::int32_t day = 0;
        if (!parseDate(text, currentDateFormat(), day)) return false;
        out = Date{day};
        return true;
    }
    case FieldType::Time: {
        std::int64_t ms = 0;
        if (!parseTime(text, currentTimeFormat(), ms)) return false;
        // A parsed time is below kMsPerDay, so it fits int32.
        out = Time{static_cast<std::int32_t>(ms)};
        return true;
    }
    case FieldType::Timestamp: {
        const std::string s = trimmed(text);
        // The first space splits date from time. A date alone stands for midnight.
        const auto sp = s.find(' ');
        std::int32_t day = 0;
        std::int64_t ms = 0;
        if (!parseDate(s.substr(0, sp), currentDateFormat(), day)) return false;
        if (sp != std::string::npos && !parseTime(std::string_view(s).substr(sp + 1), currentTimeFormat(), ms)) return false;
        out = Timestamp{static_cast<double>(day) * kMsPerDay + static_cast<double>(ms)};
        return true;
    }
    case FieldType::Bytes:
    case FieldType::Blob:
    case FieldType::OLE:
    case FieldType::Graphic: {
        const std::string s = trimmed(text);
        // The text must be hex digit pairs, in either case. A sign or any other character fails
        // from_chars or leaves r.ptr short.
        if (s.size() % 2) return false;
        Bytes b;
        for (std::size_t i = 0; i < s.size(); i += 2) {
            unsigned v = 0;
            auto r = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
            if (r.ec != std::errc() || r.ptr != s.data() + i + 2) return false;
            b.data.push_back(static_cast<std::uint8_t>(v));
        }
        out = std::move(b);
        return true;
    }
    }
    // Reached only for a FieldType value not listed above.
    return false;
}

namespace {

// A decimal in a number field of fixed width and decimals, exactly: more
// decimals than the field keeps (other than zeros) or more characters than
// its width refuse it. A whole number of a field without decimals stays an
// integer when it fits one.
bool fixedNumber(const Decimal& x, const FieldDef& f, Value& out, std::string& why) {
    // A negative decimals count is treated as zero.
    const int decimals = std::max(f.decimals, 0);
    if (x.usedScale() > decimals) {
        why = "the number " + x.text + " has more decimals than the field keeps (" + std::to_string(decimals) + ")";
        return false;
    }
    // The width is checked on the text padded to the field's decimals, so 1.5 in a 2-decimal field
    // counts as "1.50", 4 characters.
    Decimal fixed = x.withScale(decimals);
    if (fixed.text.size() > static_cast<std::size_t>(f.size)) {
        why = "the number " + x.text + " needs more than the field's " + std::to_string(f.size) + " characters";
        return false;
    }
    // With no decimals, a value that toInt64 gives stays an int64 instead of a Decimal.
    if (decimals == 0)
        if (auto i = fixed.toInt64()) {
            out = *i;
            return true;
        }
    out = std::move(fixed);
    return true;
}

}  // namespace

// Null passes to every field type. A failure leaves a reason in why.
bool convertValue(const Value& v, const FieldDef& f, int codePage, Value& out, std::string& why) {
    if (isNull(v)) {
        out = std::monostate{};
        return true;
    }
    const bool binaryTarget = f.type == FieldType::Bytes || f.type == FieldType::Blob || f.type == FieldType::OLE ||
                              f.type == FieldType::Graphic;
    if (auto* b = std::get_if<Bytes>(&v); b && !binaryTarget) {
        // Bytes that spell UTF-8 text are read as that text; other bytes are no value of a non-binary field.
        std::string text(b->data.begin(), b->data.end());
        if (!validUtf8(text)) {
            why = "binary data is not a value of this field";
            return false;
        }
        // Valid UTF-8 bytes are converted again as text, so they get every text rule of the target
        // type.
        return convertValue(Value(std::move(text)), f, codePage, out, why);
    }
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Memo:
    case FieldType::FmtMemo: {
        // A text is checked where it stands and copied once, into the
        // string the target value already holds.
        std::string made;
        const std::string* given = std::get_if<std::string>(&v);
        if (!given) made = valueToText(v);
        const std::string& text = given ? *given : made;
        // Only Alpha fields with a positive size are limited; Memo and FmtMemo take any length
        // here.
        if (f.type == FieldType::Alpha && f.size > 0) {
            std::size_t bytes = text.size();
            // Characters are counted as bytes that are not UTF-8 continuation bytes: "héllo" is 6
            // bytes but 5 characters. The count runs only when the byte length is already over the
            // size.
            if (codePage < 0) {
                // A server's text field holds characters, whatever their
                // bytes; a text of no more bytes than that fits as it is.
                if (bytes > static_cast<std::size_t>(f.size))
                    bytes = static_cast<std::size_t>(std::count_if(
                        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
            } else if (codePage > 0 &&
                       !std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                try {
                    bytes = fromUtf8(codePage, text).size();
                } catch (const EngineError& e) {
                    why = e.what();
                    return false;
                }
            }
            if (bytes > static_cast<std::size_t>(f.size)) {
                const char* unit = codePage < 0 ? " characters" : " bytes";
                why = "the text \"" + text + "\" needs " + std::to_string(bytes) + unit + "; the field holds " +
                      std::to_string(f.size);
                return false;
            }
        }
        if (auto* into = std::get_if<std::string>(&out); into && given)
            into->assign(text);
        else if (given)
            out = text;
        else
            out = std::move(made);
        return true;
    }
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: {
        std::int64_t i = 0;
        if (!asInteger(v, i, why)) return false;
        // Short fields take -32767 to 32767, and Long and AutoInc take -2147483647 to 2147483647.
        const std::int64_t lim = f.type == FieldType::Short ? 32767 : 2147483647;
        if (i < -lim || i > lim) {
            why = "the number " + std::to_string(i) + " is out of range (" + std::to_string(-lim) + " to " +
                  std::to_string(lim) + ")";
            return false;
        }
        out = i;
        return true;
    }
    case FieldType::Number:
    case FieldType::Money: {
        // A positive size marks a fixed-width field. Decimals, whole numbers and text that
        // Decimal::parse accepts go through fixedNumber without passing through a double.
        if (f.size > 0) {
            // A field of fixed width and decimals (dBASE) keeps decimals and
            // whole numbers digit for digit: no double in between.
            std::optional<Decimal> x;
            if (auto* dec = std::get_if<Decimal>(&v)) x = *dec;
            else if (auto* i = std::get_if<std::int64_t>(&v)) x = Decimal::fromInt(*i);
            else if (auto* s = std::get_if<std::string>(&v)) x = Decimal::parse(*s);
            // Values with no Decimal form, such as doubles, booleans or text Decimal::parse does
            // not take, fall through to the double path below.
            if (x) return fixedNumber(*x, f, out, why);
        }
        double d = 0;
        if (!asDouble(v, d, why)) return false;
        // fitsWidth gives a quick yes for exact short values. Other values are printed and checked
        // in full below.
        if (f.size > 0 && fitsWidth(d, f.size, f.decimals)) {
            out = d;
            return true;
        }
        if (f.size > 0) {
            // A number of fixed width and decimals (dBASE): it must be
            // written exactly in that room.
            char b[400];
            std::snprintf(b, sizeof b, "%.*f", std::clamp(f.decimals, 0, 30), d);
            // The printed text passes when it reads back as d, or when both give the same shortest
            // text.
            if (std::strtod(b, nullptr) != d && doubleText(std::strtod(b, nullptr)) != doubleText(d)) {
                why = "the number " + doubleText(d) + " has more decimals than the field keeps (" +
                      std::to_string(f.decimals) + ")";
                return false;
            }
            if (std::strlen(b) > static_cast<std::size_t>(f.size)) {
                why = "the number " + doubleText(d) + " needs more than the field's " + std::to_string(f.size) + " characters";
                return false;
            }
        }
        out = d;
        return true;
    }
    case FieldType::BCD: {
        // In BCD fields f.size is the number of decimals, and f.precision is the total digit
        // count, 32 when not set. With precision 10 and size 4, six whole digits fit, so 1234567
        // is refused.
        if (auto* n = std::get_if<std::int64_t>(&v); n && f.size >= 0) {
            // A whole number's text is its own normal form.
            char b[24];
            const char* end = std::to_chars(b, b + sizeof b, *n).ptr;
            const std::string_view text(b, static_cast<std::size_t>(end - b));
            // The sign is not a digit, and zero counts no whole digits, matching decimalText.
            const int digits = *n == 0 ? 0 : static_cast<int>(text.size()) - (*n < 0 ? 1 : 0);
            if (digits + f.size > (f.precision > 0 ? f.precision : 32)) {
                why = "the number " + std::string(text) + " has more digits than the field keeps";
                return false;
            }
            if (auto* into = std::get_if<std::string>(&out)) into->assign(text);
            else out = std::string(text);
            return true;
        }
        if (auto* x = std::get_if<Decimal>(&v)) {
            // Kept as written, with its decimals (1.50 stays 1.50) up to the field's.
            const int keep = std::min(x->scale(), std::max(f.size, 0));
            if (x->usedScale() > keep) {
                why = "the number " + x->text + " has more decimals than the field keeps (" + std::to_string(f.size) + ")";
                return false;
            }
            if (x->wholeDigits() + f.size > (f.precision > 0 ? f.precision : 32)) {
                why = "the number " + x->text + " has more digits than the field keeps";
                return false;
            }
            if (keep != x->scale())
                out = x->withScale(keep).text;
            else if (auto* into = std::get_if<std::string>(&out))
                into->assign(x->text);
            else
                out = x->text;
            return true;
        }
        std::string text;
        if (auto* d = std::get_if<double>(&v)) {
            if (!std::isfinite(*d)) {
                why = "the value is not a finite number";
                return false;
            }
            text = doubleText(*d);
            // Exponent text is rewritten with the field's decimals and kept only when it reads
            // back exactly. 1e-7 with 8 decimals becomes "0.00000010".
            if (text.find('e') != std::string::npos) {
                char b[400];
                std::snprintf(b, sizeof b, "%.*f", f.size, *d);
                text = b;
                if (std::strtod(b, nullptr) != *d) {
                    why = "the number " + doubleText(*d) + " has more decimals than the field keeps (" + std::to_string(f.size) + ")";
                    return false;
                }
            }
        } else {
            // Other types go through their text. A boolean gives "True", which decimalText
            // refuses.
            text = valueToText(v);
        }
        std::string norm;
        int intDigits = 0, decimals = 0;
        if (!decimalText(text, norm, intDigits, decimals)) {
            why = "\"" + text + "\" is not a number";
            return false;
        }
        if (decimals > f.size) {
            why = "the number " + norm + " has more decimals than the field keeps (" + std::to_string(f.size) + ")";
            return false;
        }
        if (intDigits + f.size > (f.precision > 0 ? f.precision : 32)) {
            why = "the number " + norm + " has more digits than the field keeps";
            return false;
        }
        out = norm;
        return true;
    }
    case FieldType::Logical: {
        if (auto* b = std::get_if<bool>(&v)) {
            out = *b;
            return true;
        }
        // Whole numbers and doubles map only when they are exactly 0 or 1.
        if (auto* i = std::get_if<std::int64_t>(&v); i && (*i == 0 || *i == 1)) {
            out = *i == 1;
            return true;
        }
        if (auto* d = std::get_if<double>(&v); d && (*d == 0.0 || *d == 1.0)) {
            out = *d == 1.0;
            return true;
        }
        // The words textToValue accepts are read here. Blank text becomes null and counts as
        // success.
        if (auto* s = std::get_if<std::string>(&v); s && textToValue(*s, FieldType::Logical, out)) return true;
        why = "the value \"" + valueToText(v) + "\" is not true or false";
        return false;
    }
    case FieldType::Date: {
        if (auto* d = std::get_if<Date>(&v)) {
            if (d->days < 1 || d->days > dayNumber(9999, 12, 31)) {
                why = "day number " + std::to_string(d->days) + " is not a date";
                return false;
            }
            out = *d;
            return true;
        }
        if (auto* t = std::get_if<Timestamp>(&v)) {
            // A timestamp becomes a date only at midnight. The day then goes through the Date
            // branch for its range check.
            const double days = std::floor(t->ms / kMsPerDay);
            if (t->ms != days * kMsPerDay) {
                why = "the timestamp " + valueToText(v) + " has a time of day a date field does not keep";
                return false;
            }
            return convertValue(Date{static_cast<std::int32_t>(days)}, f, codePage, out, why);
        }
        if (auto* s = std::get_if<std::string>(&v)) {
            // As with Logical, blank text gives null. Other text must be a possible date in the
            // session format.
            if (textToValue(*s, FieldType::Date, out)) return true;
            why = "\"" + *s + "\" is not a possible date";
            return false;
        }
        why = "the value is not a date";
        return false;
    }
    case FieldType::Time: {
        if (auto* t = std::get_if<Time>(&v)) {
            if (t->ms < 0 || t->ms >= kMsPerDay) {
                why = "the time is out of range";
                return false;
            }
            out = *t;
            return true;
        }
        if (auto* s = std::get_if<std::string>(&v)) {
            if (textToValue(*s, FieldType::Time, out)) return true;
            why = "\"" + *s + "\" is not a time of day";
            return false;
        }
        why = "the value is not a time of day";
        return false;
    }
    case FieldType::Timestamp: {
        if (auto* t = std::get_if<Timestamp>(&v)) {
            // Only a finite value of at least one day is accepted; no upper bound is checked here.
            if (!std::isfinite(t->ms) || t->ms < kMsPerDay) {
                why = "the timestamp is out of range";
                return false;
            }
            out = *t;
            return true;
        }
        if (auto* d = std::get_if<Date>(&v)) {
            if (d->days < 1) {
                why = "day number " + std::to_string(d->days) + " is not a date";
                return false;
            }
            // A date becomes a timestamp at midnight of that day.
            out = Timestamp{static_cast<double>(d->days) * kMsPerDay};
            return true;
        }
        if (auto* s = std::get_if<std::string>(&v)) {
            if (textToValue(*s, FieldType::Timestamp, out)) return true;
            why = "\"" + *s + "\" is not a date and time";
            return false;
        }
        why = "the value is not a date and time";
        return false;
    }
    case FieldType::Bytes:
    case FieldType::Blob:
    case FieldType::OLE:
    case FieldType::Graphic: {
        // Text is stored as its raw bytes. Other value kinds are refused.
        Bytes b;
        if (auto* x = std::get_if<Bytes>(&v)) {
            b = *x;
        } else if (auto* s = std::get_if<std::string>(&v)) {
            b.data.assign(s->begin(), s->end());
        } else {
            why = "the value is not binary data";
            return false;
        }
        // Only the Bytes type has a size limit, and only when its size is positive.
        if (f.type == FieldType::Bytes && f.size > 0 && b.data.size() > static_cast<std::size_t>(f.size)) {
            why = std::to_string(b.data.size()) + " bytes do not fit a field of " + std::to_string(f.size);
            return false;
        }
        out = std::move(b);
        return true;
    }
    }
    // Reached only for a FieldType value not listed above.
    why = "the field type cannot be written";
    return false;
}

}  // namespace engine::services::detail
