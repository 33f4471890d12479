#pragma once
// Reading the test cluster's answers in the wizard's PostgreSQL tests.
#include <QStringList>
#include <libpq-fe.h>

// Rows of a query, cells joined by "|" (NULL for an empty cell); a failed
// statement gives its error text as the one row.
[[maybe_unused]] inline QStringList pgRows(PGconn* conn, const QString& sql) {
    QStringList out;
    PGresult* r = PQexec(conn, sql.toUtf8().constData());
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(r); ++i) {
            QStringList cells;
            for (int c = 0; c < PQnfields(r); ++c)
                cells << (PQgetisnull(r, i, c) ? QStringLiteral("NULL") : QString::fromUtf8(PQgetvalue(r, i, c)));
            out << cells.join(QLatin1Char('|'));
        }
    } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        out << QString::fromUtf8(PQresultErrorMessage(r));
    }
    PQclear(r);
    return out;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

// The connection text of the test cluster's state (host, port, database, user).
[[maybe_unused]] inline std::string pgConnInfo(const std::map<std::string, std::string>& pg) {
    const auto get = [&](const char* k) {
        auto it = pg.find(k);
        return it == pg.end() ? std::string() : it->second;
    };
    return "host=" + get("PGHOST") + " port=" + get("PGPORT") + " dbname=" + get("PGDATABASE") + " user=" + get("PGUSER");
}

// A fresh database of the running test's own in the test cluster, so tests
// that run at once never read each other's tables or constraints. Returns
// its name, or the cluster's shared database when it cannot be made.
[[maybe_unused]] inline std::string pgOwnDatabase(const std::map<std::string, std::string>& pg) {
    const auto it = pg.find("PGDATABASE");
    const std::string shared = it == pg.end() ? std::string() : it->second;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "t_" + std::string(info ? info->test_suite_name() : "x") + "_" + (info ? info->name() : "x");
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '_';
    });
    name.resize(std::min<std::size_t>(name.size(), 63));
    PGconn* c = PQconnectdb(pgConnInfo(pg).c_str());
    bool made = false;
    if (PQstatus(c) == CONNECTION_OK) {
        PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").c_str()));
        PGresult* r = PQexec(c, ("CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0").c_str());
        made = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    PQfinish(c);
    return made ? name : shared;
}
