// Locate through the index of an integer field gives what a scan of the
// visible rows gives, whatever was done to the rows; tables held in memory
// reach their file only when changed; Swap keeps fields and bookmarks with
// their rows.
#include <QFile>
#include <functional>
#include <optional>
#include <tuple>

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
    // A new row starts empty, whatever the row just deleted held.
    t.Append();
    for (int i = 0; i < t.FieldCount(); ++i) EXPECT_TRUE(t.Fields(i).IsNull()) << i;
    t.Cancel();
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

// A journal copies rows whole into the room of rows it deleted: each copy
// holds what the source row holds in the fields named and nothing else,
// whatever texts the deleted rows held there.
TEST_P(Held, RowCopiesIntoDeletedRowsRoomHoldOnlyWhatTheyCopy) {
    cl::TTable src, t;
    makeTable(src, "src", {{41, 1, 5, 2, 3, "十里铺变电站", "N120东线支线"}, {42, 0, 1, 0, 4, "mc", "a"}});
    {
        cl::TTable maker;
        makeTable(maker, "journal", {});
    }
    t.SetTableName(path(QStringLiteral("journal")));
    t.SetHeldInMemory(true);
    t.Open();
    for (int i = 0; i < 8; ++i) append(t, {100 + i, 1, 9, 9, 9, "线路名称很长的一个键", "一段比十五个字节长得多的说明文字"});
    ASSERT_TRUE(locateDqh(t, 103));   // the index exists before the copies
    for (t.First(); !t.Eof();) t.Delete();

    const auto pair = [&](const char* to, const char* from) {
        return cl::TTable::TFieldCopy{t.FieldByName(to).Index(), src.FieldByName(from).Index()};
    };
    const cl::TTable::TFieldCopy all[] = {pair("dqh", "dqh"), pair("xz", "xz"),           pair("lx", "lx"),
                                          pair("bing", "bing"), pair("tiaoshu", "tiaoshu"), pair("key", "key"),
                                          pair("san", "san")};
    const cl::TTable::TFieldCopy some[] = {pair("dqh", "dqh"), pair("key", "key")};
    const cl::TTable::TFieldCopy swapped[] = {pair("dqh", "tiaoshu"), pair("san", "key"), pair("key", "san")};
    src.First();
    t.AppendCopy(src, all);
    t.Post();
    src.Next();
    t.AppendCopy(src, some);   // the other fields stay empty, Required or not, until set
    for (const char* f : {"xz", "lx", "bing", "tiaoshu", "san"}) EXPECT_TRUE(t.FieldByName(f).IsNull()) << f;
    t.FieldByName("san").SetAsString(QStringLiteral("set"));
    for (const char* f : {"xz", "lx", "bing", "tiaoshu"}) t.FieldByName(f).SetAsInteger(0);
    t.Post();
    src.First();
    t.AppendCopy(src, swapped);
    for (const char* f : {"xz", "lx", "bing", "tiaoshu"}) t.FieldByName(f).SetAsInteger(0);
    t.Post();
    t.AppendCopy(t, all);   // its own current row, read before the new one starts
    t.Post();
    const cl::TTable::TFieldCopy wrong[] = {{t.FieldCount(), 0}};
    EXPECT_THROW(t.AppendCopy(src, wrong), cl::EDatabaseError);
    EXPECT_EQ(t.State(), cl::dsBrowse);

    using Row = std::tuple<int, int, int, int, int, QString, QString>;
    const auto rows = [](cl::TTable& x) {
        std::vector<Row> v;
        for (x.First(); !x.Eof(); x.Next())
            v.emplace_back(x.FieldByName("dqh").AsInteger(), x.FieldByName("xz").AsInteger(),
                           x.FieldByName("lx").AsInteger(), x.FieldByName("bing").AsInteger(),
                           x.FieldByName("tiaoshu").AsInteger(), x.FieldByName("key").AsString(),
                           x.FieldByName("san").AsString());
        return v;
    };
    const std::vector<Row> want = {
        {41, 1, 5, 2, 3, QStringLiteral("十里铺变电站"), QStringLiteral("N120东线支线")},
        {42, 0, 0, 0, 0, QStringLiteral("mc"), QStringLiteral("set")},
        {3, 0, 0, 0, 0, QStringLiteral("N120东线支线"), QStringLiteral("十里铺变电站")},
        {3, 0, 0, 0, 0, QStringLiteral("N120东线支线"), QStringLiteral("十里铺变电站")},
    };
    EXPECT_EQ(rows(t), want);
    EXPECT_EQ(located(t, "dqh", 42), QStringLiteral("set"));
    EXPECT_EQ(located(t, "dqh", 103), std::nullopt);
    t.Close();
    t.Open();
    EXPECT_EQ(rows(t), want);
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

// Counting a step field down in one call leaves what the walk that deletes,
// edits and posts row by row leaves: rows, ids, change log, index, file.
TEST_P(Held, CountDownLeavesWhatTheWalkLeaves) {
    // dqh, tiaoshu (-1: empty), san.
    struct Row {
        int dqh, step;
        const char* san;
    };
    const std::vector<Row> rows = {
        {1, 1, "一号"}, {2, 2, "r2"}, {3, 1, "未定义未定义"}, {4, 0, "r4"}, {5, 3, "r5"},
        {6, -1, ""},   {7, 2, "日本語"}, {8, 15, "r8"}, {9, 1, "last"},
    };
    auto make = [&](cl::TTable& t, const QString& name, bool required) {
        t.SetTableName(path(name));
        t.SetTableType(cl::ttParadox);
        t.FieldDefs.Clear();
        t.FieldDefs.Add("dqh", cl::ftInteger, 0, required);
        t.FieldDefs.Add("tiaoshu", cl::ftInteger);
        t.FieldDefs.Add("san", cl::ftString, 12);
        t.CreateTable();
        t.Open();
        for (const Row& r : rows) {
            t.Append();
            t.FieldByName("dqh").SetAsInteger(r.dqh);
            if (r.step >= 0) t.FieldByName("tiaoshu").SetAsInteger(r.step);
            t.FieldByName("san").SetAsString(QString::fromUtf8(r.san));
            t.Post();
        }
        t.Close();
    };
    auto walkDown = [](cl::TTable& t) {
        cl::TField& step = t.FieldByName("tiaoshu");
        for (t.First(); !t.Eof();) {
            const int v = step.AsInteger();
            if (v == 1) {
                t.Delete();
                continue;
            }
            if (v > 1) {
                t.Edit();
                step.SetAsInteger(v - 1);
                t.Post();
            }
            t.Next();
        }
    };
    using Seen = std::vector<std::tuple<int, int, bool, QString>>;
    auto seen = [](cl::TTable& t) {
        Seen s;
        for (t.First(); !t.Eof(); t.Next())
            s.emplace_back(t.FieldByName("dqh").AsInteger(), t.FieldByName("tiaoshu").AsInteger(),
                           t.FieldByName("tiaoshu").IsNull(), t.FieldByName("san").AsString());
        return s;
    };
    for (const bool held : {false, true}) {
        for (const bool required : {false, true}) {
            SCOPED_TRACE(std::string(held ? "held" : "written through") + (required ? ", a required field" : ""));
            cl::TTable a, b;
            make(a, QStringLiteral("walked"), required);
            make(b, QStringLiteral("counted"), required);
            std::vector<cl::TTable::TChangeMark> marks;
            std::vector<cl::TBookmark> kept, gone;
            for (cl::TTable* t : {&a, &b}) {
                t->SetHeldInMemory(held);
                t->Open();
                ASSERT_TRUE(locateDqh(*t, 5));   // an index to keep in step
                kept.push_back(t->GetBookmark());
                ASSERT_TRUE(locateDqh(*t, 3));
                gone.push_back(t->GetBookmark());
                marks.push_back(t->ChangeMark());
            }
            walkDown(a);
            ASSERT_TRUE(b.CountDownInteger(QStringLiteral("tiaoshu"), 1));
            EXPECT_TRUE(b.Eof());
            EXPECT_EQ(b.Modified(), a.Modified());
            std::vector<cl::TTable::TRowId> changedA, changedB;
            ASSERT_TRUE(a.ChangedRowsSince(marks[0], changedA));
            ASSERT_TRUE(b.ChangedRowsSince(marks[1], changedB));
            EXPECT_EQ(changedB, changedA);
            EXPECT_EQ(seen(b), seen(a));
            EXPECT_TRUE(b.BookmarkValid(kept[1]));
            EXPECT_FALSE(b.BookmarkValid(gone[1]));
            for (int dqh = 0; dqh <= 10; ++dqh) EXPECT_EQ(located(b, "dqh", dqh), scanned(b, "dqh", dqh)) << dqh;
            EXPECT_EQ(located(b, "tiaoshu", 1), scanned(a, "tiaoshu", 1));
            EXPECT_EQ(located(b, "tiaoshu", 14), scanned(a, "tiaoshu", 14));
            a.Close();
            b.Close();
            for (cl::TTable* t : {&a, &b}) {
                t->SetHeldInMemory(false);
                t->Open();
            }
            EXPECT_EQ(seen(b), seen(a));   // the same rows reached the file
            a.Close();
            b.Close();
        }
    }
    cl::TTable t;
    make(t, QStringLiteral("kinds"), false);
    t.Open();
    EXPECT_FALSE(t.CountDownInteger(QStringLiteral("san"), 1));
    EXPECT_FALSE(t.CountDownInteger(QStringLiteral("nosuchfield"), 1));
    EXPECT_EQ(t.RecordCount(), static_cast<int>(rows.size()));
    EXPECT_FALSE(t.Modified());
}

INSTANTIATE_TEST_SUITE_P(Backends, Held, ::testing::ValuesIn(backends()), backendName);

}  // namespace
