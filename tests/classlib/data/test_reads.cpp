// Field reads after every kind of change: however often a field was read
// before, it must give the value of the row the cursor now stands on (or of
// the row being edited), and a filtered view must count and walk as if it
// were worked out afresh.
#include <functional>

#include "tests/classlib/data/support.h"

using namespace cltest;

namespace {

// Fixture for the read tests. add is static so that the captureless case lambdas in kCases, which
// have no fixture object, can still post a whole row through append.
class Reads : public TableFixture {
public:
    static void add(cl::TTable& t, const R& r) { append(t, r); }
};

// Texts repeat across rows, as colours and keys do in a diagram.
const std::vector<R> kRows = {
    {1, 1, 3, 0, 1, "mc", "a"},   {2, 0, 11, 0, 1, "mc", "a"}, {3, 1, 2, 0, 2, "ctrl", "b"},
    {4, 1, 3, 0, 2, "ctrl", "a"}, {5, 0, 10, 0, 3, "mc", "b"}, {6, 1, 3, 0, 3, "mc", "b"},
};

// Snapshot of one read: the three field values plus RecordCount and RecNo. The defaulted == lets
// EXPECT_EQ compare all five at once.
struct Seen {
    int dqh;
    QString key, san;
    int count, recNo;
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this PrintTo by argument lookup and uses it to show a Seen in failure messages,
// with the texts quoted so that an empty text is visible.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{dqh " << s.dqh << ", key \"" << s.key.toStdString() << "\", san \"" << s.san.toStdString()
        << "\", count " << s.count << ", recNo " << s.recNo << "}";
}

// Looks each field up by name on every call, so any value kept from an earlier read of a different
// row or state would show up as a mismatch.
Seen read(cl::TTable& t) {
    return {t.FieldByName("dqh").AsInteger(), t.FieldByName("key").AsString(), t.FieldByName("san").AsString(),
            t.RecordCount(), t.RecNo()};
}

// The filter text is set before Filtered is turned on. When the table is already filtered, as in
// "filter changed while on", this changes the filter of a live view.
void filterOn(cl::TTable& t, const char* text) {
    t.SetFilter(QString::fromUtf8(text));
    t.SetFiltered(true);
}

void setSan(cl::TTable& t, const char* s) { t.FieldByName("san").SetAsString(QString::fromUtf8(s)); }

struct Case {
    const char* name;
    std::function<void(cl::TTable&)> act;   // starts on the first row, fields read twice
    Seen want;
};

// Each want is traced from kRows with the cursor starting on dqh 1. For "filter on", xz=0 matches
// dqh 2 and 5, so the hidden current row gives way to dqh 2 with count 2 and RecNo 1. Cases that
// end on a row outside the filter expect RecNo 0, as "edit out of the filter" and "filtered append
// outside" do.
const Case kCases[] = {
    {"next", [](cl::TTable& t) { t.Next(); }, {2, "mc", "a", 6, 2}},
    {"next onto other texts", [](cl::TTable& t) { t.Next(), t.Next(); }, {3, "ctrl", "b", 6, 3}},
    {"prior", [](cl::TTable& t) { t.Last(), t.Prior(); }, {5, "mc", "b", 6, 5}},
    {"edit shows the value set", [](cl::TTable& t) { t.Edit(), setSan(t, "z"); }, {1, "mc", "z", 6, 1}},
    {"post keeps it", [](cl::TTable& t) { t.Edit(), setSan(t, "z"), t.Post(); }, {1, "mc", "z", 6, 1}},
    {"cancel gives the stored value back", [](cl::TTable& t) { t.Edit(), setSan(t, "z"), t.Cancel(); },
     {1, "mc", "a", 6, 1}},
    {"moving posts the edit", [](cl::TTable& t) { t.Edit(), setSan(t, "z"), t.Next(), t.Prior(); },
     {1, "mc", "z", 6, 1}},
    {"append reads empty", [](cl::TTable& t) { t.Append(); }, {0, "", "", 6, 0}},
    {"cancelled append", [](cl::TTable& t) { t.Next(), t.Append(), t.Cancel(); }, {2, "mc", "a", 6, 2}},
    {"posted append", [](cl::TTable& t) { Reads::add(t, {7, 0, 1, 0, 4, "ctrl", "b"}); },
     {7, "ctrl", "b", 7, 7}},
    {"delete stands on the next row", [](cl::TTable& t) { t.Delete(); }, {2, "mc", "a", 5, 1}},
    {"delete of the last row", [](cl::TTable& t) { t.Last(), t.Delete(); }, {5, "mc", "b", 5, 5}},
    {"locate", [](cl::TTable& t) { t.Locate(QStringLiteral("dqh"), 4); }, {4, "ctrl", "a", 6, 4}},
    {"bookmark",
     [](cl::TTable& t) {
         // Last and then First move the cursor away, so the bookmark alone must bring it back to
         // dqh 6.
         t.Last();
         const cl::TBookmark b = t.GetBookmark();
         t.First();
         t.GotoBookmark(b);
     },
     {6, "mc", "b", 6, 6}},
    {"reopen", [](cl::TTable& t) { t.Edit(), setSan(t, "z"), t.Post(), t.Close(), t.Open(); }, {1, "mc", "z", 6, 1}},
    {"empty table", [](cl::TTable& t) { t.EmptyTable(); }, {0, "", "", 0, 0}},
    {"filter on", [](cl::TTable& t) { filterOn(t, "xz=0"); }, {2, "mc", "a", 2, 1}},
    {"filter changed while on", [](cl::TTable& t) { filterOn(t, "xz=1"), t.Next(), filterOn(t, "key='ctrl'"); },
     {3, "ctrl", "b", 2, 1}},
    {"filter off", [](cl::TTable& t) { filterOn(t, "xz=0"), t.Next(), t.SetFiltered(false); }, {1, "mc", "a", 6, 1}},
    {"filtered next", [](cl::TTable& t) { filterOn(t, "xz=1"), t.Next(), t.Next(); }, {4, "ctrl", "a", 4, 3}},
    {"filtered last and prior", [](cl::TTable& t) { filterOn(t, "xz=1"), t.Last(), t.Prior(); },
     {4, "ctrl", "a", 4, 3}},
    {"edit out of the filter", [](cl::TTable& t) { filterOn(t, "xz=1"), t.Edit(), t.FieldByName("xz").SetAsInteger(0), t.Post(); },
     {1, "mc", "a", 3, 0}},
    {"edit into the filter",
     [](cl::TTable& t) {
         // Next stands on dqh 2, which the xz=1 filter below hides.
         t.Next();
         const cl::TBookmark b = t.GetBookmark();   // row 2, hidden below
         filterOn(t, "xz=1");
         // The case expects the bookmark to reach dqh 2 even though the filter hides it. Once its
         // xz is posted as 1, the view holds dqh 1, 2, 3, 4 and 6, giving count 5 and RecNo 2.
         t.GotoBookmark(b);
         t.Edit();
         t.FieldByName("xz").SetAsInteger(1);
         t.Post();
     },
     {2, "mc", "a", 5, 2}},
    {"edit that stays in the filter", [](cl::TTable& t) { filterOn(t, "xz=1"), t.Next(), t.Edit(), setSan(t, "z"), t.Post(); },
     {3, "ctrl", "z", 4, 2}},
    {"filtered delete", [](cl::TTable& t) { filterOn(t, "xz=1"), t.Next(), t.Delete(); }, {4, "ctrl", "a", 3, 2}},
    {"filtered append inside",
     [](cl::TTable& t) { filterOn(t, "xz=1"), Reads::add(t, {7, 1, 1, 0, 4, "mc", "c"}); },
     {7, "mc", "c", 5, 5}},
    {"filtered append outside",
     [](cl::TTable& t) { filterOn(t, "xz=1"), Reads::add(t, {7, 0, 1, 0, 4, "mc", "c"}); },
     {7, "mc", "c", 4, 0}},
    {"same filter again after changes made with it off",
     [](cl::TTable& t) {
         // Trace: with the filter off, dqh 2 comes in, 6 is deleted, 7 (xz 1) and 8 (xz 0) are
         // added, and 3 goes out. xz=1 then matches 1, 2, 4 and 7, so the count is 4 and Next from
         // dqh 1 gives dqh 2 at RecNo 2.
         filterOn(t, "xz=1");
         t.SetFiltered(false);
         t.Next();
         t.Edit();
         t.FieldByName("xz").SetAsInteger(1);   // row 2 comes in
         t.Post();
         t.Last();
         t.Delete();   // row 6 goes
         Reads::add(t, {7, 1, 1, 0, 4, "ctrl", "c"});
         Reads::add(t, {8, 0, 1, 0, 4, "mc", "c"});
         t.Locate(QStringLiteral("dqh"), 3);
         t.Edit();
         t.FieldByName("xz").SetAsInteger(0);   // row 3 goes out
         t.Post();
         filterOn(t, "xz=1");
         t.Next();
     },
     {2, "mc", "a", 4, 2}},
    {"filter toggled while editing", [](cl::TTable& t) { filterOn(t, "xz=1"), t.Edit(), t.FieldByName("xz").SetAsInteger(0), t.SetFiltered(false), t.SetFiltered(true); },
     {3, "ctrl", "b", 3, 1}},
    {"delete under the filter after a hidden row is appended",
     [](cl::TTable& t) {
         // The appended dqh 7 is hidden. First and Delete remove dqh 1, so the view is 3, 4 and 6,
         // and Last stands on 6 at RecNo 3.
         filterOn(t, "xz=1");
         Reads::add(t, {7, 0, 1, 0, 4, "mc", "c"});
         t.First();
         t.Delete();
         t.Last();
     },
     {6, "mc", "b", 3, 3}},
};

TEST_P(Reads, EveryChangeIsSeenByTheNextRead) {
    // Gives every case a table of its own name, r1, r2 and so on, so that no case starts from
    // another case's changes.
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cl::TTable t;
        makeTable(t, QStringLiteral("r%1").arg(++n), kRows);
        t.First();
        // This first read is thrown away, which makes the assert below a second read, so each case
        // starts with the fields already read twice as the Case comment says.
        read(t);
        ASSERT_EQ(read(t), (Seen{1, "mc", "a", 6, 1}));
        c.act(t);
        EXPECT_EQ(read(t), c.want);
        EXPECT_EQ(read(t), c.want);   // reading changes nothing
        // Leaves any edit or insert a case ends in, such as the empty append or an unposted edit,
        // so that the walk below runs in browse state.
        if (t.State() != cl::dsBrowse) t.Cancel();
        // The filtered view as kept through the changes equals one worked out afresh.
        const std::vector<int> kept = walk(t);
        const int count = t.RecordCount();
        const QString text = t.Filter();
        // Setting the filter text to empty and back makes the view be worked out afresh. The walk
        // and count kept from before must match the rebuilt view.
        t.SetFilter(QString());
        t.SetFilter(text);
        EXPECT_EQ(walk(t), kept);
        EXPECT_EQ(t.RecordCount(), count);
        // The kept walk's length must also agree with RecordCount.
        EXPECT_EQ(static_cast<int>(kept.size()), count);
    }
}

