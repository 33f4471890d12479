// TTable behaviour the programs rely on: walks that edit or delete as they
// go, Locate, bookmarks, cached updates, Required, empty reads, write-through.
#include <QDate>

#include "tests/classlib/data/support.h"

using namespace cltest;

namespace {

// Fixture for the TTable tests. Each TEST_P runs once per backend through the instantiation below.
class Table : public TableFixture {};

// Same numbers as the read tests' rows, but each row has its own san so rows can be told apart by
// text.
const std::vector<R> kSix = {
    {1, 1, 3, 0, 1, "mc", "a"},  {2, 0, 11, 0, 1, "mc", "b"}, {3, 1, 2, 0, 2, "ctrl", "c"},
    {4, 1, 3, 0, 2, "ctrl", "d"}, {5, 0, 10, 0, 3, "mc", "e"}, {6, 1, 3, 0, 3, "mc", "f"},
};

// Walks the whole current view from First and collects one integer field per row. It leaves the
// cursor at Eof.
std::vector<int> column(cl::TTable& t, const char* field) {
    std::vector<int> v;
    for (t.First(); !t.Eof(); t.Next()) v.push_back(t.FieldByName(field).AsInteger());
    return v;
}

// --- walks that change what they walk ---------------------------------------

TEST_P(Table, RowEditedOutOfTheFilterIsVisitedOnceAndTheWalkGoesOn) {
    cl::TTable t;
    makeTable(t, "w", kSix);
    // xz=1 matches dqh 1, 3, 4 and 6.
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    std::vector<int> visited;
    t.First();
    // Each row is posted out of the filter before Next. Next must then move on from a row the view
    // no longer holds to the next visible one, without skipping a row or going back.
    while (!t.Eof()) {
        visited.push_back(t.FieldByName("dqh").AsInteger());
        t.Edit();
        t.FieldByName("xz").SetAsInteger(0);
        t.Post();
        EXPECT_EQ(t.FieldByName("xz").AsInteger(), 0);   // still on the row just posted
        t.Next();
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 3, 4, 6}));
    // Every visited row left the filter, so the filtered view ends empty. The unfiltered column
    // below shows that all six edits reached the rows.
    EXPECT_EQ(t.RecordCount(), 0);
    t.SetFiltered(false);
    EXPECT_EQ(column(t, "xz"), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

TEST_P(Table, EditsThatKeepOrLeaveTheFilterMixed) {
    // The undo-journal trim: delete step 1, then lower every later step by one.
    cl::TTable t;
    makeTable(t, "j", kSix);
    // tiaoshu=1 matches dqh 1 and 2. Delete on each leaves the cursor on the next visible row, so
    // the loop needs no Next and ends at Eof.
    t.SetFilter(QStringLiteral("tiaoshu=1"));
    t.SetFiltered(true);
    while (!t.Eof()) t.Delete();
    t.SetFiltered(false);
    // tiaoshu>1 matches dqh 3 to 6. Lowering 3 and 4 from 2 to 1 takes them out of the filter,
    // while 5 and 6 drop from 3 to 2 and stay in; each must still be visited exactly once.
    t.SetFilter(QStringLiteral("tiaoshu>1"));
    t.SetFiltered(true);
    std::vector<int> visited;
    for (t.First(); !t.Eof(); t.Next()) {
        visited.push_back(t.FieldByName("dqh").AsInteger());
        t.Edit();
        t.FieldByName("tiaoshu").SetAsInteger(t.FieldByName("tiaoshu").AsInteger() - 1);
        t.Post();
    }
    t.SetFiltered(false);
    EXPECT_EQ(visited, (std::vector<int>{3, 4, 5, 6}));   // step 2 rows leave the filter, step 3 rows stay
    EXPECT_EQ(column(t, "dqh"), (std::vector<int>{3, 4, 5, 6}));
    // Unfiltered, tiaoshu reads 1, 1, 2, 2 for dqh 3, 4, 5, 6.
    EXPECT_EQ(column(t, "tiaoshu"), (std::vector<int>{1, 1, 2, 2}));
}

TEST_P(Table, AppendDuringAFilteredWalkEndsItAfterTheNewRow) {
    cl::TTable t;
    makeTable(t, "a", kSix);
    // lx=3 matches dqh 1, 4 and 6, so the count stays 3 after the hidden append.
    t.SetFilter(QStringLiteral("lx=3"));
    t.SetFiltered(true);
    t.First();
    append(t, {7, 0, 2, 0, 0, "mc", "new"});   // does not match: stands hidden at the end
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 7);
    // The new row stands after every other row, so Next from it ends the walk instead of going
    // back to dqh 4 or 6.
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecordCount(), 3);
}

// --- delete loops ------------------------------------------------------------

struct DeleteCase {
    std::vector<int> xz;        // the rows' selection states
    std::vector<int> kept;      // dqh left after deleting every xz=1 row
};

