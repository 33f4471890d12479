// The tarvesk program itself, started with "/AUTOMATION" on a private
// session bus and driven as another program would: from here (the alias
// lists, Next through to the status grid, a status cell, the member list of
// an object; it ends when the last object it handed out is released), by
// the bus's own browsing tools, which leave it running, and by the script
// README.md shows, which moves the tables and reads the report's rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/wizard/private_bus.h"
#include "engine/services/services.h"
#include "engine/table.h"
#include "wizard/automation_dbus.h"

using namespace wizard::automation;

namespace {

// Here error holds the error's name and its message, so tests match it with contains or
// startsWith.
struct Reply {
    bool ok = false;
    QString error;
    QVariant value;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        const char* exe = std::getenv("TARVESK_EXE");
        // The test needs the program's path from the environment, and is skipped without it.
        if (!exe) GTEST_SKIP() << "TARVESK_EXE is not set: run through ctest";
        ASSERT_TRUE(dir_.isValid());
        const QString src = dir_.filePath(QStringLiteral("src"));
        const QString dst = dir_.filePath(QStringLiteral("dst"));
        QDir().mkpath(src);
        QDir().mkpath(dst);
        for (const char* t : {"orders.db", "customer.db"})
            engine::createTable((src + QLatin1Char('/') + QLatin1String(t)).toStdString(), engine::TableType::Paradox,
                                {{"ID", engine::FieldType::Long, 0, true}, {"NAME", engine::FieldType::Alpha, 20, false}});
        QFile cfg(dir_.filePath(QStringLiteral("engine.cfg")));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        // The program reads this file through CORVANE_ENGINE_CONFIG, with aliases SRC and TGT
        // pointing at src and dst.
        cfg.write(QStringLiteral("[\\SYSTEM\\INIT]\nDEFAULT DRIVER=PARADOX\nLANGDRIVER=936\n"
                                 "[\\DATABASES\\SRC\\DB INFO]\nTYPE=STANDARD\nPATH=%1\n"
                                 "[\\DATABASES\\TGT\\DB INFO]\nTYPE=STANDARD\nPATH=%2\n")
                      .arg(src, dst)
                      .toUtf8());
        cfg.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program make its windows with no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CORVANE_ENGINE_CONFIG"), cfg.fileName());
        proc_.setProcessEnvironment(env);
        // The program's output is forwarded into the test's own log.
        proc_.setProcessChannelMode(QProcess::ForwardedChannels);
        proc_.setWorkingDirectory(dir_.path());
        proc_.start(QString::fromLocal8Bit(exe), {QStringLiteral("/AUTOMATION")});
        ASSERT_TRUE(proc_.waitForStarted(10000));
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        ASSERT_NE(bus, nullptr);
        // The program is running before it owns its bus name, so the test polls up to 200 times
        // for 50 ms each, 10 s in all.
        for (int i = 0; i < 200 && !bus->isServiceRegistered(QLatin1String(kServiceName)); ++i) QThread::msleep(50);
        ASSERT_TRUE(bus->isServiceRegistered(QLatin1String(kServiceName))) << "the program did not take its bus name";
    }
    void TearDown() override {
        // Tests that end the program by releasing objects leave nothing to kill here.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }

    Reply call(const QString& path, const QString& member, const QVariantList& args = {},
               const QString& iface = QLatin1String(kInterface)) {
        QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(kServiceName), path, iface, member);
        if (iface == QLatin1String(kInterface)) {
            QVariantList wrapped;
            for (const QVariant& a : args) wrapped << QVariant::fromValue(QDBusVariant(a));
            m.setArguments(wrapped);
        } else {
            m.setArguments(args);
        }
        // The server is another process, so a blocking call with a timeout of 10 s cannot
        // deadlock.
        const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
        Reply out;
        if (r.type() == QDBusMessage::ErrorMessage) {
            out.error = r.errorName() + QStringLiteral(": ") + r.errorMessage();
            return out;
        }
        out.ok = true;
        if (!r.arguments().isEmpty()) {
            out.value = r.arguments().first();
            if (out.value.userType() == qMetaTypeId<QDBusVariant>()) out.value = out.value.value<QDBusVariant>().variant();
        }
        return out;
    }
    // An object handed out; kept so the test can let go of it.
    QString object(const QString& path, const QString& member) {
        const Reply r = call(path, member);
        EXPECT_TRUE(r.ok) << member.toStdString() << " " << r.error.toStdString();
        const QString p = r.value.value<QDBusObjectPath>().path();
        // Each handed-out path is recorded once, so a test can release all of them; the
        // application path is never recorded.
        if (p.startsWith(QStringLiteral("/Varnek/Object/")) && !held_.contains(p)) held_ << p;
        return p;
    }
    bool setRow(const QString& list, int row) {
        return call(list, QStringLiteral("Set"),
                    {QLatin1String(kInterface), QStringLiteral("currentRow"), QVariant::fromValue(QDBusVariant(row))},
                    QStringLiteral("org.freedesktop.DBus.Properties"))
            .ok;
    }
    // Click is an interface method taking no arguments; true when the call did not fail.
    bool click(const QString& button) { return call(button, QStringLiteral("Click")).ok; }
    // A tool run to its end with the test's bus; its standard output.
    QString tool(const QString& program, const QStringList& args, int* rc = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(program, args);
        // A tool still running after 60 s is killed; rc is set to -1 when it did not exit
        // normally.
        if (!p.waitForFinished(60000)) p.kill();
        if (rc) *rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // A tool's error output is printed to this test's log, not compared.
        if (!err.isEmpty()) std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(err));
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // Gives the program 500 ms to end; true only if it is still running afterwards.
    bool stillRunning() { return !proc_.waitForFinished(500) && proc_.state() == QProcess::Running; }

