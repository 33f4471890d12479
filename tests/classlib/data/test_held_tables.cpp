// Locate through the index of an integer field gives what a scan of the
// visible rows gives, whatever was done to the rows; tables held in memory
// reach their file only when changed; Swap keeps fields and bookmarks with
// their rows.
#include <QFile>
#include <functional>
#include <optional>

#include "tests/classlib/data/support.h"

using namespace cltest;

namespace {

class Held : public TableFixture {
public:
    using TableFixture::append;
};

const std::vector<R> kRows = {
    {1, 1, 3, 7, 1, "mc", "r1"}, {2, 0, 11, 7, 1, "mc", "r2"}, {3, 1, 2, 0, 2, "ctrl", "r3"},
    {4, 1, 3, 0, 2, "ctrl", "r4"}, {5, 0, 10, 7, 3, "mc", "r5"}, {6, 1, 3, 0, 3, "mc", "r6"},
};

// The row Locate lands on (its san), or nothing.
std::optional<QString> located(cl::TTable& t, const char* field, int value) {
    if (!t.Locate(QString::fromLatin1(field), value)) return std::nullopt;
    return t.FieldByName("san").AsString();
}

// What a scan finds: the first visible row in table order holding `value`.
std::optional<QString> scanned(cl::TTable& t, const char* field, int value) {
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName(field).AsInteger() == value) return t.FieldByName("san").AsString();
    return std::nullopt;
}

bool locateDqh(cl::TTable& t, int dqh) { return t.Locate(QStringLiteral("dqh"), dqh); }

void editField(cl::TTable& t, const char* field, int value) {
    t.Edit();
    t.FieldByName(field).SetAsInteger(value);
    t.Post();
}

struct Sequence {
    const char* name;
    std::function<void(cl::TTable&)> run;
};

const std::vector<Sequence> kSequences = {
    {"append, also a number already there",
     [](cl::TTable& t) {
         Held::append(t, {7, 0, 1, 0, 4, "mc", "r7"});
         Held::append(t, {3, 0, 1, 0, 4, "mc", "r3b"});
     }},
    {"edit dqh, to a new number and to one taken",
     [](cl::TTable& t) {
         ASSERT_TRUE(locateDqh(t, 3));
         editField(t, "dqh", 30);
         ASSERT_TRUE(locateDqh(t, 5));
         editField(t, "dqh", 1);
     }},
    {"delete some, then the first and the last",
     [](cl::TTable& t) {
         for (int dqh : {2, 4}) {
             ASSERT_TRUE(locateDqh(t, dqh));
             t.Delete();
         }
         t.First();
         t.Delete();
         t.Last();
         t.Delete();
     }},
    {"delete every row from the first, then append them back in reverse",
     [](cl::TTable& t) {
         std::vector<R> gone;
         t.First();
         while (!t.Eof()) {
             gone.push_back({t.FieldByName("dqh").AsInteger(), 0, 1, 0, 9, "mc", ""});
             t.Delete();
         }
         for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
             const std::string san = "back" + std::to_string(it->dqh);
             Held::append(t, {it->dqh, 1, 1, 0, 9, "mc", san.c_str()});
         }
     }},
    {"a filter hides rows, one edited out of it while it is on",
     [](cl::TTable& t) {
         t.SetFilter(QStringLiteral("xz=1"));
         t.SetFiltered(true);
         ASSERT_TRUE(locateDqh(t, 4));
         editField(t, "xz", 0);
     }},
    {"an insert and an edit given up",
     [](cl::TTable& t) {
         t.Append();
         t.FieldByName("dqh").SetAsInteger(99);
         t.Cancel();
         ASSERT_TRUE(locateDqh(t, 6));
         t.Edit();
         t.FieldByName("dqh").SetAsInteger(98);
         t.Cancel();
     }},
    {"emptied and filled again",
     [](cl::TTable& t) {
         t.EmptyTable();
         Held::append(t, {2, 0, 1, 0, 1, "mc", "n2"});
         Held::append(t, {1, 0, 1, 0, 1, "mc", "n1"});
     }},
    {"a bookmarked row outlives deletes around it",
     [](cl::TTable& t) {
         ASSERT_TRUE(locateDqh(t, 3));
         cl::TBookmark bm = t.GetBookmark();
         for (int dqh : {1, 2, 4}) {
             ASSERT_TRUE(locateDqh(t, dqh));
             t.Delete();
         }
         t.GotoBookmark(bm);
         editField(t, "dqh", 33);
     }},
    {"many rows share one value",
     [](cl::TTable& t) {
         for (int i = 0; i < 40; ++i) {
             const std::string san = "many" + std::to_string(i);
             Held::append(t, {100 + i, 0, 1, 7, 1, "mc", san.c_str()});
         }
         ASSERT_TRUE(t.Locate(QStringLiteral("bing"), 7));
         t.Delete();
     }},
    {"closed and opened again",
     [](cl::TTable& t) {
         ASSERT_TRUE(locateDqh(t, 2));
         editField(t, "dqh", 20);
         t.Close();
         t.Open();
     }},
};

