/*
 * Keeps a number as text in canonical form: an optional minus, whole digits without leading zeros
 * (or a single 0), then optionally a point and at least one digit, with no minus on a zero value.
 * parse and assign take canonical input as it is, and otherwise trim blanks, take a sign and
 * rebuild the text; fromInt and fromDouble go through to_chars. The queries read the text
 * directly, withScale pads or rounds half up, and compare works by sign, then whole-digit count,
 * then digit by digit.
 */
#include "engine/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace engine {

namespace {

// True when s is already in canonical form (what a number field usually
// holds), so that it can be taken as it is.
bool canonical(std::string_view s) {
    // Examples: "12.50" and "0.000" pass, while "-0.0" (minus on a zero), "007", "1." and "+3"
    // fail and take the slower path in assign.
    const std::size_t n = s.size();
    std::size_t i = 0;
    const bool neg = n > 0 && s[0] == '-';
    if (neg) ++i;
    if (i >= n) return false;
    bool nonZero = false;
    if (s[i] == '0') {
        ++i;
    } else {
        if (s[i] < '1' || s[i] > '9') return false;
        nonZero = true;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    }
    if (i < n) {
        if (s[i] != '.') return false;
        const std::size_t first = ++i;
        for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) nonZero = nonZero || s[i] != '0';
        if (i == first || i != n) return false;
    }
    return nonZero || !neg;
}

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view s) {
    // Built in place and then reset when assign rejects the text, so a failed parse yields
    // nullopt.
    std::optional<Decimal> d(std::in_place);
    if (!d->assign(s)) d.reset();
    return d;
}

bool Decimal::assign(std::string_view s) {
    if (canonical(s)) {
        text.assign(s.data(), s.size());
        return true;
    }
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    bool neg = false;
    if (b < e && (s[b] == '-' || s[b] == '+')) neg = s[b++] == '-';
    // Whole digits without leading zeros, then the digits after the point.
    while (b < e && s[b] == '0' && b + 1 < e && s[b + 1] >= '0' && s[b + 1] <= '9') ++b;
    // For " +007.50 " the trim, the sign and the zero skip leave "7", and the fraction "50",
    // giving "7.50"; "000" keeps one zero and "-.5" becomes "-0.5".
    const std::size_t wholeStart = b;
    while (b < e && s[b] >= '0' && s[b] <= '9') ++b;
    const std::size_t wholeEnd = b;
    std::size_t fracStart = b, fracEnd = b;
    if (b < e && s[b] == '.') {
        fracStart = ++b;
        while (b < e && s[b] >= '0' && s[b] <= '9') ++b;
        fracEnd = b;
    }
    // Rejects leftover characters and a text with no digits, such as "-" or "."; the current text
    // is untouched on failure.
    if (b != e || (wholeEnd == wholeStart && fracEnd == fracStart)) return false;
    Decimal d;
    d.text.clear();
    d.text.reserve(e - wholeStart + 2);
    // A zero value drops its sign, so "-0.00" becomes "0.00".
    bool zero = true;
    for (std::size_t i = wholeStart; i < wholeEnd && zero; ++i) zero = s[i] == '0';
    for (std::size_t i = fracStart; i < fracEnd && zero; ++i) zero = s[i] == '0';
    if (neg && !zero) d.text.push_back('-');
    if (wholeEnd == wholeStart) d.text.push_back('0');
    else d.text.append(s.substr(wholeStart, wholeEnd - wholeStart));
    if (fracEnd > fracStart) {
        d.text.push_back('.');
        d.text.append(s.substr(fracStart, fracEnd - fracStart));
    }
    text = std::move(d.text);
    return true;
}

