// A table protected by a password (made by pxlib) answers the open with
// the password status until the session has its password.
extern "C" {
#include <paradox.h>
}

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/session.h"
#include "tests/engine/services/fixture.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

// Swallows every pxlib error report so that nothing is printed while the fixture table is built.
void quiet(pxdoc_t*, int, const char*, void*) {}

// Builds a Paradox table with one 10-byte text field "name" and one row, "secret row", under the
// given password. The password is set after the file is created and before the row is inserted,
// and the document is closed and deleted before the test opens the file.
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
    // The length is the 10 bytes of "secret row", which also fills the field's 10 bytes.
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
    // Every attempt goes through this one lambda, so the results differ only by the passwords the
    // session holds at that moment.
    auto open = [&] {
        return api().openTable(db, "locked", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur);
    };
    EXPECT_EQ(open(), status::NeedPassword);
    EXPECT_EQ(cur, nullptr);
    // The error names the table, so a user can tell which file wants the password.
    EXPECT_NE(lastErrorMessage().find("locked"), std::string::npos) << lastErrorMessage();
    // A wrong password is taken into the session but does not open the table; once the right one
    // is added as well, the open succeeds.
    expectOk(api().addPassword("wrong"));
    EXPECT_EQ(open(), status::NeedPassword);
    expectOk(api().addPassword("Kv7x"));
    expectOk(open());
    CursorProps p;
    expectOk(api().getCursorProps(cur, &p));
    EXPECT_EQ(p.recordCount, 1u);
    expectOk(api().closeCursor(&cur));
    // Both passwords are removed so that the next test starts with a session that holds none.
    removePassword("Kv7x");
    removePassword("wrong");
    // An empty password is refused outright.
    EXPECT_EQ(api().addPassword(""), status::InvalidArgument);
}

// Rows set aside from a protected table are kept protected by the same
// password, in the folder the move names.
TEST_F(ServicesTest, RowsSetAsideFromAProtectedTableStayProtected) {
    makeProtected(dataFile("locked.db"), "Kv7x");
    // The target's name field is only 4 bytes wide, so the 10-byte "secret row" cannot fit and is
    // set aside as the one problem row.
    createTable(dataFile("narrow.db"), TableType::Paradox, {{"name", FieldType::Alpha, 4}});
    const std::string side = dir_.path() + "/side";
    std::filesystem::create_directories(side);
    expectOk(api().addPassword("Kv7x"));
    DbHandle db = openData();
    CursorHandle from = nullptr, to = nullptr;
    expectOk(api().openTable(db, "locked", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &from));
    expectOk(api().openTable(db, "narrow", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &to));
    BatchMoveOptions opts;
    opts.sideDirectory = side;
    opts.problemTable = "LOCKED_problems";
    BatchMoveResult res;
    expectOk(api().batchMove(from, to, &opts, &res));
    expectOk(api().closeCursor(&from));
    expectOk(api().closeCursor(&to));
    EXPECT_EQ(res.problems, 1u);
    const std::string kept = side + "/LOCKED_problems.db";
    // The password is dropped first, so the next open shows that the kept file itself is
    // protected.
    removePassword("Kv7x");
    try {
        streamTable(kept);
        ADD_FAILURE() << "the rows set aside opened without the password";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::NeedPassword);
    }
    OpenOptions o;
    o.password = "Kv7x";
    // With the password given in the open options, the set-aside row reads back whole.
    auto rows = streamTable(kept, TableType::Paradox, o);
    Row r;
    ASSERT_TRUE(rows->next(r));
    EXPECT_EQ(r[0], Value(std::string("secret row")));
}

}  // namespace
}  // namespace servicestest