TEST_P(Table, ConditionalDeleteLoopDoesNotAdvanceAfterADelete) {
    // The cases cover mixed rows, all rows deleted, none deleted, only the last or only the first
    // deleted, and an empty table.
    const DeleteCase cases[] = {
        {{1, 0, 1, 1, 0, 1}, {2, 5}},
        {{1, 1, 1}, {}},
        {{0, 0, 0}, {1, 2, 3}},
        {{0, 1}, {1}},
        {{1, 0}, {2}},
        {{}, {}},
    };
    // Numbers the table names d0, d1 and so on so that each case gets its own table.
    int n = 0;
    for (const DeleteCase& c : cases) {
        cl::TTable t;
        std::vector<R> rows;
        // Builds rows with dqh 1, 2, ... and each case's xz values; the other values are the same
        // on every row.
        for (std::size_t i = 0; i < c.xz.size(); ++i) rows.push_back({static_cast<int>(i) + 1, c.xz[i], 3, 0, 1, "mc", "x"});
        makeTable(t, QStringLiteral("d%1").arg(n++), rows);
        int steps = 0;
        t.First();
        // steps caps the loop at 100 turns, so a cursor that never reaches Eof ends in failed
        // expectations instead of a hang.
        while (!t.Eof() && steps++ < 100) {
            // Delete already leaves the cursor on the next row, so only the kept branch advances.
            // For xz 1,0,1,1,0,1 this deletes 1, passes 2, deletes 3 and 4, passes 5 and deletes
            // 6, leaving 2 and 5.
            if (t.FieldByName("xz").AsInteger() == 1) t.Delete();
            else t.Next();
        }
        EXPECT_EQ(walk(t), c.kept);
        EXPECT_EQ(t.RecordCount(), static_cast<int>(c.kept.size()));
        // Closing and reopening shows the deletes reached the stored table and not only the open
        // view.
        t.Close();
        t.Open();
        EXPECT_EQ(walk(t), c.kept);
    }
}

TEST_P(Table, DeleteStandsOnTheNextRowAndAtTheEndFallsBack) {
    cl::TTable t;
    makeTable(t, "n", kSix);
    t.First();
    t.Next();
    t.Delete();   // dqh 2
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 3);
    EXPECT_FALSE(t.Eof());
    // With dqh 2 gone, Last is dqh 6. Deleting it sets Eof and the cursor falls back to dqh 5.
    t.Last();
    t.Delete();   // dqh 6: no next row
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 5);
    // The rows left are 1, 3, 4 and 5. Turning xz=1 on moves the cursor from the hidden dqh 5 to
    // dqh 1, which the next Delete removes.
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    t.Delete();   // dqh 1; the next visible row is 3, not 2
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 3);
    while (!t.Eof()) t.Delete();
    // After 3 and 4 are deleted the view is empty, and a further Delete throws instead of touching
    // a hidden row, as the unfiltered walk still holding dqh 5 shows.
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_THROW(t.Delete(), cl::EDatabaseError);
    t.SetFiltered(false);
    EXPECT_EQ(walk(t), (std::vector<int>{5}));
}

TEST_P(Table, EmptyingRowByRowFromTheFirst) {
    cl::TTable t;
    makeTable(t, "e", kSix);
    t.First();
    while (!t.Eof()) t.Delete();
    EXPECT_EQ(t.RecordCount(), 0);
    // Deleting every row from the first leaves both Bof and Eof reading true.
    EXPECT_TRUE(t.Bof());
}

// --- Locate ------------------------------------------------------------------

TEST_P(Table, LocateCases) {
    cl::TTable t;
    // Some texts differ only in case ("CTRL" and "ctrl", "beta" and "Beta") and one is not ASCII,
    // so case handling, partial keys and non-ASCII matching can be told apart.
    makeTable(t, "l", {{10, 1, 3, 0, 1, "mc", "Alpha"}, {11, 0, 3, 0, 1, "CTRL", "beta"},
                       {12, 1, 3, 0, 1, "ctrl", "未定义"}, {13, 0, 3, 0, 1, "ctrl", "Beta"}});
    struct L {
        const char* field;
        QVariant value;
        int options;
        int dqh;   // 0: not found
    };
    // The expected dqh values show that Locate searches from the first row, not from the cursor:
    // with the cursor on dqh 13, a case-insensitive "ctrl" finds 11, and "BETA" finds 11 rather
    // than 13.
    const L cases[] = {
        {"dqh", 12, 0, 12},
        {"DQH", QStringLiteral("13"), 0, 13},   // field name case-insensitive; text of an integer
        {"dqh", 12.0, 0, 12},
        {"dqh", 12.5, 0, 0},                    // integers match exactly
        {"dqh", QStringLiteral("x"), 0, 0},
        {"dqh", 99, 0, 0},
        {"key", QStringLiteral("ctrl"), 0, 12},   // case-sensitive by default
        {"key", QStringLiteral("ctrl"), cl::loCaseInsensitive, 11},
        {"san", QStringLiteral("BETA"), 0, 0},
        {"san", QStringLiteral("BETA"), cl::loCaseInsensitive, 11},
        {"san", QStringLiteral("未定义"), 0, 12},
        {"san", QStringLiteral("Al"), cl::loPartialKey, 10},
        {"san", QStringLiteral("alph"), 0, 0},
    };
    for (const L& c : cases) {
        // Each case starts from dqh 13 so that a failed Locate can be seen to leave the cursor
        // where it was.
        t.Last();   // dqh 13
        const bool found = t.Locate(QString::fromUtf8(c.field), c.value, c.options);
        EXPECT_EQ(found, c.dqh != 0) << c.field << " " << c.value.toString().toStdString();
        EXPECT_EQ(t.FieldByName("dqh").AsInteger(), c.dqh ? c.dqh : 13)
            << c.field << " " << c.value.toString().toStdString();
    }
    // An unknown field name throws rather than returning false.
    EXPECT_THROW(t.Locate(QStringLiteral("nofield"), 1), cl::EDatabaseError);
}

