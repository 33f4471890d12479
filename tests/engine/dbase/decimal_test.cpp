// Exact decimals: their text rules, and dBASE NUMERIC/FLOAT fields written
// and read digit for digit (also by Python's dbfread).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/dbase/dbfformat.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

// Returns the canonical text of a parse, or "(none)" when Decimal::parse gives no value, so
// refused inputs sit in the same table of expected strings as accepted ones.
std::string parsed(const char* s) {
    auto d = Decimal::parse(s);
    return d ? d->text : "(none)";
}

TEST(Decimal, TextsReadInCanonicalForm) {
    // Outer spaces are trimmed, a negative zero loses its sign but keeps its scale ("-0.00" gives
    // "0.00"), a bare leading point gains a 0, leading zeros drop, and a trailing point with no
    // digits leaves scale 0; exponents, hex, inner spaces, a second point, or a lone sign or point
    // give no value.
    const std::pair<const char*, const char*> cases[] = {
        {" 12.50 ", "12.50"}, {"-0.00", "0.00"}, {"+.5", "0.5"}, {"007", "7"}, {"5.", "5"}, {"-000.010", "-0.010"},
        {"-9999999999999999.99", "-9999999999999999.99"}, {"", "(none)"}, {"-", "(none)"}, {".", "(none)"},
        {"1e5", "(none)"}, {"1.2.3", "(none)"}, {"12 3", "(none)"}, {"0x10", "(none)"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(parsed(in), want) << '"' << in << '"';
}

TEST(Decimal, OrderIsNumericAndScaleDoesNotCount) {
    // Each pair is checked both ways, so compare must return exactly -1, 0 or 1 and be
    // antisymmetric; "1.5" equals "1.50" and "0" equals "-0.000", and the last pair has 19 and 20
    // digits, past int64, so ordering cannot rest on an int64 conversion.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"1.5", "1.50", 0},   {"0", "-0.000", 0},  {"-2", "-1.99", -1}, {"0.001", "0.01", -1},
        {"10", "9.99", 1},    {"-10", "9", -1},    {"123456789012345.67", "123456789012345.66", 1},
        {"9999999999999999999", "10000000000000000000", -1},
    };
    for (const auto& [a, b, want] : cases) {
        EXPECT_EQ(compare(*Decimal::parse(a), *Decimal::parse(b)), want) << a << " vs " << b;
        EXPECT_EQ(compare(*Decimal::parse(b), *Decimal::parse(a)), -want) << b << " vs " << a;
    }
}

TEST(Decimal, ScaleChangesRoundHalfAwayFromZeroAndSayWhetherDigitsWereLost) {
    // Halves round away from zero in both signs: "9.995" to 2 places carries through to "10.00",
    // "-9.995" to "-10.00", and "-0.004" rounds to "0.00" with no sign; padding ("1.5" to 3) or
    // dropping only zeros ("2.500" to 1) loses nothing.
    const std::tuple<const char*, int, const char*, bool> cases[] = {
        {"1.5", 3, "1.500", false},   {"1.005", 2, "1.01", true}, {"9.995", 2, "10.00", true},
        {"-9.995", 2, "-10.00", true}, {"-0.004", 2, "0.00", true}, {"2.500", 1, "2.5", false},
        {"7", 0, "7", false},          {"0.5", 0, "1", true},
    };
    for (const auto& [in, scale, want, lost] : cases) {
        // The flag starts as the opposite of the expected value, so the check fails if withScale
        // never writes it.
        bool rounded = !lost;
        EXPECT_EQ(Decimal::parse(in)->withScale(scale, &rounded).text, want) << in;
        EXPECT_EQ(rounded, lost) << in;
    }
}

TEST(Decimal, DoublesGiveTheirShortestExactText) {
    // 0.1 gives "0.1" rather than its full binary expansion, 1e20 and 1.5e-7 are written without
    // an exponent, and -0.0 drops its sign.
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"}, {-0.0, "0"}, {1e20, "100000000000000000000"}, {1.5e-7, "0.00000015"}, {-123.25, "-123.25"},
    };
    for (const auto& [d, want] : cases) EXPECT_EQ(Decimal::fromDouble(d)->text, want) << d;
    // NaN has no decimal text, so fromDouble gives no value.
    EXPECT_FALSE(Decimal::fromDouble(std::nan("")));
    // toInt64 accepts INT64_MAX but not one more, and accepts "-12.000" because its fraction is
    // all zeros while "12.001" is refused.
    EXPECT_EQ(Decimal::parse("9223372036854775807")->toInt64(), INT64_MAX);
    EXPECT_FALSE(Decimal::parse("9223372036854775808")->toInt64());
    EXPECT_EQ(Decimal::parse("-12.000")->toInt64(), -12);
    EXPECT_FALSE(Decimal::parse("12.001")->toInt64());
}

