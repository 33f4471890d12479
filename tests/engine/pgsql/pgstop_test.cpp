// A PostgreSQL server stopped during a batch move: the move stops with a
// non-zero status naming the lost connection, and the table holds exactly
// the rows the result counts (whole batches committed before the stop).
// The test runs a cluster of its own, so stopping it disturbs no other test.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "engine/config.h"
#include "engine/pgsql/pgdb.h"
#include "engine/services/services.h"
#include "engine/session.h"
#include "tests/engine/testutil.h"

using namespace engine;
using namespace engine::services;

namespace {

std::string script() {
    const char* s = std::getenv("CORVANE_PG_CLUSTER_SCRIPT");
    return s ? s : "";
}

std::map<std::string, std::string> readState(const std::string& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

// pg_ctl on the cluster's data folder, as the user the server runs as.
int pgCtl(const std::map<std::string, std::string>& state, const std::string& args) {
    const char* bin = std::getenv("PG_BINDIR");
    const std::string pgctl = std::string(bin ? bin : "/usr/lib/postgresql/15/bin") + "/pg_ctl";
    std::string cmd = pgctl + " -D '" + state.at("CLUSTER_DIR") + "/data' " + args + " >/dev/null 2>&1";
    if (::geteuid() == 0) cmd = "runuser -u postgres -- " + cmd;
    return std::system(cmd.c_str());
}

long countRows(const std::map<std::string, std::string>& state, const std::string& table) {
    const std::string info = "host='" + state.at("PGHOST") + "' port=" + state.at("PGPORT") + " dbname=" +
                             state.at("PGDATABASE") + " user=" + state.at("PGUSER");
    PGconn* c = PQconnectdb(info.c_str());
    long n = -1;
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c, ("SELECT count(*) FROM " + table).c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK) n = std::atol(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    PQfinish(c);
    return n;
}

class PgStop : public ::testing::Test {
protected:
    void SetUp() override {
        if (script().empty()) GTEST_SKIP() << "CORVANE_PG_CLUSTER_SCRIPT names no cluster script";
        statePath_ = dir_.file("cluster.env");
        ASSERT_EQ(std::system(("bash '" + script() + "' start '" + statePath_ + "' >/dev/null").c_str()), 0);
        state_ = readState(statePath_);
        ASSERT_TRUE(state_.count("CLUSTER_DIR"));
        std::filesystem::create_directories(dir_.path() + "/data");
        std::filesystem::create_directories(dir_.path() + "/private");
        setPrivateDirectory(dir_.path() + "/private");
        const std::string cfg = "[\\SYSTEM\\INIT]\nDEFAULT DRIVER=DBASE\nLANGDRIVER=936\n"
                                "[\\DATABASES\\DATA\\DB INFO]\nTYPE=STANDARD\nPATH=" + dir_.path() + "/data\n"
                                "[\\DATABASES\\PG\\DB INFO]\nTYPE=PGSQL\nSERVER NAME=" + state_["PGHOST"] +
                                "\nPORT=" + state_["PGPORT"] + "\nDATABASE NAME=" + state_["PGDATABASE"] + "\n";
        enginetest::writeBytes(dir_.file("engine.cfg"), std::vector<std::uint8_t>(cfg.begin(), cfg.end()));
        setenv("CORVANE_ENGINE_CONFIG", dir_.file("engine.cfg").c_str(), 1);
        setenv("PGUSER", state_["PGUSER"].c_str(), 1);  // libpq's user; an alias naming one would ask for a password
        reloadSessionConfig();
    }
    void TearDown() override {
        pgsql::setCopyBatchRows(0);
        if (!statePath_.empty() && std::system(("bash '" + script() + "' stop '" + statePath_ + "' >/dev/null").c_str()) != 0)
            ADD_FAILURE() << "the test cluster did not stop";
    }

    enginetest::TempDir dir_;
    std::string statePath_;
    std::map<std::string, std::string> state_;
};

TEST_F(PgStop, TheMoveStopsNamingTheLostConnectionWithTrueCounts) {
    constexpr int kRows = 400000;
    FieldDef amt{"AMT", FieldType::Number, 12};
    amt.decimals = 2;
    const std::string src = dir_.path() + "/data/orders.dbf";
    createTable(src, TableType::DBase, {{"ID", FieldType::Number, 8}, {"NAME", FieldType::Alpha, 30}, amt});
    {
        auto w = appendToTable(src, TableType::DBase);
        for (int i = 1; i <= kRows; ++i)
            w->append({std::int64_t{i}, std::string("customer ") + std::to_string(i), *Decimal::parse(std::to_string(i) + ".10")});
        w->close();
    }
    const auto& e = api();
    DbHandle data = nullptr, pg = nullptr;
    ASSERT_EQ(e.openDatabase("DATA", nullptr, &data), 0) << lastErrorMessage();
    ASSERT_EQ(e.openDatabase("PG", nullptr, &pg), 0) << lastErrorMessage();
    ASSERT_EQ(e.execSql(pg, "CREATE TABLE orders (id INTEGER, name VARCHAR(30), amt NUMERIC(11,2))"), 0) << lastErrorMessage();
    CursorHandle from = nullptr, to = nullptr;
    ASSERT_EQ(e.openTable(data, "orders.dbf", nullptr, nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false, true, &from), 0);
    ASSERT_EQ(e.openTable(pg, "orders", nullptr, nullptr, 0, OpenMode::ReadWrite, ShareMode::Exclusive, false, true, &to), 0)
        << lastErrorMessage();
    pgsql::setCopyBatchRows(5000);

    // Once the first batches are in, the server is stopped as an
    // administrator stops it: sessions end, committed work stays.
    std::atomic<bool> stopped{false}, done{false};
    std::thread stopper([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < until) {
            if (countRows(state_, "orders") > 0) {
                stopped = pgCtl(state_, "-m fast -w stop") == 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    BatchMoveOptions opts;
    opts.sideDirectory = dir_.path() + "/data";
    opts.problemTable = "ORDERS_problems";
    opts.keyViolTable = "ORDERS_keyviol";
    BatchMoveResult res;
    const Status st = e.batchMove(from, to, &opts, &res);
    const std::string message = lastErrorMessage();
    done = true;
    stopper.join();
    ASSERT_TRUE(stopped) << "the move ended before the server was stopped";
    e.closeCursor(&from);
    e.closeCursor(&to);
    e.closeDatabase(&pg);
    e.closeDatabase(&data);

    EXPECT_NE(st, 0);
    EXPECT_TRUE(res.targetFailed);
    EXPECT_NE(message.find("connection"), std::string::npos) << message;
    EXPECT_EQ(res.problems, 0u) << "no row is set aside for the server's failure";
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/data/ORDERS_problems.db"));
    EXPECT_LT(res.moved, static_cast<std::uint32_t>(kRows));
    // Started again, the server holds exactly the rows counted.
    ASSERT_EQ(pgCtl(state_, "-w -t 60 restart"), 0);
    EXPECT_EQ(countRows(state_, "orders"), static_cast<long>(res.moved));
}

}  // namespace
