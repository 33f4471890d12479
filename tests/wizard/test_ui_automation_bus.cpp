// The wizard driven over a private session bus as another program would:
// the application object, the form, components by name and index, the
// errors by name, a dotted path, an enumeration, the status grid's cells
// and the Next button. The program starts its own bus with dbus-run-session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/wizard/private_bus.h"
#include "classlib/ui/application.h"
#include "classlib/ui/dialogs.h"
#include "engine/config.h"
#include "engine/table.h"
#include "wizard/automation_dbus.h"
#include "wizard/upsizingform.h"

using namespace wizard;
using namespace wizard::automation;

namespace {

// One application for the whole process, made on the first call and never deleted; argc and argv
// are static because Qt keeps referring to them for the application's lifetime.
QApplication& app() {
    static int argc = 1;
    static char name[] = "automation_bus_test";
    static char* argv[] = {name, nullptr};
    static auto* a = new cl::GuardedApplication(argc, argv);
    // Without this, hiding or closing the last window could end the exec() calls one test makes.
    QApplication::setQuitOnLastWindowClosed(false);
    return *a;
}

// The outcome of one bus call, with the value already taken out of its QDBusVariant.
struct Reply {
    bool ok = false;
    QString error;  // the error's name
    QVariant value;
};

class Bus : public ::testing::Test {
protected:
    // Each test gets two Paradox tables in src, aliases SRC and TGT pointing at src and dst, a
    // form with dialogs scripted so any unplanned one fails the test, a server on the session bus
    // and a separate client connection.
    void SetUp() override {
        app();
        ASSERT_TRUE(dir_.isValid());
        const QString src = dir_.filePath(QStringLiteral("src"));
        const QString dst = dir_.filePath(QStringLiteral("dst"));
        QDir().mkpath(src);
        QDir().mkpath(dst);
        for (const char* t : {"orders.db", "customer.db"})
            engine::createTable((src + QLatin1Char('/') + QLatin1String(t)).toStdString(), engine::TableType::Paradox,
                                {{"ID", engine::FieldType::Long, 0, true}, {"NAME", engine::FieldType::Alpha, 20, false}});
        auto& cfg = engine::sessionConfig();
        // The configuration is reset to defaults, so no alias from an earlier test carries over.
        cfg = engine::ConfigTree::defaults();
        cfg.setValue("\\DATABASES\\SRC\\DB INFO", "TYPE", "STANDARD");
        cfg.setValue("\\DATABASES\\SRC\\DB INFO", "PATH", src.toStdString());
        cfg.setValue("\\DATABASES\\TGT\\DB INFO", "TYPE", "STANDARD");
        cfg.setValue("\\DATABASES\\TGT\\DB INFO", "PATH", dst.toStdString());
        qputenv("CORVANE_ENGINE_CONFIG", dir_.filePath(QStringLiteral("engine.cfg")).toUtf8());
        script_ = std::make_shared<cl::ScriptedDialogs>();
        script_->onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        scope_ = std::make_unique<cl::DialogPortScope>(script_);
        form_ = std::make_unique<TUpsizingForm>();
        form_->setProperty("automationMainForm", true);
        form_->show();
        // Registered with false, so releasing every object does not end the program; the last test
        // makes a server with true to see that it does.
        server_ = std::unique_ptr<AutomationServer>(RegisterAutomationServer(false, nullptr));
        ASSERT_TRUE(server_) << "no session bus";
        // A second connection under its own name acts as a distinct client;
        // AClientGoneLetsGoOfItsObjects drops just this one to see the server let go.
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("automation-client")));
        ASSERT_TRUE(client_->isConnected());
    }
    // The client goes first and the server goes before the form, so no exported object outlives
    // what it stands for.
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("automation-client"));
        client_.reset();
        server_.reset();
        form_.reset();
        scope_.reset();
    }

    // One call as a client, the event loop running meanwhile so the server
    // in this process can answer.
    Reply call(const QString& path, const QString& member, const QVariantList& args = {},
               const QString& iface = QLatin1String(kInterface)) {
        // Interface methods take every argument as a variant, so each is wrapped in a
        // QDBusVariant; standard interfaces such as Properties take their typed arguments as
        // given.
        QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(kServiceName), path, iface, member);
        QVariantList wrapped;
        for (const QVariant& a : args) wrapped << QVariant::fromValue(QDBusVariant(a));
        if (iface == QLatin1String(kInterface)) m.setArguments(wrapped);
        else m.setArguments(args);
        // A blocking call would wait on the server in this same thread, so the call is
        // asynchronous, with a timeout of 10 seconds.
        QDBusPendingCallWatcher watcher(client_->asyncCall(m, 10000));
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // If the reply is already in, finished has fired and nothing would quit the loop, so it is
        // run only while the call is pending.
        if (!watcher.isFinished()) loop.exec();
        const QDBusMessage r = watcher.reply();
        Reply out;
        if (r.type() == QDBusMessage::ErrorMessage) {
            out.error = r.errorName();
            return out;
        }
        out.ok = true;
        if (!r.arguments().isEmpty()) {
            out.value = r.arguments().first();
            // Variant results are unwrapped once, so callers read plain values.
            if (out.value.userType() == qMetaTypeId<QDBusVariant>()) out.value = out.value.value<QDBusVariant>().variant();
        }
        return out;
    }
    // Returns the object path a call handed out, or an empty string, after flagging the failure.
    QString path(const Reply& r) {
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        return r.value.value<QDBusObjectPath>().path();
    }
    // Error names on the bus are the fixed prefix followed by a DISP_E_ name.
    static QString err(const char* name) { return QLatin1String(kErrorPrefix) + QLatin1String(name); }

    QTemporaryDir dir_;
    std::shared_ptr<cl::ScriptedDialogs> script_;
    std::unique_ptr<cl::DialogPortScope> scope_;
    std::unique_ptr<TUpsizingForm> form_;
    std::unique_ptr<AutomationServer> server_;
    std::unique_ptr<QDBusConnection> client_;
};

