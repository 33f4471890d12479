/*
 * Turns a table mapping into SQL for the target server and runs it: a CREATE TABLE with columns,
 * NOT NULL, range checks and primary key, then an ALTER TABLE that adds the foreign keys.
 * SqlDialect::Current captures the target driver, whether identifiers are quoted, and lookups of
 * native types and reserved words. The identifier and literal helpers use it so that names and
 * values come out in the server's own form. On SQLite the foreign keys go into the CREATE TABLE
 * and the ALTER step writes nothing. On a QUELMIRA target each step runs in a transaction that
 * end() finishes when the step succeeds, and that the guard's destructor ends otherwise.
 */
#include "wizard/sqltext.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

#include "wizard/databases.h"
#include "wizard/integrity.h"
#include "wizard/run.h"
#include "wizard/smalldialogs.h"

namespace wizard {
namespace {

const svc::EntryPoints& E() { return svc::api(); }
QString q(const char* s) { return QString::fromUtf8(s); }
bool is(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }
bool exactly(const QString& a, const char* b) { return a == QLatin1String(b); }

// Field numbers are 1-based; 0 or anything past the last field yields an empty name.
QString fieldName(const TableMapping& t, int fieldNum) {
    if (fieldNum < 1 || fieldNum > static_cast<int>(t.TargetFields.size())) return {};
    return q(t.TargetFields[static_cast<std::size_t>(fieldNum - 1)].name);
}

bool sourceIsDbase(const TableMapping& t) { return is(q(t.SourceProps.tableType), "DBASE"); }

// Key field list of a link's own side, in target names.
QString linkKeys(const SqlDialect& d, const TableMapping& t, const svc::LinkDesc& l) {
    // At most kMaxKeyFields numbers are read, even when keyFieldCount claims more.
    QStringList names;
    for (int k = 0; k < l.keyFieldCount && k < static_cast<int>(svc::kMaxKeyFields); ++k)
        names << SqlIdentifier(d, fieldName(t, l.thisKeys[k]));
    return names.join(QLatin1Char(','));
}

// A dBASE source keys its links by the first field of its first index.
int dbaseKeyField(const TableMapping& t) {
    // 0 stands for none, since field numbers start at 1; fieldName turns it into an empty name.
    if (t.SourceIndexes.empty() || t.SourceIndexes[0].keyFieldCount == 0) return 0;
    return t.SourceIndexes[0].keyFields[0];
}

// Constraint names of an MSACCESS target: the table's name and a suffix,
// kept to a plain identifier.
QString constraintName(const SqlDialect& d, const TableMapping& t, const QString& suffix) {
    // Example: table ORDERS with suffix F1 gives ORDERSF1, quoted only if SqlIdentifier requires
    // it.
    return SqlIdentifier(d, t.TargetName + suffix);
}

// Ends a transaction begun on the target in every case.
struct TransactionGuard {
    svc::DbHandle db = nullptr;
    bool begun = false;
    // A failed begin throws through Check before begun is set, so the destructor leaves it alone.
    void begin(svc::DbHandle target) {
        db = target;
        Check(E().beginTransaction(db, engine::Isolation::RepeatableRead));
        begun = true;
    }
    void end() {
        if (!begun) return;
        // Cleared before the call, so that if Check throws on a failed end, the destructor does
        // not end the transaction a second time.
        begun = false;
        Check(E().endTransaction(db, true));
    }
    ~TransactionGuard() {
        // Reached with begun still set only when end() was never called, as when an exception
        // leaves the step; it then ends with false and ignores the result.
        if (begun) E().endTransaction(db, false);
    }
};

bool isQuelmira() { return is(Db().TargetDriverType, "QUELMIRA"); }

}  // namespace

SqlDialect SqlDialect::Current() {
    SqlDialect d;
    d.DriverType = Db().TargetDriverType;
    // Only ORACLE and DB2 quote every name, and only when the QuoteIdentifiers setting is on;
    // other targets quote a name only when it needs it.
    d.Quote = (is(d.DriverType, "ORACLE") || is(d.DriverType, "DB2")) && Db().QuoteIdentifiers;
    // Copies are captured by value so the c_str() pointers stay valid whenever the lambda runs
    // later; an empty table type is passed as null.
    const std::string driver = Db().TargetDriverType.toStdString();
    const std::string tableType = Db().TargetTableType.toStdString();
    d.Types = [driver, tableType](const QString& name, svc::FieldTypeDesc& out) {
        return E().getFieldTypeDesc(driver.c_str(), tableType.empty() ? nullptr : tableType.c_str(),
                                    name.toStdString().c_str(), &out) == 0;
    };
    // The engine's valid name of a server's reserved word differs from it.
    if (DriverCategory(d.DriverType) == 3) {
        // A name counts as reserved when the engine's valid form differs from it other than in
        // case. A failed engine call counts as not reserved.
        d.Reserved = [driver](const QString& name) {
            char out[svc::kTableNameSize] = {};
            if (E().validName(driver.c_str(), name.toStdString().c_str(), svc::NameKind::Table, nullptr, out,
                              sizeof out) != 0)
                return false;
            return QString::fromUtf8(out).compare(name, Qt::CaseInsensitive) != 0;
        };
    }
    return d;
}

QString ServerName(const SqlDialect& d, const QString& name) {
    // Only PGSQL is changed, and only ASCII A-Z is lowered: "Orders" becomes "orders", while "Ä"
    // stays as it is.
    if (!is(d.DriverType, "PGSQL")) return name;
    QString out = name;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = c.toLower();
    return out;
}

QString SqlIdentifier(const SqlDialect& d, const QString& given) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QString name = ServerName(d, given);
    // A name stays bare only when quoting is off, it is a plain ASCII identifier and it is not
    // reserved. Otherwise it is wrapped in double quotes with inner quotes doubled: Order Date
    // becomes "Order Date", and O"K becomes "O""K".
    if (!d.Quote && plain.match(name).hasMatch() && !(d.Reserved && d.Reserved(name))) return name;
    QString inner = name;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString SqlLiteral(const engine::Value& v) {
    auto quoted = [](QString s) { return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\''); };
    if (const auto* i = std::get_if<std::int64_t>(&v)) return QString::number(*i);
    // 17 significant digits let the text read back as the same double. Infinity and NaN give an
    // empty literal, which the CHECK writers leave out.
    if (const auto* f = std::get_if<double>(&v)) return std::isfinite(*f) ? QString::number(*f, 'g', 17) : QString();
    if (const auto* x = std::get_if<engine::Decimal>(&v)) return QString::fromStdString(x->text);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto* s = std::get_if<std::string>(&v)) return quoted(QString::fromStdString(*s));
    // Date days count 0001-01-01 as day 1, so days 32 gives 0001-02-01.
    const qint64 day1 = QDate(1, 1, 1).toJulianDay();
    if (const auto* dt = std::get_if<engine::Date>(&v))
        return quoted(QDate::fromJulianDay(day1 + dt->days - 1).toString(Qt::ISODate));
    if (const auto* tm = std::get_if<engine::Time>(&v))
        return quoted(QTime::fromMSecsSinceStartOfDay(tm->ms).toString(QStringLiteral("HH:mm:ss")));
    if (const auto* ts = std::get_if<engine::Timestamp>(&v)) {
        const auto ms = static_cast<qint64>(ts->ms);
        // The whole-day part counts like a Date's days. Example: 2 days plus 3600000 ms gives
        // day1+1, that is 0001-01-02, at 01:00:00.
        const qint64 days = ms / 86400000;
        const QDate date = QDate::fromJulianDay(day1 + days - 1);
        const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms % 86400000));
        return quoted(date.toString(Qt::ISODate) + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss")));
    }
    // Any other alternative yields an empty literal, which callers skip.
    return {};
}

