// Streaming appends to keyed Paradox tables with a small sort budget: the
// new rows spill to sorted runs and are merged with the table's blocks on
// close. The result equals a whole-table write (pxlib reads it), a
// repeated key is refused at once or given back by close(), and a failed
// close leaves the old table as it was.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "engine/fileio.h"
#include "engine/paradox/pxtable.h"
#include "engine/session.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

void quiet(pxdoc_t*, int, const char*, void*) {}

// Records of a Paradox file as pxlib reads them, as raw bytes.
std::vector<std::vector<char>> pxlibRecords(const std::string& path) {
    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    std::vector<std::vector<char>> out;
    // If pxlib cannot open the file the result is simply empty, so callers that check the record
    // count also catch a file pxlib refuses.
    if (PX_open_file(doc, path.c_str()) == 0) {
        for (int r = 0; r < PX_get_num_records(doc); ++r) {
            std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(doc)));
            // Reading stops at the first record pxlib fails to return, so a short result shows
            // where pxlib gave up.
            if (!PX_get_record(doc, r, rec.data())) break;
            out.push_back(rec);
        }
        PX_close(doc);
    }
    PX_delete(doc);
    return out;
}

// A file's bytes after its header (data or index blocks).
std::vector<std::uint8_t> blocksOf(const std::string& path) {
    auto f = enginetest::readBytes(path);
    // The header length is the little-endian 16-bit value in bytes 2 and 3, so 0x00 0x08 there
    // gives 2048. A file of four bytes or fewer yields an empty result, and the min keeps a header
    // length larger than the file from reading past its end.
    const std::size_t headerSize = f.size() > 4 ? (f[2] | (f[3] << 8)) : f.size();
    return std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(std::min(headerSize, f.size())), f.end());
}

std::vector<Row> readAll(const std::string& path) {
    // Reads through the engine's stream rather than pxlib, so two tables can be compared as
    // decoded rows as well as raw bytes.
    auto s = streamTable(path);
    std::vector<Row> rows;
    Row r;
    while (s->next(r)) rows.push_back(r);
    return rows;
}

// A composite key: a group text and a number.
std::vector<FieldDef> orders() {
    // With twoKeys, grp and n together form the key, and what and amount are plain fields.
    return {{"grp", FieldType::Alpha, 6, false},
            {"n", FieldType::Long, 0, false},
            {"what", FieldType::Alpha, 40, false},
            {"amount", FieldType::Number, 0, false}};
}

CreateOptions twoKeys() {
    CreateOptions co;
    co.keyFieldCount = 2;
    return co;
}

Row order(int i) {
    // Groups cycle every four rows in mixed letter case, and n jumps around rather than growing
    // with i: i = 1 gives 7919 - 50000 = -42081 and i = 2 gives 15838 - 50000 = -34162. The row
    // depends only on i, so both tables below get equal rows.
    static const char* groups[] = {"east", "West", "north", "SOUTH"};
    return {Value(groups[i % 4]), Value(std::int64_t((i * 7919) % 100003 - 50000)), Value("item " + std::to_string(i)),
            Value(i * 0.25 - 300)};
}

// Sets the sort budget for one test.
struct Budget {
    // The budget is set through a free function, so it holds for every append until reset. The
    // destructor also runs when an assertion ends a test early, and it sets the budget and the
    // scratch limit back to 0.
    explicit Budget(std::size_t bytes) { paradox::setAppendSortBudget(bytes); }
    ~Budget() {
        paradox::setAppendSortBudget(0);
        io::setScratchLimit(0);
    }
};

}  // namespace

// One run: the sort budget in bytes, the rows written before the append, and the rows appended
// afterwards.
struct MergeCase {
    std::size_t budget;  // 0: the default
    int oldRows, newRows;
};

class KeyedMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(KeyedMerge, EqualsAWholeTableWrite) {
    const MergeCase c = GetParam();
    Budget budget(c.budget);
    TempDir dir;
    const std::string path = dir.file("orders.db"), whole = dir.file("whole.db");
    // Both tables have the same fields and keys. path gets its new rows through appendToTable,
    // whole through appends on an open table, and the test demands byte-equal files.
    createTable(path, TableType::Paradox, orders(), twoKeys());
    createTable(whole, TableType::Paradox, orders(), twoKeys());
    {
        auto t = openTable(path);
        auto w = openTable(whole);
        // Old rows use even i and new rows odd i, so no new row is built from the same i as an old
        // one.
        for (int i = 0; i < c.oldRows; ++i) {
            t->append(order(2 * i));
            w->append(order(2 * i));
        }
        // New rows go in by descending i: newRows = 3 gives orders 7, 5, 3, the same sequence the
        // appender is given below.
        for (int i = 0; i < c.newRows; ++i) w->append(order(2 * (c.newRows - i) + 1));
    }
    {
        // The previous scope has already ended t and w, so both files are complete before the
        // appender opens path.
        auto a = appendToTable(path);
        for (int i = 0; i < c.newRows; ++i) a->append(order(2 * (c.newRows - i) + 1));
        a->close();
    }
    // Only the bytes after each header are compared, for the data file and for its .px primary
    // index alike.
    EXPECT_EQ(blocksOf(path), blocksOf(whole));
    EXPECT_EQ(blocksOf(dir.file("orders.px")), blocksOf(dir.file("whole.px")));
    const auto recs = pxlibRecords(path);
    EXPECT_EQ(recs.size(), static_cast<std::size_t>(c.oldRows + c.newRows));
    // pxlib must read the same raw records from both files, in the same order.
    EXPECT_TRUE(recs == pxlibRecords(whole));
    EXPECT_EQ(readAll(path), readAll(whole));
    // No file with .tmp in its name may be left in the folder after close.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

// Budget 0 uses the default, 2000 bytes is far below what 3000 new rows take, and 64 KiB meets
// 40000 rows. The cases with 0 old rows append to an empty table.
INSTANTIATE_TEST_SUITE_P(ParadoxKeyedAppend, KeyedMerge,
                         ::testing::Values(MergeCase{0, 0, 3000}, MergeCase{0, 2500, 3000}, MergeCase{2000, 0, 3000},
                                           MergeCase{2000, 2500, 3000}, MergeCase{64 << 10, 1000, 40000}));

// Keys repeated against old rows, against rows held, and against rows of
// an earlier run; the first row of a key stays, every later one is refused
// (at once when the repeat can be seen, else by close), memo and all.
TEST(ParadoxKeyedAppend, RepeatsAreRefusedAtOnceOrGivenBackByClose) {
    // Each pass builds a fresh table. With 1500 bytes, the check after close expects at least one
    // repeat to be found only there.
    for (const std::size_t budgetBytes : {std::size_t{0}, std::size_t{1500}}) {
        SCOPED_TRACE(budgetBytes);
        Budget budget(budgetBytes);
        TempDir dir;
        const std::string path = dir.file("k.db");
        CreateOptions co;
        co.keyFieldCount = 1;
        // One Long key and a memo note, so the test can check that a row given back by close still
        // carries its memo text.
        createTable(path, TableType::Paradox, {{"k", FieldType::Long, 0, false}, {"note", FieldType::Memo, 10, false}}, co);
        // The length of a note depends on the key: k = 997 gives the tag followed by 30 + 47 = 77
        // x's. A note therefore identifies both its key and its tag.
        auto note = [](int i, const char* tag) { return Value(std::string(tag) + std::string(static_cast<std::size_t>(30 + i % 50), 'x')); };
        {
            auto t = openTable(path);
            // The old rows hold the even keys 0 to 998, 500 rows in all.
            for (int i = 0; i < 1000; i += 2) t->append({std::int64_t(i), note(i, "old")});
        }
        std::vector<int> given;
        // The new keys are the odd numbers from 999 down to 1, 500 in all, so the appender
        // receives them in falling order.
        for (int i = 999; i > 0; i -= 2) given.push_back(i);
        // Repeats: old keys, a key given just before, keys of the first rows.
        const std::vector<std::pair<std::size_t, int>> repeats = {{3, 0}, {10, 998}, {11, 997}, {12, 997}, {200, 999}, {300, 501}, {499, 500}};
        std::vector<int> sequence = given;
        // Insertions go from the largest position down, so each position counts entries of given
        // only. For example, {10, 998} lands just before given[10] = 979, and {300, 501} lands
        // after the first use of 501 at given[249].
        for (auto it = repeats.rbegin(); it != repeats.rend(); ++it)
            sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(it->first), it->second);
        std::map<int, int> seen;  // key: times given
        // seen starts every old key at one, so any later use of an old key already counts as a
        // repeat.
        for (int i = 0; i < 1000; i += 2) seen[i] = 1;
        std::multiset<int> expectedRefused;
        std::multiset<int> refused;
        std::map<int, std::string> refusedNotes;
        auto writer = appendToTable(path);
        for (const int k : sequence) {
            // The first use of a key is kept and every later use is expected to be refused. That
            // makes seven expected refusals, the two extra 997s among them.
            const bool repeat = seen[k]++ > 0;
            if (repeat) expectedRefused.insert(k);
            try {
                // Repeats carry the tag again, so rows given back by close can be told apart from
                // the rows that stayed.
                writer->append({std::int64_t(k), note(k, repeat ? "again" : "new")});
            } catch (const RowsRefused&) {
                FAIL() << "append gives back no rows";
            } catch (const EngineError& e) {
                EXPECT_EQ(e.code(), status::KeyViolation) << e.what();
                refused.insert(k);
            }
        }
        // Until close, a reader of path still sees only the 500 old rows.
        EXPECT_EQ(readAll(path).size(), 500u) << "unchanged until close";
        try {
            writer->close();
        } catch (const RowsRefused& e) {
            EXPECT_EQ(e.code(), status::KeyViolation);
            // Rows refused during close come back in one RowsRefused, each with its own code and
            // its full row, memo text included.
            for (const auto& r : e.rows()) {
                EXPECT_EQ(r.code, status::KeyViolation);
                const int k = static_cast<int>(std::get<std::int64_t>(r.row[0]));
                refused.insert(k);
                refusedNotes[k] = std::get<std::string>(r.row[1]);
            }
        }
        // Both are multisets, so the refusals made at once and at close together must match the
        // repeats exactly, counts included.
        EXPECT_EQ(refused, expectedRefused);
        for (const auto& [k, text] : refusedNotes) EXPECT_EQ(Value(text), note(k, "again")) << k;
        if (budgetBytes) {
            EXPECT_FALSE(refusedNotes.empty()) << "a small budget finds repeats only on close";
        }
        const auto rows = readAll(path);
        ASSERT_EQ(rows.size(), 1000u);
        // The first use of each key stays: odd keys carry new, even keys carry old, and no row
        // carries again.
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(rows[static_cast<std::size_t>(i)], (Row{std::int64_t(i), note(i, i % 2 ? "new" : "old")})) << i;
        // pxlib must also see all 1000 records after the merge.
        EXPECT_EQ(pxlibRecords(path).size(), 1000u);
    }
}

