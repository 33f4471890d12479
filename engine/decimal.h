#pragma once
// An exact decimal number: what a fixed-point field (a dBASE NUMERIC with
// decimals, or one wider than a double keeps exactly) holds, carried
// digit for digit from file to file without passing through a double.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct Decimal {
    // Canonical text: an optional '-', the whole digits without leading
    // zeros ("0" when there are none), then '.' and the digits after the
    // point when there are any. The digits after the point are kept as
    // given (1.50 keeps its scale of 2); zero has no sign.
    std::string text = "0";

    // A number's text: blanks around it, an optional sign, digits with at
    // most one point (".5" and "5." are numbers); nothing else.
    static std::optional<Decimal> parse(std::string_view s);
    // The same in place; false (and the value unchanged) when s is no number.
    bool assign(std::string_view s);
    static Decimal fromInt(std::int64_t v);
    // The shortest text that reads back as d; nullopt for NaN and infinity.
    static std::optional<Decimal> fromDouble(double d);

    bool negative() const { return !text.empty() && text[0] == '-'; }
    bool isZero() const;
    int scale() const;           // digits after the point
    int wholeDigits() const;     // digits before the point, 0 for 0.xx
    int significantDigits() const;
    // Digits after the point once trailing zeros are dropped.
    int usedScale() const;

    double toDouble() const;
    // The double that gives this number back digit for digit; nullopt when
    // a double would change it.
    std::optional<double> exactDouble() const;
    // The value when it is a whole number an int64 holds.
    std::optional<std::int64_t> toInt64() const;
    // The same number with `scale` digits after the point: padded with
    // zeros, or rounded half away from zero (rounded tells whether a
    // digit other than zero was dropped).
    Decimal withScale(int scale, bool* rounded = nullptr) const;

    // Numeric order; 1.5 and 1.50 are equal.
    friend int compare(const Decimal& a, const Decimal& b);
    friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
};

}  // namespace engine