TEST_P(Table, LocateRespectsTheFilter) {
    cl::TTable t;
    makeTable(t, "lf", kSix);
    // The view is dqh 1, 3, 4 and 6.
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    t.Next();   // dqh 3
    EXPECT_FALSE(t.Locate(QStringLiteral("dqh"), 2));   // hidden by the filter
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 3);
    // lx=3 matches 1, 4 and 6 in the view. The search starts from the top, so it lands on 1
    // although the cursor is on 3.
    EXPECT_TRUE(t.Locate(QStringLiteral("lx"), 3));
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 1);
    // A case-insensitive "CTRL" matches dqh 3 and 4 in the view and lands on the first of them.
    EXPECT_TRUE(t.Locate(QStringLiteral("key"), QStringLiteral("CTRL"), cl::loCaseInsensitive));
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 3);
    t.SetFiltered(false);
    // With the filter off, the hidden row is found again.
    EXPECT_TRUE(t.Locate(QStringLiteral("dqh"), 2));
}

// --- bookmarks ---------------------------------------------------------------

TEST_P(Table, BookmarksSurviveDeletesOfOtherRows) {
    cl::TTable t;
    makeTable(t, "b", kSix);
    ASSERT_TRUE(t.Locate(QStringLiteral("dqh"), 4));
    cl::TBookmark bm = t.GetBookmark();
    // Deletes rows on both sides of the bookmarked dqh 4 and then appends one, so the bookmark
    // must survive rows shifting around it.
    for (int gone : {1, 5, 3}) {
        ASSERT_TRUE(t.Locate(QStringLiteral("dqh"), gone));
        t.Delete();
    }
    append(t, {7, 0, 3, 0, 1, "mc", "g"});
    t.First();
    t.GotoBookmark(bm);
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 4);
    EXPECT_TRUE(t.BookmarkValid(bm));
    // Deleting the bookmarked row itself invalidates the bookmark, and going to it afterwards
    // throws.
    t.Delete();
    EXPECT_FALSE(t.BookmarkValid(bm));
    EXPECT_THROW(t.GotoBookmark(bm), cl::EDatabaseError);
    EXPECT_EQ(walk(t), (std::vector<int>{2, 6, 7}));
    // FreeBookmark releases bm and leaves it testing false. Going to a freed bookmark throws as
    // well.
    t.FreeBookmark(bm);
    EXPECT_FALSE(bm);
    EXPECT_THROW(t.GotoBookmark(bm), cl::EDatabaseError);
}

TEST_P(Table, DeleteLinesWithTheirNodesThroughABookmark) {
    // Walk; at a selected line remember it, sweep the table for its nodes
    // (kind 10, "san" names the line), come back and delete the line.
    cl::TTable t;
    // The lines are the xz 1 rows, dqh 1 and 4. The lx 10 rows are nodes whose san names their
    // line's dqh, so dqh 2 and 5 belong to dqh 1 and dqh 6 belongs to dqh 4.
    makeTable(t, "dl", {{1, 1, 3, 0, 1, "mc", "-"}, {2, 0, 10, 0, 1, "mc", "1"}, {3, 0, 2, 0, 1, "mc", "-"},
                        {4, 1, 3, 0, 1, "mc", "-"}, {5, 0, 10, 0, 1, "mc", "1"}, {6, 0, 10, 0, 1, "mc", "4"}});
    t.First();
    while (!t.Eof()) {
        if (t.FieldByName("xz").AsInteger() != 1) {
            t.Next();
            continue;
        }
        // The line's dqh as text, to compare with the nodes' san.
        const QString me = t.FieldByName("dqh").AsString();
        // The bookmark has to survive the sweep below, which moves the cursor and deletes other
        // rows.
        cl::TBookmark line = t.GetBookmark();
        t.First();
        // The inner sweep uses the same delete-or-advance pattern as the outer loop, so after each
        // delete the row now under the cursor is checked.
        while (!t.Eof()) {
            if (t.FieldByName("lx").AsInteger() == 10 && t.FieldByName("san").AsString() == me) t.Delete();
            else t.Next();
        }
        t.GotoBookmark(line);
        // Delete moves on to the next row and the outer loop continues from there: after dqh 1 it
        // stands on 3, passes it, handles dqh 4, and ends with only dqh 3 left.
        t.Delete();
    }
    EXPECT_EQ(walk(t), (std::vector<int>{3}));
}

TEST_P(Table, BookmarksOfAnEarlierOpenAreInvalid) {
    cl::TTable t;
    makeTable(t, "bo", kSix);
    cl::TBookmark bm = t.GetBookmark();
    ASSERT_TRUE(bm);
    // Close and Open start a new open, after which the earlier bookmark is no longer valid.
    t.Close();
    t.Open();
    EXPECT_FALSE(t.BookmarkValid(bm));
    EXPECT_THROW(t.GotoBookmark(bm), cl::EDatabaseError);
    // A bookmark from one table is refused by another table, even one with the same rows.
    cl::TTable other;
    makeTable(other, "bo2", kSix);
    EXPECT_THROW(other.GotoBookmark(t.GetBookmark()), cl::EDatabaseError);
}

// --- cached updates ----------------------------------------------------------

