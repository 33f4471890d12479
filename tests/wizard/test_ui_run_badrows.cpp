// Runs through the wizard window whose data the target refuses in part
// (SQLite and the private PostgreSQL cluster), and a run whose window is
// closed while it moves data.
#include <libpq-fe.h>

#include <QLabel>
#include <QProcess>
#include <QThread>
#include <fstream>
#include <unistd.h>
#include <csignal>
#include <sys/resource.h>

#include "engine/session.h"
#include "engine/table.h"
#include "tests/wizard/upsize_fixture.h"

namespace {

// A Paradox table whose rows break the checks set on it afterwards: a
// required text left empty and a reading below its minimum.
void makeMeters(const QString& folder) {
    using engine::FieldType;
    const std::string path = (folder + "/meters.db").toStdString();
    engine::createTable(path, engine::TableType::Paradox,
                        {{"ID", FieldType::Long, 0}, {"WHO", FieldType::Alpha, 10}, {"READING", FieldType::Number, 0}});
    auto t = engine::openTable(path);
    for (const auto& r : std::vector<engine::Row>{{std::int64_t(1), std::string("Ann"), 5.0},
                                                  {std::int64_t(2), engine::Value{}, 6.0},
                                                  {std::int64_t(3), std::string("Bo"), -4.0},
                                                  {std::int64_t(4), std::string("Cy"), 7.0}})
        t->append(r);
    t->setValChecks(MeterChecks());
    t->close();
}

// Two tables large enough that a close arrives while the first one moves.
void makeBig(const QString& folder) {
    using engine::FieldType;
    for (const char* name : {"big1", "big2"}) {
        const std::string path = (folder + "/" + name + ".db").toStdString();
        engine::createTable(path, engine::TableType::Paradox, {{"ID", FieldType::Long, 0}, {"TXT", FieldType::Alpha, 30}});
        auto w = engine::appendToTable(path, engine::TableType::Paradox);
        for (std::int64_t i = 0; i < 20000; ++i) w->append({i, std::string("row ") + std::to_string(i)});
        w->close();
    }
}

// The rows of a table the run set aside, where the user finds them: the
// refused row's ID and the reason given.
std::map<std::string, std::string> problemRows(const QString& table = QStringLiteral("meters_problems.db"),
                                               const QString& folder = RunFolder()) {
    auto problems = engine::streamTable(QDir(folder).filePath(table).toStdString());
    std::map<std::string, std::string> why;
    engine::Row r;
    while (problems->next(r)) why[std::get<std::string>(r[0])] = std::get<std::string>(r.back());
    return why;
}

TEST_F(Upsize, RowsTheServerRefusesAreSetAsideAndTheReportSaysHowManyAndWhy) {
    makeMeters(src_);
    toStatusPage(QStringLiteral("LITE"), {"meters.db"});
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);

    // A required field that is no key still arrives as NOT NULL.
    EXPECT_EQ(sqlite(lite_, "SELECT \"notnull\" FROM pragma_table_info('meters') WHERE name='WHO'"), QStringList{"1"});
    EXPECT_EQ(sqlite(lite_, "SELECT ID FROM meters ORDER BY ID"), (QStringList{"1", "4"}));

    const QStringList move = rowsOf("Table\\|Move Data\\|meters");
    ASSERT_EQ(move.size(), 1) << report().join("\n").toStdString();
    // Kept after the program ends, under the user's data folder.
    EXPECT_TRUE(RunFolder().startsWith(dir_.filePath(QStringLiteral("data/Tarvesk/runs/")))) << RunFolder().toStdString();
    EXPECT_TRUE(move[0].contains("|Not all data could be moved. 2 rows arrived; 2 rows set aside in meters_problems.db; "
                                 "the tables are in " + QDir::toNativeSeparators(RunFolder()) + "; first problem: "))
        << move[0].toStdString();
    EXPECT_TRUE(move[0].contains("constraint failed")) << move[0].toStdString();
    // The table still counts as moved: its field rows follow.
    EXPECT_EQ(rowsOf("Field\\|N/A\\|meters.db").size(), 3);

    // The problems table holds each refused row with the server's reason.
    auto why = problemRows();
    ASSERT_EQ(why.size(), 2u);
    EXPECT_NE(why["2"].find("NOT NULL constraint failed"), std::string::npos) << why["2"];
    EXPECT_NE(why["3"].find("CHECK constraint failed"), std::string::npos) << why["3"];