// Column order matters to the tests below: AMT (width 20, 2 decimals), BIG (width 19, whole), RATE
// (width 20, 10 decimals, stored as dbase::kFloat) and SMALL (width 5, whole).
std::vector<FieldDef> amountFields() {
    FieldDef amt{"AMT", FieldType::Number, 20};
    amt.decimals = 2;
    FieldDef rate{"RATE", FieldType::Number, 20};
    rate.decimals = 10;
    rate.physical = dbase::kFloat;
    return {amt, {"BIG", FieldType::Number, 19}, rate, {"SMALL", FieldType::Number, 5}};
}

// Dereferences the parse unchecked, so it is only for text known to be valid.
Value dec(const char* t) { return *Decimal::parse(t); }

// What is written comes back as the same text; a whole NUMERIC that fits
// int64 stays an integer, and fewer decimals than the field's are padded.
TEST(DbaseDecimal, WrittenAndReadDigitForDigit) {
    TempDir dir;
    const std::string path = dir.file("a.dbf");
    createTable(path, TableType::DBase, amountFields());
    auto w = appendToTable(path, TableType::DBase);
    // BIG 9999999999999999999 exceeds int64 and must stay a Decimal, while -999999999999999999
    // fits and must come back as an int64; the whole Decimal 42 in SMALL likewise reads as an
    // int64.
    const std::vector<Row> rows{
        {dec("123456789012345.67"), dec("9999999999999999999"), dec("123456789.0123456789"), std::int64_t{-9999}},
        {dec("-0.5"), dec("-999999999999999999"), dec("-0.0000000001"), dec("42")},
        {std::int64_t{7}, std::int64_t{INT64_MAX}, 0.25, {}},
    };
    for (const auto& r : rows) w->append(r);
    w->close();
    auto t = openTable(path);
    ASSERT_EQ(t->rowCount(), 3u);
    // Labels each value by kind ("d:" Decimal, "i:" int64) so a test sees both the type and the
    // digits.
    auto texts = [&](std::size_t i) {
        std::vector<std::string> out;
        for (const auto& v : t->row(i)) {
            if (auto* x = std::get_if<Decimal>(&v)) out.push_back("d:" + x->text);
            else if (auto* n = std::get_if<std::int64_t>(&v)) out.push_back("i:" + std::to_string(*n));
            else out.push_back(isNull(v) ? "null" : "other");
        }
        return out;
    };
    EXPECT_EQ(texts(0), (std::vector<std::string>{"d:123456789012345.67", "d:9999999999999999999", "d:123456789.0123456789", "i:-9999"}));
    EXPECT_EQ(texts(1), (std::vector<std::string>{"d:-0.50", "i:-999999999999999999", "d:-0.0000000001", "i:42"}));
    // Integer 7 in AMT reads back as "7.00", the double 0.25 in RATE is padded to ten decimals,
    // and the empty SMALL reads as null.
    EXPECT_EQ(texts(2), (std::vector<std::string>{"d:7.00", "i:9223372036854775807", "d:0.2500000000", "null"}));
    // Through the in-memory table: the row kept is the row the file gives.
    t->update(1, {dec("1.1"), dec("9999999999999999998"), dec("5"), {}});
    // The in-memory row already shows AMT padded to the field's two decimals, and the reopened
    // file shows the same value, so update wrote what memory holds.
    EXPECT_EQ(std::get<Decimal>(t->row(1)[0]).text, "1.10");
    EXPECT_EQ(t->row(1)[1], Value(dec("9999999999999999998")));
    t->close();
    EXPECT_EQ(openTable(path)->row(1)[0], Value(dec("1.10")));
}

