// Streaming reads and appends: the same rows as a whole-table open, damage
// reported, appends visible to every reader and a refused row losing nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

// Options for an open that must not write. The whole-table comparison below uses them, and the
// last test passes them to appendToTable to show that an append is refused.
OpenOptions readOnlyOpen() {
    OpenOptions o;
    o.readOnly = true;
    return o;
}

// Five fields, one of each kind a stream must carry: fixed text, integer, memo, blob and an
// auto-increment counter. Rows leave the counter empty so the engine fills it.
std::vector<FieldDef> mixedFields() {
    return {{"name", FieldType::Alpha, 12, false}, {"n", FieldType::Long, 0, false}, {"note", FieldType::Memo, 10, false},
            {"pic", FieldType::Blob, 0, false},   {"id", FieldType::AutoInc, 0, false}};
}

// Builds row i the same way each time, so a test can rebuild what it wrote and compare. Unassigned
// cells stay empty: name when i is a multiple of 7, note for multiples of 5, pic for multiples of
// 4, and id always. For i = 301, n is 403 and the note is one 'p' (301 % 300 = 1, 301 % 26 = 15).
Row mixedRow(int i) {
    Row r(5);
    if (i % 7) r[0] = "row " + std::to_string(i);
    r[1] = static_cast<std::int64_t>(i * 3 - 500);
    if (i % 5) r[2] = std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
    if (i % 4) r[3] = Bytes{std::vector<std::uint8_t>(static_cast<std::size_t>(i % 5000), static_cast<std::uint8_t>(i))};
    return r;
}

// Collects every row the streaming reader yields, in file order. Errors thrown by streamTable or
// next reach the caller, which the damage test relies on.
std::vector<Row> readAll(const std::string& path) {
    std::vector<Row> out;
    auto s = streamTable(path);
    Row r;
    while (s->next(r)) out.push_back(r);
    return out;
}

}  // namespace

TEST(ParadoxStream, ReadsTheRowsAWholeOpenReads) {
    TempDir dir;
    const std::string path = dir.file("mixed.db");
    createTable(path, TableType::Paradox, mixedFields());
    {
        auto t = openTable(path);
        // 1500 rows with memos of up to 299 characters and blobs of up to 4999 bytes. The stream
        // must follow the table through all of its data, not just its start.
        for (int i = 0; i < 1500; ++i) t->append(mixedRow(i));
    }
    // The read-only open cannot change the file before the stream reads it.
    auto whole = openTable(path, TableType::Default, readOnlyOpen());
    const auto streamed = readAll(path);
    ASSERT_EQ(streamed.size(), whole->rowCount());
    for (std::size_t i = 0; i < streamed.size(); ++i) ASSERT_EQ(streamed[i], whole->row(i)) << "row " << i;
    // The hint is only a hint, yet here it must equal the count actually appended.
    EXPECT_EQ(streamTable(path)->rowCountHint(), 1500u);
}

TEST(ParadoxStream, DamagedFilesAreReportedNotRead) {
    TempDir dir;
    const std::string path = dir.file("d.db");
    createTable(path, TableType::Paradox, {{"n", FieldType::Long, 0, false}});
    {
        auto t = openTable(path);
        // 3000 four-byte values make the data far longer than 4096 bytes. This keeps the
        // truncation and the write at h + 4096 inside the file.
        for (int i = 0; i < 3000; ++i) t->append({static_cast<std::int64_t>(i)});
    }
    const auto good = enginetest::readBytes(path);
    // A 16-bit little-endian value from bytes 2 and 3 of the intact file. Every damage that needs
    // an anchor is placed relative to this offset.
    const std::size_t header = good[2] | (good[3] << 8);
    struct Case {
        const char* name;
        void (*damage)(std::vector<std::uint8_t>&, std::size_t header);
    };
    const Case cases[] = {
        {"truncated", [](std::vector<std::uint8_t>& f, std::size_t) { f.resize(f.size() - 4096); }},
        {"chain loops", [](std::vector<std::uint8_t>& f, std::size_t h) { f[h + 4096] = 1, f[h + 4097] = 0; }},
        {"chain leaves the file", [](std::vector<std::uint8_t>& f, std::size_t h) { f[h] = 0xFF, f[h + 1] = 0x7F; }},
        {"bad record count", [](std::vector<std::uint8_t>& f, std::size_t h) { f[h + 4] = 3, f[h + 5] = 0; }},
        {"header counts more", [](std::vector<std::uint8_t>& f, std::size_t) { f[6] = 0xFF, f[7] = 0x0F; }},
    };
    // Each case starts from a fresh copy of the intact bytes, so damage never carries from one
    // case into the next.
    for (const auto& c : cases) {
        auto bad = good;
        c.damage(bad, header);
        enginetest::writeBytes(path, bad);
        try {
            readAll(path);
            // Reached only if readAll returned. A damaged file must throw rather than yield
            // whatever rows it could.
            ADD_FAILURE() << c.name << ": read without complaint";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::Corrupt) << c.name << ": " << e.what();
            // The message must name the file, so the user can tell which table is damaged.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << c.name;
        }
    }
}