bool LookupTargetTypeDesc(const SqlDialect& d, const FieldTypeList& items, std::uint16_t code,
                          svc::FieldTypeDesc& out) {
    // codes and names are parallel lists, walked up to the shorter one. The first matching code
    // decides, so a failed name lookup returns false without trying later entries.
    for (std::size_t i = 0; i < items.codes.size() && i < static_cast<std::size_t>(items.names.size()); ++i) {
        if (items.codes[i] != code) continue;
        svc::FieldTypeDesc desc;
        if (!d.Types || !d.Types(items.names[static_cast<int>(i)], desc)) return false;
        out = desc;
        return true;
    }
    return false;
}

QString BuildCreateTableSql(const SqlDialect& d, const TableMapping& t, const FieldTypeList& items) {
    const QString& target = d.DriverType;
    const bool access = exactly(target, "MSACCESS");
    SqlTextBuffer sql;
    sql << "CREATE TABLE " << SqlIdentifier(d, t.TargetName) << " (";
    const int count = static_cast<int>(t.TargetFields.size());
    for (int i = 0; i < count; ++i) {
        const svc::FieldDesc& f = t.TargetFields[static_cast<std::size_t>(i)];
        svc::FieldTypeDesc D;
        LookupTargetTypeDesc(d, items, f.type, D);
        const QString native = q(D.nativeSqlType);
        const QString column = SqlIdentifier(d, q(f.name));
        sql << column << " ";
        bool sizeInType = false;
        if (exactly(target, "SYBASE")) {
            // SYBASE gets the native type in lower case.
            sql << native.toLower();
        } else if (exactly(target, "DB2") && (D.logical == svc::logical::Bytes || D.logical == svc::logical::VarBytes) &&
                   native.contains(QLatin1Char('('))) {
            // The size goes right after the first '(': a native text "T() S" with units1 20
            // becomes "T(20) S".
            const int p = native.indexOf(QLatin1Char('('));
            sql << native.left(p + 1) << QString::number(f.units1) << native.mid(p + 1);
            sizeInType = true;
        } else {
            sql << native;
        }
        const bool sized = D.logical == svc::logical::String || D.logical == svc::logical::Bytes ||
                           D.logical == svc::logical::VarBytes || is(native, "DECIMAL") || is(native, "NUMERIC") ||
                           is(native, "NUMBER");
        // A size is written only when units1 is set, not already inside the type, and the type
        // allows more than one size. A fixed units2 gives one number; otherwise precision and
        // scale are written, so DECIMAL with 10 and 2 becomes DECIMAL(10,2).
        if (sized && f.units1 != 0 && !sizeInType && D.minUnits1 != D.maxUnits1) {
            if (D.minUnits2 == D.maxUnits2)
                sql << "(" << QString::number(f.units1) << ")";
            else
                sql << "(" << QString::number(f.units1) << "," << QString::number(f.units2) << ")";
        }
        bool notNull = false;
        const int c = FindValidityCheck(t, i + 1);
        // A negative or out-of-range index means the field has no validity check. MSACCESS takes
        // neither NOT NULL nor CHECK from a check.
        if (c >= 0 && c < static_cast<int>(t.TargetChecks.size())) {
            const svc::ValCheckDesc& v = t.TargetChecks[static_cast<std::size_t>(c)];
            if (!access) {
                // A required field with a default stays nullable.
                if (v.required && !v.hasDefault) {
                    sql << " NOT NULL";
                    notNull = true;
                }
                // Values go in as literals of the target, never pasted as text.
                if (v.hasMinimum) {
                    const QString lit = SqlLiteral(v.minimum);
                    if (!lit.isEmpty()) sql << " CHECK(" << column << ">=" << lit << ")";
                }
                if (v.hasMaximum) {
                    const QString lit = SqlLiteral(v.maximum);
                    if (!lit.isEmpty()) sql << " CHECK(" << column << "<=" << lit << ")";
                }
            }
        }
        // Fields of the first master link with these keys become NOT NULL, as the primary key
        // needs. A dBASE source uses only the first field of its first index.
        if (!notNull) {
            for (const auto& l : t.Links) {
                if (l.kind != svc::LinkKind::Master) continue;
                bool key = false;
                if (!sourceIsDbase(t)) {
                    for (int k = 0; k < l.keyFieldCount && k < static_cast<int>(svc::kMaxKeyFields); ++k)
                        if (l.thisKeys[k] == i + 1) key = true;
                } else {
                    key = dbaseKeyField(t) == i + 1;
                }
                if (key) {
                    sql << " NOT NULL";
                    notNull = true;
                    break;
                }
            }
        }
        // SYBASE and MSSQL get an explicit NULL on nullable non-boolean columns.
        if (!notNull && D.logical != svc::logical::Boolean && (is(target, "SYBASE") || is(target, "MSSQL")))
            sql << " NULL";
        if (i + 1 < count) sql << ",";
    }
    // Only the first master link gives a primary key: the loop breaks after it even when no keys
    // came out. A dBASE expression index gives none.
    for (const auto& l : t.Links) {
        if (l.kind != svc::LinkKind::Master) continue;
        QString keys;
        if (!sourceIsDbase(t)) {
            keys = linkKeys(d, t, l);
        } else if (!t.SourceIndexes.empty() && !t.SourceIndexes[0].expression && dbaseKeyField(t) > 0) {
            keys = SqlIdentifier(d, fieldName(t, dbaseKeyField(t)));
        }
        if (!keys.isEmpty()) {
            // MSACCESS names the key after the table with suffix P0.
            if (access)
                sql << ",CONSTRAINT " << constraintName(d, t, QStringLiteral("P0")) << " PRIMARY KEY(";
            else
                sql << ",PRIMARY KEY(";
            sql << keys << ")";
        }
        break;
    }
    // SQLite adds no foreign key to an existing table: its keys are part of
    // the table from the start.
    if (is(target, "SQLITE")) {
        for (const auto& l : t.Links) {
            if (l.kind != svc::LinkKind::Dependent) continue;
            const QString keys =
                sourceIsDbase(t) ? SqlIdentifier(d, fieldName(t, dbaseKeyField(t))) : linkKeys(d, t, l);
            sql << ",FOREIGN KEY(" << keys << ") REFERENCES "
                << SqlIdentifier(d, ResolveLinkedTableName(q(l.linkedTable)));
        }
    }
    sql << ")";
    return sql.text();
}