TEST_P(Reads, TextsFollowTheRowsWhenMoreDifferThanAreRemembered) {
    // Twelve texts with repeats, one of them not ASCII, so repeated and distinct values interleave
    // along the walk.
    const std::vector<const char*> sans = {"a", "a", "b", "c", "d", "e", "f", "a", "画面", "g", "b", "c"};
    std::vector<R> rows;
    for (std::size_t i = 0; i < sans.size(); ++i) rows.push_back({static_cast<int>(i) + 1, 0, 0, 0, 0, "mc", sans[i]});
    cl::TTable t;
    makeTable(t, "texts", rows);
    std::vector<QString> want;
    for (const char* s : sans) want.push_back(QString::fromUtf8(s));
    // One field object is taken before the walk and read on every row, so its value must follow
    // the cursor rather than stay with the row it was first read on.
    cl::TField& san = t.FieldByName("san");
    // The second pass reads rows whose texts were all read once before, so anything kept from the
    // first pass must still match each row.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<QString> got;
        for (t.First(); !t.Eof(); t.Next()) got.push_back(san.AsString());
        EXPECT_EQ(got, want) << "pass " << pass;
    }
}

// Runs every Reads test once for each backend that backends() gives, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, Reads, ::testing::ValuesIn(backends()), backendName);

}  // namespace