    QTemporaryDir dir_;
    QProcess proc_;
    QStringList held_;
};

TEST_F(Program, DrivenToTheStatusGridItEndsOnTheLastRelease) {
    const QString form = object(QLatin1String(kApplicationPath), QStringLiteral("MainForm"));
    ASSERT_FALSE(form.isEmpty());
    EXPECT_EQ(call(form, QStringLiteral("ClassName")).value.toString(), "TUpsizingForm");

    const QString src = object(form, QStringLiteral("SrcAliasLBox"));
    // The dotted path goes through the list's Items to their Count: two aliases.
    EXPECT_EQ(call(src, QStringLiteral("GetProperty"), {QStringLiteral("Items.Count")}).value.toInt(), 2);
    EXPECT_EQ(call(src, QStringLiteral("Items"), {0}).value.toString(), "SRC");
    EXPECT_EQ(call(src, QStringLiteral("Items"), {1}).value.toString(), "TGT");
    ASSERT_TRUE(setRow(src, 0));
    const QString next = object(form, QStringLiteral("NextBtn"));
    ASSERT_TRUE(click(next));
    const QString tgt = object(form, QStringLiteral("TgtAliasLBox"));
    ASSERT_TRUE(setRow(tgt, 1));
    ASSERT_TRUE(click(next));
    ASSERT_TRUE(click(object(form, QStringLiteral("TblIncAllBtn"))));
    ASSERT_TRUE(click(next));
    // After three Nexts the title names the page.
    EXPECT_TRUE(call(form, QStringLiteral("Text")).value.toString().endsWith(QStringLiteral("Inspect or Modify Items")));

    const QString grid = object(form, QStringLiteral("ModTablesGrid"));
    // Row 0 holds the headers and each table has a row, so 3 rows; the search below starts at 1.
    ASSERT_EQ(call(grid, QStringLiteral("RowCount")).value.toInt(), 3);
    EXPECT_EQ(call(grid, QStringLiteral("Cells"), {3, 0}).value.toString(), "Referential Integrity");
    int orders = -1;
    for (int r = 1; r < 3; ++r)
        if (call(grid, QStringLiteral("Cells"), {0, r}).value.toString() == QLatin1String("orders.db")) orders = r;
    ASSERT_GT(orders, 0);
    EXPECT_EQ(call(grid, QStringLiteral("Cells"), {1, orders}).value.toString(), "Unchanged");
    EXPECT_EQ(call(grid, QStringLiteral("Cells"), {3, orders}).value.toString(), "Verified OK");

    // The grid lists its members, typed, and its published properties.
    const Reply xml = call(grid, QStringLiteral("Introspect"), {}, QStringLiteral("org.freedesktop.DBus.Introspectable"));
    ASSERT_TRUE(xml.ok) << xml.error.toStdString();
    const QString text = xml.value.toString();
    // Cells is published with two int inputs and one variant output.
    EXPECT_TRUE(text.contains(QStringLiteral("<method name=\"Cells\"><arg direction=\"in\" type=\"i\"/>"
                                             "<arg direction=\"in\" type=\"i\"/><arg direction=\"out\" type=\"v\"/>")))
        << text.toStdString();
    for (const char* m : {"<method name=\"Release\"", "<method name=\"GetClickCode\"", "<method name=\"CellRect\"",
                          "<property name=\"Name\" type=\"v\"", "<property name=\"rowCount\""})
        EXPECT_TRUE(text.contains(QLatin1String(m))) << m;

    // Property rows travel as arrays of variants.
    const Reply rows = call(grid, QStringLiteral("GetProperties"));
    EXPECT_TRUE(rows.ok) << rows.error.toStdString();
    EXPECT_TRUE(call(grid, QStringLiteral("GetObjects")).ok);

    // Held objects keep it running; the last release ends it.
    const QString last = held_.takeLast();
    for (const QString& p : held_) EXPECT_TRUE(call(p, QStringLiteral("Release")).ok) << p.toStdString();
    EXPECT_FALSE(proc_.waitForFinished(500));
    EXPECT_EQ(proc_.state(), QProcess::Running);
    EXPECT_TRUE(call(last, QStringLiteral("Release")).ok);
    ASSERT_TRUE(proc_.waitForFinished(10000));
    EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc_.exitCode(), 0);
}