std::optional<QString> BuildAddForeignKeySql(const SqlDialect& d, const TableMapping& t) {
    const QString& target = d.DriverType;
    if (t.Links.empty() || is(target, "SQLITE")) return std::nullopt;
    SqlTextBuffer sql;
    sql << "ALTER TABLE " << SqlIdentifier(d, t.TargetName) << " ";
    int written = 0;
    for (const auto& l : t.Links) {
        if (l.kind != svc::LinkKind::Dependent) continue;
        // Example for two dependent links. MSSQL writes "ADD FOREIGN KEY(a) REFERENCES M1, FOREIGN
        // KEY(b) REFERENCES M2". ORACLE repeats " ADD" without a comma, and other targets write ",
        // ADD". MSACCESS names each constraint F0, F1 and so on.
        if (exactly(target, "MSACCESS")) {
            // Each constraint gets a name of its own, one clause after another.
            if (written > 0) sql << ", ";
            sql << "ADD CONSTRAINT " << constraintName(d, t, QStringLiteral("F") + QString::number(written))
                << " FOREIGN KEY(";
        } else if (written == 0) {
            sql << "ADD FOREIGN KEY(";
        } else if (exactly(target, "MSSQL") || exactly(target, "SYBASE")) {
            sql << ", FOREIGN KEY(";
        } else if (exactly(target, "ORACLE")) {
            sql << " ADD FOREIGN KEY(";
        } else {
            sql << ", ADD FOREIGN KEY(";
        }
        if (!sourceIsDbase(t))
            sql << linkKeys(d, t, l);
        else
            sql << SqlIdentifier(d, fieldName(t, dbaseKeyField(t)));
        sql << ") REFERENCES " << SqlIdentifier(d, ResolveLinkedTableName(q(l.linkedTable)));
        ++written;
    }
    // No dependent link means no statement at all.
    if (written == 0) return std::nullopt;
    // QUELMIRA takes a trailing semicolon.
    if (is(target, "QUELMIRA")) sql << ";";
    return sql.text();
}

