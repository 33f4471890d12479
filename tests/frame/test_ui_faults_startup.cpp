// The start-up where it used to go wrong: a second program on the same
// program folder, a lock left by a program that died, Qt's own texts in
// English, and a splash gone before it could be seen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <csignal>

#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "frame/form10.h"
#include "frame/login.h"
#include "frame/mainwindow.h"
#include "frame/programfolder.h"
#include "frame/splash.h"
#include "tests/frame/support_login.h"

using namespace logintest;

namespace {

class StartUpFaults : public ::testing::Test {
protected:
    void TearDown() override {
        StopFirstProgram();
        delete Form1;
        Form1 = nullptr;
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (Form10) {
            Form10->CloseTables();
            Form10->ActiveCaption.clear();
        }
    }

    static void Touch(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The real program on `home`, logged in by its test mode, holding the
    // folder once its lock is taken.
    void StartFirstProgram(const Home& home) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("CORVANE_HOME"), home.folder());
        e.insert(QStringLiteral("CORVANE_TEST_MODE"), QStringLiteral("1"));
        e.insert(QStringLiteral("CORVANE_TEST_LOGIN_NAME"), QStringLiteral("admin"));
        e.insert(QStringLiteral("CORVANE_TEST_LOGIN_PASSWORD"), QStringLiteral("Admin-pw1"));
        first.setProcessEnvironment(e);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(QStringLiteral(CORVANE_BINARY), {});
        ASSERT_TRUE(first.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        while (!ProgramFolderLock::IsHeld(home.folder()) && waited.elapsed() < 30000 &&
               first.state() == QProcess::Running)
            QTest::qWait(20);
        ASSERT_TRUE(ProgramFolderLock::IsHeld(home.folder())) << "the first program never took its folder";
    }

    // Before its folder goes.
    void StopFirstProgram() {
        if (first.state() == QProcess::NotRunning) return;
        first.kill();
        first.waitForFinished(10000);
    }

    QProcess first;
};

// ---------------------------------------------------------------------------

TEST_F(StartUpFaults, ASecondProgramOnTheSameFolderIsRefusedAndTouchesNothing) {
    Home home;
    // Working tables of the first program's documents.
    const QString working = home.file(QStringLiteral("temp/画面11.db"));
    const QString validity = home.file(QStringLiteral("temp/画面11.val"));
    Touch(working, "rows of the first program");
    Touch(validity, "its checks");
    StartFirstProgram(home);
    const QByteArray mcBefore = Bytes(home.file(QStringLiteral("mc.db")));

    Script script;
    script->expectMessage(cl::IDOK, QStringLiteral("正由另一个运行中的本程序使用"));
    EXPECT_EQ(StartCorvane(), StartUpResult::FolderInUse);
    ASSERT_EQ(script.texts().size(), 1);
    EXPECT_TRUE(script.texts().front().contains(home.folder())) << script.texts().front().toStdString();
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Form4, nullptr);

    EXPECT_EQ(Bytes(working), QByteArray("rows of the first program"));
    EXPECT_EQ(Bytes(validity), QByteArray("its checks"));
    EXPECT_EQ(Bytes(home.file(QStringLiteral("mc.db"))), mcBefore);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(ProgramFolderLock::IsHeld(home.folder()));
    StopFirstProgram();
}

TEST_F(StartUpFaults, TheLockOfAProgramThatDiedDoesNotBlock) {
    Home home;
    StartFirstProgram(home);
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);   // a crash
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral(".corvane.lock"))));
    EXPECT_FALSE(ProgramFolderLock::IsHeld(home.folder()));

    Script script;
    ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1")); });
    EXPECT_EQ(StartCorvane(), StartUpResult::LoggedIn);
    ASSERT_NE(Form1, nullptr);
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_TRUE(ProgramFolderLock::IsHeld(home.folder()));
}

// ---------------------------------------------------------------------------

bool HasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

