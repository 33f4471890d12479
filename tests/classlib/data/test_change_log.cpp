// A table says which rows were posted or deleted since a mark, or that it
// cannot say; readers that keep a picture of the rows rely on both answers.
#include <algorithm>
#include <functional>

#include "tests/classlib/data/support.h"

using namespace cltest;

namespace {

class ChangeLog : public TableFixture {
public:
    using TableFixture::append;
};

const std::vector<R> kRows = {
    {1, 0, 3, 0, 1, "mc", "r1"}, {2, 0, 11, 0, 1, "mc", "r2"}, {3, 1, 2, 4, 2, "ctrl", "r3"},
    {4, 1, 3, 4, 2, "ctrl", "r4"}, {5, 0, 10, 0, 3, "mc", "r5"},
};

using Ids = std::vector<cl::TTable::TRowId>;

// The id of the row holding dqh.
cl::TTable::TRowId idOf(cl::TTable& t, int dqh) {
    t.SetFiltered(false);
    return t.Locate(QStringLiteral("dqh"), dqh) ? t.RowId() : 0;
}

void setXz(cl::TTable& t, int dqh, int xz) {
    ASSERT_TRUE(t.Locate(QStringLiteral("dqh"), dqh));
    t.Edit();
    t.FieldByName("xz").SetAsInteger(xz);
    t.Post();
}

struct Case {
    const char* name;
    // Changes the rows; gives the ids it changed.
    std::function<Ids(cl::TTable&)> run;
};

const std::vector<Case> kCases = {
    {"nothing", [](cl::TTable&) { return Ids{}; }},
    {"an edit, twice on the same row, and one that changes no value",
     [](cl::TTable& t) {
         setXz(t, 4, 0);
         setXz(t, 4, 2);
         setXz(t, 2, 0);
         return Ids{idOf(t, 2), idOf(t, 4)};
     }},
    {"appends",
     [](cl::TTable& t) {
         ChangeLog::append(t, {6, 0, 1, 0, 4, "mc", "r6"});
         const auto six = t.RowId();
         ChangeLog::append(t, {7, 0, 1, 0, 4, "mc", "r7"});
         return Ids{six, t.RowId()};
     }},
    {"a delete, and the row gone",
     [](cl::TTable& t) {
         const auto three = idOf(t, 3);
         t.Delete();
         EXPECT_FALSE(t.GotoRowId(three));
         return Ids{three};
     }},
    {"an edit that takes the row out of the filter during a walk",
     [](cl::TTable& t) {
         t.SetFilter(QStringLiteral("xz=1"));
         t.SetFiltered(true);
         Ids ids;
         for (t.First(); !t.Eof(); t.Next()) {
             ids.push_back(t.RowId());
             t.Edit();
             t.FieldByName("xz").SetAsInteger(0);
             t.Post();
         }
         t.SetFiltered(false);
         std::sort(ids.begin(), ids.end());
         return ids;
     }},
    {"a row appended, edited and deleted again",
     [](cl::TTable& t) {
         ChangeLog::append(t, {8, 0, 1, 0, 4, "mc", "r8"});
         const auto eight = t.RowId();
         setXz(t, 8, 1);
         t.Delete();
         return Ids{eight};
     }},
};

TEST_P(ChangeLog, SaysWhichRowsChangedSinceAMark) {
    for (const Case& c : kCases) {
        for (const bool cached : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cached ? ", cached updates" : ""));
            cl::TTable t;
            makeTable(t, "log", kRows);
            t.SetCachedUpdates(cached);
            const auto mark = t.ChangeMark();
            const Ids want = c.run(t);
            Ids got;
            ASSERT_TRUE(t.ChangedRowsSince(mark, got));
            EXPECT_EQ(got, want);
            // A mark taken now sees nothing, and every row still there is
            // reached by its id.
            ASSERT_TRUE(t.ChangedRowsSince(t.ChangeMark(), got));
            EXPECT_TRUE(got.empty());
            for (const auto id : want) {
                if (t.GotoRowId(id)) {
                    EXPECT_EQ(t.RowId(), id);
                }
            }
            EXPECT_TRUE(t.RowsInIdOrder());
            t.Close();
        }
    }
}

TEST_P(ChangeLog, CannotSayAfterTheRowsChangedAsAWhole) {
    const std::vector<std::pair<const char*, std::function<void(cl::TTable&, cl::TTable&)>>> ends = {
        {"emptied", [](cl::TTable& t, cl::TTable&) { t.EmptyTable(); }},
        {"closed and opened", [](cl::TTable& t, cl::TTable&) { t.Close(); t.Open(); }},
        {"cached updates switched on", [](cl::TTable& t, cl::TTable&) { t.SetCachedUpdates(true); }},
        {"rows exchanged with another table", [](cl::TTable& t, cl::TTable& other) { t.Swap(other); }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        cl::TTable t, other;
        makeTable(t, "whole", kRows);
        makeTable(other, "other", kRows);
        const auto mark = t.ChangeMark();
        Ids got;
        EXPECT_FALSE(other.ChangedRowsSince(mark, got)) << "a mark of another table";
        end(t, other);
        EXPECT_FALSE(t.ChangedRowsSince(mark, got));
        other.Close();
        t.Close();
    }
    // Exchanged rows take their history along.
    cl::TTable t, other;
    makeTable(t, "whole", kRows);
    makeTable(other, "other", kRows);
    const auto mark = t.ChangeMark();
    t.Swap(other);
    setXz(other, 1, 1);
    Ids got;
    ASSERT_TRUE(other.ChangedRowsSince(mark, got));
    EXPECT_EQ(got, Ids{idOf(other, 1)});
}

// The log keeps the most recent changes: a mark older than what it keeps
// gets no answer, a recent one still does.
TEST_P(ChangeLog, AnOldMarkOutlivesWhatTheLogKeeps) {
    cl::TTable t;
    makeTable(t, "long", kRows);
    t.SetCachedUpdates(true);
    const auto old = t.ChangeMark();
    for (int i = 0; i < 70000; ++i) setXz(t, 1 + i % 5, i % 3);
    const auto recent = t.ChangeMark();
    setXz(t, 2, 1);
    Ids got;
    EXPECT_FALSE(t.ChangedRowsSince(old, got));
    ASSERT_TRUE(t.ChangedRowsSince(recent, got));
    EXPECT_EQ(got, Ids{idOf(t, 2)});
}

INSTANTIATE_TEST_SUITE_P(Backends, ChangeLog, ::testing::ValuesIn(backends()), backendName);

}  // namespace