// A number that does not fit its field is refused, never rounded or cut.
TEST(DbaseDecimal, WhatDoesNotFitIsRefusedWithTheReason) {
    TempDir dir;
    const std::string path = dir.file("a.dbf");
    createTable(path, TableType::DBase, amountFields());
    auto w = appendToTable(path, TableType::DBase);
    const std::pair<Row, const char*> cases[] = {
        {{dec("1.005")}, "needs more than 2 digits after the point"},
        {{dec("123456789012345678.5")}, "needs 21 characters"},
        {{{}, dec("99999999999999999999")}, "needs 20 characters"},
        {{{}, {}, dec("0.00000000001")}, "needs more than 10 digits after the point"},
        {{{}, {}, {}, dec("1.5")}, "needs more than 0 digits after the point"},
    };
    for (const auto& [row, why] : cases) {
        Row r = row;
        // Padding to four columns leaves every column a case does not name empty.
        r.resize(4);
        try {
            // "123456789012345678.5" needs 18 whole digits, a point and 2 decimals, 21 characters
            // in a width of 20; 20 nines in BIG need 20 in 19. Each refusal must be ValueTooLong
            // with the reason in its message.
            w->append(r);
            ADD_FAILURE() << why << ": no error";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::ValueTooLong);
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
    // Digits past the field's decimals are accepted when all zero: "1.000" becomes 1.00, fourteen
    // decimals in RATE become ten, and "12.0" in SMALL reads as the integer 12.
    w->append({dec("1.000"), dec("-0"), dec("0.10000000000000"), dec("12.0")});  // only zeros beyond the field's decimals
    w->close();
    auto t = openTable(path);
    // Only this row was stored, so the refused appends left nothing in the file.
    ASSERT_EQ(t->rowCount(), 1u);
    EXPECT_EQ(t->row(0)[0], Value(dec("1.00")));
    EXPECT_EQ(std::get<Decimal>(t->row(0)[2]).text, "0.1000000000");
    EXPECT_EQ(t->row(0)[3], Value(std::int64_t{12}));
}

// Runs a shell command with stderr merged into stdout; output is returned as is on exit status 0
// and prefixed "failed: " otherwise.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? out : "failed: " + out;
}

// dbfread finds every field where we put it: its raw field texts are our
// digits (its own parsing turns NUMERIC into floats, so raw texts are read).
TEST(DbaseDecimal, DbfreadReadsTheSameDigits) {
    // The test runs only when importing dbfread prints nothing and exits 0.
    if (run("/usr/bin/python3 -c 'import dbfread'") != "") GTEST_SKIP() << "python3-dbfread is not installed";
    TempDir dir;
    const std::string path = dir.file("a.dbf");
    createTable(path, TableType::DBase, amountFields());
    auto w = appendToTable(path, TableType::DBase);
    w->append({dec("123456789012345.67"), dec("9999999999999999999"), dec("123456789.0123456789"), std::int64_t{-9999}});
    w->append({dec("-9999999999999999.99"), dec("0"), {}, {}});
    w->close();
    // raw=True gives each field's stored bytes; they are decoded and stripped, and an empty field
    // prints "-" so the columns stay aligned.
    std::ofstream(dir.file("r.py")) << "import sys, dbfread\n"
                                       "for r in dbfread.DBF(sys.argv[1], raw=True):\n"
                                       "    print(' '.join(r[k].decode().strip() or '-' for k in ('AMT', 'BIG', 'RATE', 'SMALL')))\n";
    // The second row's empty RATE and SMALL print as "-", and zero in BIG is written as "0".
    EXPECT_EQ(run("/usr/bin/python3 " + dir.file("r.py") + " " + path),
              "123456789012345.67 9999999999999999999 123456789.0123456789 -9999\n"
              "-9999999999999999.99 0 - -\n");
}

}  // namespace
