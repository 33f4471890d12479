// Filter texts: the ones the programs use and their neighbours, as a table
// of cases over one fixed set of rows; and texts that must be refused.
#include "tests/classlib/data/support.h"

using namespace cltest;

namespace {

// dqh, xz, lx, bing, tiaoshu, key, san
const std::vector<R> kRows = {
    {1, 1, 3, 0, 1, "mc", "0"},          //
    {2, 0, 11, 2, 2, "ctrl", "a b"},     //
    {3, 1, 2, 2, 1, "ctrl", "it's"},     //
    {4, 2, 3, 0, 3, "mc", "未定义"},     //
    {5, 1, 47, 5, 16, "CTRL", "-1"},     //
    {6, 0, 3, -1, 0, "mc", "Z"},         //
};

struct Case {
    const char* filter;
    std::vector<int> dqh;   // rows visited, in table order
};

const Case kCases[] = {
    {"xz=1", {1, 3, 5}},
    {"lx=3", {1, 4, 6}},
    {"tiaoshu=1", {1, 3}},
    {"tiaoshu>1", {2, 4, 5}},
    {"bing<>0", {2, 3, 5, 6}},
    {"key='ctrl'", {2, 3}},   // texts compare case-sensitively
    {"key<>'ctrl'", {1, 4, 5, 6}},
    {"xz=1 and key='ctrl'", {3}},
    {"xz=1 or lx=11", {1, 2, 3, 5}},
    {"xz=1 and (bing<>0 or lx=3)", {1, 3, 5}},
    {"(xz=1 and bing<>0) or tiaoshu>=3", {3, 4, 5}},
    {"not xz=1", {2, 4, 6}},
    {"not (xz=1 or xz=2)", {2, 6}},
    {"XZ = 2", {4}},   // field names are case-insensitive
    {"  tiaoshu <= 1  ", {1, 3, 6}},
    {"tiaoshu<2 AND lx>2", {1, 6}},
    {"bing=-1", {6}},
    {"bing < 0.5", {1, 4, 6}},
    {"1=xz", {1, 3, 5}},   // literal first
    {"2<tiaoshu", {4, 5}},
    {"xz='1'", {1, 3, 5}},   // a quoted number on an integer field
    {"san='it''s'", {3}},
    {"san='未定义'", {4}},
    {"san>='a'", {2, 3, 4}},   // code point order: 'Z' < 'a' < CJK
    {"[san]='Z'", {6}},
    {"lx!=3", {2, 3, 5}},
    {"", {1, 2, 3, 4, 5, 6}},
};

class FilterCases : public TableFixture {};

TEST_P(FilterCases, EachTextSelectsItsRows) {
    cl::TTable t;
    makeTable(t, "f", kRows);
    for (const Case& c : kCases) {
        t.SetFilter(QString::fromUtf8(c.filter));
        t.SetFiltered(true);
        EXPECT_EQ(walk(t), c.dqh) << c.filter;
        EXPECT_EQ(t.RecordCount(), static_cast<int>(c.dqh.size())) << c.filter;
    }
    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 6);
}

TEST_P(FilterCases, FilterSetBeforeOpenAppliesOnOpen) {
    cl::TTable t;
    makeTable(t, "f", kRows);
    t.Close();
    t.SetFilter(QStringLiteral("bing<>0 and xz=1"));
    t.SetFiltered(true);
    t.Open();
    EXPECT_EQ(walk(t), (std::vector<int>{3, 5}));
}

