// Tables protected by a password, made by pxlib or here: they open here
// with the right password (given to the open or to the session) and fail
// with NeedPassword without it; written here they stay protected and
// pxlib reads them. Their memo files are read too, and damaged ones fail
// like any damaged table.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>
// pxlib's scrambling of data blocks and memo files, exported beside its
// public interface.
long px_passwd_checksum(const char* password);
// Both block functions take a source and a destination buffer; every call in this file passes the
// same buffer twice to scramble in place.
void px_encrypt_db_block(unsigned char* src, unsigned char* dst, long encryption, long size, long blockno);
void px_decrypt_db_block(unsigned char* src, unsigned char* dst, long encryption, long size, long blockno);
// Unlike the data-block functions, the memo function takes no block number and works on the whole
// buffer given.
void px_encrypt_mb_block(unsigned char* src, unsigned char* dst, long encryption, long size);
}

#include <functional>
#include <cstdlib>
#include <cstring>

#include "engine/codepage.h"
#include "engine/session.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

// Error handler given to PX_new2 that drops every message pxlib reports.
void quiet(pxdoc_t*, int, const char*, void*) {}

// A level-7 table of `rows` rows (name, number) protected by `password`.
void makeProtected(const std::string& path, const char* password, int rows) {
    // The table is built by pxlib itself, so the engine is tested on a file it did not write.
    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    // calloc zeroes the field array, so every member not set below starts at zero.
    auto* f = static_cast<pxfield_t*>(std::calloc(2, sizeof(pxfield_t)));
    f[0].px_fname = strdup("name");
    f[0].px_ftype = pxfAlpha;
    f[0].px_flen = 10;
    f[1].px_fname = strdup("n");
    f[1].px_ftype = pxfLong;
    f[1].px_flen = 4;
    // The password and encodings are set after creation and before any record is inserted.
    ASSERT_EQ(PX_create_file(doc, f, 2, path.c_str(), pxfFileTypNonIndexDB), 0);
    PX_set_parameter(doc, "password", password);
    PX_set_parameter(doc, "targetencoding", "CP1252");
    PX_set_parameter(doc, "inputencoding", "CP1252");
    for (int i = 0; i < rows; ++i) {
        pxval_t v0{}, v1{};
        const std::string name = "row" + std::to_string(i);
        // pxlib gets a pointer into name, which lives until the end of this loop pass, past the
        // insert.
        v0.value.str.val = const_cast<char*>(name.c_str());
        v0.value.str.len = static_cast<int>(name.size());
        v1.value.lval = i;
        pxval_t* vals[2] = {&v0, &v1};
        ASSERT_GE(PX_insert_record(doc, vals), 0);
    }
    PX_close(doc);
    PX_delete(doc);
}

OpenOptions withPassword(const std::string& p) {
    OpenOptions o;
    o.password = p;
    return o;
}

// Passes only if opening fails with NeedPassword, checked both by name and by number, and with a
// message that names the file.
void expectNeedPassword(const std::string& path, const OpenOptions& o) {
    try {
        openTable(path, TableType::Default, o);
        ADD_FAILURE() << "opened without the right password";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::NeedPassword) << e.what();
        EXPECT_EQ(e.code(), 0x2902);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
}

}  // namespace

TEST(ParadoxPassword, OpensWithTheRightPasswordOnly) {
    TempDir dir;
    const std::string path = dir.file("secret.db");
    makeProtected(path, "Sesame7", 700);
    // {} gives default OpenOptions, with no password at all.
    expectNeedPassword(path, {});
    // Passwords are case-sensitive: sesame7 does not open a table protected by Sesame7.
    expectNeedPassword(path, withPassword("sesame7"));
    expectNeedPassword(path, withPassword("wrong"));
    auto t = openTable(path, TableType::Default, withPassword("Sesame7"));
    ASSERT_EQ(t->rowCount(), 700u);
    EXPECT_EQ(t->row(0), (Row{Value("row0"), Value(std::int64_t(0))}));
    EXPECT_EQ(t->row(699), (Row{Value("row699"), Value(std::int64_t(699))}));
}