TEST_F(Bus, TheFormAndItsComponentsByNameAndIndex) {
    const QString formPath = path(call(QLatin1String(kApplicationPath), QStringLiteral("MainForm")));
    // Handed-out objects live under this path, apart from the application's own path.
    ASSERT_TRUE(formPath.startsWith(QStringLiteral("/Varnek/Object/")));
    EXPECT_EQ(call(formPath, QStringLiteral("ClassName")).value.toString(), "TUpsizingForm");
    EXPECT_TRUE(call(formPath, QStringLiteral("InheritsFrom"), {QStringLiteral("TForm")}).value.toBool());
    EXPECT_EQ(call(formPath, QStringLiteral("Text")).value.toString(), form_->windowTitle());
    const QString next = path(call(formPath, QStringLiteral("NextBtn")));
    EXPECT_EQ(call(next, QStringLiteral("Caption")).value.toString(), form_->NextBtn->text());
    const int count = call(formPath, QStringLiteral("ComponentCount")).value.toInt();
    EXPECT_GT(count, 20);
    // The valid indexes run from 0 to count-1; both -1 and count give DISP_E_BADINDEX.
    EXPECT_TRUE(call(formPath, QStringLiteral("Components"), {count - 1}).ok);
    EXPECT_EQ(call(formPath, QStringLiteral("Components"), {-1}).error, err("DISP_E_BADINDEX"));
    EXPECT_EQ(call(formPath, QStringLiteral("Components"), {count}).error, err("DISP_E_BADINDEX"));
    EXPECT_EQ(call(formPath, QStringLiteral("FindComponent"), {QStringLiteral("Nope")}).error,
              err("DISP_E_UNKNOWNNAME"));
    // An unknown member name gives the same error as FindComponent with an unknown name.
    EXPECT_EQ(call(formPath, QStringLiteral("Nope")).error, err("DISP_E_UNKNOWNNAME"));
    const QString grid = path(call(formPath, QStringLiteral("ModTablesGrid")));
    EXPECT_EQ(call(grid, QStringLiteral("ClassName")).value.toString(), "TStringGrid");
    EXPECT_TRUE(call(grid, QStringLiteral("InheritsFrom"), {QStringLiteral("TCustomGrid")}).value.toBool());
}

