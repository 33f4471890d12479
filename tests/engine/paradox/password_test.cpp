// Tables protected by a password, made by pxlib: they open here with the
// right password (given to the open or to the session) and fail with
// NeedPassword without it; here they are read, never written.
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

TEST(ParadoxPassword, ProtectedTablesAreNotWrittenHere) {
    // Written by this driver they would lose their protection.
    TempDir dir;
    const std::string path = dir.file("w.db");
    makeProtected(path, "pw", 3);
    const auto before = enginetest::readBytes(path);
    {
        auto t = openTable(path, TableType::Default, withPassword("pw"));
        EXPECT_THROW(t->append({Value("x"), Value(std::int64_t(1))}), EngineError);
        EXPECT_THROW(t->remove(0), EngineError);
    }
    try {
        appendToTable(path, TableType::Default, withPassword("pw"));
        ADD_FAILURE();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::ReadOnly);
    }
    EXPECT_EQ(enginetest::readBytes(path), before);
}