    // A copy of the report takes the rows it names along.
    const QString out = dir_.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    script_->expectSave(out + "/report.db");
    click(form_->RptWriteBtn);
    EXPECT_TRUE(QFileInfo::exists(out + "/report.db"));
    EXPECT_EQ(problemRows(QStringLiteral("meters_problems.db"), out), why);
}

// Appending to a keyed table that holds the same keys: no row arrives, and
// the report says so, with the rows in the table's key-violation table.
TEST_F(Upsize, AppendWithRepeatedKeysIsNoSuccess) {
    for (const QString& f : QDir(src_).entryList({QStringLiteral("customer.*")}, QDir::Files))
        QFile::copy(src_ + "/" + f, dst_ + "/" + f);
    toStatusPage(QStringLiteral("TGT"), {"customer.db"});
    bool asked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (OverWriteDlg && OverWriteDlg->isVisible()) {
            asked = true;
            OverWriteDlg->done(mrIgnore);
        }
    });
    poll.start(10);
    click(form_->UpsizeBtn);
    poll.stop();
    ASSERT_TRUE(asked);
    ASSERT_EQ(form_->CurrentPage(), 7);
    const QStringList move = rowsOf("Table\\|Move Data\\|customer");
    ASSERT_EQ(move.size(), 1) << report().join("\n").toStdString();
    EXPECT_TRUE(move[0].endsWith("|Not all data could be moved. 0 rows arrived; 2 rows with a repeated key set aside in "
                                 "customer_keyviol.db; the tables are in " + QDir::toNativeSeparators(RunFolder()) + "."))
        << move[0].toStdString();
    const auto kept = problemRows(QStringLiteral("customer_keyviol.db"));
    EXPECT_EQ(kept.size(), 2u);
    cl::TTable t;
    t.SetTableType(cl::ttParadox);
    t.SetTableName(dst_ + "/customer.db");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2);
    t.Close();
}

// The target's file may not grow past 256 KiB: the move fails as a whole.
// Its row names the cause and the rows that arrived, which are what the
// target holds; the run goes on with the next step.
TEST_F(Upsize, ATargetThatFailsAsAWholeIsReportedWithItsCauseAndTrueCounts) {
    makeBig(src_);
    toStatusPage(QStringLiteral("LITE"), {"big1.db", "solo.db"});
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    click(form_->UpsizeBtn);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_EQ(form_->CurrentPage(), 7);

    const QStringList rows = report();
    const QStringList move = rowsOf("Table\\|Move Data\\|big1");
    ASSERT_EQ(move.size(), 1) << rows.join("\n").toStdString();
    EXPECT_FALSE(move[0].endsWith("|Success")) << move[0].toStdString();
    const QStringList held = sqlite(lite_, "SELECT count(*) FROM big1");
    ASSERT_EQ(held.size(), 1);
    EXPECT_TRUE(move[0].contains("|Not all data could be moved. " + held[0] + " rows arrived; ")) << move[0].toStdString()
                                                                                             << " holds " << held[0].toStdString();
    EXPECT_TRUE(move[0].contains("full", Qt::CaseInsensitive) || move[0].contains("large", Qt::CaseInsensitive) ||
                move[0].contains("disk", Qt::CaseInsensitive))
        << move[0].toStdString();
    EXPECT_NE(held[0], QStringLiteral("20000"));
    // Nothing was set aside for the target's failure.
    EXPECT_FALSE(move[0].contains("set aside")) << move[0].toStdString();
    // The run went on: the next table has its own row.
    EXPECT_EQ(rowsOf("Table\\|Move Data\\|solo").size(), 1) << rows.join("\n").toStdString();
}