TEST_P(Table, CachedUpdatesNeverReachTheFile) {
    {
        // This scope writes the two rows that the cached and plain tables below both read from the
        // file.
        cl::TTable t;
        makeTable(t, "mc", {{1, 0, 0, 0, 0, "mc", "画面1"}, {2, 0, 0, 0, 0, "mc", "画面2"}});
    }
    cl::TTable t;
    t.SetTableName(path(QStringLiteral("mc")));
    // Cached updates are switched on before Open, so every change below stays in memory.
    t.SetCachedUpdates(true);
    t.Open();
    append(t, {3, 0, 0, 0, 0, "mc", "画面3"});
    ASSERT_TRUE(t.Locate(QStringLiteral("san"), QStringLiteral("画面1")));   // stored rows take part
    t.Edit();
    t.FieldByName("san").SetAsString(QStringLiteral("changed"));
    t.Post();
    ASSERT_TRUE(t.Locate(QStringLiteral("dqh"), 2));
    t.Delete();
    // The cached view shows the append, the edit and the delete together.
    EXPECT_EQ(walk(t), (std::vector<int>{1, 3}));
    EXPECT_TRUE(t.Locate(QStringLiteral("san"), QStringLiteral("画面3")));
    // FlushBuffers on a cached table writes none of the cached changes, as the reopen below shows.
    t.FlushBuffers();
    t.Close();
    t.Open();   // still cached: the file's rows again
    EXPECT_EQ(walk(t), (std::vector<int>{1, 2}));
    t.Close();

    // A plain table on the same file sees only the two original rows, with the edited text
    // unchanged.
    cl::TTable plain;
    plain.SetTableName(path(QStringLiteral("mc")));
    plain.Open();
    EXPECT_EQ(walk(plain), (std::vector<int>{1, 2}));
    plain.First();
    EXPECT_EQ(plain.FieldByName("san").AsString(), QStringLiteral("画面1"));
}

TEST_P(Table, SwitchingCachedUpdatesOnAnOpenTable) {
    cl::TTable t;
    makeTable(t, "sw", {{1, 0, 0, 0, 0, "mc", "a"}});
    // Row 2 is posted before caching starts, so it is written to the file.
    append(t, {2, 0, 0, 0, 0, "mc", "b"});
    t.SetCachedUpdates(true);   // what was written so far stays written
    EXPECT_TRUE(t.Active());
    append(t, {3, 0, 0, 0, 0, "mc", "c"});
    EXPECT_EQ(walk(t), (std::vector<int>{1, 2, 3}));
    t.SetCachedUpdates(false);   // cached changes are dropped, never applied
    EXPECT_EQ(walk(t), (std::vector<int>{1, 2}));
    // Reopening confirms that rows 1 and 2 were written and row 3 never was.
    t.Close();
    t.Open();
    EXPECT_EQ(walk(t), (std::vector<int>{1, 2}));
}

TEST_P(Table, CachedUpdatesStillCheckRequiredAndTextLength) {
    {
        // This scope creates the empty table with its fields, so the cached table below opens an
        // existing file.
        cl::TTable t;
        makeTable(t, "cr", {});
    }
    cl::TTable t;
    t.SetTableName(path(QStringLiteral("cr")));
    t.SetCachedUpdates(true);
    t.Open();
    t.Append();
    // Only dqh is set, so the other Required fields are empty. Post must fail with RequiredMissing
    // even though nothing would reach the file.
    t.FieldByName("dqh").SetAsInteger(1);
    try {
        t.Post();
        FAIL() << "posted a row with empty Required fields";
    } catch (const cl::EDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), engine::status::RequiredMissing);
    }
    t.Cancel();
    // The text is twenty characters, 60 bytes in UTF-8. The checks below expect it to be cut to a
    // shorter, non-empty prefix even under cached updates.
    append(t, {1, 0, 0, 0, 0, "mc", "一二三四五六七八九十一二三四五六七八九十"});
    const QByteArray stored = t.FieldByName("san").AsString().toUtf8();
    EXPECT_TRUE(QByteArray("一二三四五六七八九十一二三四五六七八九十").startsWith(stored));
    EXPECT_LT(stored.size(), 60);
    EXPECT_GT(stored.size(), 0);
}

// --- Required, texts, types -------------------------------------------------

TEST_P(Table, PostWithAnEmptyRequiredFieldIsRefused) {
    cl::TTable t;
    makeTable(t, "rq", {});
    // Each turn fills every field and then empties one, so the error must name that field.
    for (const char* left : {"xz", "key"}) {
        t.Append();
        for (const char* f : {"dqh", "xz", "lx", "bing", "tiaoshu"}) t.FieldByName(f).SetAsInteger(1);
        t.FieldByName("key").SetAsString(QStringLiteral("mc"));
        t.FieldByName("san").SetAsString(QStringLiteral("0"));
        t.FieldByName(left).Clear();
        try {
            t.Post();
            ADD_FAILURE() << "posted without " << left;
        } catch (const cl::EDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), engine::status::RequiredMissing) << left;
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(left))) << e.Message().toStdString();
        }
        // A refused Post leaves the row in insert state, so Cancel is needed before the next
        // Append.
        EXPECT_EQ(t.State(), cl::dsInsert);
        t.Cancel();
    }
    t.Append();
    t.FieldByName("dqh").SetAsInteger(1);
    t.FieldByName("key").SetAsString(QString());   // an empty text is an empty field
    EXPECT_THROW(t.Post(), cl::EDBEngineError);
    t.Cancel();
    // None of the refused rows were stored, neither in the open view nor after reopening.
    EXPECT_EQ(t.RecordCount(), 0);
    t.Close();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
}