TEST_F(StartUpFaults, QtsOwnTextsAreChineseWhateverTheLocale) {
    qputenv("LANG", "C");
    qputenv("LC_ALL", "C");
    Home home;
    {
        Script script;
        ModalDriver driver;
        driver.then<TForm11>([](TForm11& d) { SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1")); });
        ASSERT_EQ(StartCorvane(), StartUpResult::LoggedIn);
    }
    ASSERT_NE(Form1, nullptr);
    Form1->activateWindow();
    QApplication::setActiveWindow(Form1);

    // The real dialogs for a moment.
    const QByteArray noDialogs = qgetenv("CORVANE_NO_REAL_DIALOGS");
    qunsetenv("CORVANE_NO_REAL_DIALOGS");
    cl::DialogPortScope real(nullptr);

    QString lookIn, fileType, cancel;
    {
        ModalDriver driver;
        driver.then<QFileDialog>([&](QFileDialog& d) {
            if (auto* l = d.findChild<QLabel*>(QStringLiteral("lookInLabel"))) lookIn = l->text();
            if (auto* l = d.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) fileType = l->text();
            d.reject();
        });
        QTest::keyClick(Form1, Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(driver.done());
    }
    EXPECT_TRUE(HasChinese(lookIn)) << lookIn.toStdString();
    EXPECT_TRUE(HasChinese(fileType)) << fileType.toStdString();

    QStringList buttons;
    {
        QApplication::setActiveWindow(Form1);
        QTest::keyClick(Form1, Qt::Key_N, Qt::ControlModifier);
        QApplication::processEvents();
        auto* doc = qobject_cast<TForm2*>(Form1->ActiveMDIChild());
        ASSERT_NE(doc, nullptr);
        doc->Modified = true;
        ModalDriver driver;
        driver.then<QMessageBox>([&](QMessageBox& box) {
            for (QAbstractButton* b : box.buttons()) buttons << b->text();
            box.button(QMessageBox::No)->click();
        });
        doc->close();
        EXPECT_TRUE(driver.done());
    }
    ASSERT_EQ(buttons.size(), 3);
    for (const QString& b : buttons) EXPECT_TRUE(HasChinese(b)) << b.toStdString();

    if (!noDialogs.isNull()) qputenv("CORVANE_NO_REAL_DIALOGS", noDialogs);
    qunsetenv("LC_ALL");
}

// ---------------------------------------------------------------------------

class SplashWatch : public QObject {
public:
    qint64 shownAt = -1, hiddenAt = -1;
    int paintsWhileUp = 0;
    QElapsedTimer clock;
    SplashWatch() { clock.start(); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (qobject_cast<TForm4*>(o)) {
            if (e->type() == QEvent::Show && shownAt < 0) shownAt = clock.elapsed();
            if (e->type() == QEvent::Hide && hiddenAt < 0 && shownAt >= 0) hiddenAt = clock.elapsed();
            if (e->type() == QEvent::Paint && hiddenAt < 0) ++paintsWhileUp;
        }
        return false;
    }
};

TEST_F(StartUpFaults, TheSplashIsUpUntilTheLoginAndAtLeastAMoment) {
    Home home;
    SplashWatch watch;
    qApp->installEventFilter(&watch);
    Script script;
    ModalDriver driver;
    bool splashHiddenAtLogin = false;
    driver.then<TForm11>([&](TForm11& d) {
        splashHiddenAtLogin = Form4 && !Form4->isVisible();
        SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1"));
    });
    ASSERT_EQ(StartCorvane(), StartUpResult::LoggedIn);
    qApp->removeEventFilter(&watch);
    ASSERT_GE(watch.shownAt, 0);
    ASSERT_GE(watch.hiddenAt, 0);
    EXPECT_GE(watch.hiddenAt - watch.shownAt, kSplashMinimumMs);
    EXPECT_GE(watch.paintsWhileUp, 1);
    EXPECT_TRUE(splashHiddenAtLogin);
}

}  // namespace