// The server refuses rows by its NOT NULL and CHECK constraints, in the
// middle of a COPY; the rows around them still arrive.
TEST_F(Upsize, RowsPostgresqlRefusesAreSetAsideAndTheRestArrive) {
    if (pg_.empty()) GTEST_SKIP() << "no test cluster: run through ctest (fixture pgcluster)";
    PGconn* conn = PQconnectdb(pgConnInfo(pg_).c_str());
    std::unique_ptr<PGconn, decltype(&PQfinish)> keep(conn, PQfinish);
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    auto query = [&](const char* sql) {
        QStringList out;
        PGresult* r = PQexec(conn, sql);
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) out << QString::fromUtf8(PQgetvalue(r, i, 0));
        if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) out << PQresultErrorMessage(r);
        PQclear(r);
        return out;
    };
    query("SET client_min_messages=warning");
    query("DROP TABLE IF EXISTS meters");

    makeMeters(src_);
    script_->expectLogin(QStringLiteral("any"));  // the cluster trusts its socket
    toStatusPage(QStringLiteral("PG"), {"meters.db"});
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);

    EXPECT_EQ(query("SELECT attnotnull::text FROM pg_attribute WHERE attrelid='meters'::regclass AND attname='who'"),
              QStringList{"true"});
    EXPECT_EQ(query("SELECT id::text FROM meters ORDER BY id"), (QStringList{"1", "4"}));

    const QStringList move = rowsOf("Table\\|Move Data\\|meters");
    ASSERT_EQ(move.size(), 1) << report().join("\n").toStdString();
    EXPECT_TRUE(move[0].contains("|Not all data could be moved. 2 rows arrived; 2 rows set aside in meters_problems.db; "))
        << move[0].toStdString();
    EXPECT_EQ(rowsOf("Field\\|N/A\\|meters.db").size(), 3);

    auto why = problemRows();
    ASSERT_EQ(why.size(), 2u);
    EXPECT_NE(why["2"].find("not-null constraint"), std::string::npos) << why["2"];
    EXPECT_NE(why["3"].find("check constraint"), std::string::npos) << why["3"];
}

TEST_F(Upsize, ClosingTheWindowDuringARunAsksThenStopsAfterTheCurrentStep) {
    makeBig(src_);
    toStatusPage(QStringLiteral("LITE"), {"big1.db", "big2.db"});
    // The close comes as the first table's data begin to move.
    bool closed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!closed && form_->PrgInfoLbl->text().startsWith(QStringLiteral("Copying data to "))) {
            closed = true;
            form_->close();
        }
    });
    poll.start(1);
    script_->expectMessage(cl::IDYES, QStringLiteral("Are you sure you want to exit"));
    click(form_->UpsizeBtn);
    poll.stop();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(RunActive());
    EXPECT_FALSE(form_->isVisible());

    // The step under way ended whole; nothing after it ran or claims success.
    const QStringList rows = report();
    EXPECT_EQ(rowsOf("Table\\|Create Table.*Success$").size(), 2) << rows.join("\n").toStdString();
    EXPECT_EQ(rowsOf("Table\\|Move Data").size(), 1) << rows.join("\n").toStdString();
    EXPECT_EQ(rowsOf("Table\\|Move Data\\|big1.*Success$").size(), 1) << rows.join("\n").toStdString();
    EXPECT_TRUE(rowsOf("Field").isEmpty());
    EXPECT_EQ(sqlite(lite_, "SELECT count(*) FROM big1"), QStringList{"20000"});
    EXPECT_EQ(sqlite(lite_, "SELECT count(*) FROM big2"), QStringList{"0"});
}