TEST_P(Table, OverlongTextIsCutOnACharacterBoundaryOrRefused) {
    const QString longText = QStringLiteral("未定义未定义未定义未定义未定义未定义未定义未定义未定义未定义未定义");
    {
        // By default an overlong text is cut rather than refused. The cut must be a non-empty
        // prefix, and reopening must give the same cut back.
        cl::TTable t;
        makeTable(t, "ol", {});
        append(t, {1, 0, 0, 0, 0, "mc", "x"});
        t.Edit();
        t.FieldByName("san").SetAsString(longText);
        t.Post();
        const QString cut = t.FieldByName("san").AsString();
        EXPECT_FALSE(cut.isEmpty());
        EXPECT_TRUE(longText.startsWith(cut)) << cut.toStdString();
        EXPECT_LT(cut.size(), longText.size());
        t.Close();
        t.Open();
        EXPECT_EQ(t.FieldByName("san").AsString(), cut);
    }
    // The same refusal must hold whether the table is held in memory or written through, as the
    // trace names say.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held in memory" : "written through");
        cl::TTable t;
        t.SetTableName(path(QStringLiteral("ol")));
        t.SetHeldInMemory(held);
        t.SetRefuseOverlongText(true);
        t.Open();
        // Open puts the cursor on the single row written above, so Edit changes that row.
        t.Edit();
        t.FieldByName("san").SetAsString(longText);
        try {
            t.Post();
            FAIL() << "overlong text accepted";
        } catch (const cl::EDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), engine::status::ValueTooLong);
        }
        // A refused Post keeps the edit state and the refused value, so the caller can correct the
        // value or switch the refusal off.
        EXPECT_EQ(t.State(), cl::dsEdit);
        EXPECT_EQ(t.FieldByName("san").AsString(), longText);   // the row stays as it was edited
        t.SetRefuseOverlongText(false);   // counts on an open table too
        t.Post();
        EXPECT_TRUE(longText.startsWith(t.FieldByName("san").AsString()));
        const QString cut = t.FieldByName("san").AsString();
        // With refusal back on, Cancel after a refused Post must restore the cut text stored
        // earlier.
        t.Edit();
        t.SetRefuseOverlongText(true);
        t.FieldByName("san").SetAsString(longText);
        EXPECT_THROW(t.Post(), cl::EDBEngineError);
        t.Cancel();
        EXPECT_EQ(t.FieldByName("san").AsString(), cut);
        // Changing only dqh must leave the cut text as stored; it is neither cut again nor
        // refused.
        t.Edit();
        t.FieldByName("dqh").SetAsInteger(2);
        t.Post();
        EXPECT_EQ(t.FieldByName("san").AsString(), cut);
        EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 2);
        t.Close();
    }
}

TEST_P(Table, EmptyTableReadsZeroAndEmptyText) {
    cl::TTable t;
    makeTable(t, "empty", {});
    // An empty table stands at both Bof and Eof with no current row.
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.RecNo(), 0);
    // With no row, every typed read gives zero, false or an empty text, and IsNull is true.
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 0);
    EXPECT_EQ(t.FieldByName("key").AsInteger(), 0);
    EXPECT_EQ(t.FieldByName("key").AsString(), QString());
    EXPECT_EQ(t.FieldByName("dqh").AsString(), QString());
    EXPECT_EQ(t.FieldByName("dqh").AsFloat(), 0.0);
    EXPECT_FALSE(t.FieldByName("dqh").AsBoolean());
    EXPECT_TRUE(t.FieldByName("dqh").IsNull());
    // Locate finds no row, not even for the 0 that an empty read gives.
    EXPECT_FALSE(t.Locate(QStringLiteral("dqh"), 0));
    // Moving around an empty table is allowed and leaves it at Eof.
    t.Next();
    t.Last();
    t.Prior();
    EXPECT_TRUE(t.Eof());
    // With no current row, GetBookmark returns a bookmark that tests false.
    EXPECT_FALSE(t.GetBookmark());
    t.Append();   // a new row's fields start empty too
    EXPECT_EQ(t.FieldByName("xz").AsInteger(), 0);
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 0);
}