// A close that cannot write leaves every file of the table as it was.
TEST(ParadoxKeyedAppend, AFailedCloseLeavesTheOldTable) {
    enum Fault { ReadOnlyFolder, FileSizeLimit };
    // ReadOnlyFolder sets the folder to 0555, so nothing can be created or renamed in it.
    // FileSizeLimit leaves it at 0777 and instead caps the size of files the writer may produce.
    for (const Fault fault : {ReadOnlyFolder, FileSizeLimit}) {
        SCOPED_TRACE(fault);
        Budget budget(4096);
        TempDir dir;
        const std::string path = dir.file("t.db");
        createTable(path, TableType::Paradox, orders(), twoKeys());
        {
            auto t = openTable(path);
            // The secondary index adds more files that the failed close must leave untouched.
            for (int i = 0; i < 3000; ++i) t->append(order(2 * i));
            t->addIndex({"byWhat", {"what"}, "", "", false, false, false, false, true});
        }
        // Takes a snapshot of every regular file directly in dir, keyed by path. The scratch
        // folder is not a regular file, and the files inside it are not visited.
        auto files = [&] {
            std::map<std::string, std::vector<std::uint8_t>> out;
            for (const auto& f : std::filesystem::directory_iterator(dir.path()))
                if (f.is_regular_file()) out[f.path().string()] = enginetest::readBytes(f.path());
            return out;
        };
        const auto before = files();
        const auto oldSize = std::filesystem::file_size(path);
        ::chmod(dir.path().c_str(), fault == ReadOnlyFolder ? 0555 : 0777);
        // A separate folder set to 0777 is made for the session's private directory, since in one
        // case dir itself cannot be written.
        const std::string scratch = dir.file("scratch");
        std::filesystem::create_directory(scratch);
        ::chmod(scratch.c_str(), 0777);
        // The lambda's return value reports the outcome: 0 means close failed with WriteFailed, 1
        // means close succeeded, 2 means another error, and 3 means the limit could not be set.
        const int rc = enginetest::runUnprivileged([&] {
            setPrivateDirectory(scratch);
            if (fault == FileSizeLimit) {
                // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of
                // ending the process, so close can report WriteFailed.
                std::signal(SIGXFSZ, SIG_IGN);
                // The soft and hard limits are both oldSize + 8192 bytes, so no file written may
                // grow beyond that.
                const rlimit lim{static_cast<rlim_t>(oldSize + 8192), static_cast<rlim_t>(oldSize + 8192)};
                if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 3;
                io::setScratchLimit(0);
            }
            auto w = appendToTable(path);
            // The new rows are the odd orders, built from different i than the 3000 even ones
            // already in the table.
            for (int i = 0; i < 3000; ++i) w->append(order(2 * i + 1));
            try {
                w->close();
            } catch (const EngineError& e) {
                // Only a WriteFailed error counts as the expected failure.
                return e.code() == status::WriteFailed ? 0 : 2;
            }
            return 1;
        });
        ::chmod(dir.path().c_str(), 0700);
        // dir has been set back to 0700 before the checks, so both cases end with a folder the
        // owner can read and write.
        EXPECT_EQ(rc, 0);
        // Byte-for-byte equality of the whole map also shows that no file was added or removed.
        EXPECT_TRUE(before == files()) << "files added, removed or changed";
        EXPECT_EQ(pxlibRecords(path).size(), 3000u);
    }
}

