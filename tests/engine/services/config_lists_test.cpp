// Configuration lists, the first-start file, aliases, drivers and their
// type lists, language drivers, status messages and handles.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/codepage.h"
#include "engine/config.h"
#include "tests/engine/services/fixture.h"

using namespace engine;
using namespace engine::services;

namespace servicestest {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<ConfigRecord> readList(const EntryPoints& api, const char* node) {
    ListHandle list = nullptr;
    EXPECT_EQ(api.openConfigList(node, &list), 0) << lastErrorMessage();
    std::vector<ConfigRecord> out;
    ConfigRecord r;
    Status s;
    while ((s = api.getNextRecord(list, &r, sizeof r)) == 0) out.push_back(r);
    EXPECT_EQ(s, svcstatus::EndOfList);
    EXPECT_EQ(api.closeList(&list), 0);
    EXPECT_EQ(list, nullptr);
    return out;
}

TEST_F(ServicesTest, ConfigListReadsTheItemsOfANode) {
    const auto recs = readList(api(), "\\SYSTEM\\INIT");
    ASSERT_GE(recs.size(), 2u);
    EXPECT_STREQ(recs[0].name, "DEFAULT DRIVER");
    EXPECT_STREQ(recs[0].value, "PARADOX");
    EXPECT_STREQ(recs[1].name, "LANGDRIVER");
    EXPECT_STREQ(recs[1].value, "936");
    ListHandle list = nullptr;
    EXPECT_EQ(api().openConfigList("\\DATABASES\\NOSUCH\\DB OPEN", &list), status::NotFound);
    EXPECT_NE(lastErrorMessage().find("NOSUCH"), std::string::npos);
}

// A modified record is written to the file at once (comments kept), and a
// fresh session reads it back.
TEST_F(ServicesTest, ModifiedRecordIsKeptInTheFile) {
    const std::string text = "# my notes about the alias\n[\\DATABASES\\SHOP\\DB INFO]\nTYPE=QUELLE\n"
                             "[\\DATABASES\\SHOP\\DB OPEN]\n# pass-through\nSQLPASSTHRU MODE=SHARED NOAUTOCOMMIT\nUSER NAME=clerk\n";
    enginetest::writeBytes(configFile(), std::vector<std::uint8_t>(text.begin(), text.end()));
    reloadSessionConfig();

    ListHandle list = nullptr;
    expectOk(api().openConfigList("/databases/shop/db open", &list));
    ConfigRecord r;
    EXPECT_EQ(api().modifyRecord(list, &r, sizeof r), status::InvalidArgument) << "no current record yet";
    expectOk(api().getNextRecord(list, &r, sizeof r));
    ASSERT_STREQ(r.name, "SQLPASSTHRU MODE");
    std::strcpy(r.value, "SHARED AUTOCOMMIT");
    expectOk(api().modifyRecord(list, &r, sizeof r));
    EXPECT_EQ(api().modifyRecord(list, &r, 3), status::InvalidArgument);
    expectOk(api().closeList(&list));

    const std::string saved = fileText(configFile());
    EXPECT_NE(saved.find("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"), std::string::npos) << saved;
    EXPECT_NE(saved.find("# my notes about the alias\n[\\DATABASES\\SHOP\\DB INFO]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("# pass-through\nSQLPASSTHRU MODE"), std::string::npos) << saved;
    reloadSessionConfig();
    const auto recs = readList(api(), "\\DATABASES\\SHOP\\DB OPEN");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_STREQ(recs[0].value, "SHARED AUTOCOMMIT");
    EXPECT_STREQ(recs[1].value, "clerk");

    // Other lists are not configuration and cannot be changed.
    expectOk(api().openAliasList(&list));
    NameRecord n;
    expectOk(api().getNextRecord(list, &n, sizeof n));
    EXPECT_EQ(api().getNextRecord(list, &r, sizeof r), status::InvalidArgument) << "record of another list's kind";
    EXPECT_EQ(api().modifyRecord(list, &r, sizeof r), status::ReadOnly);
    expectOk(api().closeList(&list));
}

TEST_F(ServicesTest, FirstStartWritesACommentedDefaultFile) {
    const std::string path = dir_.file("fresh/corvane/engine.cfg");
    ASSERT_TRUE(writeDefaultConfigFile(path));
    const std::string text = fileText(path);
    EXPECT_EQ(text.rfind("# ", 0), 0u) << "starts with a comment";
    const ConfigTree t = ConfigTree::load(path);
    EXPECT_EQ(t.value("\\SYSTEM\\INIT", "DEFAULT DRIVER"), "PARADOX");
    EXPECT_EQ(t.value("\\DRIVERS\\PARADOX\\INIT", "TYPE"), "FILE");
    EXPECT_EQ(t.value("\\DRIVERS\\DBASE\\INIT", "TYPE"), "FILE");
    EXPECT_EQ(t.value("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER"), "936");
    const auto example = aliasParams(t, "example");
    ASSERT_TRUE(example.has_value());
    EXPECT_EQ(example->at("TYPE"), "STANDARD");
    EXPECT_TRUE(std::filesystem::is_directory(example->at("PATH"))) << example->at("PATH");
    EXPECT_EQ(aliasNames(t), std::vector<std::string>{"EXAMPLE"}) << "the server examples stay commented";
    EXPECT_NE(text.find("# TYPE=SQLITE"), std::string::npos);
    EXPECT_NE(text.find("# TYPE=PGSQL"), std::string::npos);
    // A file that is there is never replaced.
    enginetest::writeBytes(path, {'#', '\n'});
    EXPECT_FALSE(writeDefaultConfigFile(path));
    EXPECT_EQ(fileText(path), "#\n");
}

TEST_F(ServicesTest, AliasesDriversAndTypeLists) {
    ListHandle list = nullptr;
    expectOk(api().openAliasList(&list));
    NameRecord n;
    std::vector<std::string> names;
    while (api().getNextRecord(list, &n, sizeof n) == 0) names.push_back(std::string(n.name) + ":" + n.type);
    expectOk(api().closeList(&list));
    EXPECT_EQ(names, std::vector<std::string>{"DATA:STANDARD"});

    DatabaseDesc db;
    expectOk(api().getDatabaseDesc("data", &db));
    EXPECT_STREQ(db.dbType, "STANDARD");
    EXPECT_EQ(std::string(db.path), dataDir());
    EXPECT_EQ(api().getDatabaseDesc("nosuch", &db), status::NotFound);

    DriverDesc d;
    expectOk(api().getDriverDesc("PARADOX", &d));
    EXPECT_EQ(d.category, DriverCategoryCode::Desktop);
    EXPECT_EQ(api().getDriverDesc("NOSUCH", &d), status::NotFound);
    EXPECT_EQ(api().getDriverDesc("STANDARD", &d), status::NotFound) << "STANDARD is a database type, not a driver";

    expectOk(api().openTableTypeList("PARADOX", &list));
    TableTypeDesc t, best;
    while (api().getNextRecord(list, &t, sizeof t) == 0)
        if (t.level > best.level) best = t;
    expectOk(api().closeList(&list));
    EXPECT_STREQ(best.name, "PARADOX");
    EXPECT_EQ(best.level, 7);

    FieldTypeDesc f;
    expectOk(api().getFieldTypeDesc("PARADOX", nullptr, "autoinc", &f));
    EXPECT_TRUE(f.creatable);
    EXPECT_EQ(f.logical, logical::Int32);
    expectOk(api().getFieldTypeDesc("PARADOX", "PARADOX 4", "AUTOINC", &f));
    EXPECT_FALSE(f.creatable) << "level 4 tables have no autoincrement fields";
    expectOk(api().getFieldTypeDesc("PARADOX", nullptr, "BINARY", &f));
    EXPECT_FALSE(f.takesMinimum);
    EXPECT_TRUE(f.takesRequired);
    expectOk(api().getFieldTypeDesc("PARADOX", nullptr, "ALPHA", &f));
    EXPECT_EQ(f.maxUnits1, 255);
    EXPECT_TRUE(f.takesMaximum);
    EXPECT_EQ(api().getFieldTypeDesc("PARADOX", nullptr, "NOSUCH", &f), status::NotFound);
}

TEST_F(ServicesTest, LanguageDriversConvertTexts) {
    LangHandle gbk = nullptr, def = nullptr, bad = nullptr;
    expectOk(api().openLangDriver("gbk", &gbk));
    char name[32];
    expectOk(api().langDriverName(gbk, name, sizeof name));
    EXPECT_STREQ(name, "GBK");
    std::string bytes, back;
    bool loss = true;
    expectOk(api().ansiToNative(gbk, "未定义", &bytes, &loss));
    EXPECT_EQ(bytes, "\xCE\xB4\xB6\xA8\xD2\xE5");
    EXPECT_FALSE(loss);
    expectOk(api().nativeToAnsi(gbk, bytes, &back, &loss));
    EXPECT_EQ(back, "未定义");
    expectOk(api().ansiToNative(gbk, "ก ok", &bytes, &loss));
    EXPECT_TRUE(loss) << "a character GBK lacks is reported";
    EXPECT_EQ(api().openLangDriver("klingon", &bad), status::NotFound);
    expectOk(api().getDefaultLangDriver(&def));
    expectOk(api().langDriverName(def, name, sizeof name));
    EXPECT_STREQ(name, "GBK");
    expectOk(api().closeLangDriver(&gbk));
    expectOk(api().closeLangDriver(&def));
    EXPECT_EQ(gbk, nullptr);
    EXPECT_EQ(languageDriverCodePage("CP1252"), 1252);
    EXPECT_EQ(languageDriverCodePage("936"), 936);
    EXPECT_EQ(languageDriverCodePage("utf-8"), 65001);
    EXPECT_EQ(languageDriverCodePage("CP99999"), 0);
}

TEST_F(ServicesTest, EveryStatusHasItsMessage) {
    const Status all[] = {status::NotFound, status::OpenFailed, status::ReadFailed, status::WriteFailed, status::Corrupt,
                          status::UnsupportedFormat, status::RequiredMissing, status::ValueTooLong, status::KeyViolation,
                          status::InvalidArgument, status::CodePage, status::NotOpen, status::ReadOnly,
                          status::NeedPassword, status::ServerError, svcstatus::EndOfList, svcstatus::OutOfMemory,
                          svcstatus::BadHandle, svcstatus::AlreadyExists};
    std::vector<std::string> seen;
    for (Status s : all) {
        const std::string m = statusMessage(s);
        EXPECT_NE(m, statusMessage(0x7777)) << std::hex << s;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), m), 0) << m;
        seen.push_back(m);
    }
    EXPECT_STREQ(statusMessage(status::NeedPassword), "the table needs a password");
}

