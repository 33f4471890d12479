// Faults found by an independent check of the Paradox driver, each with the
// smallest table that shows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/paradox/pxformat.h"
#include "engine/paradox/pxtable.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

OpenOptions readOnlyOpen() {
    OpenOptions o;
    o.readOnly = true;
    return o;
}

// Runs the test body inside dir, so tables can be named without a folder.
class InFolder {
public:
    explicit InFolder(const std::string& dir) : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

std::string text(std::size_t n, char c) { return std::string(n, c); }

}  // namespace

TEST(ParadoxFaults, BareFileNameKeepsItsFamilyOnTheNextWrite) {
    TempDir dir;
    InFolder here(dir.path());
    CreateOptions co;
    co.keyFieldCount = 1;
    createTable("memo.db", TableType::Paradox,
                {{"id", FieldType::Long, 0, true}, {"note", FieldType::Memo, 10, false}}, co);
    {
        auto t = openTable("memo.db");
        t->append({std::int64_t(1), text(300, 'a')});  // beyond the leader: lives in the .mb
        t->flush();
        t->append({std::int64_t(2), text(20, 'b')});
        t->close();  // the second write must keep .mb, .px and .val
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("memo.mb")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("memo.px")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("memo.val")));
    auto t = openTable(dir.file("memo.db"));
    ASSERT_EQ(t->rowCount(), 2u);
    EXPECT_EQ(t->row(0)[1], Value(text(300, 'a')));
    EXPECT_TRUE(t->fields()[0].required);
}

TEST(ParadoxFaults, MemoOfWholeGranulesRecordsSixteenInItsSlot) {
    // Lengths that fill their last 16-byte granule: the slot's length byte
    // says 16 (what other readers expect), never 0.
    for (std::size_t len : {16u, 32u, 160u, 2048u, 17u}) {
        TempDir dir;
        const std::string path = dir.file("m.db");
        createTable(path, TableType::Paradox, {{"b", FieldType::Blob, 0, false}});
        {
            auto t = openTable(path);
            t->append({Bytes{std::vector<std::uint8_t>(len, 0x5A)}});
        }
        const auto mb = enginetest::readBytes(dir.file("m.mb"));
        ASSERT_GE(mb.size(), 2u * 4096) << len;
        const std::uint8_t* blk = mb.data() + 4096;
        ASSERT_EQ(blk[0], 3) << "shared block for " << len;
        const std::uint8_t* slot = blk + 12;
        EXPECT_EQ(slot[1], (len + 15) / 16) << len;
        EXPECT_EQ(slot[4], len % 16 ? len % 16 : 16) << len;
        auto t = openTable(path);
        EXPECT_EQ(std::get<Bytes>(t->row(0)[0]).data.size(), len);
    }
}

TEST(ParadoxFaults, ATableOutgrowingItsBlocksGetsLargerOnes) {
    // 510-byte records: one per 1 KB block, so 65,535 rows fill the
    // largest count of blocks a table has; one more needs 2 KB blocks.
    TempDir dir;
    const std::string path = dir.file("big.db");
    CreateOptions co;
    co.blockSizeKb = 1;
    createTable(path, TableType::Paradox, {{"a", FieldType::Alpha, 255, false}, {"b", FieldType::Alpha, 255, false}}, co);
    const std::size_t rows = 65536;
    {
        auto t = openTable(path);
        for (std::size_t i = 0; i < rows; ++i) t->append({i % 1000 == 0 ? Value(std::to_string(i)) : Value(), Value()});
        t->close();
    }
    const auto head = enginetest::readBytes(path);
    ASSERT_GT(head.size(), 6u);
    EXPECT_EQ(head[5], 2) << "block size in KB";
    auto s = streamTable(path);
    std::size_t n = 0;
    Row r;
    while (s->next(r)) {
        if (n % 1000 == 0) {
            EXPECT_EQ(r[0], Value(std::to_string(n)));
        }
        ++n;
    }
    EXPECT_EQ(n, rows);
}

TEST(ParadoxFaults, AFullTableNamesItselfAndTheLimit) {
    // An older level cannot take blocks over 4 KB; appending streams, so
    // the block size cannot change: both say which limit was met, naming
    // the user's table.
    TempDir dir;
    const std::string path = dir.file("full.db");
    CreateOptions co;
    co.blockSizeKb = 1;
    createTable(path, TableType::Paradox, {{"a", FieldType::Alpha, 255, false}, {"b", FieldType::Alpha, 255, false}}, co);
    auto w = appendToTable(path);
    for (std::size_t i = 0; i < 65535; ++i) w->append({Value(), Value()});
    try {
        w->append({Value("one more"), Value()});
        FAIL() << "a 65,536th row fitted";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::InvalidArgument);
        const std::string msg = e.what();
        EXPECT_NE(msg.find(path), std::string::npos) << msg;
        EXPECT_NE(msg.find("at most 65535 rows"), std::string::npos) << msg;
        EXPECT_EQ(msg.find(".tmp"), std::string::npos) << msg;
    }
    w->close();
    EXPECT_EQ(openTable(path, TableType::Default, readOnlyOpen())->rowCount(), 65535u);
}
