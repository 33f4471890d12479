// The whole start-up: splash, title, resident forms, the login run by the
// splash's close, the main window shown; a failed start ends with the main
// window closed and the temp files cleared.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>

#include "classlib/ui/dialogs.h"
#include "frame/about.h"
#include "frame/form10.h"
#include "frame/login.h"
#include "frame/mainwindow.h"
#include "frame/operators.h"
#include "frame/splash.h"
#include "tests/frame/support_login.h"

using namespace logintest;

namespace {

class StartUp : public ::testing::Test {
protected:
    void TearDown() override {
        delete Form1;   // the destructor clears Form1
        Form1 = nullptr;
    }
    void touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
};

TEST_F(StartUp, FirstStartLogsTheManagerIn) {
    Home home(false);   // an empty folder: the first start fills it
    Script script;
    ModalDriver driver;
    bool splashWasUp = false;
    driver.then<TForm11>([&](TForm11& d) {
        // The login hides the splash; the start-up destroys it afterwards.
        splashWasUp = Form4 != nullptr && !Form4->isVisible() && Form4->Image1->pixmap().size() == QSize(454, 244);
        EXPECT_TRUE(Form1 != nullptr && Form1->SplashClosed);
        EXPECT_NE(Form13, nullptr);
        EXPECT_NE(Form10, nullptr);
        EXPECT_FALSE(Form1->isVisible());
        SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1"));
    });
    EXPECT_EQ(StartCorvane(), StartUpResult::LoggedIn);
    EXPECT_TRUE(splashWasUp);
    EXPECT_EQ(Form4, nullptr);
    EXPECT_EQ(cl::ApplicationTitle(), QStringLiteral("Ostrivel"));
    ASSERT_NE(Form1, nullptr);
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(Form1->PanelText(5), QStringLiteral("admin"));
    EXPECT_TRUE(Form1->N28->isEnabled());
    for (const char* f : {"password.db", "mc.db", "zt.db", "txgl.db"})
        EXPECT_TRUE(QFileInfo::exists(home.file(QString::fromLatin1(f)))) << f;
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("temp"))).isDir());
}

TEST_F(StartUp, ThreeWrongPasswordsEndTheProgramAndClearTemp) {
    Home home;
    // Working files left by an earlier run.
    const QStringList stale = {QStringLiteral("temp/画面11.db"), QStringLiteral("temp/画面13.val"),
                               QStringLiteral("temp/画面102.db")};
    for (const QString& f : stale) touch(home.file(f));
    Script script;
    for (int i = 0; i < 3; ++i) script->expectMessage(cl::IDOK, QStringLiteral("密码错误，请重输。"));
    ModalDriver driver;
    for (int i = 0; i < 3; ++i)
        driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("nope")); });
    EXPECT_EQ(StartCorvane(), StartUpResult::LoginFailed);
    EXPECT_EQ(Form4, nullptr);
    ASSERT_NE(Form1, nullptr);
    EXPECT_FALSE(Form1->isVisible());
    for (const QString& f : stale) EXPECT_FALSE(QFileInfo::exists(home.file(f))) << f.toStdString();
}

TEST_F(StartUp, MissingSettingsAreExplainedAndNothingStarts) {
    Home home(false);
    qunsetenv("CORVANE_ADMIN_PASSWORD");
    Script script;
    script->expectMessage(cl::IDOK, QStringLiteral("CORVANE_ADMIN_PASSWORD"));
    EXPECT_EQ(StartCorvane(), StartUpResult::FolderProblem);
    EXPECT_EQ(Form4, nullptr);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("password.db"))));
}

TEST_F(StartUp, DamagedTableIsReportedNotCrashedOn) {
    Home home;
    QFile f(home.file(QStringLiteral("zt.db")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(300, '\x01'));
    f.close();
    Script script;
    script->expectMessage(cl::IDOK, QStringLiteral("zt.db"));
    EXPECT_EQ(StartCorvane(), StartUpResult::FolderProblem);
    EXPECT_EQ(Form1, nullptr);
}

TEST_F(StartUp, AboutBoxShowsItsPicture) {
    const QImage picture = AboutPicture();   // JPEG, decoded by the bitmap class
    ASSERT_EQ(picture.size(), QSize(128, 128));
    const QColor corner = picture.pixelColor(2, 2);
    EXPECT_GT(corner.blue(), 200);
    EXPECT_GT(corner.red(), 200);

    Home home;
    Script script;
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1")); });
    ASSERT_EQ(StartCorvane(), StartUpResult::LoggedIn);
    driver.then<TAboutBox>([](TAboutBox& box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("关于"));
        EXPECT_EQ(box.ProgramIcon->pixmap().size(), QSize(128, 128));
        Click(box.Office97Button1);
        EXPECT_FALSE(box.isVisible());
    });
    Form1->N32->trigger();
    EXPECT_TRUE(driver.done());
}

}  // namespace