TEST(ParadoxPassword, SessionPasswordsOpenEveryWay) {
    TempDir dir;
    const std::string path = dir.file("s.db");
    makeProtected(path, "k3y", 50);
    // Session passwords keep the order they were added in, and are tried for opens that name no
    // password.
    addPassword("other");
    addPassword("k3y");
    EXPECT_EQ(passwords(), (std::vector<std::string>{"other", "k3y"}));
    // openTable and streamTable both find k3y among the session passwords.
    EXPECT_EQ(openTable(path)->rowCount(), 50u);
    auto s = streamTable(path);
    Row r;
    std::size_t n = 0;
    while (s->next(r)) ++n;
    EXPECT_EQ(n, 50u);
    // With only other left, both ways of opening fail again.
    removePassword("k3y");
    expectNeedPassword(path, {});
    try {
        streamTable(path);
        ADD_FAILURE();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::NeedPassword);
    }
    removePassword("other");
    EXPECT_TRUE(passwords().empty());
    // An empty password cannot be added.
    EXPECT_THROW(addPassword(""), EngineError);
}

// Names of the records of a table as pxlib reads them (the first field,
// 10 bytes of text).
std::vector<std::string> pxlibNames(const std::string& path) {
    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    std::vector<std::string> out;
    if (PX_open_file(doc, path.c_str()) == 0) {
        std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(doc)));
        for (int r = 0; r < PX_get_num_records(doc); ++r) {
            if (!PX_get_record(doc, r, rec.data())) break;
            // strnlen stops at the first NUL or after 10 bytes, so a name that fills all 10 bytes
            // is read without a terminator.
            out.emplace_back(rec.data(), strnlen(rec.data(), 10));
        }
        PX_close(doc);
    }
    PX_delete(doc);
    return out;
}

TEST(ParadoxPassword, TablesCreatedWithAPasswordStayProtectedWhenWritten) {
    TempDir dir;
    const std::string path = dir.file("made.db");
    CreateOptions co;
    co.password = "Zh1mA";
    co.keyFieldCount = 1;
    // The table is created here with a password and a one-field key on name.
    createTable(path, TableType::Paradox, {{"name", FieldType::Alpha, 10}, {"n", FieldType::Long}}, co);
    expectNeedPassword(path, {});
    {
        auto t = openTable(path, TableType::Default, withPassword("Zh1mA"));
        // Names r1000 to r1599 are all five characters long, so their text order matches i.
        for (int i = 0; i < 500; ++i) t->append({Value("r" + std::to_string(1000 + i)), Value(std::int64_t(i))});
        // After the close the file must still demand the password, in its exact case.
        t->close();
    }
    expectNeedPassword(path, {});
    expectNeedPassword(path, withPassword("zh1ma"));
    {
        // appendToTable takes the password through its options as well.
        auto w = appendToTable(path, TableType::Default, withPassword("Zh1mA"));
        for (int i = 500; i < 600; ++i) w->append({Value("r" + std::to_string(1000 + i)), Value(std::int64_t(i))});
        w->close();
    }
    const auto names = pxlibNames(path);
    ASSERT_EQ(names.size(), 600u);
    // pxlibNames gives pxlib no password, yet all 600 names must come back in order.
    for (int i = 0; i < 600; ++i) ASSERT_EQ(names[static_cast<std::size_t>(i)], "r" + std::to_string(1000 + i));
    // The blocks are scrambled: no name stands in the file as text.
    const auto bytes = enginetest::readBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("r1000"), std::string::npos);
    auto t = openTable(path, TableType::Default, withPassword("Zh1mA"));
    ASSERT_EQ(t->rowCount(), 600u);
    EXPECT_EQ(t->row(599), (Row{Value("r1599"), Value(std::int64_t(599))}));
}