TEST_F(ServicesTest, StaleAndForeignHandlesAreRefused) {
    int local = 0;
    auto* foreign = reinterpret_cast<CursorHandle>(&local);
    CursorProps p;
    EXPECT_EQ(api().getCursorProps(foreign, &p), svcstatus::BadHandle);
    EXPECT_EQ(api().closeCursor(&foreign), svcstatus::BadHandle);
    DbHandle db = openData();
    DbHandle copy = db;
    expectOk(api().closeDatabase(&db));
    EXPECT_EQ(api().closeDatabase(&copy), svcstatus::BadHandle);
    EXPECT_NE(lastErrorMessage().find("not open"), std::string::npos);
    try {
        check(svcstatus::BadHandle);
        ADD_FAILURE();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), svcstatus::BadHandle);
    }
}

TEST_F(ServicesTest, DatabasesOpenByAliasOrFolder) {
    DbHandle db = nullptr;
    expectOk(api().openDatabase(dataDir().c_str(), nullptr, &db));
    char buf[64];
    std::size_t len = 0;
    expectOk(api().getProp(db, prop::DefaultDriver, buf, sizeof buf, &len));
    EXPECT_STREQ(buf, "PARADOX");
    expectOk(api().getProp(db, prop::DatabaseType, buf, sizeof buf, &len));
    EXPECT_STREQ(buf, "STANDARD");
    expectOk(api().getLangDriverName(db, buf, sizeof buf));
    EXPECT_STREQ(buf, "GBK");
    expectOk(api().closeDatabase(&db));
    EXPECT_EQ(api().openDatabase(dir_.file("absent").c_str(), nullptr, &db), status::NotFound);
    EXPECT_EQ(db, nullptr);
    DbHandle data = openData();
    EXPECT_EQ(api().execSql(data, "DELETE FROM x"), status::UnsupportedFormat);
}

}  // namespace
}  // namespace servicestest
