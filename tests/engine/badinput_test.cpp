// Damaged tables: each case starts from a good file, damages one thing and
// expects a clean EngineError with the right status, never a crash or hang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "engine/database.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

using Bytes8 = std::vector<std::uint8_t>;

void put16(Bytes8& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
unsigned get16(const Bytes8& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// A good table: 1 KB blocks, 3 data blocks, two memos in the .mb file (one
// in a shared block at 4096, one in a block of its own at 8192).
void makeGood(const std::string& path) {
    CreateOptions co;
    co.blockSizeKb = 1;
    createTable(path, TableType::Paradox,
                {{"n", FieldType::Long, 0, false}, {"t", FieldType::Alpha, 100, false}, {"m", FieldType::Memo, 10, false}}, co);
    auto t = openTable(path);
    for (int i = 0; i < 20; ++i) t->append({std::int64_t(i), std::string("row"), std::string(i == 3 ? 500 : (i == 5 ? 5000 : 5), 'm')});
    t->close();
}

struct Damage {
    const char* name;
    std::function<void(Bytes8& db, Bytes8& mb, bool& dropMb)> apply;
    Status expect;
};

std::size_t headerSize(const Bytes8& db) { return get16(db, 2); }

const Damage kCases[] = {
    {"empty file", [](Bytes8& db, Bytes8&, bool&) { db.clear(); }, status::Corrupt},
    {"truncated inside the header", [](Bytes8& db, Bytes8&, bool&) { db.resize(100); }, status::Corrupt},
    {"truncated after the header", [](Bytes8& db, Bytes8&, bool&) { db.resize(headerSize(db) + 1500); }, status::Corrupt},
    {"record count too large", [](Bytes8& db, Bytes8&, bool&) { db[6] = 0xFF; db[7] = 0xFF; }, status::Corrupt},
    {"record count too small", [](Bytes8& db, Bytes8&, bool&) { db[6] = 3; }, status::Corrupt},
    {"first block outside the file", [](Bytes8& db, Bytes8&, bool&) { put16(db, 0x0E, 900); }, status::Corrupt},
    {"next block outside the file", [](Bytes8& db, Bytes8&, bool&) { put16(db, headerSize(db), 77); }, status::Corrupt},
    {"looping block chain",
     [](Bytes8& db, Bytes8&, bool&) { put16(db, headerSize(db) + 1024, 1); }, status::Corrupt},
    {"block claims too many records", [](Bytes8& db, Bytes8&, bool&) { put16(db, headerSize(db) + 4, 0x3FF0); }, status::Corrupt},
    {"record size disagrees with fields", [](Bytes8& db, Bytes8&, bool&) { put16(db, 0, get16(db, 0) - 1); }, status::Corrupt},
    {"field size beyond the record", [](Bytes8& db, Bytes8&, bool&) { db[0x78 + 3] = 200; }, status::Corrupt},
    {"unknown field type", [](Bytes8& db, Bytes8&, bool&) { db[0x78] = 0x33; }, status::UnsupportedFormat},
    {"unknown file version", [](Bytes8& db, Bytes8&, bool&) { db[0x39] = 99; }, status::UnsupportedFormat},
    {"block size zero", [](Bytes8& db, Bytes8&, bool&) { db[5] = 0; }, status::Corrupt},
    {"header size beyond the file", [](Bytes8& db, Bytes8&, bool&) { put16(db, 2, 0xF000); }, status::Corrupt},
    {"header too small for its version", [](Bytes8& db, Bytes8&, bool&) { put16(db, 2, 0x60); }, status::Corrupt},
    {"field count zero", [](Bytes8& db, Bytes8&, bool&) { put16(db, 0x21, 0); }, status::Corrupt},
    {"field count lies", [](Bytes8& db, Bytes8&, bool&) { put16(db, 0x21, 200); }, status::Corrupt},
    {"not a table (index file type)", [](Bytes8& db, Bytes8&, bool&) { db[4] = 3; }, status::UnsupportedFormat},
    {"password protected", [](Bytes8& db, Bytes8&, bool&) { db[0x25] = 0x12; }, status::NeedPassword},
    {"memo file missing", [](Bytes8&, Bytes8&, bool& drop) { drop = true; }, status::NotFound},
    {"memo file truncated", [](Bytes8&, Bytes8& mb, bool&) { mb.resize(4096 + 100); }, status::Corrupt},
    {"memo block of the wrong kind", [](Bytes8&, Bytes8& mb, bool&) { mb[4096] = 7; }, status::Corrupt},
    {"shared memo length disagrees", [](Bytes8&, Bytes8& mb, bool&) { mb[4096 + 12 + 4] ^= 0x05; }, status::Corrupt},
    {"shared memo slot past its block", [](Bytes8&, Bytes8& mb, bool&) { mb[4096 + 12] = 0xFF; }, status::Corrupt},
    {"single memo length disagrees", [](Bytes8&, Bytes8& mb, bool&) { mb[8192 + 3] ^= 0x40; }, status::Corrupt},
    {"memo file cut inside the slots of a shared block",
     [](Bytes8& db, Bytes8& mb, bool&) {
         // Record 4's memo (in the shared block at 4096) named by its last
         // slot, whose entry lies past the cut.
         const std::size_t rec = headerSize(db) + 6 + 3 * (4 + 100 + 20) + 4 + 100 + 10;
         db[rec] = 63;
         mb.resize(4096 + 216);
     },
     status::Corrupt},
    {"memo pointer outside the memo file",
     [](Bytes8& db, Bytes8&, bool&) {
         // Record 4 (the long memo) is the fourth in block 1; its memo tail
         // follows 4 + 100 + 10 bytes of the record.
         const std::size_t rec = headerSize(db) + 6 + 3 * (4 + 100 + 20) + 4 + 100 + 10;
         db[rec + 2] = 0x7F;
     },
     status::Corrupt},
};

class DamagedTable : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedTable, GivesCleanError) {
    const Damage& d = GetParam();
    TempDir dir;
    const std::string path = dir.file("t.db");
    makeGood(path);
    Bytes8 db = enginetest::readBytes(path);
    Bytes8 mb = enginetest::readBytes(dir.file("t.mb"));
    ASSERT_GE(db.size(), headerSize(db) + 3 * 1024u) << "the good table should have three blocks";
    bool dropMb = false;
    d.apply(db, mb, dropMb);
    enginetest::writeBytes(path, db);
    if (dropMb)
        std::filesystem::remove(dir.file("t.mb"));
    else
        enginetest::writeBytes(dir.file("t.mb"), mb);
    std::string whole;
    try {
        auto t = openTable(path);
        FAIL() << d.name << ": opened without error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), d.expect) << d.name << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(dir.path()), std::string::npos) << "message names the file: " << e.what();
        whole = e.what();
    }
    // The streaming reader checks the same bounds.
    try {
        auto s = streamTable(path);
        Row r;
        while (s->next(r)) {
        }
        ADD_FAILURE() << d.name << ": streamed without error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), d.expect) << d.name << ": " << e.what() << " (reading whole: " << whole << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Damage>& p) {
                             std::string n = p.param.name;
                             for (auto& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(DamagedTable, MissingTableIsNotFound) {
    TempDir dir;
    try {
        openTable(dir.file("absent.db"));
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::NotFound);
        EXPECT_NE(std::string(e.what()).find("absent.db"), std::string::npos);
    }
}

TEST(DamagedTable, GoodTableOpens) {
    TempDir dir;
    makeGood(dir.file("t.db"));
    auto t = openTable(dir.file("t.db"));
    EXPECT_EQ(t->rowCount(), 20u);
    EXPECT_EQ(std::get<std::string>(t->row(3)[2]), std::string(500, 'm'));
    EXPECT_EQ(std::get<std::string>(t->row(5)[2]), std::string(5000, 'm'));
}

TEST(DamagedTable, APipeOrAFolderInPlaceOfATableIsRefusedWithoutWaiting) {
    // Reading a named pipe would wait for a writer that never comes.
    TempDir dir;
    for (const char* name : {"pipe.db", "pipe.dbf", "folder.db", "folder.dbf"}) {
        const std::string path = dir.file(name);
        if (std::string(name).starts_with("pipe"))
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else
            std::filesystem::create_directory(path);
        const std::function<void()> ways[] = {
            [&] { openTable(path); },
            [&] { streamTable(path); },
            [&] { appendToTable(path); },
        };
        for (const auto& way : ways) {
            try {
                way();
                ADD_FAILURE() << name << " was read as a table";
            } catch (const EngineError& e) {
                EXPECT_EQ(e.code(), status::OpenFailed) << name << ": " << e.what();
                if (std::string(name).starts_with("pipe"))
                    EXPECT_EQ(std::string(e.what()), path + ": not a regular file");
                else
                    EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
            }
        }
    }
}

TEST(TableNames, NamesThatMakeOddFilesAreRefused) {
    TempDir dir;
    auto db = openDatabase("STANDARD", {{"PATH", dir.path()}, {"DEFAULT DRIVER", "PARADOX"}});
    const std::vector<FieldDef> fields = {{"n", FieldType::Long, 0, false}};
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"", "a table needs a name"},
        {"   ", "a table needs a name"},
        {".", "cannot name another folder"},
        {"..", "cannot name another folder"},
        {".db", "cannot begin with \".\""},
        {"..db", "cannot begin with \".\""},
        {".orders", "cannot begin with \".\""},
        {"../orders", "cannot name another folder"},
        {"sub\\orders", "cannot name another folder"},
        {"order\tlines", "order\\tlines: a table name cannot hold control characters"},
        {"orders\n", "orders\\n: a table name cannot hold control characters"},
        {std::string("nul\0x", 5), "nul\\x00x: a table name cannot hold control characters"},
        {"esc\x1b", "esc\\x1B: a table name cannot hold control characters"},
    };
    for (const auto& c : cases) {
        for (const char* step : {"create", "open"}) {
            try {
                if (std::string(step) == "create")
                    db->createTable(c.name, fields, {});
                else
                    db->readTable(c.name);
                ADD_FAILURE() << step << " \"" << c.name << "\" went through";
            } catch (const EngineError& e) {
                EXPECT_EQ(e.code(), status::InvalidArgument) << c.name << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no file was made";
    // Tables left by earlier programs under names no name opens (hidden,
    // with a tab, a new line or another control character) are not listed.
    for (const char* old : {".old.db", "old\tlines.db", "old\nline.db", "bell\x07.db"})
        createTable(dir.file(old), TableType::Paradox, fields);
    db->createTable("Ordres été", fields, {});
    db->createTable("orders", fields, {});
    const std::vector<std::string> listed = db->tableNames();
    EXPECT_EQ(listed, (std::vector<std::string>{"orders.db", "Ordres été.db"}));
    for (const auto& name : listed) EXPECT_NO_THROW(db->readTable(name)) << name;
}

}  // namespace
