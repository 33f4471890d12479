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
