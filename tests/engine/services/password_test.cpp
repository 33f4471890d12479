// A table protected by a password (made by pxlib) answers the open with
// the password status until the session has its password.
extern "C" {
#include <paradox.h>
}

#include <cstdlib>
#include <cstring>

#include "engine/session.h"
#include "tests/engine/services/fixture.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

void quiet(pxdoc_t*, int, const char*, void*) {}

void makeProtected(const std::string& path, const char* password) {
    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    auto* f = static_cast<pxfield_t*>(std::calloc(1, sizeof(pxfield_t)));
    f[0].px_fname = strdup("name");
    f[0].px_ftype = pxfAlpha;
    f[0].px_flen = 10;
    ASSERT_EQ(PX_create_file(doc, f, 1, path.c_str(), pxfFileTypNonIndexDB), 0);
    PX_set_parameter(doc, "password", password);
    pxval_t v{};
    v.value.str.val = const_cast<char*>("secret row");
    v.value.str.len = 10;
    pxval_t* vals[1] = {&v};
    ASSERT_GE(PX_insert_record(doc, vals), 0);
    PX_close(doc);
    PX_delete(doc);
}

TEST_F(ServicesTest, ProtectedTableOpensOnceTheSessionHasItsPassword) {
    makeProtected(dataFile("locked.db"), "Kv7x");
    DbHandle db = openData();
    CursorHandle cur = nullptr;
    auto open = [&] {
        return api().openTable(db, "locked", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur);
    };
    EXPECT_EQ(open(), status::NeedPassword);
    EXPECT_EQ(cur, nullptr);
    EXPECT_NE(lastErrorMessage().find("locked"), std::string::npos) << lastErrorMessage();
    expectOk(api().addPassword("wrong"));
    EXPECT_EQ(open(), status::NeedPassword);
    expectOk(api().addPassword("Kv7x"));
    expectOk(open());
    CursorProps p;
    expectOk(api().getCursorProps(cur, &p));
    EXPECT_EQ(p.recordCount, 1u);
    expectOk(api().closeCursor(&cur));
    removePassword("Kv7x");
    removePassword("wrong");
    EXPECT_EQ(api().addPassword(""), status::InvalidArgument);
}

}  // namespace
}  // namespace servicestest
