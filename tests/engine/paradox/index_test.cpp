// Indexes of Paradox tables: the primary index and secondary indexes
// (.Xnn/.Ynn, .XGn/.YGn) created, maintained, read back, dropped; the
// index files read by pxlib as the tables of index records they are.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>
}

#include <cstring>
#include <filesystem>

#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

// Error handler for pxlib that discards every message, so a file pxlib refuses does not print into
// the test output.
void quiet(pxdoc_t*, int, const char*, void*) {}

// Records of a Paradox file as pxlib reads them, each as its raw bytes.
std::vector<std::vector<char>> pxlibRecords(const std::string& path, int* fileType = nullptr) {
    // Each call boots pxlib and makes a document that uses the quiet handler. A file pxlib cannot
    // open yields an empty vector and, if asked, a type of -1. The tests then fail on counts, not
    // on a crash.
    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    std::vector<std::vector<char>> out;
    if (PX_open_file(doc, path.c_str()) == 0) {
        // The header's file type: the tests expect 3 for a one-field secondary index (.x03) and 1
        // for a primary index (.px).
        if (fileType) *fileType = doc->px_head->px_filetype;
        for (int r = 0; r < PX_get_num_records(doc); ++r) {
            std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(doc)));
            // A record pxlib cannot read ends the list early, so the count checks below also catch
            // a read that stops short.
            if (!PX_get_record(doc, r, rec.data())) break;
            out.push_back(rec);
        }
        PX_close(doc);
    } else if (fileType) {
        *fileType = -1;
    }
    // Deleted whether or not the open succeeded; PX_close runs only for an opened file.
    PX_delete(doc);
    return out;
}

// Four fixed-size fields. The 32 KB test reckons them as a 30-byte record, id taking 4 bytes and
// the two Alphas 12 and 10.
std::vector<FieldDef> people() {
    return {{"id", FieldType::Long, 0, false},
            {"name", FieldType::Alpha, 12, false},
            {"city", FieldType::Alpha, 10, false},
            {"born", FieldType::Date, 0, false}};
}

// The first field, id, becomes the key.
CreateOptions keyed() {
    CreateOptions co;
    co.keyFieldCount = 1;
    return co;
}

// Names and cities mix letter cases, so byte order and case-insensitive order differ and
// case-blind repeats can be built from them.
const char* kNames[] = {"mia", "Al", "zoe", "bo", "Cy", "ali", "Eve", "dan"};
const char* kCities[] = {"Rome", "oslo", "Lima", "Bonn"};

// Ids count down from 1000, so rows arrive against key order: i = 0 gives 1000, "mia0", "Rome",
// day 700000; i = 9 gives 991, "Al1", "oslo", day 700333. A name plus i/8 is distinct for every i.
void fill(Table& t, int n) {
    for (int i = 0; i < n; ++i)
        t.append({static_cast<std::int64_t>(1000 - i), Value(std::string(kNames[i % 8]) + std::to_string(i / 8)), Value(kCities[i % 4]),
                  Value(Date{700000 + (i * 37) % 500})});
}

}  // namespace

// A two-field key shows as one primary, unique index over both fields; a table with no key reports
// no index at all.
TEST(ParadoxIndex, PrimaryIndexIsReportedFromTheKey) {
    TempDir dir;
    const std::string path = dir.file("p.db");
    CreateOptions co;
    co.keyFieldCount = 2;
    createTable(path, TableType::Paradox, people(), co);
    const auto ix = openTable(path)->indexes();
    ASSERT_EQ(ix.size(), 1u);
    EXPECT_TRUE(ix[0].primary);
    EXPECT_TRUE(ix[0].unique);
    EXPECT_EQ(ix[0].fields, (std::vector<std::string>{"id", "name"}));
    EXPECT_TRUE(openTable(dir.file("p.db"))->indexes().size() == 1);
    createTable(dir.file("u.db"), TableType::Paradox, people());
    EXPECT_TRUE(openTable(dir.file("u.db"))->indexes().empty());
}

