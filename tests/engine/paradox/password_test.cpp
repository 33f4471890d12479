// Tables protected by a password, made by pxlib or here: they open here
// with the right password (given to the open or to the session) and fail
// with NeedPassword without it; written here they stay protected and
// pxlib reads them.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>
}

#include <cstdlib>
#include <cstring>

#include "engine/session.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

void quiet(pxdoc_t*, int, const char*, void*) {}

// A level-7 table of `rows` rows (name, number) protected by `password`.
void makeProtected(const std::string& path, const char* password, int rows) {
    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    auto* f = static_cast<pxfield_t*>(std::calloc(2, sizeof(pxfield_t)));
    f[0].px_fname = strdup("name");
    f[0].px_ftype = pxfAlpha;
    f[0].px_flen = 10;
    f[1].px_fname = strdup("n");
    f[1].px_ftype = pxfLong;
    f[1].px_flen = 4;
    ASSERT_EQ(PX_create_file(doc, f, 2, path.c_str(), pxfFileTypNonIndexDB), 0);
    PX_set_parameter(doc, "password", password);
    PX_set_parameter(doc, "targetencoding", "CP1252");
    PX_set_parameter(doc, "inputencoding", "CP1252");
    for (int i = 0; i < rows; ++i) {
        pxval_t v0{}, v1{};
        const std::string name = "row" + std::to_string(i);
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
    expectNeedPassword(path, {});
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
    addPassword("other");
    addPassword("k3y");
    EXPECT_EQ(passwords(), (std::vector<std::string>{"other", "k3y"}));
    EXPECT_EQ(openTable(path)->rowCount(), 50u);
    auto s = streamTable(path);
    Row r;
    std::size_t n = 0;
    while (s->next(r)) ++n;
    EXPECT_EQ(n, 50u);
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
    createTable(path, TableType::Paradox, {{"name", FieldType::Alpha, 10}, {"n", FieldType::Long}}, co);
    expectNeedPassword(path, {});
    {
        auto t = openTable(path, TableType::Default, withPassword("Zh1mA"));
        for (int i = 0; i < 500; ++i) t->append({Value("r" + std::to_string(1000 + i)), Value(std::int64_t(i))});
        t->close();
    }
    expectNeedPassword(path, {});
    expectNeedPassword(path, withPassword("zh1ma"));
    {
        auto w = appendToTable(path, TableType::Default, withPassword("Zh1mA"));
        for (int i = 500; i < 600; ++i) w->append({Value("r" + std::to_string(1000 + i)), Value(std::int64_t(i))});
        w->close();
    }
    const auto names = pxlibNames(path);
    ASSERT_EQ(names.size(), 600u);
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
        t->append({Value("x"), Value(std::int64_t(1))});
        t->remove(0);
        t->close();
    }
    EXPECT_EQ(pxlibNames(path), (std::vector<std::string>{"row1", "row2", "x"}));
    expectNeedPassword(path, {});
    EXPECT_EQ(openTable(path, TableType::Default, withPassword("pw"))->rowCount(), 3u);
}

TEST(ParadoxPassword, WhatCannotBeProtectedIsRefusedAtCreation) {
    TempDir dir;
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
        EXPECT_FALSE(tableExists(path)) << c.what;
    }
}