TEST_P(FilterCases, BadTextsAreRefusedAndTheOldFilterStays) {
    cl::TTable t;
    makeTable(t, "f", kRows);
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    const char* bad[] = {
        "xz=",          "xz 1",        "=1",          "xz=1 and",      "(xz=1",        "xz=1)",
        "key='ctrl",    "nofield=1",   "xz='abc'",    "xz=1; lx=3",    "1=1",          "xz=key",
        "xz==1",        "xz=1 xor lx=3", "not",       "xz=1.2.3",      "xz=1abc",      "key=ctrl or",
        "xz>null",      "and=1",        "xz=@",
    };
    for (const char* text : bad) {
        try {
            t.SetFilter(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const cl::EDatabaseError& e) {
            EXPECT_FALSE(e.Message().isEmpty());
        }
        EXPECT_EQ(t.Filter(), QStringLiteral("xz=1")) << text;
        EXPECT_EQ(walk(t), (std::vector<int>{1, 3, 5})) << text;
    }
}

TEST_P(FilterCases, MessageNamesTheFault) {
    cl::TTable t;
    makeTable(t, "f", kRows);
    try {
        t.SetFilter(QStringLiteral("nofield=1"));
        FAIL();
    } catch (const cl::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("nofield"))) << e.Message().toStdString();
    }
    try {
        t.SetFilter(QStringLiteral("xz=1 and"));
        FAIL();
    } catch (const cl::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("xz=1 and"))) << e.Message().toStdString();
    }
}

TEST_P(FilterCases, SettingFilteredEitherWayMovesToTheFirstRow) {
    cl::TTable t;
    makeTable(t, "f", kRows);
    t.SetFilter(QStringLiteral("xz=1"));
    t.Last();
    t.SetFiltered(true);
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 1);
    EXPECT_TRUE(t.Bof());
    t.Next();
    t.Next();
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 5);
    t.SetFiltered(true);   // same value again: still moves
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 1);
    t.Next();
    t.SetFiltered(false);
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 1);
    EXPECT_EQ(walk(t).size(), 6u);
    t.SetFilter(QStringLiteral("xz=0"));   // a filter that is off changes nothing visible
    EXPECT_EQ(t.RecordCount(), 6);
}

TEST_P(FilterCases, NothingMatchesGivesAnEmptyView) {
    cl::TTable t;
    makeTable(t, "f", kRows);
    t.SetFilter(QStringLiteral("lx=99"));
    t.SetFiltered(true);
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.FieldByName("xz").AsInteger(), 0);
    EXPECT_EQ(t.FieldByName("key").AsString(), QString());
}

TEST_P(FilterCases, ValueFiltersTakeUserTextAsAValueOnly) {
    cl::TTable t;
    makeTable(t, "v", {{1, 0, 0, 0, 0, "mc", "x' or '1'='1"}, {2, 0, 0, 0, 0, "mc", "x"},
                       {3, 0, 0, 0, 0, "mc", "X' OR '1'='1"}, {4, 0, 0, 0, 0, "mc", "电压"}});
    struct V {
        const char* field;
        QVariant value;
        int options;
        std::vector<int> dqh;
    };
    const V cases[] = {
        {"san", QStringLiteral("x' or '1'='1"), 0, {1}},
        {"san", QStringLiteral("x' or '1'='1"), cl::loCaseInsensitive, {1, 3}},
        {"SAN", QStringLiteral("x"), 0, {2}},
        {"san", QStringLiteral("x"), cl::loPartialKey, {1, 2}},
        {"san", QStringLiteral("电压"), 0, {4}},
        {"dqh", 3, 0, {3}},
        {"dqh", QStringLiteral("2"), 0, {2}},
        {"san", QVariant(), 0, {}},
    };
    for (const V& c : cases) {
        t.SetFilterValue(QString::fromUtf8(c.field), c.value, c.options);
        t.SetFiltered(true);
        EXPECT_EQ(walk(t), c.dqh) << c.field << " " << c.value.toString().toStdString();
        // Shown as text, the value is quoted so that parsing it gives the same rows.
        if (c.options == 0) {
            t.SetFilter(t.Filter());
            EXPECT_EQ(walk(t), c.dqh) << t.Filter().toStdString();
        }
        t.SetFiltered(false);
    }
    EXPECT_THROW(t.SetFilterValue(QStringLiteral("nofield"), 1), cl::EDatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Backends, FilterCases, ::testing::ValuesIn(backends()), backendName);

}  // namespace