TEST_F(Bus, PathsEnumerationsAndRelease) {
    const QString formPath = path(call(QLatin1String(kApplicationPath), QStringLiteral("MainForm")));
    // GetProperty walks a dotted path from the form: NextBtn, then its Font, then the Name.
    EXPECT_EQ(call(formPath, QStringLiteral("GetProperty"), {QStringLiteral("NextBtn.Font.Name")}).value.toString(),
              form_->NextBtn->font().family());
    EXPECT_EQ(call(formPath, QStringLiteral("GetProperty"), {QStringLiteral("NextBtn.Left")}).value.toInt(),
              form_->NextBtn->x());
    // A path that goes on past a plain value such as Left gives DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(call(formPath, QStringLiteral("GetProperty"), {QStringLiteral("NextBtn.Left.X")}).error,
              err("DISP_E_MEMBERNOTFOUND"));
    const QString next = path(call(formPath, QStringLiteral("NextBtn")));
    // The policy is set through Qt first, so Get has a known value; it is read back as its key
    // name, and writing 0 sets Qt::NoFocus.
    form_->NextBtn->setFocusPolicy(Qt::StrongFocus);
    const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
    EXPECT_EQ(call(next, QStringLiteral("Get"), {QLatin1String(kInterface), QStringLiteral("focusPolicy")}, props)
                  .value.toString(),
              "StrongFocus");
    EXPECT_TRUE(call(next, QStringLiteral("Set"),
                     {QLatin1String(kInterface), QStringLiteral("focusPolicy"), QVariant::fromValue(QDBusVariant(0))},
                     props)
                    .ok);
    EXPECT_EQ(form_->NextBtn->focusPolicy(), Qt::NoFocus);
    // Once released, the path no longer answers, and further calls give DISP_E_MEMBERNOTFOUND.
    EXPECT_TRUE(call(next, QStringLiteral("Release")).ok);
    EXPECT_EQ(call(next, QStringLiteral("ClassName")).error, err("DISP_E_MEMBERNOTFOUND"));
}

