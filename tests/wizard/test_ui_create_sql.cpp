// A table created on an SQL server by its CREATE TABLE text: what the
// engine is told around building the text, and the overwrite question for a
// table that is already there.
#include <QLabel>

#include "tests/wizard/upsize_fixture.h"

namespace {

constexpr std::uint32_t kBuildingCreateText = 0x4ffff;

// The engine's calls the run makes, in order: property writes and SQL texts.
std::vector<std::string> calls;
svc::Status recordProp(svc::DbHandle db, std::uint32_t code, const void* value, std::size_t size) {
    std::uint32_t v = 0;
    if (value && size == sizeof v) std::memcpy(&v, value, sizeof v);
    calls.push_back("prop " + std::to_string(code) + "=" + std::to_string(v));
    return svc::engineEntryPoints().setProp(db, code, value, size);
}
svc::Status recordSql(svc::DbHandle db, const char* sql) {
    calls.push_back(std::string("sql ") + sql);
    return svc::engineEntryPoints().execSql(db, sql);
}

struct Recording {
    svc::EntryPoints table = svc::engineEntryPoints();
    Recording() {
        calls.clear();
        table.setProp = recordProp;
        table.execSql = recordSql;
        svc::setEntryPoints(&table);
    }
    ~Recording() { svc::setEntryPoints(&svc::engineEntryPoints()); }
};

TEST(EngineProperty, TheCreateTextPropertyIsTakenAndOthersAreStillRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    svc::DbHandle db = nullptr;
    ok(svc::api().openDatabase(dir.path().toStdString().c_str(), nullptr, &db));
    const std::uint32_t on = 1, off = 0;
    EXPECT_EQ(svc::api().setProp(db, kBuildingCreateText, &on, sizeof on), 0) << svc::lastErrorMessage();
    EXPECT_EQ(svc::api().setProp(db, kBuildingCreateText, &off, sizeof off), 0) << svc::lastErrorMessage();
    EXPECT_NE(svc::api().setProp(db, kBuildingCreateText, nullptr, 0), 0);
    EXPECT_NE(svc::api().setProp(db, svc::prop::BcdFields, &on, sizeof on), 0);
    ok(svc::api().closeDatabase(&db));
}

// Every CREATE TABLE text is built with the property set and sent after it
// is cleared; the overwrite question is captioned with the program's name
// alone.
TEST_F(Upsize, TheTargetIsToldWhileTheCreateTextIsBuiltAndTheOverwriteQuestionNamesNoTable) {
    sqlite3* lite = nullptr;
    ASSERT_EQ(sqlite3_open(lite_.toUtf8().constData(), &lite), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lite, "CREATE TABLE solo (OLD INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(lite);

    Recording recording;
    toStatusPage(QStringLiteral("LITE"), {"solo.db", "customer.db"});
    QString caption, question;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (OverWriteDlg && OverWriteDlg->isVisible()) {
            caption = OverWriteDlg->windowTitle();
            question = OverWriteDlg->Label1->text();
            QTest::keyClick(OverWriteDlg, Qt::Key_Return);
        }
    });
    poll.start(10);
    click(form_->UpsizeBtn);
    poll.stop();
    ASSERT_EQ(form_->CurrentPage(), 7);
    EXPECT_EQ(caption, QStringLiteral("Tarvesk"));
    EXPECT_EQ(question, QStringLiteral("Table exists, overwrite?"));

    const std::string set = "prop " + std::to_string(kBuildingCreateText) + "=1";
    const std::string cleared = "prop " + std::to_string(kBuildingCreateText) + "=0";
    std::vector<std::string> creates;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("sql CREATE TABLE", 0) != 0) continue;
        creates.push_back(calls[i]);
        ASSERT_GE(i, 2u);
        EXPECT_EQ(calls[i - 2], set) << calls[i];
        EXPECT_EQ(calls[i - 1], cleared) << calls[i];
    }
    EXPECT_EQ(creates.size(), 2u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), set), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), cleared), 2);
    // Overwritten: the old column is gone, the rows are the source's.
    EXPECT_EQ(sqlite(lite_, "SELECT ID, TXT FROM solo ORDER BY ID"), (QStringList{"1|one", "2|two", "3|three"}));
}

}  // namespace
