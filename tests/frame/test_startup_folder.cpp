// The program folder on a first start: supplied tables created from the
// environment settings, nothing created without them, damaged tables named.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "classlib/data/ttable.h"
#include "frame/passwords.h"
#include "frame/programfolder.h"
#include "tests/frame/support_login.h"

using namespace logintest;

namespace {

QStringList fieldsOf(const QString& path) {
    cl::TTable t;
    t.SetTableName(path);
    t.SetTableType(cl::ttParadox);
    t.Open();
    QStringList names;
    for (int i = 0; i < t.FieldCount(); ++i) names << t.Fields(i).FieldName();
    t.Close();
    return names;
}

TEST(ProgramFolder, ComesFromCorvaneHome) {
    Home home(false);
    EXPECT_EQ(ProgramFolder(), home.folder());
    EXPECT_EQ(ProgramFile(QStringLiteral("mc.db")), home.folder() + QStringLiteral("mc.db"));
    EXPECT_EQ(TempFolder(), home.folder() + QStringLiteral("temp/"));
    qunsetenv("CORVANE_HOME");
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

TEST(ProgramFolder, FirstStartCreatesTheSuppliedTables) {
    Home home(false);
    const ProgramFolderCheck r = PrepareProgramFolder();
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.created, (QStringList{QStringLiteral("temp"), QStringLiteral("password.db"), QStringLiteral("mc.db"),
                                      QStringLiteral("zt.db"), QStringLiteral("txgl.db")}));
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("temp"))).isDir());

    const auto rows = home.operators();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, QStringLiteral("admin"));
    EXPECT_EQ(rows[0].rights, 10);
    EXPECT_TRUE(IsPasswordHash(rows[0].password));
    EXPECT_TRUE(PasswordMatches(rows[0].password, QStringLiteral("Admin-pw1")));

    EXPECT_EQ(fieldsOf(home.file(QStringLiteral("mc.db"))),
              (QStringList{"filename", "savelj", "ls", "top", "left"}));
    const QStringList clip = fieldsOf(home.file(QStringLiteral("zt.db")));
    for (const char* f : {"xz", "x1", "y2", "hsys", "bing", "san", "lian", "cx", "lx", "tiaoshu", "sd", "ysts",
                          "lj", "key", "yjm", "jxjl"})
        EXPECT_TRUE(clip.contains(QString::fromLatin1(f))) << f;
    EXPECT_FALSE(clip.contains(QStringLiteral("dqh")));
    EXPECT_EQ(fieldsOf(home.file(QStringLiteral("txgl.db"))),
              (QStringList{"lxname", "lx", "x1", "y1", "x2", "y2", "hslx", "hsys", "hblx", "hbys", "bing", "san",
                           "lian", "cx", "lx1"}));

    // A second start creates nothing and keeps the rows.
    const ProgramFolderCheck again = PrepareProgramFolder();
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.created.isEmpty());
    EXPECT_EQ(home.operators().size(), 1u);
}

TEST(ProgramFolder, PasswordFieldHoldsAHash) {
    Home home;
    cl::TTable t;
    t.SetTableName(home.file(QStringLiteral("password.db")));
    t.Open();
    EXPECT_GE(t.FieldByName(QStringLiteral("password")).Size(), PasswordHashMaxLength());
}

TEST(ProgramFolder, WithoutAdminSettingsNothingIsCreated) {
    for (const char* unset : {"CORVANE_ADMIN_NAME", "CORVANE_ADMIN_PASSWORD"}) {
        Home home(false);
        qunsetenv(unset);
        const ProgramFolderCheck r = PrepareProgramFolder();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QStringLiteral("CORVANE_ADMIN_NAME")));
        EXPECT_TRUE(r.message.contains(QStringLiteral("CORVANE_ADMIN_PASSWORD")));
        EXPECT_TRUE(QDir(home.folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
}

TEST(ProgramFolder, AnExistingOperatorTableNeedsNoSettings) {
    Home home;
    qunsetenv("CORVANE_ADMIN_NAME");
    qunsetenv("CORVANE_ADMIN_PASSWORD");
    QFile::remove(home.file(QStringLiteral("txgl.db")));
    const ProgramFolderCheck r = PrepareProgramFolder();
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.created, QStringList{QStringLiteral("txgl.db")});
}

TEST(ProgramFolder, DamagedOrForeignTablesAreNamed) {
    struct Case {
        const char* file;
        QByteArray content;   // empty: a table without the expected fields
    };
    const Case cases[] = {
        {"mc.db", QByteArray("this is no table at all", 23)},
        {"password.db", QByteArray(2048, '\xff')},
        {"zt.db", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Home home;
        const QString path = home.file(QString::fromLatin1(c.file));
        if (c.content.isEmpty()) {
            CreateOpenDocumentsTable(path);   // the wrong fields for the clipboard
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        const ProgramFolderCheck r = PrepareProgramFolder();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QString::fromLatin1(c.file))) << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(QStringLiteral("已损坏"))) << r.message.toStdString();
    }
}

}  // namespace