// Browsing tools see every node on the way to an object and leave the
// program running; only the objects handed out are listed, and only the
// members the classes name are there: no Qt slot ends or blocks it.
TEST_F(Program, BrowsingToolsSeeTheTreeAndLeaveItRunning) {
    const QString dest = QLatin1String(kServiceName);
    // Recursive introspection from the root must show the application node and its members without
    // handing out or holding any object.
    const QString root = tool(QStringLiteral("gdbus"), {"introspect", "--session", "--dest", dest, "--object-path", "/",
                                                         "--recurse"});
    EXPECT_TRUE(root.contains(QStringLiteral("node /Varnek/Application"))) << root.toStdString();
    EXPECT_TRUE(root.contains(QStringLiteral("MainForm(out v"))) << root.toStdString();
    EXPECT_FALSE(root.contains(QStringLiteral("No object"))) << root.toStdString();
    tool(QStringLiteral("gdbus"), {"introspect", "--session", "--dest", dest, "--object-path", "/Varnek/Application"});
    // A property read by a tool that then leaves: nothing was asked for.
    tool(QStringLiteral("gdbus"), {"call", "--session", "--dest", dest, "--object-path", "/Varnek/Application",
                                   "--method", "org.freedesktop.DBus.Properties.GetAll", kInterface});
    // Reads by tools must not count as clients holding objects.
    EXPECT_TRUE(stillRunning()) << "a look at the objects ended the program";

    const QString form = object(QLatin1String(kApplicationPath), QStringLiteral("MainForm"));
    const QString next = object(form, QStringLiteral("NextBtn"));
    const QString tree = tool(QStringLiteral("gdbus"), {"introspect", "--session", "--dest", dest, "--object-path",
                                                         "/Varnek/Object", "--recurse"});
    for (const QString& p : {form, next}) EXPECT_TRUE(tree.contains(QStringLiteral("node ") + p)) << tree.toStdString();
    // busctl is optional; the check runs only where it is installed.
    if (!QStandardPaths::findExecutable(QStringLiteral("busctl")).isEmpty()) {
        const QString busctl = tool(QStringLiteral("busctl"), {"--user", "tree", dest});
        for (const QString& p : {QStringLiteral("/Varnek/Application"), form, next})
            EXPECT_TRUE(busctl.contains(p)) << busctl.toStdString();
    }
    // The application answers paths through its main form, not past it.
    EXPECT_FALSE(call(QLatin1String(kApplicationPath), QStringLiteral("GetProperty"),
                      {QStringLiteral("MainForm.NextBtn.Font.Name")})
                     .value.toString()
                     .isEmpty());
    EXPECT_TRUE(call(QLatin1String(kApplicationPath), QStringLiteral("GetProperty"), {QStringLiteral("NextBtn.Font.Name")})
                    .error.startsWith(QStringLiteral("Varnek.Automation.Error.DISP_E_UNKNOWNNAME")));
    // A font read as a property by a tool that leaves keeps nothing.
    const QString font = tool(QStringLiteral("gdbus"), {"call", "--session", "--dest", dest, "--object-path", form,
                                                         "--method", "org.freedesktop.DBus.Properties.Get", kInterface,
                                                         "Font"});
    // The Font property is answered with an object path; the tool leaves without releasing it, and
    // the program still ends below once the held objects are released.
    EXPECT_TRUE(font.contains(QStringLiteral("/Varnek/Object/"))) << font.toStdString();
    const std::pair<QString, const char*> qtSlots[] = {
        {QLatin1String(kApplicationPath), "quit"}, {QLatin1String(kApplicationPath), "aboutQt"}, {form, "close"},
        {form, "setStyleSheet"}, {next, "animateClick"}};
    // Qt's own slots are not published: each call gives DISP_E_UNKNOWNNAME and ends nothing.
    for (const auto& [path, member] : qtSlots)
        EXPECT_TRUE(call(path, QLatin1String(member), {}).error.contains(QStringLiteral("DISP_E_UNKNOWNNAME"))) << member;
    EXPECT_TRUE(stillRunning());

    // Only objects this test holds are released, and that is enough to end the program.
    for (const QString& p : held_) EXPECT_TRUE(call(p, QStringLiteral("Release")).ok) << p.toStdString();
    ASSERT_TRUE(proc_.waitForFinished(10000));
    EXPECT_EQ(proc_.exitCode(), 0);
}