TEST_P(Table, FieldTypesRoundTripThroughTheFile) {
    cl::TTable t;
    t.SetTableName(path(QStringLiteral("types")));   // ".db" added
    t.SetTableType(cl::ttParadox);
    // One field of each kind. The memo's size is 10, yet the text written below is longer and must
    // come back whole.
    t.FieldDefs.Add("s", cl::ftString, 20);
    t.FieldDefs.Add("i", cl::ftInteger);
    t.FieldDefs.Add("h", cl::ftSmallint);
    t.FieldDefs.Add("f", cl::ftFloat);
    t.FieldDefs.Add("m", cl::ftCurrency);
    t.FieldDefs.Add("b", cl::ftBoolean);
    t.FieldDefs.Add("d", cl::ftDate);
    t.FieldDefs.Add("memo", cl::ftMemo, 10);
    t.CreateTable();
    EXPECT_TRUE(t.Exists());
    t.Open();
    // CreateTable keeps all eight definitions with their types and sizes.
    EXPECT_EQ(t.FieldCount(), 8);
    EXPECT_EQ(t.FieldByName("h").DataType(), cl::ftSmallint);
    EXPECT_EQ(t.FieldByName("m").DataType(), cl::ftCurrency);
    EXPECT_EQ(t.FieldByName("s").Size(), 20);
    t.Append();
    t.FieldByName("s").SetAsString(QStringLiteral("画面1"));
    t.FieldByName("i").SetAsInteger(-2000000000);
    // Text is converted for a number field on the way in.
    t.FieldByName("h").SetAsString(QStringLiteral("-7"));
    t.FieldByName("f").SetAsFloat(2.5);
    t.FieldByName("m").SetAsFloat(12.25);
    t.FieldByName("b").SetAsBoolean(true);
    t.FieldByName("d").SetValue(QDate(2026, 12, 14));
    t.FieldByName("memo").SetAsString(QStringLiteral("a memo longer than the ten bytes kept in the record"));
    // Values that do not fit or do not parse throw at the setter, before Post.
    EXPECT_THROW(t.FieldByName("h").SetAsInteger(40000), cl::EDatabaseError);
    EXPECT_THROW(t.FieldByName("i").SetAsString(QStringLiteral("12x")), cl::EDatabaseError);
    t.Post();
    t.Append();   // a row with every field empty
    t.Post();
    t.Close();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName("s").AsString(), QStringLiteral("画面1"));
    EXPECT_EQ(t.FieldByName("i").AsInteger(), -2000000000);
    EXPECT_EQ(t.FieldByName("h").AsInteger(), -7);
    EXPECT_EQ(t.FieldByName("f").AsFloat(), 2.5);
    // A float reads back as text without trailing zeros, so 2.5 reads as "2.5".
    EXPECT_EQ(t.FieldByName("f").AsString(), QStringLiteral("2.5"));
    EXPECT_EQ(t.FieldByName("m").AsFloat(), 12.25);
    EXPECT_TRUE(t.FieldByName("b").AsBoolean());
    EXPECT_EQ(t.FieldByName("d").Value().toDate(), QDate(2026, 12, 14));
    EXPECT_EQ(t.FieldByName("memo").AsString(), QStringLiteral("a memo longer than the ten bytes kept in the record"));
    // The second, empty row reads zero, empty text, false and an invalid date.
    t.Next();
    EXPECT_EQ(t.FieldByName("i").AsInteger(), 0);
    EXPECT_EQ(t.FieldByName("s").AsString(), QString());
    EXPECT_FALSE(t.FieldByName("b").AsBoolean());
    EXPECT_FALSE(t.FieldByName("d").Value().isValid());
}

// --- write-through, reopen, lifecycle ---------------------------------------

TEST_P(Table, ReopenAfterCloseShowsTheWrittenRows) {
    {
        cl::TTable t;
        // Edits dqh 2, deletes dqh 5 and closes, so the reopen below must find those changes in
        // the file.
        makeTable(t, "ro", kSix);
        ASSERT_TRUE(t.Locate(QStringLiteral("dqh"), 2));
        t.Edit();
        t.FieldByName("key").SetAsString(QStringLiteral("ctrl"));
        t.Post();
        ASSERT_TRUE(t.Locate(QStringLiteral("dqh"), 5));
        t.Delete();
        t.Close();
        EXPECT_FALSE(t.Active());
        EXPECT_EQ(t.State(), cl::dsInactive);
    }
    cl::TTable t;
    // The name carries the extension that the table made as "ro" was stored under.
    t.SetTableName(path(QStringLiteral("ro.db")));
    // SetActive(true) opens the table just as Open does.
    t.SetActive(true);
    EXPECT_EQ(walk(t), (std::vector<int>{1, 2, 3, 4, 6}));
    ASSERT_TRUE(t.Locate(QStringLiteral("dqh"), 2));
    EXPECT_EQ(t.FieldByName("key").AsString(), QStringLiteral("ctrl"));
    EXPECT_EQ(t.FieldByName("san").AsString(), QStringLiteral("b"));
}

TEST_P(Table, CreateTableReplacesAnExistingTableAndNeedsAClosedDataset) {
    cl::TTable t;
    makeTable(t, "cr", kSix);
    // CreateTable and SetTableName both throw while the table is open.
    EXPECT_THROW(t.CreateTable(), cl::EDatabaseError);
    EXPECT_THROW(t.SetTableName(path(QStringLiteral("other"))), cl::EDatabaseError);
    t.Close();
    // The new definitions replace the old ones, and CreateTable over the existing file gives an
    // empty table with only the new field.
    t.FieldDefs.Clear();
    t.FieldDefs.Add("filename", cl::ftString, 30, true);
    t.CreateTable();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.FieldCount(), 1);
    // FindField returns nullptr for an unknown name, while FieldByName throws.
    EXPECT_EQ(t.FindField(QStringLiteral("dqh")), nullptr);
    EXPECT_THROW(t.FieldByName(QStringLiteral("dqh")), cl::EDatabaseError);
    t.Close();
    // Open after DeleteTable fails with an engine error and leaves the table inactive.
    t.DeleteTable();
    EXPECT_FALSE(t.Exists());
    EXPECT_THROW(t.Open(), cl::EDBEngineError);
    EXPECT_FALSE(t.Active());
}