// A scratch file that cannot grow refuses the row that would spill, with
// the table unchanged; the rows taken before are written on close.
TEST(ParadoxKeyedAppend, AFullScratchFileRefusesTheRowThatSpills) {
    // A 2048-byte budget with a 6000-byte scratch limit means rows must spill early, and the
    // scratch file fills before 2000 rows are taken.
    Budget budget(2048);
    io::setScratchLimit(6000);
    TempDir dir;
    const std::string path = dir.file("t.db");
    createTable(path, TableType::Paradox, orders(), twoKeys());
    const auto before = enginetest::readBytes(path);
    auto w = appendToTable(path);
    int taken = 0;
    try {
        // taken is raised in the loop step, which runs only after append returns. It therefore
        // counts exactly the rows accepted before the refused one.
        for (int i = 0; i < 2000; ++i, ++taken) w->append(order(i));
        FAIL() << "the scratch file grew beyond its limit";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::WriteFailed) << e.what();
    }
    EXPECT_GT(taken, 0);
    // The refused append wrote nothing into the table file.
    EXPECT_EQ(enginetest::readBytes(path), before);
    // close still succeeds and writes exactly the rows taken before the refusal.
    w->close();
    EXPECT_EQ(pxlibRecords(path).size(), static_cast<std::size_t>(taken));
}