bool CreateTargetTableSql(QWidget* parent, TableMapping& t, const FieldTypeList& items) {
    TransactionGuard tx;
    // Only QUELMIRA runs in a transaction; elsewhere tx.end() does nothing.
    if (isQuelmira()) tx.begin(Db().TargetDatabase);
    const QString native = QString::fromStdString(t.TargetNameNative);
    // An existing table matches by its exact native name or by the target name in any case.
    if (Db().TargetTableNames.contains(native, Qt::CaseSensitive) ||
        Db().TargetTableNames.contains(t.TargetName, Qt::CaseInsensitive)) {
        // Cancel returns false and creates nothing. Append (mrIgnore) returns true and keeps the
        // existing table as it is. Overwrite drops the table and goes on to create it.
        const int answer = AskOverwrite(parent, t.TargetName);
        if (answer == mrCancel) {
            tx.end();
            return false;
        }
        if (answer == mrIgnore) {
            tx.end();
            return true;
        }
        Check(E().deleteTable(Db().TargetDatabase, t.TargetNameNative.c_str(), nullptr));
    }
    // The target is told while a CREATE TABLE text is built for it.
    constexpr std::uint32_t kBuildingCreateText = 0x4ffff;
    const std::uint32_t on = 1, off = 0;
    Check(E().setProp(Db().TargetDatabase, kBuildingCreateText, &on, sizeof on));
    QString text;
    try {
        text = BuildCreateTableSql(SqlDialect::Current(), t, items);
    } catch (...) {
        // The property is switched off again when the build throws. This call's result is ignored
        // so that the build's own exception goes on unchanged.
        E().setProp(Db().TargetDatabase, kBuildingCreateText, &off, sizeof off);
        throw;
    }
    Check(E().setProp(Db().TargetDatabase, kBuildingCreateText, &off, sizeof off));
    // If execution fails, Check throws and the guard ends the transaction with false.
    Check(E().execSql(Db().TargetDatabase, text.toStdString().c_str()));
    tx.end();
    return true;
}

void AddForeignKeysSql(TableMapping& t) {
    TransactionGuard tx;
    if (isQuelmira()) tx.begin(Db().TargetDatabase);
    // Nothing is executed when BuildAddForeignKeySql gives no text, but the transaction is still
    // ended.
    if (const auto text = BuildAddForeignKeySql(SqlDialect::Current(), t))
        Check(E().execSql(Db().TargetDatabase, text->toStdString().c_str()));
    tx.end();
}

}  // namespace wizard