// A second copy started for a client while the first holds the bus name
// cannot be reached: it ends at once and says why; the first runs on.
TEST_F(Program, ASecondCopyForAClientEndsAndSaysWhy) {
    QProcess second;
    second.setProcessEnvironment(proc_.processEnvironment());
    second.setWorkingDirectory(dir_.path());
    // Started with -Embedding and the same environment while the first copy owns the bus name.
    second.start(QString::fromLocal8Bit(std::getenv("TARVESK_EXE")), {QStringLiteral("-Embedding")});
    ASSERT_TRUE(second.waitForFinished(20000)) << "the second copy waits unseen";
    EXPECT_EQ(second.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    // The reason goes to standard error, which is read here because this process's channels were
    // not forwarded.
    EXPECT_TRUE(err.contains(QStringLiteral("another program holds the name %1").arg(QLatin1String(kServiceName))))
        << err.toStdString();
    EXPECT_TRUE(stillRunning());
    EXPECT_TRUE(call(QLatin1String(kApplicationPath), QStringLiteral("ClassName")).ok);
}

// The script README.md shows, run as it stands: one client drives the whole
// run from the source alias to the report's rows, and when it leaves the
// program ends.
TEST_F(Program, TheReadmeScriptMovesEveryTableAndPrintsTheReport) {
    // README.md is found relative to the test's source directory.
    QFile readme(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The script is the indented block that starts at this shebang line.
    const int start = text.indexOf(QStringLiteral("    #!/usr/bin/python3"));
    ASSERT_GE(start, 0) << "README.md shows no script";
    QStringList script;
    for (const QString& line : text.mid(start).split(QLatin1Char('\n'))) {
        // The block ends at the first non-empty line without four spaces; blank lines stay, and
        // each line loses its four-space indent.
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("    "))) break;
        script << line.mid(4);
    }
    QFile file(dir_.filePath(QStringLiteral("tarvesk-run.py")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script.join(QLatin1Char('\n')).toUtf8());
    file.close();

    int rc = -1;
    // The script takes the source and target alias names.
    const QString out = tool(QStringLiteral("/usr/bin/python3"), {file.fileName(), "SRC", "TGT"}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    QStringList rows = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char* t : {"customer", "orders"}) {
        const QString table = QLatin1String(t);
        // Report rows are '|'-separated, and each table must have exactly one successful Create
        // Table row and one successful Move Data row.
        EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^Table\\|Create Table\\|%1\\.db\\|.*\\|%1\\|.*\\|Success$").arg(table))).size(), 1)
            << out.toStdString();
        EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^Table\\|Move Data\\|%1\\.db\\|.*\\|Success$").arg(table))).size(), 1)
            << out.toStdString();
        EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("dst/%1.db").arg(table))));
    }
    // Two tables of two fields each, ID and NAME, give 4 Field rows.
    EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^Field\\|"))).size(), 4) << out.toStdString();
    // The script's objects went with it: the program has ended.
    ASSERT_TRUE(proc_.waitForFinished(10000));
    EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc_.exitCode(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    RerunOnPrivateBus(argc, argv);
    // QProcess and the bus connections need a core application; it is made after the switch to the
    // private bus.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