Decimal Decimal::fromInt(std::int64_t v) {
    char buf[24];
    Decimal d;
    // 24 bytes hold any int64, whose longest text is 20 characters.
    d.text.assign(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    return d;
}

std::optional<Decimal> Decimal::fromDouble(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    // The shortest text that reads back as x, then written without exponent.
    char buf[64];
    // Scientific with no precision gives the shortest round-trip digits, e.g. 1234.5 as
    // "1.2345e+03": digits "12345", pointAt 4, giving "1234.5".
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
    const auto ePos = t.find('e');
    const int exp = std::atoi(std::string(t.substr(ePos + 1)).c_str());
    std::string_view mant = t.substr(0, ePos);
    const bool neg = !mant.empty() && mant[0] == '-';
    if (neg) mant.remove_prefix(1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits.push_back(c);
    // digits d1 d2 ... with the point after d1, times 10^exp.
    const int pointAt = 1 + exp;  // digits before the point
    std::string out;
    // 0.00012 arrives as "1.2e-04", pointAt -3, giving "0." plus three zeros plus "12"; 500
    // arrives as "5e+02" and is padded to "500".
    if (pointAt <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
    } else if (static_cast<std::size_t>(pointAt) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(pointAt) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(pointAt)) + "." + digits.substr(static_cast<std::size_t>(pointAt));
    }
    // The final parse strips the sign from a negative zero.
    return parse(neg ? "-" + out : out);
}

bool Decimal::isZero() const {
    for (char c : text)
        if (c >= '1' && c <= '9') return false;
    return true;
}

int Decimal::scale() const {
    const auto p = text.find('.');
    return p == std::string::npos ? 0 : static_cast<int>(text.size() - p - 1);
}

// Scale ignoring trailing zeros: "1.500" gives 1, "2.000" gives 0.
int Decimal::usedScale() const {
    const auto p = text.find('.');
    if (p == std::string::npos) return 0;
    std::size_t e = text.size();
    while (e > p + 1 && text[e - 1] == '0') --e;
    return static_cast<int>(e - p - 1);
}

// A lone zero before the point counts as none: "0.5" gives 0, "-12.3" gives 2.
int Decimal::wholeDigits() const {
    const std::size_t b = negative() ? 1 : 0;
    std::size_t p = text.find('.');
    if (p == std::string::npos) p = text.size();
    if (p - b == 1 && text[b] == '0') return 0;
    return static_cast<int>(p - b);
}

// "120.50" gives 3 + 1 = 4; "0.00123" gives 5 used places less 2 leading zeros = 3.
int Decimal::significantDigits() const {
    int whole = wholeDigits();
    const int used = usedScale();
    if (whole > 0) return whole + used;
    // 0.00123: the leading zeros after the point do not count.
    const auto p = text.find('.');
    if (p == std::string::npos) return 0;
    int lead = 0;
    while (lead < used && text[p + 1 + static_cast<std::size_t>(lead)] == '0') ++lead;
    return used - lead;
}

double Decimal::toDouble() const {
    double d = 0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

std::optional<double> Decimal::exactDouble() const {
    const double d = toDouble();
    // Up to 15 significant digits every decimal survives a double.
    if (significantDigits() <= 15) return d;
    const auto back = fromDouble(d);
    if (back && *back == *this) return d;
    return std::nullopt;
}

std::optional<std::int64_t> Decimal::toInt64() const {
    // "12.00" passes because only nonzero fraction digits block it; from_chars fails on overflow,
    // giving nullopt.
    if (usedScale() > 0) return std::nullopt;
    const auto p = text.find('.');
    const std::size_t e = p == std::string::npos ? text.size() : p;
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + e, v);
    if (r.ec != std::errc() || r.ptr != text.data() + e) return std::nullopt;
    return v;
}

// A negative scale is taken as 0. Growing appends zeros; shrinking cuts the text and rounds half
// up on the magnitude, by the first dropped digit, and rounded reports whether any nonzero digit
// was dropped.
Decimal Decimal::withScale(int newScale, bool* rounded) const {
    if (rounded) *rounded = false;
    if (newScale < 0) newScale = 0;
    const int cur = scale();
    Decimal d = *this;
    if (newScale == cur) return d;
    if (newScale > cur) {
        if (cur == 0) d.text.push_back('.');
        d.text.append(static_cast<std::size_t>(newScale - cur), '0');
        return d;
    }
    const std::size_t point = text.find('.');
    // With scale 0 the point is cut too: "2.5" becomes "2", then rounds to "3"; "2.345" at scale 2
    // becomes "2.34", then "2.35".
    const std::size_t keep = point + (newScale > 0 ? 1 + static_cast<std::size_t>(newScale) : 0);
    bool dropped = false;
    for (std::size_t i = point + 1 + static_cast<std::size_t>(newScale); i < text.size(); ++i) dropped = dropped || text[i] != '0';
    const bool up = text[point + 1 + static_cast<std::size_t>(newScale)] >= '5';
    if (rounded) *rounded = dropped;
    d.text.resize(keep);
    if (up) {
        // Add one in the last kept place, carrying through nines.
        std::size_t i = d.text.size();
        bool carry = true;
        while (carry && i > 0) {
            --i;
            char& c = d.text[i];
            if (c == '.') continue;
            // Reaching the minus means every digit carried; the 1 is then inserted after it, so
            // "-9.5" at scale 0 becomes "-10".
            if (c == '-') {
                ++i;
                break;
            }
            if (c == '9') {
                c = '0';
            } else {
                ++c;
                carry = false;
            }
        }
        if (carry) d.text.insert(negative() ? 1 : 0, 1, '1');
    }
    // A result such as "-0.04" at scale 1 gives "-0.0", which loses its sign here.
    if (d.isZero() && d.negative()) d.text.erase(0, 1);
    return d;
}

int compare(const Decimal& a, const Decimal& b) {
    // Zero values count as non-negative, so a stray minus on zero cannot reorder them.
    const bool na = a.negative() && !a.isZero(), nb = b.negative() && !b.isZero();
    if (na != nb) return na ? -1 : 1;
    // Same sign: compare magnitudes, whole digits first, then digit by digit.
    const int sign = na ? -1 : 1;
    const int wa = a.wholeDigits(), wb = b.wholeDigits();
    if (wa != wb) return wa < wb ? -sign : sign;
    auto digitAt = [](const Decimal& d, int whole, int k) -> char {
        // k-th digit counting from the first whole digit (or the first after the point when whole == 0).
        const std::size_t start = d.negative() ? 1 : 0;
        const std::size_t point = d.text.find('.');
        std::size_t pos;
        if (k < whole) {
            pos = start + static_cast<std::size_t>(k);
        } else {
            if (point == std::string::npos) return '0';
            pos = point + 1 + static_cast<std::size_t>(k - whole);
        }
        return pos < d.text.size() ? d.text[pos] : '0';
    };
    // n spans all whole digits and the longer fraction, and digitAt returns '0' past the shorter
    // one, so "1.5" and "1.50" compare equal.
    const int n = wa + std::max(a.scale(), b.scale());
    for (int k = 0; k < n; ++k) {
        const char x = digitAt(a, wa, k), y = digitAt(b, wb, k);
        if (x != y) return x < y ? -sign : sign;
    }
    return 0;
}

}  // namespace engine
