// Source and target facts read from the engine configuration: identifier
// quoting of the ORACLE driver and the pass-through mode of a QUELMIRA
// target, switched while it is open and given back when it closes.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>

#include "engine/config.h"
#include "engine/services/services.h"
#include "wizard/databases.h"

using namespace wizard;
namespace svc = engine::services;

namespace {

// Each test gets a temporary folder whose engine.cfg path is put in CORVANE_ENGINE_CONFIG, plus a
// session configuration reset to defaults. TearDown passes nullptr to setEntryPoints, which undoes
// the table that the pass-through test installs, and it clears the shared Db() state so no test
// sees another's driver facts.
class Databases : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("CORVANE_ENGINE_CONFIG", dir_.filePath(QStringLiteral("engine.cfg")).toUtf8());
        // The session configuration is process-wide, so each test starts again from the defaults.
        engine::sessionConfig() = engine::ConfigTree::defaults();
    }
    void TearDown() override {
        svc::setEntryPoints(nullptr);
        Db() = DatabaseState{};
    }
    QTemporaryDir dir_;
};

// Only DRIVER FLAGS of 1 or 3 turn quoting off. A value of 0, an empty value, a missing item or a
// non-numeric value leaves quoting on. The type is matched without regard to case ("oracle" with 1
// is unquoted). SQLITE and DB2 stay quoted even though ORACLE's section carries 1, so only the
// ORACLE type reads that section.
TEST_F(Databases, OnlyOracleReadsItsQuotingFlag) {
    struct Case {
        const char* type;
        const char* flags;  // nullptr: no such item
        bool quoted;
    } cases[] = {
        {"ORACLE", "1", false}, {"ORACLE", "3", false}, {"oracle", "1", false}, {"ORACLE", "0", true},
        {"ORACLE", "", true},   {"ORACLE", nullptr, true}, {"ORACLE", "x", true}, {"SQLITE", "1", true},
        {"DB2", "1", true},
    };
    for (const auto& c : cases) {
        auto& cfg = engine::sessionConfig();
        // Each case starts from the defaults again, so a flag written by the case before cannot
        // leak into this one.
        cfg = engine::ConfigTree::defaults();
        // The ORACLE driver is declared a server in every case; only the presence and value of its
        // flags change.
        cfg.setValue("\\DRIVERS\\ORACLE\\INIT", "TYPE", "SERVER");
        if (c.flags) cfg.setValue("\\DRIVERS\\ORACLE\\INIT", "DRIVER FLAGS", c.flags);
        EXPECT_EQ(ReadQuoteFlag(QString::fromUtf8(c.type)), c.quoted) << c.type << " " << (c.flags ? c.flags : "-");
    }
}

// A server that is always there: opening and closing succeed, the driver is
// a server driver without a language driver of its own.
svc::EntryPoints fake;
// Only its address is used, as a non-null handle that the fake functions hand out and never read
// through.
int dummy;
svc::Status fakeOpen(const char*, const engine::PasswordPrompt*, svc::DbHandle* out) {
    *out = reinterpret_cast<svc::DbHandle>(&dummy);
    return 0;
}
svc::Status fakeClose(svc::DbHandle* db) {
    *db = nullptr;
    return 0;
}
// The driver reports the SqlServer category, which the test then expects to see stored as
// TargetDriverCategory 3.
svc::Status fakeDriver(const char* name, svc::DriverDesc* out) {
    *out = svc::DriverDesc{};
    svc::copyText(out->name, sizeof out->name, name);
    out->category = svc::DriverCategoryCode::SqlServer;
    return 0;
}
svc::Status fakeLangName(svc::DbHandle, char* out, std::size_t size) {
    svc::copyText(out, size, "");
    return 0;
}
// Every property query fails, and OpenTargetDatabase must still succeed as the test asserts.
svc::Status fakeProp(svc::DbHandle, std::uint32_t, void*, std::size_t, std::size_t*) { return engine::status::InvalidArgument; }

// Reads the pass-through mode of alias Q; "-" when the item is absent.
QString passThru() {
    return QString::fromStdString(
        engine::sessionConfig().value("\\DATABASES\\Q\\DB OPEN", "SQLPASSTHRU MODE").value_or("-"));
}

TEST_F(Databases, AQuelmiraTargetIsSharedAutocommitWhileOpen) {
    // The fake starts as a copy of svc::engineEntryPoints(), so only the five entries replaced
    // below behave differently.
    fake = svc::engineEntryPoints();
    fake.openDatabase = fakeOpen;
    fake.closeDatabase = fakeClose;
    fake.getDriverDesc = fakeDriver;
    fake.getLangDriverName = fakeLangName;
    fake.getProp = fakeProp;
    // fake lives at namespace scope, so the pointer given here stays valid until TearDown replaces
    // it.
    svc::setEntryPoints(&fake);
    auto& cfg = engine::sessionConfig();
    cfg.setValue("\\DATABASES\\Q\\DB INFO", "TYPE", "QUELMIRA");
    cfg.setValue("\\DATABASES\\Q\\DB OPEN", "SQLPASSTHRU MODE", "NOT SHARED");
    // The flow is: NOT SHARED before the open, SHARED AUTOCOMMIT with PassThruChanged set while
    // the database is open, and NOT SHARED again with the flag cleared after the close.
    ASSERT_TRUE(OpenTargetDatabase(nullptr, QStringLiteral("Q")));
    EXPECT_EQ(Db().TargetDriverType, QStringLiteral("QUELMIRA"));
    EXPECT_EQ(Db().TargetDriverCategory, 3);
    EXPECT_TRUE(Db().PassThruChanged);
    EXPECT_EQ(passThru(), QStringLiteral("SHARED AUTOCOMMIT"));
    CloseTargetDatabase();
    EXPECT_EQ(passThru(), QStringLiteral("NOT SHARED"));
    EXPECT_FALSE(Db().PassThruChanged);

    // Already shared: nothing is written, nothing given back.
    cfg.setValue("\\DATABASES\\Q\\DB OPEN", "SQLPASSTHRU MODE", "SHARED AUTOCOMMIT");
    // The mode is already SHARED AUTOCOMMIT, so the open records no change and the close has
    // nothing to put back.
    ASSERT_TRUE(OpenTargetDatabase(nullptr, QStringLiteral("Q")));
    EXPECT_FALSE(Db().PassThruChanged);
    CloseTargetDatabase();
    EXPECT_EQ(passThru(), QStringLiteral("SHARED AUTOCOMMIT"));
}

TEST_F(Databases, NamesGoThroughTheCodePage) {
    svc::LangHandle lang = nullptr;
    // The || short-circuits, so the default language driver is fetched only when opening "ascii"
    // fails.
    ASSERT_EQ(svc::api().openLangDriver("ascii", &lang) == 0 || svc::api().getDefaultLangDriver(&lang) == 0, true);
    const QString name = QStringLiteral("Kunde");
    EXPECT_EQ(NativeToAnsi(lang, AnsiToNative(lang, name)), name);
    // With no language driver the text passes through unchanged, even text outside Latin letters.
    EXPECT_EQ(ThroughCodePage(nullptr, QStringLiteral("客户")), QStringLiteral("客户"));
    svc::api().closeLangDriver(&lang);
}

}  // namespace
