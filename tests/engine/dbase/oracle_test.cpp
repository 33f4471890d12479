// dBASE files checked against independent readers and writers: Python's
// dbfread reads what we write, Perl's XBase reads our tables and walks our
// index tags, and tables Perl's XBase writes open here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/codepage.h"
#include "engine/config.h"
#include "engine/dbase/dbfformat.h"
#include "engine/dbase/mdx.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

// code stays -1 when popen fails; otherwise it holds pclose's status, which is 0 only on a clean
// exit. out holds stdout and stderr together.
struct Ran {
    int code = -1;
    std::string out;
};

Ran run(const std::string& cmd) {
    Ran r;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.code = pclose(p);
    return r;
}

// The Python that has dbfread (Debian's, not one a user put first on PATH).
std::string pythonWithDbfread() {
    for (const char* py : {"/usr/bin/python3", "python3"})
        if (run(std::string(py) + " -c 'import dbfread'").code == 0) return py;
    return {};
}

// Only loads the three modules and does nothing, so exit status 0 means all are installed.
bool havePerlXBase() { return run("perl -MXBase -MXBase::Index -MEncode -e 1").code == 0; }

// Writes the text to a file in the test folder and returns its path for the interpreter's command
// line.
std::string script(const TempDir& dir, const std::string& name, const std::string& text) {
    const std::string p = dir.file(name);
    std::ofstream(p) << text;
    return p;
}

// Splits on newlines; a final newline adds no empty line, so outputs compare with expected line
// lists directly.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A date dateFromYmd refuses records a test failure and returns a default Date.
Date ymd(int y, int m, int d) {
    Date out;
    EXPECT_TRUE(dbase::dateFromYmd(y, m, d, out));
    return out;
}

FieldDef num(const std::string& name, int width, int decimals) {
    FieldDef f{name, FieldType::Number, width};
    f.decimals = decimals;
    return f;
}

// Tests below index rows by position: NAME 0, QTY 1, PRICE 2, DUE 3, OK 4, NOTE 5.
std::vector<FieldDef> fields() {
    return {{"NAME", FieldType::Alpha, 10}, num("QTY", 5, 0), num("PRICE", 10, 2), {"DUE", FieldType::Date},
            {"OK", FieldType::Logical},    {"NOTE", FieldType::Memo}};
}

// A long memo text ending in a character outside ASCII, so the whole text and its last character
// must survive memo storage and code-page 936 conversion.
const std::string kLong = std::string(1300, 'z') + "尾";

// Four rows, the third removed again.
void writeSample(const std::string& path, int level) {
    CreateOptions o;
    // level becomes the dBASE version written; codePage 936 stores the Chinese texts in that code
    // page.
    o.version = level;
    o.codePage = 936;
    createTable(path, TableType::DBase, fields(), o);
    auto t = openTable(path);
    t->append({std::string("中文测试"), std::int64_t(42), -3.5, ymd(2024, 2, 29), true, std::string("备注 memo 第一")});
    t->append({std::string("plain"), std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}});
    t->append({std::string("gone"), std::int64_t(1), 1.0, ymd(2000, 1, 1), true, std::string("deleted")});
    t->append({std::string("x"), std::int64_t(-9999), 1234567.89, ymd(1, 1, 1), false, kLong});
    // The removed row stays in the file marked deleted: dbfread leaves it out, while Perl still
    // lists it with deleted flag 1.
    t->remove(2);
    t->close();
}

class Levels : public ::testing::TestWithParam<int> {};

TEST_P(Levels, DbfreadReadsOurTables) {
    const std::string py = pythonWithDbfread();
    if (py.empty()) GTEST_SKIP() << "python3-dbfread is not installed: nothing to check our files against";
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    writeSample(p, GetParam());
    // The script prints the encoding dbfread picks from the file, then each row as JSON;
    // default=str turns dates into "YYYY-MM-DD".
    const std::string s = script(dir, "read.py",
                                 "import sys, json, dbfread\n"
                                 "t = dbfread.DBF(sys.argv[1])\n"
                                 "print(t.encoding)\n"
                                 "for r in t:\n"
                                 "    print(json.dumps(r, ensure_ascii=False, default=str))\n");
    // Paths are in single quotes so the shell passes them whole.
    const Ran r = run(py + " '" + s + "' '" + p + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> want = {
        "cp936",
        R"({"NAME": "中文测试", "QTY": 42, "PRICE": -3.5, "DUE": "2024-02-29", "OK": true, "NOTE": "备注 memo 第一"})",
        R"({"NAME": "plain", "QTY": null, "PRICE": null, "DUE": null, "OK": null, "NOTE": null})",
        R"({"NAME": "x", "QTY": -9999, "PRICE": 1234567.89, "DUE": "0001-01-01", "OK": false, "NOTE": ")" + kLong + "\"}",
    };
    EXPECT_EQ(lines(r.out), want);
}

