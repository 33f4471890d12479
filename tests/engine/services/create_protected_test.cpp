// The creation record's password makes a protected Paradox table: pxlib
// sees it scrambled and reads it back with that password only, the file
// holds no trace of the password's text, and this session opens it.
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/session.h"
#include "engine/services/internal.h"
#include "tests/engine/services/fixture.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

// Error handler for PX_new2 that drops every message, so pxlib prints nothing while the file is
// checked below.
void quiet(pxdoc_t*, int, const char*, void*) {}

// Builds a creation record for a table "vault" of the given driver type, with two fields, a
// required check on field 1 and a password. Under "PARADOX" the ID is a Long of size 0, and under
// any other type it is a 4-character Alpha. describeField numbers the fields from 1.
TableCreateDesc lockedDesc(const char* type) {
    TableCreateDesc d;
    std::strcpy(d.tableName, "vault");
    std::strcpy(d.tableType, type);
    const bool paradox = std::strcmp(type, "PARADOX") == 0;
    const std::vector<FieldDef> defs = {{"ID", paradox ? FieldType::Long : FieldType::Alpha, paradox ? 0 : 4},
                                        {"WHO", FieldType::Alpha, 12}};
    for (std::size_t i = 0; i < defs.size(); ++i)
        d.fields.push_back(detail::describeField(defs[i], type, static_cast<std::uint16_t>(i + 1)));
    ValCheckDesc required;
    required.fieldNum = 1;
    required.required = true;
    d.valChecks.push_back(required);
    std::strcpy(d.password, "Qz9pWx");
    return d;
}

TEST_F(ServicesTest, ACreationRecordWithAPasswordMakesAProtectedTable) {
    DbHandle db = openData();
    TableCreateDesc desc = lockedDesc("PARADOX");
    expectOk(api().createTable(db, false, &desc));
    // The session keeps the password: the new table opens and takes rows.
    CursorHandle cur = nullptr;
    // Opening through the same session passes no password: the one given at creation is still held
    // by the session.
    expectOk(api().openTable(db, "vault", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, false, &cur));
    expectOk(api().closeCursor(&cur));
    {
        OpenOptions o;
        o.password = "Qz9pWx";
        // The direct table API takes the password through OpenOptions. The row appended here gives
        // pxlib exactly one record to decode further down.
        auto t = openTable(dataFile("vault.db"), TableType::Default, o);
        t->append({std::int64_t(7), Value("seven")});
        t->close();
    }
    const auto bytes = enginetest::readBytes(dataFile("vault.db"));
    // std::search returns end() when the sequence is absent, so this passes only if the password's
    // plain bytes appear nowhere in the file.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), desc.password, desc.password + std::strlen(desc.password)), bytes.end());

    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    ASSERT_EQ(PX_open_file(doc, dataFile("vault.db").c_str()), 0);
    // A nonzero px_encryption means pxlib itself sees the table as encrypted.
    EXPECT_NE(doc->px_head->px_encryption, 0);
    // The password is set after the open and before the record is retrieved. Reading ID 7 back
    // proves that the scrambled record decodes with it.
    PX_set_parameter(doc, "password", "Qz9pWx");
    ASSERT_EQ(doc->px_head->px_numrecords, 1);
    pxval_t** vals = PX_retrieve_record(doc, 0);
    ASSERT_NE(vals, nullptr);
    EXPECT_EQ(vals[0]->value.lval, 7);
    // pxlib allocates each value and each alpha string. They go back through the document's own
    // free function, field by field, before the array itself.
    for (int i = 0; i < doc->px_head->px_numfields; ++i) {
        if (vals[i]->type == pxfAlpha && vals[i]->value.str.val) doc->free(doc, vals[i]->value.str.val);
        doc->free(doc, vals[i]);
    }
    doc->free(doc, vals);
    PX_close(doc);
    PX_delete(doc);

    // Once the session forgets the password, the same open fails with NeedPassword. This shows the
    // first open worked only through the remembered password.
    removePassword("Qz9pWx");
    EXPECT_EQ(api().openTable(db, "vault", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, false, &cur),
              status::NeedPassword);
}

// A dBASE creation record carrying a password is refused with UnsupportedFormat. The error text
// must not echo the password, and no .dbf file may be left behind.
TEST_F(ServicesTest, OnlyParadoxTablesTakeACreationPassword) {
    DbHandle db = openData();
    TableCreateDesc desc = lockedDesc("DBASE");
    EXPECT_EQ(api().createTable(db, false, &desc), status::UnsupportedFormat) << lastErrorMessage();
    EXPECT_EQ(lastErrorMessage().find("Qz9pWx"), std::string::npos) << lastErrorMessage();
    EXPECT_FALSE(std::filesystem::exists(dataFile("vault.dbf")));
}

}  // namespace
}  // namespace servicestest