TEST_F(Bus, NextIsDrivenToTheStatusGridAndItsCellsRead) {
    const QString formPath = path(call(QLatin1String(kApplicationPath), QStringLiteral("MainForm")));
    const QString src = path(call(formPath, QStringLiteral("SrcAliasLBox")));
    // Aliases are listed in the order SRC, TGT; index 5 is out of range.
    ASSERT_EQ(call(src, QStringLiteral("Items"), {1}).value.toString(), "TGT");
    ASSERT_EQ(call(src, QStringLiteral("Items"), {0}).value.toString(), "SRC");
    EXPECT_EQ(call(src, QStringLiteral("Items"), {5}).error, err("DISP_E_BADINDEX"));
    const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
    // The selected row is set through the standard Properties interface on the currentRow
    // property.
    auto setRow = [&](const QString& list, int row) {
        return call(list, QStringLiteral("Set"),
                    {QLatin1String(kInterface), QStringLiteral("currentRow"), QVariant::fromValue(QDBusVariant(row))},
                    props)
            .ok;
    };
    ASSERT_TRUE(setRow(src, 0));
    const QString next = path(call(formPath, QStringLiteral("NextBtn")));
    ASSERT_TRUE(call(next, QStringLiteral("Click")).ok);
    // Each Click on Next moves one page, 0 to 1 to 2 to 3, once a source, a target and the tables
    // have been chosen.
    ASSERT_EQ(form_->CurrentPage(), 1);
    const QString tgt = path(call(formPath, QStringLiteral("TgtAliasLBox")));
    ASSERT_TRUE(setRow(tgt, 1));
    ASSERT_TRUE(call(next, QStringLiteral("Click")).ok);
    ASSERT_EQ(form_->CurrentPage(), 2);
    ASSERT_TRUE(call(path(call(formPath, QStringLiteral("TblIncAllBtn"))), QStringLiteral("Click")).ok);
    ASSERT_TRUE(call(next, QStringLiteral("Click")).ok);
    ASSERT_EQ(form_->CurrentPage(), 3);

    const QString grid = path(call(formPath, QStringLiteral("ModTablesGrid")));
    const int rows = call(grid, QStringLiteral("RowCount")).value.toInt();
    const int cols = call(grid, QStringLiteral("ColCount")).value.toInt();
    EXPECT_EQ(rows, form_->ModTablesGrid->rowCount());
    EXPECT_EQ(cols, form_->ModTablesGrid->columnCount());
    QStringList seen;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Cells takes the column before the row, while item() takes the row first; an empty
            // cell has no item and must read as an empty string.
            const QString cell = call(grid, QStringLiteral("Cells"), {c, r}).value.toString();
            const QTableWidgetItem* item = form_->ModTablesGrid->item(r, c);
            EXPECT_EQ(cell, item ? item->text() : QString()) << r << "," << c;
            seen << cell;
        }
    EXPECT_TRUE(seen.join(QLatin1Char(' ')).contains(QStringLiteral("orders"), Qt::CaseInsensitive))
        << seen.join(QLatin1Char('|')).toStdString();
}

TEST_F(Bus, AClientGoneLetsGoOfItsObjects) {
    const QString formPath = path(call(QLatin1String(kApplicationPath), QStringLiteral("MainForm")));
    path(call(formPath, QStringLiteral("NextBtn")));
    // Two objects are live, the form and NextBtn; the application object is not counted.
    EXPECT_EQ(server_->registry().liveCount(), 2);
    client_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("automation-client"));
    // The server learns of the client's exit through the event loop, so the loop runs up to 100
    // times for 20 ms each, 2 s in all.
    for (int i = 0; i < 100 && server_->registry().liveCount() > 0; ++i) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(server_->registry().liveCount(), 0);
}

TEST_F(Bus, StartedByAutomationTheProgramEndsWhenTheLastObjectIsReleased) {
    server_.reset();
    // Made with true, as if started by automation, so releasing the last object ends the event
    // loop.
    server_ = std::make_unique<AutomationServer>(QDBusConnection::sessionBus(), true);
    ASSERT_TRUE(server_->start(nullptr));
    const QString formPath = path(call(QLatin1String(kApplicationPath), QStringLiteral("MainForm")));
    const QString next = path(call(formPath, QStringLiteral("NextBtn")));
    EXPECT_TRUE(call(formPath, QStringLiteral("Release")).ok);
    // One object still held: the program runs on.
    QTimer::singleShot(300, [] { QApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 7);
    // The release runs inside exec(), where it should end the loop with 0; the guard ends it with
    // 1 after 3 s instead.
    QTimer::singleShot(0, [&] { call(next, QStringLiteral("Release")); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
    guard.start(3000);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(Switches, AutomationAndEmbeddingAfterSlashOrDashInAnyCase) {
    // The switch counts only after the program name, needs a leading '/' or '-' and matches in any
    // case; a first argument alone is ignored.
    EXPECT_TRUE(StartedByAutomation({"tarvesk", "/Automation"}));
    EXPECT_TRUE(StartedByAutomation({"tarvesk", "-EMBEDDING"}));
    EXPECT_FALSE(StartedByAutomation({"tarvesk", "AUTOMATION"}));
    EXPECT_FALSE(StartedByAutomation({"/automation"}));
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before anything else in the process, as the file's comment says this is where the
    // private bus is started.
    RerunOnPrivateBus(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