// From the assertions below, the booleans after the two empty strings read as primary, unique,
// descending and case-insensitive, then one more.
TEST(ParadoxIndex, SecondaryIndexesRoundTripAndFollowTheData) {
    TempDir dir;
    const std::string path = dir.file("people.db");
    createTable(path, TableType::Paradox, people(), keyed());
    {
        auto t = openTable(path);
        fill(*t, 900);
        t->addIndex({"", {"city"}, "", "", false, false, false, false, true});
        t->addIndex({"byNameCity", {"name", "city"}, "", "", false, true, false, true, true});
        t->addIndex({"bornDown", {"born"}, "", "", false, false, true, false, true});
        t->close();
    }
    // The one-field index on city, the third field, lands in .x03/.y03; the composite ones use the
    // .xg/.yg names instead.
    EXPECT_TRUE(std::filesystem::exists(dir.file("people.x03")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("people.y03")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("people.xg0")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("people.yg1")));
    auto t = openTable(path);
    auto ix = t->indexes();
    ASSERT_EQ(ix.size(), 4u);
    // The primary index stays first; the rest are sorted by name, so the checks do not depend on
    // the order the reader reports them in.
    std::sort(ix.begin() + 1, ix.end(), [](const IndexDef& a, const IndexDef& b) { return a.name < b.name; });
    EXPECT_EQ(ix[1].name, "born" "Down");
    EXPECT_TRUE(ix[1].descending);
    EXPECT_EQ(ix[2].name, "byNameCity");
    EXPECT_EQ(ix[2].fields, (std::vector<std::string>{"name", "city"}));
    EXPECT_TRUE(ix[2].unique);
    EXPECT_TRUE(ix[2].caseInsensitive);
    // An index given no name takes the name of its one field.
    EXPECT_EQ(ix[3].name, "city");
    EXPECT_EQ(ix[3].fields, std::vector<std::string>{"city"});
    EXPECT_FALSE(ix[3].unique || ix[3].descending || ix[3].caseInsensitive);

    // The city index holds every row, in city order, read by pxlib:
    // city (10 bytes), the key (4), the hint (2).
    int type = 0;
    auto recs = pxlibRecords(dir.file("people.x03"), &type);
    EXPECT_EQ(type, 3);
    ASSERT_EQ(recs.size(), 900u);
    ASSERT_EQ(recs[0].size(), 16u);
    // City order is byte order here: "Bonn" < "Lima" < "Rome" < "oslo", because capitals sort
    // before small letters.
    for (std::size_t i = 1; i < recs.size(); ++i)
        ASSERT_LE(std::string(recs[i - 1].data(), 10).compare(std::string(recs[i].data(), 10)), 0) << i;
    EXPECT_EQ(std::string(recs.front().data()), "Bonn");
    EXPECT_EQ(std::string(recs.back().data()), "oslo");

    // The unique index refuses a repeat, whatever the letter case.
    EXPECT_THROW(t->append({std::int64_t(1), Value("MIA0"), Value("ROME"), Value()}), EngineError);
    // "Aden" sorts before "Bonn", so the new row's entry must come first in the rewritten index,
    // now 901 records.
    t->append({std::int64_t(1), Value("new"), Value("Aden"), Value()});
    t->close();
    recs = pxlibRecords(dir.file("people.x03"));
    ASSERT_EQ(recs.size(), 901u);
    EXPECT_EQ(std::string(recs.front().data()), "Aden");
}

// An unkeyed table whose two rows share the name "x", which makes a unique index on name
// impossible.
TEST(ParadoxIndex, BadIndexesAreRefusedAndDroppedOnesGo) {
    TempDir dir;
    const std::string path = dir.file("b.db");
    createTable(path, TableType::Paradox, {{"id", FieldType::Long, 0, false}, {"name", FieldType::Alpha, 8, false}, {"m", FieldType::Memo, 10, false}});
    auto t = openTable(path);
    t->append({std::int64_t(1), Value("x"), Value()});
    t->append({std::int64_t(2), Value("x"), Value()});
    struct Case {
        const char* why;
        IndexDef def;
    };
    const Case bad[] = {
        {"no fields", {"n", {}, "", "", false, false, false, false, true}},
        {"expression", {"n", {}, "UPPER(name)", "", false, false, false, false, true}},
        {"unknown field", {"n", {"nosuch"}, "", "", false, false, false, false, true}},
        {"memo", {"n", {"m"}, "", "", false, false, false, false, true}},
        {"field twice", {"n", {"name", "NAME"}, "", "", false, false, false, false, true}},
        {"unique over repeats", {"n", {"name"}, "", "", false, true, false, false, true}},
        {"primary not leading", {"", {"name"}, "", "", true, true, false, false, true}},
    };
    // Each definition must be refused; the message names the case that was wrongly accepted.
    for (const auto& c : bad) EXPECT_THROW(t->addIndex(c.def), EngineError) << c.why;
    t->addIndex({"", {"name"}, "", "", false, false, false, false, true});
    // A second index over the same field is refused.
    EXPECT_THROW(t->addIndex({"", {"name"}, "", "", false, false, false, false, true}), EngineError) << "twice";
    // Declaring id primary keys the table: the key count becomes 1 and a .px file is written.
    t->addIndex({"", {"id"}, "", "", true, true, false, false, true});  // the leading field becomes the key
    t->flush();
    // name is the second field, hence .x02.
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.x02")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.px")));
    EXPECT_EQ(t->keyFieldCount(), 1);
    // Dropping matches the name without regard to case; once it is gone, a second drop is refused,
    // and close removes both of its files.
    t->dropIndex("NAME");
    EXPECT_THROW(t->dropIndex("name"), EngineError);
    t->close();
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.x02")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.y02")));
    EXPECT_EQ(openTable(path)->indexes().size(), 1u);
}