// A private cluster of this test alone is stopped while a table's rows go
// in: the move ends with the lost connection as its cause, the run goes
// on, and the rows the report says arrived are what the server holds once
// it is started again.
TEST_F(Upsize, PostgresqlStoppedDuringAMoveIsReportedWithItsCause) {
    if (pg_.empty()) GTEST_SKIP() << "no test cluster: run through ctest (fixture pgcluster)";
    const QString script = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../tools/pg-test-cluster.sh");
    const QString state = dir_.filePath(QStringLiteral("own-cluster.env"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("start"), state}), 0);
    struct Stop {
        QString script, state;
        ~Stop() { QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), state}); }
    } stop{script, state};
    std::map<std::string, std::string> own;
    {
        std::ifstream in(state.toStdString());
        for (std::string line; std::getline(in, line);)
            if (auto eq = line.find('='); eq != std::string::npos) own[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // The test cluster runs without waiting for its log at commit; here a
    // commit the program was told of must outlast the stop.
    {
        PGconn* c = PQconnectdb(("host=" + own["PGHOST"] + " port=" + own["PGPORT"] + " dbname=" + own["PGDATABASE"] +
                                 " user=" + own["PGUSER"])
                                    .c_str());
        ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
        PQclear(PQexec(c, ("ALTER DATABASE " + own["PGDATABASE"] + " SET synchronous_commit = on").c_str()));
        PQfinish(c);
    }
    auto& cfg = engine::sessionConfig();
    cfg.setValue("\\DATABASES\\OWNPG\\DB INFO", "TYPE", "PGSQL");
    cfg.setValue("\\DATABASES\\OWNPG\\DB OPEN", "SERVER NAME", own["PGHOST"]);
    cfg.setValue("\\DATABASES\\OWNPG\\DB OPEN", "PORT", own["PGPORT"]);
    cfg.setValue("\\DATABASES\\OWNPG\\DB OPEN", "DATABASE NAME", own["PGDATABASE"]);
    qputenv("PGUSER", QByteArray::fromStdString(own["PGUSER"]));
    // The window lists the aliases it finds when it is made.
    form_.reset();
    form_ = std::make_unique<TUpsizingForm>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    const QString dataDir = QString::fromStdString(own["CLUSTER_DIR"]) + "/data";
    auto pgctl = [&](const QStringList& args) {
        QStringList all = args;
        QString program = QStringLiteral("/usr/lib/postgresql/15/bin/pg_ctl");
        if (getuid() == 0) {
            all.prepend(program);
            all = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + all;
            program = QStringLiteral("runuser");
        }
        return QProcess::execute(program, all);
    };
    // One table large enough to be under way when the server goes.
    {
        using engine::FieldType;
        const std::string path = (src_ + "/huge.db").toStdString();
        engine::createTable(path, engine::TableType::Paradox, {{"ID", FieldType::Long, 0}, {"TXT", FieldType::Alpha, 40}});
        auto w = engine::appendToTable(path, engine::TableType::Paradox);
        for (std::int64_t i = 0; i < 400000; ++i) w->append({i, std::string("a row of the table, number ") + std::to_string(i)});
        w->close();
    }
    toStatusPage(QStringLiteral("OWNPG"), {"huge.db", "solo.db"});
    bool stopped = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!stopped && form_->PrgInfoLbl->text() == QStringLiteral("Copying data to huge")) {
            stopped = true;
            QThread::msleep(150);
            pgctl({QStringLiteral("-D"), dataDir, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                   QStringLiteral("stop")});
        }
    });
    poll.start(1);
    click(form_->UpsizeBtn);
    poll.stop();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(form_->CurrentPage(), 7);
    const QStringList rows = report();
    const QStringList move = rowsOf("Table\\|Move Data\\|huge");
    ASSERT_EQ(move.size(), 1) << rows.join("\n").toStdString();
    EXPECT_TRUE(move[0].contains("connection", Qt::CaseInsensitive) || move[0].contains("server", Qt::CaseInsensitive))
        << move[0].toStdString();
    EXPECT_FALSE(move[0].contains("set aside")) << move[0].toStdString();
    EXPECT_FALSE(move[0].contains("the table is full")) << move[0].toStdString();
    // The run went on to the next table, which also fails with its own cause.
    EXPECT_EQ(rowsOf("Table\\|Move Data\\|solo").size(), 1) << rows.join("\n").toStdString();

    // Started again, the server holds what the row says arrived.
    ASSERT_EQ(pgctl({QStringLiteral("-D"), dataDir, QStringLiteral("-l"), dataDir + "/../restart.log", QStringLiteral("-w"),
                     QStringLiteral("-o"),
                     QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -c port=%2")
                         .arg(QString::fromStdString(own["PGHOST"]), QString::fromStdString(own["PGPORT"])),
                     QStringLiteral("start")}),
              0);
    PGconn* conn = PQconnectdb(("host=" + own["PGHOST"] + " port=" + own["PGPORT"] + " dbname=" + own["PGDATABASE"] +
                                " user=" + own["PGUSER"])
                                   .c_str());
    std::unique_ptr<PGconn, decltype(&PQfinish)> keep(conn, PQfinish);
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* r = PQexec(conn, "SELECT count(*) FROM huge");
    const std::string held = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : PQresultErrorMessage(r);
    PQclear(r);
    EXPECT_TRUE(move[0].contains(QStringLiteral("|Not all data could be moved. %1 rows arrived; ").arg(QString::fromStdString(held))))
        << move[0].toStdString() << " holds " << held;
    EXPECT_NE(held, "400000");
}

// A required key field of a table that also has other checks, and that is
// master of no link, arrives NOT NULL.
TEST_F(Upsize, ARequiredFieldBesideOtherChecksArrivesNotNull) {
    toStatusPage(QStringLiteral("LITE"), {"customer.db", "orders.db"});
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);
    EXPECT_EQ(sqlite(lite_, "SELECT \"notnull\" FROM pragma_table_info('orders') WHERE name='ID'"), QStringList{"1"});
    EXPECT_EQ(sqlite(lite_, "SELECT \"notnull\" FROM pragma_table_info('orders') WHERE name='CUST'"), QStringList{"0"});
}

}  // namespace
