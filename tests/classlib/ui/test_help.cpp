// Help opens our HTML files through the launcher seam.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "classlib/ui/dialogs.h"
#include "classlib/ui/help.h"

namespace {

class Help : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        script = std::make_shared<cl::ScriptedDialogs>();
        script->onUnexpected = [](const QString& w) { ADD_FAILURE() << w.toStdString(); };
        previousPort = cl::setDialogPort(script);
        previousLauncher = cl::SetHelpLauncher([this](const QUrl& u) {
            urls << u;
            return launcherWorks;
        });
    }
    void TearDown() override {
        cl::SetHelpLauncher(previousLauncher);
        cl::setDialogPort(previousPort);
        QDir::setCurrent(old);
        cl::SetHelpFile({});
    }
    void write(const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body>help</body></html>");
    }

    QTemporaryDir dir;
    QString old;
    std::shared_ptr<cl::ScriptedDialogs> script;
    std::shared_ptr<cl::DialogPort> previousPort;
    cl::HelpLauncher previousLauncher;
    QList<QUrl> urls;
    bool launcherWorks = true;
};

TEST_F(Help, OldHelpNameOpensTheHtmlFileBesideUs) {
    write(QStringLiteral("help.html"));
    EXPECT_TRUE(cl::OpenHelp(QStringLiteral("help.hlp")));
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(dir.filePath(QStringLiteral("help.html"))));
    EXPECT_TRUE(script->asked().empty());
}

TEST_F(Help, ContextBecomesTheFragmentAndCaseIsIgnored) {
    write(QStringLiteral("tarvesk.html"));
    cl::SetHelpFile(QStringLiteral("TARVESK.HLP"));
    EXPECT_TRUE(cl::HelpContext(1003));
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].toLocalFile(), dir.filePath(QStringLiteral("tarvesk.html")));
    EXPECT_EQ(urls[0].fragment(), QStringLiteral("1003"));
}

TEST_F(Help, MissingFileIsReportedAndNothingIsLaunched) {
    script->expectMessage(cl::IDOK, QStringLiteral("help.html"));
    EXPECT_FALSE(cl::OpenHelp(QStringLiteral("help.hlp")));
    EXPECT_TRUE(urls.isEmpty());
    EXPECT_TRUE(script->allAnswered());
}

TEST_F(Help, ViewerThatCannotStartIsReported) {
    write(QStringLiteral("help.html"));
    launcherWorks = false;
    script->expectMessage(cl::IDOK, QStringLiteral("help.html"));
    EXPECT_FALSE(cl::OpenHelp(QStringLiteral("help.hlp")));
    EXPECT_EQ(urls.size(), 1);
    EXPECT_TRUE(script->allAnswered());
}

}  // namespace