TEST(ParadoxIndex, LargeBlocksAndTheirIndexesReadByPxlib) {
    // A level-7 table of 32 KB blocks with its primary index: pxlib reads
    // the rows through the same files.
    TempDir dir;
    const std::string path = dir.file("wide.db");
    CreateOptions co = keyed();
    co.blockSizeKb = 32;
    createTable(path, TableType::Paradox, people(), co);
    {
        auto t = openTable(path);
        fill(*t, 3000);
    }
    EXPECT_EQ(pxlibRecords(path).size(), 3000u);
    int type = 0;
    // A 32 KB block holds (32768 - 6) / 30 = 1092 records after its 6-byte header. 3000 rows take
    // 3000 / 1092 + 1 = 3 blocks, so there are 3 primary index entries.
    EXPECT_EQ(pxlibRecords(dir.file("wide.px"), &type).size(), 3000u / ((32 * 1024 - 6) / 30) + 1);
    EXPECT_EQ(type, 1);
}

TEST(ParadoxIndex, KeyedAppendsLeaveAPrimaryIndexPxlibReads) {
    TempDir dir;
    const std::string path = dir.file("ka.db");
    createTable(path, TableType::Paradox, people(), keyed());
    {
        auto t = openTable(path);
        fill(*t, 2000);
    }
    {
        auto w = appendToTable(path);
        for (int i = 0; i < 4000; ++i)
            w->append({static_cast<std::int64_t>(5000 + i), Value("n" + std::to_string(i)), Value("c"), Value()});
    }
    const auto recs = pxlibRecords(path);
    ASSERT_EQ(recs.size(), 6000u);
    // The stored bytes of the key are expected to compare in key order, so every row must sort
    // strictly after the one before it. That covers fill's ids from 1000 down to -999 and the
    // appended 5000 to 8999.
    for (std::size_t i = 1; i < recs.size(); ++i) ASSERT_LT(std::memcmp(recs[i - 1].data(), recs[i].data(), 4), 0) << i;
    int type = 0;
    const auto px = pxlibRecords(dir.file("ka.px"), &type);
    EXPECT_EQ(type, 1);
    // (4096 - 6) / 30 gives 136 records per 4 KB block. The check expects 6000 rows to fill (6000
    // + 135) / 136 = 45 blocks, each with one entry.
    EXPECT_EQ(px.size(), (6000u + 135) / 136);  // one entry per data block of 136 records
}

// Streaming appends write the secondary indexes again from the table's
// blocks: the same records in the same order as a whole-table write,
// only the hints (the data block of a row) may differ, as the rows lie
// in other blocks. A repeat of a unique index's value is refused at once.
class StreamedIndexes : public ::testing::TestWithParam<bool> {};