TEST(ParadoxPassword, ATableMadeByPxlibKeepsItsPasswordWhenWrittenHere) {
    TempDir dir;
    const std::string path = dir.file("w.db");
    makeProtected(path, "pw", 3);
    {
        auto t = openTable(path, TableType::Default, withPassword("pw"));
        // One append and one removal are made on a protected table made by pxlib.
        t->append({Value("x"), Value(std::int64_t(1))});
        t->remove(0);
        t->close();
    }
    // Row 0 is gone and x follows the remaining rows.
    EXPECT_EQ(pxlibNames(path), (std::vector<std::string>{"row1", "row2", "x"}));
    expectNeedPassword(path, {});
    EXPECT_EQ(openTable(path, TableType::Default, withPassword("pw"))->rowCount(), 3u);
}

TEST(ParadoxPassword, WhatCannotBeProtectedIsRefusedAtCreation) {
    TempDir dir;
    // Each case pairs a level and a second field type with the error expected at creation.
    struct Case {
        const char* what;
        int version;
        FieldType second;
        Status code;
    };
    const Case cases[] = {
        {"level 3 keeps no key where it is written", 3, FieldType::Long, status::InvalidArgument},
        {"memo files are not scrambled here", 7, FieldType::Memo, status::UnsupportedFormat},
    };
    for (const auto& c : cases) {
        CreateOptions co;
        co.password = "pw";
        co.version = c.version;
        const std::string path = dir.file("bad.db");
        try {
            createTable(path, TableType::Paradox, {{"name", FieldType::Alpha, 10}, {"n", c.second}}, co);
            ADD_FAILURE() << c.what << ": created";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
        }
        // A refused creation must leave no table behind, which also gives the next case a clean
        // path.
        EXPECT_FALSE(tableExists(path)) << c.what;
    }
}

namespace {

// Reads a little-endian 16-bit value: bytes 0x34 0x12 give 0x1234.
unsigned at16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// Points the last block of a protected table's chain back at its first,
// through pxlib's own scrambling.
void loopTheChain(const std::string& path, const char* password) {
    auto db = enginetest::readBytes(path);
    // The header length comes from bytes 2 and 3, and the block size from byte 5 in KiB, so a 2
    // there gives 2048-byte blocks.
    const std::size_t header = at16(db, 2), blockSize = db[5] * 1024u;
    // The chain's first and last block numbers are read from 0x0E and 0x10. Block n starts at
    // header + (n - 1) * blockSize, so block 1 starts right after the header.
    const unsigned first = at16(db, 0x0E), last = at16(db, 0x10);
    ASSERT_GT(last, first) << "the table needs two blocks at least";
    // px_passwd_checksum turns the password into the key that pxlib's block functions take.
    const long key = px_passwd_checksum(password);
    unsigned char* blk = db.data() + header + (last - 1) * blockSize;
    // The block is decrypted in place with its own number, which the block functions need.
    px_decrypt_db_block(blk, blk, key, static_cast<long>(blockSize), last);
    // The block's first two bytes are the link rewritten next; in the last block they must be
    // zero.
    ASSERT_EQ(at16(db, header + (last - 1) * blockSize), 0u) << "the last block ends the chain";
    // The link is set to first, lowest byte first, and the block is then scrambled again with the
    // same key and number.
    blk[0] = static_cast<std::uint8_t>(first);
    blk[1] = static_cast<std::uint8_t>(first >> 8);
    px_encrypt_db_block(blk, blk, key, static_cast<long>(blockSize), last);
    enginetest::writeBytes(path, db);
}

}  // namespace