TEST_P(Table, NavigationAndStates) {
    cl::TTable t;
    makeTable(t, "nav", kSix);
    EXPECT_EQ(t.State(), cl::dsBrowse);
    t.First();
    EXPECT_TRUE(t.Bof());
    // RecNo counts from 1.
    EXPECT_EQ(t.RecNo(), 1);
    // Prior at the first row keeps Bof set and stays on dqh 1.
    t.Prior();
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 1);
    t.Last();
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 6);
    EXPECT_EQ(t.RecNo(), 6);
    // Next past the last row sets Eof but keeps dqh 6 as the current row; Prior then steps back to
    // dqh 5.
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 6);
    t.Prior();
    EXPECT_FALSE(t.Eof());
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 5);
    EXPECT_THROW(t.FieldByName("xz").SetAsInteger(3), cl::EDatabaseError);   // not editing
    t.Edit();
    EXPECT_EQ(t.State(), cl::dsEdit);
    t.FieldByName("xz").SetAsInteger(7);
    // Cancel drops the value set while editing, so xz reads its stored 0 again.
    t.Cancel();
    EXPECT_EQ(t.FieldByName("xz").AsInteger(), 0);
    t.Edit();
    t.FieldByName("xz").SetAsInteger(7);
    t.Next();   // moving posts the edit
    EXPECT_EQ(t.State(), cl::dsBrowse);
    // Locate finds the row again to show that the value posted by Next was stored.
    ASSERT_TRUE(t.Locate(QStringLiteral("dqh"), 5));
    EXPECT_EQ(t.FieldByName("xz").AsInteger(), 7);
    t.Append();
    t.Cancel();   // back where it was
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 5);
    EXPECT_EQ(t.RecordCount(), 6);
    // On a closed table, navigation and RecordCount throw, while Eof reads true.
    t.Close();
    EXPECT_THROW(t.First(), cl::EDatabaseError);
    EXPECT_THROW(t.RecordCount(), cl::EDatabaseError);
    EXPECT_TRUE(t.Eof());
}

TEST_P(Table, EmptyTableRemovesEveryRow) {
    cl::TTable t;
    makeTable(t, "et", kSix);
    // EmptyTable on an open table removes the rows from the file too, as the reopen shows.
    t.EmptyTable();
    EXPECT_EQ(t.RecordCount(), 0);
    t.Close();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    append(t, {1, 0, 0, 0, 0, "mc", "x"});
    t.Close();
    t.EmptyTable();   // closed: works on the file
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
}

// --- a field taking another's value ------------------------------------------

// Where the types match the value is copied as it is, yet the file ends up
// holding what the typed writer would have written for what the reader gives.
TEST_P(Table, AssignWritesWhatTheTypedReaderAndWriterWould) {
    // Builds a Paradox table with an integer, a 12-wide text, a 4-wide text and a float, then
    // opens it. It is used for the source and for both targets.
    auto make = [&](cl::TTable& t, const char* name) {
        t.SetTableName(path(QString::fromLatin1(name)));
        t.SetTableType(cl::ttParadox);
        t.FieldDefs.Clear();
        t.FieldDefs.Add("n", cl::ftInteger);
        t.FieldDefs.Add("s", cl::ftString, 12);
        t.FieldDefs.Add("s4", cl::ftString, 4);
        t.FieldDefs.Add("f", cl::ftFloat);
        t.CreateTable();
        t.Open();
    };
    cl::TTable from, to;
    make(from, "from");
    make(to, "to");
    // The source has a full first row and an all-empty last row; each case picks one of them with
    // First or Last.
    from.Append();
    from.FieldByName("n").SetAsInteger(-7);
    from.FieldByName("s").SetAsString(QStringLiteral("N120东线"));
    from.FieldByName("f").SetAsFloat(2.0);
    from.Post();
    from.Append();   // every field empty
    from.Post();

    struct Case {
        bool emptyRow;
        const char *src, *dst, *want;
        bool wantNull;
    };
    const Case cases[] = {
        {false, "n", "n", "-7", false},
        {true, "n", "n", "0", false},     // an empty number reads, and is written, as 0
        {false, "s", "s", "N120东线", false},
        {true, "s", "s", "", true},       // an empty text stays empty
        {false, "s", "s4", "N120", false},  // Post still cuts what is too long
        {false, "f", "n", "2", false},    // other pairs convert
        {false, "n", "s", "-7", false},
    };
    // Field by field, and as a whole row copy that names the field pair.
    cl::TTable copied;
    make(copied, "copied");
    for (const Case& c : cases) {
        c.emptyRow ? from.Last() : from.First();
        // to gets one row per case, filled through Assign and posted, so its rows follow the order
        // of the cases.
        to.Append();
        to.FieldByName(c.dst).Assign(from.FieldByName(c.src));
        to.Post();
        // Each TFieldCopy pairs the target field's index with the source field's index. AppendCopy
        // followed by Post adds one row to copied per case, with that one field taken from the
        // current row of from.
        const cl::TTable::TFieldCopy pair[] = {{copied.FieldByName(c.dst).Index(), from.FieldByName(c.src).Index()}};
        copied.AppendCopy(from, pair);
        copied.Post();
    }
    // Both targets are reopened so the comparison reads what was written, matching row i against
    // case i.
    for (cl::TTable* t : {&to, &copied}) {
        t->Close();
        t->Open();
        t->First();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.src) + " -> " + c.dst + (t == &copied ? " (row copy)" : ""));
            EXPECT_EQ(t->FieldByName(c.dst).AsString(), QString::fromUtf8(c.want));
            EXPECT_EQ(t->FieldByName(c.dst).IsNull(), c.wantNull);
            t->Next();
        }
    }

    // From the row being edited itself, and never outside edit or insert.
    to.First();
    to.Edit();
    // Assign works within the row being edited: s takes n's value as text, and n assigned to
    // itself keeps -7.
    to.FieldByName("s").Assign(to.FieldByName("n"));
    to.FieldByName("n").Assign(to.FieldByName("n"));
    to.Post();
    EXPECT_EQ(to.FieldByName("n").AsInteger(), -7);
    EXPECT_EQ(to.FieldByName("s").AsString(), QStringLiteral("-7"));
    // to is back in browse after Post, so Assign throws.
    EXPECT_THROW(to.FieldByName("n").Assign(from.FieldByName("n")), cl::EDatabaseError);
}