TEST_P(StreamedIndexes, AppendsWriteTheIndexesAWholeWriteWrites) {
    // Run once on a keyed table and once on an unkeyed one.
    const bool isKeyed = GetParam();
    TempDir dir;
    const std::string path = dir.file("people.db");
    createTable(path, TableType::Paradox, people(), isKeyed ? keyed() : CreateOptions{});
    {
        auto t = openTable(path);
        fill(*t, 900);
        t->addIndex({"", {"city"}, "", "", false, false, false, false, true});
        t->addIndex({"byNameCity", {"name", "city"}, "", "", false, true, false, true, true});
        t->addIndex({"bornDown", {"born"}, "", "", false, false, true, false, true});
        t->close();
    }
    {
        auto w = appendToTable(path);
        try {
            // "MIA0"/"ROME" repeats row 0's "mia0"/"Rome" without regard to case, so the
            // case-insensitive unique index refuses it even when the table has no key.
            w->append({std::int64_t(5000), Value("MIA0"), Value("ROME"), Value()});
            ADD_FAILURE() << "a repeat of the unique index was taken";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::KeyViolation) << e.what();
        }
        // 7 and 3000 share no factor, so the ids 2000 + (i*7) % 3000 cover 2000 to 4999 exactly
        // once. Every fifth row has no date.
        for (int i = 0; i < 3000; ++i)
            w->append({static_cast<std::int64_t>(2000 + (i * 7) % 3000), Value("s" + std::to_string(i)), Value(kCities[(i / 3) % 4]),
                       i % 5 ? Value(Date{700000 + (i * 13) % 700}) : Value()});
        // For i = 17 the city is kCities[5 % 4], "oslo", the same pair as appended row "s17",
        // differing only in case.
        EXPECT_THROW(w->append({std::int64_t(9999), Value("S17"), Value(kCities[(17 / 3) % 4]), Value()}), EngineError);
        w->close();
    }
    // The same table written whole, elsewhere.
    const std::string whole = dir.file("whole.db");
    copyTable(path, whole);
    {
        auto t = openTable(whole);
        // 900 + 3000 rows: the two refused appends added nothing.
        ASSERT_EQ(t->rowCount(), 3900u);
        // Writing row 0 back unchanged alters no data, but makes close write the whole table and
        // its indexes.
        t->update(0, t->row(0));
        t->close();
    }
    // pxlib reads the one-field index; the composite ones are compared as
    // bytes (pxlib does not walk .XGn files).
    auto withoutHints = [](std::vector<std::vector<char>> recs) {
        // Drops the last two bytes of each record, the hint, which may differ between the two
        // writes.
        for (auto& r : recs) r.resize(r.size() - 2);
        return recs;
    };
    const auto ours = pxlibRecords(dir.file("people.x03"));
    ASSERT_EQ(ours.size(), 3900u);
    EXPECT_TRUE(withoutHints(ours) == withoutHints(pxlibRecords(dir.file("whole.x03"))));
    auto blockRecords = [](const std::vector<std::uint8_t>& f) {
        // The header stores the record size and header size in little-endian bytes 0-3 and the
        // block size in KB in byte 5.
        const std::size_t recSize = f[0] | (f[1] << 8), headerSize = f[2] | (f[3] << 8), blockSize = f[5] * 1024u;
        std::vector<std::vector<std::uint8_t>> out;
        for (std::size_t b = headerSize; b + blockSize <= f.size(); b += blockSize) {
            // Bytes 4-5 of a block give the offset of its last record. For example, with 20-byte
            // records a value of 40 yields offsets 0, 20 and 40, while -1 yields none.
            const int last = static_cast<std::int16_t>(f[b + 4] | (f[b + 5] << 8));
            for (int off = 0; off <= last; off += static_cast<int>(recSize))
                out.emplace_back(f.begin() + static_cast<std::ptrdiff_t>(b + 6 + off),
                                 f.begin() + static_cast<std::ptrdiff_t>(b + 6 + off + recSize - 2));
        }
        return out;
    };
    for (const char* ext : {".xg0", ".xg1"}) {
        const auto a = blockRecords(enginetest::readBytes(dir.file(std::string("people") + ext)));
        EXPECT_EQ(a.size(), 3900u) << ext;
        EXPECT_TRUE(a == blockRecords(enginetest::readBytes(dir.file(std::string("whole") + ext)))) << ext;
    }
    // The .y files are compared byte for byte, with nothing removed.
    for (const char* ext : {".y03", ".yg0", ".yg1"})
        EXPECT_EQ(enginetest::readBytes(dir.file(std::string("people") + ext)), enginetest::readBytes(dir.file(std::string("whole") + ext)))
            << ext;
}

// Instantiates the suite with false and true: unkeyed and keyed.
INSTANTIATE_TEST_SUITE_P(ParadoxIndex, StreamedIndexes, ::testing::Bool());