// Values of a unique secondary index beyond the sort budget are not held:
// a repeat (against an old row or an earlier new one, letter case aside
// as the index says) is left out on close and given back, naming the
// index; in an unkeyed table the rows after it move up.
TEST(ParadoxKeyedAppend, UniqueIndexRepeatsBeyondTheBudgetAreGivenBackOnClose) {
    // Four passes: with and without 300 old rows, each keyed on id and unkeyed.
    for (const int oldRows : {300, 0}) {
        for (const bool keyed : {true, false}) {
            SCOPED_TRACE(std::to_string(oldRows) + (keyed ? " keyed" : " unkeyed"));
            Budget budget(1500);
            TempDir dir;
            const std::string path = dir.file("u.db");
            CreateOptions co;
            co.keyFieldCount = keyed ? 1 : 0;
            createTable(path, TableType::Paradox, {{"id", FieldType::Long, 0, false}, {"name", FieldType::Alpha, 12, false}}, co);
            {
                auto t = openTable(path);
                for (int i = 0; i < oldRows; ++i) t->append({std::int64_t(i), Value("n" + std::to_string(i))});
                // The index is added after the old rows are in. The cases below expect byName to
                // refuse repeated names regardless of letter case.
                t->addIndex({"byName", {"name"}, "", "", false, true, false, true, true});
            }
            std::vector<Row> given;
            // 400 new rows named m0 to m399 come first, more than a 1500-byte budget holds.
            for (int i = 0; i < 400; ++i) given.push_back({std::int64_t(1000 + i), Value("m" + std::to_string(i))});
            const std::vector<std::pair<int, std::string>> more = {{2000, "N5"},  {2001, "M399"}, {2002, "m7"},   {2003, ""},
                                                                   {2004, ""},    {2005, "fresh"}, {2006, "FRESH"}, {2007, "last"}};
            std::set<std::int64_t> expected;
            for (const auto& [id, name] : more) {
                given.push_back({std::int64_t(id), name.empty() ? Value() : Value(name)});
                // Expected refusals: M399 and m7 repeat new names, FRESH repeats the row just
                // before it, and N5 repeats the old n5 only when old rows exist. The two empty
                // names go in as null and are both kept, as is last.
                if (id == 2001 || id == 2002 || id == 2006 || (id == 2000 && oldRows)) expected.insert(id);
            }
            std::set<std::int64_t> refused;
            {
                auto w = appendToTable(path);
                for (const auto& r : given) w->append(r);
                try {
                    w->close();
                    // close must throw RowsRefused; finishing normally means the repeats went in.
                    ADD_FAILURE() << "the repeats were taken";
                } catch (const RowsRefused& e) {
                    for (const auto& r : e.rows()) {
                        refused.insert(std::get<std::int64_t>(r.row[0]));
                        // The message of each refused row must name the index it broke.
                        EXPECT_NE(r.message.find("byName"), std::string::npos) << r.message;
                    }
                }
            }
            EXPECT_EQ(refused, expected);
            const auto rows = readAll(path);
            // The table ends with the old rows plus the 408 given rows, minus those refused.
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(oldRows) + given.size() - expected.size());
            if (!keyed) {
                std::vector<Row> kept;
                for (const auto& r : given)
                    if (!expected.count(std::get<std::int64_t>(r[0]))) kept.push_back(r);
                // Without a key, the kept new rows follow the old rows in the order given, with no
                // gap where a refused row was.
                EXPECT_TRUE(std::equal(kept.begin(), kept.end(), rows.begin() + oldRows)) << "the rows after a repeat move up";
            }
            auto t = openTable(path);
            // After close the index also holds the values the append wrote, so Fresh, which
            // differs from fresh only in case, must be refused.
            EXPECT_THROW(t->append({std::int64_t(5000), Value("Fresh")}), EngineError) << "the index holds the new values";
            EXPECT_EQ(pxlibRecords(path).size(), rows.size());
        }
    }
}