// A row filled field by field posts like any other: the index Locate keeps,
// the filtered view and bookmarks follow it.
TEST_P(Table, AssignedRowKeepsIndexFilterAndBookmarksRight) {
    cl::TTable t, j;
    makeTable(t, "t", kSix);
    // j holds one row, dqh 40 with xz 0, with the same fields as t since both come from makeTable.
    makeTable(j, "j", {{40, 0, 3, 0, 1, "mc", "moved"}});
    ASSERT_TRUE(t.Locate("dqh", 6));   // builds the index
    // This bookmark on dqh 6 is taken before the filter and the edit, to check that it still
    // reaches dqh 6 afterwards.
    const cl::TBookmark six = t.GetBookmark();
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    ASSERT_TRUE(t.Locate("dqh", 3));
    t.Edit();
    // Copies every field by position from j's row, so dqh 3 becomes dqh 40 with xz 0.
    for (int i = 0; i < t.FieldCount(); ++i) t.Fields(i).Assign(j.Fields(i));
    t.Post();
    EXPECT_EQ(t.RecordCount(), 3);   // xz 0 left the filter
    // Neither the old dqh 3 nor the new 40 is found under the filter: the first no longer exists
    // and the second is hidden.
    EXPECT_FALSE(t.Locate("dqh", 3));
    EXPECT_FALSE(t.Locate("dqh", 40));
    t.SetFiltered(false);
    ASSERT_TRUE(t.Locate("dqh", 40));
    EXPECT_EQ(t.FieldByName("san").AsString(), QStringLiteral("moved"));
    // The row keeps its place as third in the table, and the walk shows 40 where 3 was.
    EXPECT_EQ(t.RecNo(), 3);
    t.GotoBookmark(six);
    EXPECT_EQ(t.FieldByName("dqh").AsInteger(), 6);
    EXPECT_EQ(walk(t), (std::vector<int>{1, 2, 40, 4, 5, 6}));
}

INSTANTIATE_TEST_SUITE_P(Backends, Table, ::testing::ValuesIn(backends()), backendName);

// --- failures only the fake engine can stage ----------------------------------

class FakeOnly : public TableFixture {};

// store_ lets this test make flushes fail and look at the rows the fake file holds.
TEST_P(FakeOnly, FailedFlushRaisesAndLosesNothing) {
    cl::TTable t;
    makeTable(t, "ff", kSix);
    // The first flush writes the six rows, so only dqh 7 is unwritten when flushing fails.
    t.FlushBuffers();
    append(t, {7, 0, 0, 0, 0, "mc", "late"});
    store_.failFlush = true;
    try {
        t.FlushBuffers();
        FAIL() << "flush failure not reported";
    } catch (const cl::EDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), engine::status::WriteFailed);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("disk full")));
    }
    // Close flushes too, so it fails the same way and the table stays open with row 7.
    EXPECT_THROW(t.Close(), cl::EDBEngineError);
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(walk(t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // The file still holds six rows while the open table shows all seven.
    EXPECT_EQ(store_.files.at("/fake/ff.db").rows.size(), 6u);
    // Once flushing works again, Close writes row 7 and the reopen reads it back.
    store_.failFlush = false;
    t.Close();
    t.Open();
    EXPECT_EQ(walk(t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_P(FakeOnly, ChangesAreWrittenThroughAndFlushedOnClose) {
    cl::TTable t;
    makeTable(t, "wt", {});
    // flushes counts the flushes that reach the fake file, so appends and FlushBuffers calls can
    // be told apart.
    const int before = store_.flushes;
    append(t, {1, 0, 0, 0, 0, "mc", "x"});
    EXPECT_EQ(store_.flushes, before);   // held by the engine table until flushed
    t.FlushBuffers();
    EXPECT_EQ(store_.flushes, before + 1);
    EXPECT_EQ(store_.files.at("/fake/wt.db").rows.size(), 1u);
    append(t, {2, 0, 0, 0, 0, "mc", "y"});
    // Close flushes the row appended after the explicit flush.
    t.Close();
    EXPECT_EQ(store_.files.at("/fake/wt.db").rows.size(), 2u);
}

TEST_P(FakeOnly, TableNameGetsItsExtension) {
    cl::TTable t;
    makeTable(t, "plain", {});
    t.Close();
    EXPECT_TRUE(store_.exists("/fake/plain.db"));
    // A dot in a directory name does not count as an extension, so ".db" is still added.
    t.SetTableName(QStringLiteral("/fake/work.old/plan"));
    t.CreateTable();
    EXPECT_TRUE(store_.exists("/fake/work.old/plan.db"));
    // A name with an extension of its own is kept as given.
    t.SetTableName(QStringLiteral("/fake/plan.pic"));
    t.CreateTable();
    EXPECT_TRUE(store_.exists("/fake/plan.pic"));
}

// Only the fake backend is instantiated for these tests, since the staged failures and counters
// come from its store.
INSTANTIATE_TEST_SUITE_P(Backends, FakeOnly, ::testing::Values(Backend::Fake), backendName);

}  // namespace