TEST(ParadoxPassword, ADamagedProtectedTableFailsQuietlyWithAClearMessage) {
    struct Case {
        const char* maker;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"pxlib", [](const std::string& path) { makeProtected(path, "Loop9", 700); }},
        {"this engine",
         [](const std::string& path) {
             CreateOptions co;
             co.password = "Loop9";
             // 1 KiB blocks with 300 rows give the chain more than one block, as loopTheChain
             // asserts.
             co.blockSizeKb = 1;
             createTable(path, TableType::Paradox, {{"name", FieldType::Alpha, 10}, {"n", FieldType::Long}}, co);
             auto t = openTable(path, TableType::Default, withPassword("Loop9"));
             for (int i = 0; i < 300; ++i) t->append({Value("r" + std::to_string(i)), Value(std::int64_t(i))});
             t->close();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maker);
        TempDir dir;
        const std::string path = dir.file("loop.db");
        c.make(path);
        loopTheChain(path, "Loop9");
        // stderr is captured across both attempts, so anything printed while failing shows up in
        // the final check.
        testing::internal::CaptureStderr();
        try {
            openTable(path, TableType::Default, withPassword("Loop9"));
            ADD_FAILURE() << "a table whose blocks loop opened";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::Corrupt) << e.what();
            EXPECT_NE(std::string(e.what()).find("the block chain loops"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        try {
            auto s = streamTable(path, TableType::Default, withPassword("Loop9"));
            Row r;
            // The stream must end in Corrupt, whether it fails when created or while reading; both
            // land in the catch.
            while (s->next(r)) {
            }
            ADD_FAILURE() << "a table whose blocks loop streamed";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::Corrupt) << e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing reaches the terminal";
    }
}

TEST(ParadoxPassword, MemosOfAProtectedTableAreReadAsPxlibReadsThem) {
    // pxlib writes the table and its memo file plain (given a password, it
    // points its shared memos at blocks of their own); the test then
    // protects it as a protected table keeps itself: the password's key in
    // the header, the data blocks and the memo file scrambled by pxlib's
    // functions. Every memo is compared with what was written, and with
    // pxlib's reading of the protected table where pxlib reads one.
    TempDir dir;
    const std::string path = dir.file("memo.db");
    // The memos have several lengths, one of them empty and several above 200 bytes.
    const std::vector<std::string> memos = {"tiny", std::string(200, 'x'), "\xC6r\xF8 \x96 \xE9t\xE9 " + std::string(900, 'y'),
                                            std::string(6000, 'z'), "", std::string(3000, 'q') + "end"};
    {
        PX_boot();
        pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
        // The field array is allocated through the document's own allocator.
        auto* f = static_cast<pxfield_t*>(doc->malloc(doc, 2 * sizeof(pxfield_t), "fields"));
        f[0].px_fname = strdup("n");
        f[0].px_ftype = pxfLong;
        f[0].px_flen = 4;
        f[0].px_fdc = 0;
        f[1].px_fname = strdup("m");
        f[1].px_ftype = pxfMemoBLOb;
        f[1].px_flen = 15;
        f[1].px_fdc = 0;
        ASSERT_EQ(PX_create_file(doc, f, 2, path.c_str(), pxfFileTypNonIndexDB), 0);
        // The memo file is set before any record is inserted.
        ASSERT_EQ(PX_set_blob_file(doc, dir.file("memo.mb").c_str()), 0);
        PX_set_targetencoding(doc, "CP1252");
        PX_set_inputencoding(doc, "CP1252");
        for (std::size_t r = 0; r < memos.size(); ++r) {
            pxval_t* vals[2];
            for (auto& v : vals) {
                v = static_cast<pxval_t*>(doc->malloc(doc, sizeof(pxval_t), "value"));
                std::memset(v, 0, sizeof(pxval_t));
            }
            vals[0]->value.lval = static_cast<long>(r + 1);
            // An empty memo goes in as null.
            vals[1]->isnull = memos[r].empty();
            vals[1]->value.str.val = strdup(memos[r].c_str());
            vals[1]->value.str.len = static_cast<int>(memos[r].size());
            ASSERT_GE(PX_insert_record(doc, vals), 0);
        }
        PX_close(doc);
        PX_delete(doc);
    }
    // The key for Memo5 is used both in the header and for all scrambling below.
    const long key = px_passwd_checksum("Memo5");
    auto db = enginetest::readBytes(path);
    // The key is written at 0x5C only if byte 0x39 holds 12.
    ASSERT_EQ(db[0x39], 12) << "level 7 keeps the key at 0x5C";
    // The key fills four bytes at 0x5C, lowest byte first.
    for (int i = 0; i < 4; ++i) db[0x5C + i] = static_cast<std::uint8_t>(static_cast<unsigned long>(key) >> (8 * i));
    const std::size_t header = at16(db, 2), blockSize = db[5] * 1024u;
    // Each whole block after the header is scrambled with its number, counting from 1. A partial
    // block at the end is left as it is.
    for (std::size_t at = header, n = 1; at + blockSize <= db.size(); at += blockSize, ++n)
        px_encrypt_db_block(db.data() + at, db.data() + at, key, static_cast<long>(blockSize), static_cast<long>(n));
    enginetest::writeBytes(path, db);
    auto mb = enginetest::readBytes(dir.file("memo.mb"));
    ASSERT_GT(mb.size(), 4096u);
    // Pads with zeros up to a multiple of 256: 4300 bytes become 4352.
    mb.resize((mb.size() + 255) / 256 * 256, 0);  // whole pieces, as a scrambled file has
    // The whole memo file is scrambled in one call, with no block number.
    px_encrypt_mb_block(mb.data(), mb.data(), key, static_cast<long>(mb.size()));
    enginetest::writeBytes(dir.file("memo.mb"), mb);
    const std::string scrambled(mb.begin(), mb.end());
    // The scrambling must have taken hold: a run of 100 x's from the second memo no longer
    // appears.
    ASSERT_EQ(scrambled.find(std::string(100, 'x')), std::string::npos);
    expectNeedPassword(path, {});

    // pxlib's reading.
    std::vector<std::string> theirs(memos.size());
    std::vector<bool> pxlibRead(memos.size(), false);
    {
        PX_boot();
        pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
        // pxlib opens the protected table without being given a password.
        ASSERT_EQ(PX_open_file(doc, path.c_str()), 0);
        ASSERT_EQ(PX_set_blob_file(doc, dir.file("memo.mb").c_str()), 0);
        ASSERT_EQ(PX_get_num_records(doc), static_cast<int>(memos.size()));
        for (std::size_t r = 0; r < memos.size(); ++r) {
            pxval_t** rec = PX_retrieve_record(doc, static_cast<int>(r));
            ASSERT_NE(rec, nullptr);
            // A memo counts as read by pxlib only when it is not null and has text.
            if (!rec[1]->isnull && rec[1]->value.str.val && rec[1]->value.str.len > 0) {
                theirs[r].assign(rec[1]->value.str.val, static_cast<std::size_t>(rec[1]->value.str.len));
                pxlibRead[r] = true;
            }
        }
        PX_close(doc);
        PX_delete(doc);
    }
    // pxlib must read memos 0, 3 and 5; any others are compared only with what was written.
    EXPECT_TRUE(pxlibRead[0] && pxlibRead[3] && pxlibRead[5]) << "pxlib reads the memos kept in the record and in blocks of their own";
    EXPECT_FALSE(pxlibRead[4]) << "an empty memo";

    auto t = openTable(path, TableType::Default, withPassword("Memo5"));
    ASSERT_EQ(t->rowCount(), memos.size());
    for (std::size_t r = 0; r < memos.size(); ++r) {
        SCOPED_TRACE("memo " + std::to_string(r));
        EXPECT_EQ(t->row(r)[0], Value(std::int64_t(r + 1)));
        // Expected values are the written CP1252 bytes turned into UTF-8, and an empty memo is
        // expected as null.
        const Value expected = memos[r].empty() ? Value() : Value(toUtf8(1252, memos[r]));
        EXPECT_EQ(t->row(r)[1], expected);
        if (pxlibRead[r]) {
            // Where pxlib read a memo, the engine's value must also match pxlib's text.
            EXPECT_EQ(t->row(r)[1], Value(toUtf8(1252, theirs[r])));
        }
    }
    // The stream hands out the same rows.
    auto s = streamTable(path, TableType::Default, withPassword("Memo5"));
    Row row;
    // The stream must give the same rows in the same order, and nothing after the last one.
    for (std::size_t r = 0; r < memos.size(); ++r) {
        ASSERT_TRUE(s->next(row));
        EXPECT_EQ(row, t->row(r));
    }
    EXPECT_FALSE(s->next(row));
}