TEST_P(Levels, PerlXBaseReadsOurTables) {
    if (!havePerlXBase()) GTEST_SKIP() << "Perl's XBase (libdbd-xbase-perl) is not installed";
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    writeSample(p, GetParam());
    // get_record returns the deleted flag first and then the fields; undefined fields print as
    // <null>, and the bytes are decoded from cp936.
    const std::string s = script(dir, "read.pl",
                                 "use XBase; use Encode; binmode STDOUT, ':utf8';\n"
                                 "my $t = XBase->new($ARGV[0]) or die XBase->errstr;\n"
                                 "for my $i (0 .. $t->last_record) {\n"
                                 "  my @r = $t->get_record($i);\n"
                                 "  print join('|', map { defined $_ ? decode('cp936', $_) : '<null>' } @r), \"\\n\";\n"
                                 "}\n");
    const Ran r = run("perl '" + s + "' '" + p + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> want = {
        "0|中文测试|42|-3.5|20240229|1|备注 memo 第一",
        "0|plain|<null>|<null>|<null>|<null>|<null>",
        "1|gone|1|1|20000101|1|deleted",
        "0|x|-9999|1234567.89|10101|0|" + kLong,  // Perl shows dates as numbers
    };
    EXPECT_EQ(lines(r.out), want);
}

// Each test of the suite runs with dBASE versions 3 and 5.
INSTANTIATE_TEST_SUITE_P(Dbase, Levels, ::testing::Values(3, 5));

class PerlVersions : public ::testing::TestWithParam<int> {};

TEST_P(PerlVersions, TablesPerlXBaseWritesOpenHere) {
    if (!havePerlXBase()) GTEST_SKIP() << "Perl's XBase (libdbd-xbase-perl) is not installed";
    TempDir dir;
    const std::string p = dir.file("p.dbf");
    // Perl writes versions 3 and 4 (the test parameter) with the same six fields; the record it
    // deletes must not appear here, leaving two rows.
    const std::string s = script(
        dir, "write.pl",
        "use XBase; use Encode;\n"
        "my $t = XBase->create(name => $ARGV[0], version => $ARGV[1],\n"
        "  field_names => ['NAME','QTY','PRICE','DUE','OK','NOTE'], field_types => ['C','N','N','D','L','M'],\n"
        "  field_lengths => [10,5,10,8,1,10], field_decimals => [0,0,2,0,0,0]) or die XBase->errstr;\n"
        "$t->set_record(0, encode('cp936', \"\\x{4e2d}\\x{6587}\"), 42, -3.5, '20240229', 'T', encode('cp936', \"\\x{5907}\\x{6ce8} memo\"));\n"
        "$t->set_record(1, 'plain', undef, undef, undef, undef, undef);\n"
        "$t->set_record(2, 'long', -9999, 1234567.89, '19000101', 0, 'z' x 1300);\n"
        "$t->delete_record(1);\n"
        "$t->close;\n");
    const Ran w = run("perl '" + s + "' '" + p + "' " + std::to_string(GetParam()));
    ASSERT_EQ(w.code, 0) << w.out;

    // Perl writes no language byte: the driver's setting names the code page.
    auto& cfg = sessionConfig();
    // The session's driver setting is saved, set for the read, and put back afterwards; an unset
    // value comes back as an empty string.
    const auto saved = cfg.value("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER");
    cfg.setValue("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER", "936");
    // PRICE has 2 decimals so -3.5 reads as the Decimal "-3.50", and QTY with none reads as an
    // int64.
    const std::vector<Row> want = {
        {std::string("中文"), std::int64_t(42), *Decimal::parse("-3.50"), ymd(2024, 2, 29), true, std::string("备注 memo")},
        {std::string("long"), std::int64_t(-9999), *Decimal::parse("1234567.89"), ymd(1900, 1, 1), false, std::string(1300, 'z')},
    };
    {
        auto t = openTable(p);
        ASSERT_EQ(t->rowCount(), 2u);
        EXPECT_EQ(t->row(0), want[0]);
        EXPECT_EQ(t->row(1), want[1]);
        // Streaming must yield the same rows as opening the table whole.
        auto st = streamTable(p);
        Row r;
        std::vector<Row> streamed;
        while (st->next(r)) streamed.push_back(r);
        EXPECT_EQ(streamed, want);
        // A row added here reads back in Perl.
        t->append({std::string("新"), std::int64_t(7), 0.5, ymd(2025, 12, 31), false, std::string("from here")});
        t->close();
    }
    cfg.setValue("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER", saved.value_or(""));
    const std::string rd = script(dir, "read.pl",
                                  "use XBase; use Encode; binmode STDOUT, ':utf8';\n"
                                  "my $t = XBase->new($ARGV[0]) or die XBase->errstr;\n"
                                  "my @r = $t->get_record($t->last_record);\n"
                                  "print join('|', map { defined $_ ? decode('cp936', $_) : '<null>' } @r), \"\\n\";\n");
    // The Perl script reads only the last record, the row appended here, which shows the double
    // 0.5 and the date as stored digits.
    const Ran r = run("perl '" + rd + "' '" + p + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "0|新|7|0.5|20251231|0|from here\n");
}

// Perl writes its tables as versions 3 and 4.
INSTANTIATE_TEST_SUITE_P(Dbase, PerlVersions, ::testing::Values(3, 4));

TEST(DbaseOracle, PerlXBaseWalksOurIndexTagsInOurOrder) {
    if (!havePerlXBase()) GTEST_SKIP() << "Perl's XBase (libdbd-xbase-perl) is not installed";
    TempDir dir;
    const std::string p = dir.file("big.dbf");
    CreateOptions o;
    o.codePage = 936;
    createTable(p, TableType::DBase, fields(), o);
    const std::vector<std::string> tags = {"NAME", "QTYDOWN", "DUE", "MIXED"};
    {
        auto t = openTable(p);
        // Enough rows for trees of three levels; names and numbers repeat.
        for (int i = 0; i < 6000; ++i) {
            // k scatters values over the rows: i = 1 gives 7919 % 6007 = 1912, so name "名915", QTY
            // 412 and a date in 2012; every eleventh row (i % 11 == 0) has no date.
            const int k = (i * 7919) % 6007;
            t->append({std::string(i % 3 ? "名" : "n") + std::to_string(k % 997), std::int64_t(k % 1000 - 500),
                       std::monostate{}, i % 11 ? Value(ymd(1990 + k % 30, 1 + k % 12, 1 + k % 28)) : Value(),
                       std::monostate{}, std::monostate{}});
        }
        IndexDef d;
        d.name = "NAME";
        d.fields = {"NAME"};
        t->addIndex(d);
        d.name = "QTYDOWN";
        d.fields = {"QTY"};
        d.descending = true;
        t->addIndex(d);
        d.name = "DUE";
        d.fields = {"DUE"};
        d.descending = false;
        t->addIndex(d);
        d.name = "MIXED";
        // The expression tag has no field list; it is compared only with Perl's walk, not with row
        // order.
        d.fields = {};
        d.expression = "UPPER(NAME)+STR(QTY,5)";
        t->addIndex(d);
        t->close();
    }
    const std::string mdx = dir.file("big.mdx");
    const std::string s = script(dir, "walk.pl",
                                 "use XBase::Index;\n"
                                 "my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1]) or die XBase::Index->errstr;\n"
                                 "$i->prepare_select;\n"
                                 "while (my @d = $i->fetch) { print $d[1], \"\\n\"; }\n");
    auto t = openTable(p);
    for (const auto& tag : tags) {
        std::vector<std::string> ours;
        // readTagKeys gives the tag's keys in tag order, each with a 1-based record number (hence
        // recno - 1 as the row index).
        const auto keys = dbase::readTagKeys(enginetest::readBytes(mdx), tag, mdx);
        for (const auto& k : keys) ours.push_back(std::to_string(k.recno));
        // Every tag must hold all 6000 rows, including those whose date is empty.
        ASSERT_EQ(ours.size(), 6000u) << tag;
        // The Perl walk prints the record number of each key, so both sides must list the same
        // rows in the same order.
        const Ran r = run("perl '" + s + "' '" + mdx + "' " + tag);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(lines(r.out), ours) << tag;
        // And the order is the key order of the rows.
        const int f = tag == "NAME" ? 0 : tag == "QTYDOWN" ? 1 : tag == "DUE" ? 3 : -1;
        if (f < 0) continue;
        for (std::size_t i = 1; i < keys.size(); ++i) {
            const Row& a = t->row(keys[i - 1].recno - 1);
            const Row& b = t->row(keys[i].recno - 1);
            if (f == 0) {
                // Names are compared in their code-page 936 bytes, the form the index stores, not
                // as UTF-8.
                EXPECT_LE(fromUtf8(936, std::get<std::string>(a[0])), fromUtf8(936, std::get<std::string>(b[0])));
            } else if (f == 1) {
                // QTYDOWN was built descending, so QTY may only stay equal or fall.
                EXPECT_GE(std::get<std::int64_t>(a[1]), std::get<std::int64_t>(b[1]));
            } else if (!isNull(a[3]) && !isNull(b[3])) {
                EXPECT_LE(std::get<Date>(a[3]).days, std::get<Date>(b[3]).days);
            } else {
                // Reached when either date is empty: the earlier key must then be the empty one,
                // so no empty date may follow a set one.
                EXPECT_TRUE(isNull(a[3])) << "empty dates come first";
            }
        }
    }
}

}  // namespace