TEST_P(Held, IndexedLocateFindsWhatAScanFinds) {
    for (const bool held : {false, true}) {
        for (const Sequence& s : kSequences) {
            SCOPED_TRACE(std::string(s.name) + (held ? " (held in memory)" : ""));
            {
                cl::TTable maker;
                makeTable(maker, "ix", kRows);
            }
            cl::TTable t;
            t.SetTableName(path(QStringLiteral("ix")));
            t.SetHeldInMemory(held);
            t.Open();
            ASSERT_TRUE(locateDqh(t, 1));                       // the index exists before the changes
            ASSERT_TRUE(t.Locate(QStringLiteral("bing"), 7));
            s.run(t);
            for (const char* field : {"dqh", "bing"}) {
                for (int v = -1; v <= 140; ++v) {
                    const auto viaIndex = located(t, field, v);
                    EXPECT_EQ(viaIndex, scanned(t, field, v)) << field << " = " << v;
                }
            }
            t.Close();
        }
    }
}

TEST_P(Held, RowsReachTheFileOnlyWhenChanged) {
    {
        cl::TTable maker;
        makeTable(maker, "h", kRows);
    }
    cl::TTable t;
    t.SetTableName(path(QStringLiteral("h")));
    t.SetHeldInMemory(true);
    t.Open();
    EXPECT_THROW(t.SetHeldInMemory(false), cl::EDatabaseError);   // a setting of a closed table
    auto onFile = [&] {
        cl::TTable reader;
        reader.SetTableName(path(QStringLiteral("h")));
        reader.Open();
        return walk(reader);
    };

    ASSERT_TRUE(locateDqh(t, 2));
    t.Delete();
    append(t, {8, 0, 1, 0, 1, "mc", "r8"});
    EXPECT_TRUE(t.Modified());
    EXPECT_EQ(onFile(), (std::vector<int>{1, 2, 3, 4, 5, 6}));   // still in memory only
    t.FlushBuffers();
    EXPECT_FALSE(t.Modified());
    EXPECT_EQ(onFile(), (std::vector<int>{1, 3, 4, 5, 6, 8}));

    // Unchanged since: closing writes nothing, not even over a file that went.
    cl::CurrentTableDriver().remove((path(QStringLiteral("h")) + QStringLiteral(".db")).toStdString(),
                                    engine::TableType::Paradox);
    t.Close();
    EXPECT_FALSE(t.Exists());
}

TEST_P(Held, SwapKeepsFieldsAndBookmarksWithTheirRows) {
    cl::TTable a, b;
    makeTable(a, "a", kRows);
    makeTable(b, "b", {{50, 0, 1, 0, 1, "mc", "b50"}});
    cl::TField& aDqh = a.FieldByName("dqh");
    ASSERT_TRUE(locateDqh(a, 4));
    const cl::TBookmark bm = a.GetBookmark();

    a.Swap(b);
    EXPECT_EQ(a.TableName(), path(QStringLiteral("b")));
    EXPECT_EQ(walk(a), (std::vector<int>{50}));
    EXPECT_EQ(aDqh.AsInteger(), 4);   // the field went with its rows, now in b
    b.Edit();
    aDqh.SetAsInteger(40);
    b.Post();
    b.GotoBookmark(bm);
    EXPECT_EQ(b.FieldByName("dqh").AsInteger(), 40);
    EXPECT_FALSE(a.BookmarkValid(bm));
    EXPECT_EQ(b.FieldDefs.Count(), 7);
}

INSTANTIATE_TEST_SUITE_P(Backends, Held, ::testing::ValuesIn(backends()), backendName);

}  // namespace