TEST(ParadoxStream, AppendsGoAfterTheRowsAndKeepMemosAndCounter) {
    TempDir dir;
    const std::string path = dir.file("app.db");
    createTable(path, TableType::Paradox, mixedFields());
    std::vector<Row> expected;
    {
        auto t = openTable(path);
        for (int i = 0; i < 700; ++i) t->append(mixedRow(i));
        // The expected rows come from the whole open, including the counter values the engine
        // filled in.
        for (std::size_t i = 0; i < t->rowCount(); ++i) expected.push_back(t->row(i));
    }
    {
        // A writer that adds rows after the existing ones. Its close writes them to the file.
        auto w = appendToTable(path);
        // 1400 rows, twice as many as the file already holds, so the appended part is the larger
        // one.
        for (int i = 700; i < 2100; ++i) w->append(mixedRow(i));
        w->close();
    }
    const auto rows = readAll(path);
    ASSERT_EQ(rows.size(), 2100u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << i;
    for (int i = 700; i < 2100; ++i) {
        Row want = mixedRow(i);
        want[4] = static_cast<std::int64_t>(i + 1);  // the counter goes on
        EXPECT_EQ(rows[static_cast<std::size_t>(i)], want) << i;
    }
    // A whole open and a later edit see the same table.
    auto t = openTable(path);
    EXPECT_EQ(t->rowCount(), 2100u);
    // A whole open after streamed appends carries on both numberings. The new row gets index 2100
    // and counter 2101, one past the last streamed id of 2100.
    EXPECT_EQ(t->append(mixedRow(1)), 2100u);
    EXPECT_EQ(std::get<std::int64_t>(t->row(2100)[4]), 2101);
}

TEST(ParadoxStream, AppendToAnEmptyTableAndToANewMemoFile) {
    TempDir dir;
    const std::string path = dir.file("e.db");
    createTable(path, TableType::Paradox, mixedFields());
    // With the memo file gone, the writer must create it for the first memo it appends.
    std::filesystem::remove(dir.file("e.mb"));
    {
        auto w = appendToTable(path);
        // Starting at 1 gives the first row a name, a note and a blob; 49 rows are written in all.
        for (int i = 1; i < 50; ++i) w->append(mixedRow(i));
    }  // closing on destruction writes too
    const auto rows = readAll(path);
    ASSERT_EQ(rows.size(), 49u);
    // Row 49's blob is 49 bytes of value 49 (49 % 4 is nonzero). It must survive in a table whose
    // memo file was made from nothing.
    EXPECT_EQ(rows[48][3], mixedRow(49)[3]);
}

TEST(ParadoxStream, ARefusedRowLeavesTheOthers) {
    TempDir dir;
    const std::string path = dir.file("r.db");
    createTable(path, TableType::Paradox, {{"name", FieldType::Alpha, 5, true}, {"n", FieldType::Short, 0, false}});
    OpenOptions refuse;
    refuse.overlong = OverlongText::Refuse;
    // Refuse turns an over-long text into an error instead of shortening it.
    auto w = appendToTable(path, TableType::Default, refuse);
    w->append({Value("a"), Value(std::int64_t(1))});
    EXPECT_THROW(w->append({Value(), Value(std::int64_t(2))}), EngineError);          // required
    EXPECT_THROW(w->append({Value("toolong"), Value(std::int64_t(3))}), EngineError); // too long
    // 99999 does not fit a Short, so the whole row is refused.
    EXPECT_THROW(w->append({Value("b"), Value(std::int64_t(99999))}), EngineError);   // out of range
    w->append({Value("c"), Value(std::int64_t(4))});
    // Until close the file reads as it was.
    EXPECT_EQ(readAll(path).size(), 0u);
    w->close();
    const auto rows = readAll(path);
    ASSERT_EQ(rows.size(), 2u);
    // Refused rows take no slot: "c" is stored straight after "a".
    EXPECT_EQ(rows[1], (Row{Value("c"), Value(std::int64_t(4))}));
}

TEST(ParadoxStream, KeyedTablesKeepKeyOrderWhenAppendedTo) {
    TempDir dir;
    const std::string path = dir.file("k.db");
    CreateOptions co;
    co.keyFieldCount = 1;
    createTable(path, TableType::Paradox, {{"k", FieldType::Long, 0, false}, {"v", FieldType::Alpha, 4, false}}, co);
    {
        auto t = openTable(path);
        for (int i = 0; i < 100; i += 2) t->append({static_cast<std::int64_t>(i), Value("x")});
    }
    auto w = appendToTable(path);
    // Every odd key arrives after all the even ones. The writer must place them between the old
    // rows, not after them.
    for (int i = 1; i < 100; i += 2) w->append({static_cast<std::int64_t>(i), Value("y")});
    // Key 4 is already among the old rows. The refusal leaves the writer usable for the close that
    // follows.
    EXPECT_THROW(w->append({std::int64_t(4), Value("dup")}), EngineError);
    w->close();
    const auto rows = readAll(path);
    ASSERT_EQ(rows.size(), 100u);
    // Row i holds key i only if old and new rows were interleaved.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], Value(static_cast<std::int64_t>(i)));
}

TEST(ParadoxStream, KeyedAppendsMergeWithMemosAndRefuseRepeats) {
    TempDir dir;
    const std::string path = dir.file("km.db");
    CreateOptions co;
    co.keyFieldCount = 1;
    createTable(path, TableType::Paradox, {{"k", FieldType::Long, 0, false}, {"note", FieldType::Memo, 10, false}}, co);
    // Memo lengths from 20 to 419 characters. For example, note(401) is 21 letters 'l' (401 % 400
    // = 1, 401 % 26 = 11).
    auto note = [](int i) { return Value(std::string(static_cast<std::size_t>(20 + i % 400), static_cast<char>('a' + i % 26))); };
    {
        auto t = openTable(path);
        for (int i = 0; i < 3000; i += 2) t->append({static_cast<std::int64_t>(i), note(i)});
    }
    {
        auto w = appendToTable(path);
        // Odd keys come in descending order, 2999 down to 1, so the writer cannot expect appends
        // in key order.
        for (int i = 2999; i > 0; i -= 2) w->append({static_cast<std::int64_t>(i), note(i)});
        // Repeats are checked against rows added through this writer and against rows already in
        // the file, including the first key and one from the middle.
        EXPECT_THROW(w->append({std::int64_t(2999), note(1)}), EngineError) << "repeats a new row";
        EXPECT_THROW(w->append({std::int64_t(1000), note(1)}), EngineError) << "repeats an old row";
        EXPECT_THROW(w->append({std::int64_t(0), note(1)}), EngineError) << "repeats the first row";
        EXPECT_EQ(readAll(path).size(), 1500u) << "unchanged until close";
        // Key 5000 sorts after every other row and carries an empty memo.
        w->append({std::int64_t(5000), Value()});
        w->close();
    }
    const auto rows = readAll(path);
    ASSERT_EQ(rows.size(), 3001u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(rows[static_cast<std::size_t>(i)], (Row{static_cast<std::int64_t>(i), note(i)})) << i;
    EXPECT_EQ(rows[3000][0], Value(std::int64_t(5000)));
    // No temporary file by this name may remain after close.
    EXPECT_FALSE(std::filesystem::exists(path + ".append.tmp"));
}

TEST(ParadoxStream, AppendsToAMemoFileCutInsideItsLastBlockAreReadBack) {
    // A memo file cut short in its last block (a copy or a full disk that
    // dropped its end), every memo still in it: memos appended are found
    // again, keyed and unkeyed, and the old ones are as they were.
    for (const int keyFields : {0, 1}) {
        SCOPED_TRACE(keyFields ? "keyed" : "unkeyed");
        TempDir dir;
        const std::string path = dir.file("cut.db");
        CreateOptions co;
        co.keyFieldCount = keyFields;
        createTable(path, TableType::Paradox, {{"k", FieldType::Long, 0, false}, {"note", FieldType::Memo, 10, false}}, co);
        auto note = [](int i) { return Value(std::string(static_cast<std::size_t>(30 + i % 7), static_cast<char>('a' + i % 26))); };
        {
            auto t = openTable(path);
            for (int i = 0; i < 5; ++i) t->append({static_cast<std::int64_t>(i), note(i)});
        }
        const std::string mb = dir.file("cut.mb");
        ASSERT_EQ(std::filesystem::file_size(mb), 2 * 4096u) << "a header block and one shared block";
        // Keeps the header block and only the first 1000 bytes of the memo block. The next line
        // confirms that every memo is still readable.
        std::filesystem::resize_file(mb, 4096 + 1000);
        ASSERT_EQ(readAll(path).size(), 5u) << "the cut lost no memo";
        {
            auto w = appendToTable(path);
            // New memos must go in without spoiling the five old ones, which are checked with them
            // below.
            for (int i = 5; i < 12; ++i) w->append({static_cast<std::int64_t>(i), note(i)});
            w->close();
        }
        const auto rows = readAll(path);
        ASSERT_EQ(rows.size(), 12u);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)], (Row{static_cast<std::int64_t>(i), note(i)})) << i;
    }
}

TEST(ParadoxStream, ReadOnlyRefusesAppends) {
    TempDir dir;
    const std::string path = dir.file("ro.db");
    createTable(path, TableType::Paradox, {{"n", FieldType::Long, 0, false}});
    try {
        // Must throw before returning a writer; reaching FAIL means the append was allowed.
        appendToTable(path, TableType::Default, readOnlyOpen());
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::ReadOnly);
    }
}
