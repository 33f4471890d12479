/*
 * Adapts an SQLite file to the engine's Database, RowStream and RowWriter interfaces.
 * SqliteDatabase opens a shared Connection that each stream and writer also holds, so the handle
 * closes only when the last holder is destroyed, rolling back any open transaction. When tables
 * are created, declaredType turns engine field types into SQLite declared types;
 * fieldFromSqliteType reads those declarations back when the schema is inspected. readValue and
 * SqliteWriter::bind convert values in each direction, storing exact decimals as text. Table names
 * given by callers are first resolved to their stored spelling.
 */
#include "engine/sqlite/sqlitedb.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

#include "engine/errors.h"
#include "engine/sqlite/sqlshared.h"

namespace engine::sqlite {
namespace {

using sql::quoteIdent;
using sql::upperAscii;

// One prepared statement, finalized when it goes.
class Stmt {
public:
    // On a failed prepare, any partial handle is finalized and the message is raised through
    // serverFail. The message is copied first, so the finalize cannot affect it.
    Stmt(sqlite3* db, const std::string& text, const std::string& where) {
        if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &stmt_, nullptr) != SQLITE_OK) {
            std::string m = sqlite3_errmsg(db);
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            sql::serverFail(where, m);
        }
    }
    // Finalizing a null statement is a no-op in SQLite, so a Stmt whose prepare failed is harmless
    // to destroy.
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::string columnText(sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    // The text is fetched before the byte count, so the count describes the text form; embedded
    // zero bytes are kept, and a NULL column gives an empty string.
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// The numbers inside "(...)" of a declared type; -1 when absent.
void typeArgs(const std::string& declared, int& a, int& b) {
    // Both values start at -1. For example, "DECIMAL TEXT(10,2)" gives a=10, b=2; "VARCHAR(40)"
    // gives a=40, b=-1; "INTEGER" leaves both at -1. The comma is only looked for after the
    // parenthesis.
    a = b = -1;
    auto open = declared.find('(');
    if (open == std::string::npos) return;
    a = std::atoi(declared.c_str() + open + 1);
    auto comma = declared.find(',', open);
    if (comma != std::string::npos) b = std::atoi(declared.c_str() + comma + 1);
}

bool has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// The digits assumed on each side of the point when a DECIMAL TEXT type names none, so size 32 and
// precision 64.
constexpr int kFreeDecimals = 32;

// The declared type written for a field (the first listed type of its
// engine type, or a stand-in for the types not listed).
std::string declaredType(const FieldDef& f) {
    switch (f.type) {
    // A size of zero or less is written as VARCHAR(255).
    case FieldType::Alpha: return "VARCHAR(" + std::to_string(f.size > 0 ? f.size : 255) + ")";
    case FieldType::Short: return "SMALLINT";
    case FieldType::Long:
    case FieldType::AutoInc: return "INTEGER";
    case FieldType::Number:
        // Text affinity keeps every digit of an exact number.
        if (const int p = sql::exactDigits(f)) return "DECIMAL TEXT(" + std::to_string(p) + "," + std::to_string(f.decimals) + ")";
        if (sql::integerWidth(f)) return "INTEGER";
        return "DOUBLE";
    case FieldType::Money: return "NUMERIC";
    // A precision of zero or less is written as 32 digits. For example, precision 0 and size 4
    // give DECIMAL TEXT(32,4), which fieldFromSqliteType reads back with precision 0.
    case FieldType::BCD: return "DECIMAL TEXT(" + std::to_string(f.precision > 0 ? f.precision : 32) + "," + std::to_string(f.size) + ")";
    case FieldType::Date: return "DATE";
    case FieldType::Time: return "TIME";
    case FieldType::Timestamp: return "TIMESTAMP";
    case FieldType::Logical: return "BOOLEAN";
    case FieldType::Memo:
    case FieldType::FmtMemo: return "TEXT";
    case FieldType::Blob:
    case FieldType::OLE:
    case FieldType::Graphic: return "BLOB";
    case FieldType::Bytes: return "VARBINARY(" + std::to_string(f.size > 0 ? f.size : 255) + ")";
    }
    // Reached only when f.type holds a value outside the enumerators listed in the switch.
    return "BLOB";
}

// NULL always becomes an empty Value. The first switch converts a storage class that suits the
// field's type; anything it does not take falls to the second switch, which returns the raw
// storage class.
Value readValue(sqlite3_stmt* s, int i, const FieldDef& f) {
    const int t = sqlite3_column_type(s, i);
    if (t == SQLITE_NULL) return std::monostate{};
    switch (f.type) {
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        if (t == SQLITE_INTEGER) return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
        if (t == SQLITE_FLOAT) return sqlite3_column_double(s, i);
        break;
    case FieldType::Number:
    case FieldType::Money:
        // Number and Money come back as double even when SQLite stored an integer.
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_column_double(s, i);
        break;
    case FieldType::BCD:
        // For a BCD field, a REAL is turned into text through numberText and an INTEGER into its
        // decimal digits; TEXT falls through and comes back as the string stored.
        if (t == SQLITE_FLOAT) return sql::numberText(sqlite3_column_double(s, i));
        if (t == SQLITE_INTEGER) return std::to_string(sqlite3_column_int64(s, i));
        break;
    case FieldType::Logical:
        // Any nonzero number is true.
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_column_double(s, i) != 0;
        if (t == SQLITE_TEXT) {
            std::string v = upperAscii(columnText(s, i));
            // Text is upper-cased first, so "yes" and "True" are accepted; text such as "maybe"
            // falls through and comes back as a string.
            if (v == "T" || v == "TRUE" || v == "Y" || v == "YES" || v == "1") return true;
            if (v == "F" || v == "FALSE" || v == "N" || v == "NO" || v == "0") return false;
        }
        break;
    case FieldType::Date:
        if (t == SQLITE_TEXT) {
            Date d;
            if (sql::parseDate(columnText(s, i), d)) return d;
        }
        break;
    case FieldType::Time:
        if (t == SQLITE_TEXT) {
            Time tm;
            if (sql::parseTime(columnText(s, i), tm)) return tm;
        }
        break;
    case FieldType::Timestamp:
        if (t == SQLITE_TEXT) {
            Timestamp ts;
            if (sql::parseTimestamp(columnText(s, i), ts)) return ts;
        }
        break;
    case FieldType::Blob:
    case FieldType::OLE:
    case FieldType::Graphic:
    case FieldType::Bytes: {
        // Any non-NULL storage class becomes bytes here, since sqlite3_column_blob also returns
        // text and numbers as bytes.
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
        const int n = sqlite3_column_bytes(s, i);
        return Bytes{std::vector<std::uint8_t>(p, p + n)};
    }
    default: break;
    }
    // What the column holds when it does not fit the declared type: the
    // target decides whether it takes it.
    switch (t) {
    // For example, the text "abc" stored in a Date column returns as the string "abc".
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: return sqlite3_column_double(s, i);
    case SQLITE_BLOB: {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
        return Bytes{std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(s, i))};
    }
    default: return columnText(s, i);
    }
}

// The connection lives as long as its database, readers and writers;
// whatever transaction is still open when the last goes is rolled back.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() {
        if (!db) return;
        // Autocommit being off means a transaction is still open.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
};
using ConnectionPtr = std::shared_ptr<Connection>;

class SqliteStream : public RowStream {
public:
    // Members are built in declaration order, so keep_ is set before db_ reads from it. The SELECT
    // is prepared here, so a bad table name throws at construction. stmt_ is destroyed before
    // keep_, so the statement is finalized before the connection can close.
    SqliteStream(ConnectionPtr conn, const std::string& table, std::vector<FieldDef> fields, std::size_t hint)
        : keep_(std::move(conn)), db_(keep_->db), table_(table), fields_(std::move(fields)), hint_(hint),
          stmt_(db_, "SELECT * FROM " + quoteIdent(table), table) {}
    const std::vector<FieldDef>& fields() const override { return fields_; }
    std::size_t rowCountHint() const override { return hint_; }
    int codePage() const override { return 65001; }
    bool next(Row& r) override {
        // After SQLITE_DONE the statement is never stepped again; every later call returns false.
        if (done_) return false;
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_DONE) {
            done_ = true;
            return false;
        }
        if (rc != SQLITE_ROW) sql::serverFail(table_, sqlite3_errmsg(db_));
        r.resize(fields_.size());
        // Column i of SELECT * is paired with fields_[i]; readTable takes both from the table's
        // column order.
        for (std::size_t i = 0; i < fields_.size(); ++i) r[i] = readValue(stmt_.get(), static_cast<int>(i), fields_[i]);
        return true;
    }

private:
    ConnectionPtr keep_;
    sqlite3* db_;
    std::string table_;
    std::vector<FieldDef> fields_;
    std::size_t hint_;
    Stmt stmt_;
    bool done_ = false;
};

// Every row through one prepared INSERT, all in one transaction (its own
// when the database is not already in one). A refused row raises from
// append(); SQLite undoes only that statement, so the writer goes on.
class SqliteWriter : public RowWriter {
public:
    SqliteWriter(ConnectionPtr conn, const std::string& table, std::vector<FieldDef> fields)
        : keep_(std::move(conn)), db_(keep_->db), table_(table), fields_(std::move(fields)), stmt_(db_, insertText(table, fields_), table) {
        // Each field binds at most one made text, so this reserve covers a whole row.
        texts_.reserve(fields_.size());
        // Inside a transaction a caller began, rows join it, and close() commits nothing.
        if (sqlite3_get_autocommit(db_)) {
            exec("BEGIN");
            ownTransaction_ = true;
        }
    }
    ~SqliteWriter() override {
        try {
            // Destruction commits through close(). An EngineError is caught here and not rethrown,
            // and an owned transaction still open is rolled back.
            close();
        } catch (const EngineError&) {
            if (ownTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    const std::vector<FieldDef>& fields() const override { return fields_; }

    void append(const Row& r) override {
        if (closed_) fail(status::NotOpen, table_, "rows are appended after the writer was closed");
        if (r.size() != fields_.size())
            fail(status::InvalidArgument, table_,
                 "a row of " + std::to_string(r.size()) + " values for " + std::to_string(fields_.size()) + " fields");
        sqlite3_stmt* s = stmt_.get();
        // Resets the previous step; every parameter is then bound again from the new row.
        sqlite3_reset(s);
        // Texts made here live until the step is done; the room for one per
        // field is kept, so binding never moves them.
        texts_.clear();
        for (std::size_t i = 0; i < r.size(); ++i) bind(s, static_cast<int>(i) + 1, fields_[i], r[i], texts_);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) {
            std::string m = sqlite3_errmsg(db_);
            // The message and extended code are captured before the reset.
            const int code = sqlite3_extended_errcode(db_);
            sqlite3_reset(s);
            // A duplicate key leaves the transaction open, so later rows can still be appended.
            if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE)
                fail(status::KeyViolation, table_, m);
            // A row's own values break a constraint or a limit; anything
            // else (disk full, I/O, a lock, no permission) is the database's.
            const int primary = code & 0xFF;
            if (primary != SQLITE_CONSTRAINT && primary != SQLITE_MISMATCH && primary != SQLITE_TOOBIG && primary != SQLITE_RANGE)
                failed(m);
            // Row-level errors are raised without closing the writer, since SQLite undid only this
            // statement.
            sql::serverFail(table_, m);
        }
        // Counts the rows accepted; failed() reports this number.
        ++given_;
    }

    void close() override {
        if (closed_) return;
        // closed_ is set before the commit, so a failed commit is never retried when the
        // destructor calls close() again.
        closed_ = true;
        if (ownTransaction_) {
            char* err = nullptr;
            if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, &err) != SQLITE_OK) {
                std::string m = err ? err : sqlite3_errmsg(db_);
                sqlite3_free(err);
                failed(m);
            }
            ownTransaction_ = false;
        }
    }

private:
    // The database failed as a whole: SQLite may have rolled the
    // transaction back already (a full disk does); what is left of it goes
    // too, so the table holds none of the rows given, and the writer stops.
    [[noreturn]] void failed(const std::string& message) {
        closed_ = true;
        // Whatever transaction is open is rolled back, including one the caller began.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        ownTransaction_ = false;
        throw TargetFailed(status::WriteFailed,
                           table_ + ": " + message + "; the table keeps none of the " + std::to_string(given_) + " rows given", 0);
    }

    // For example, fields a and b give INSERT INTO <table> (<a>,<b>) VALUES (?,?), with every name
    // quoted by quoteIdent.
    static std::string insertText(const std::string& table, const std::vector<FieldDef>& fields) {
        std::string cols, marks;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) {
                cols += ",";
                marks += ",";
            }
            cols += quoteIdent(fields[i].name);
            marks += "?";
        }
        return "INSERT INTO " + quoteIdent(table) + " (" + cols + ") VALUES (" + marks + ")";
    }

    void exec(const char* text) {
        char* err = nullptr;
        if (sqlite3_exec(db_, text, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            sql::serverFail(table_, m);
        }
    }

    void bindText(sqlite3_stmt* s, int n, std::string text, std::vector<std::string>& texts) {
        texts.push_back(std::move(text));
        // SQLITE_STATIC makes SQLite use the buffer without copying, so the string must stay in
        // texts_ until the step; texts_ is only cleared by the next append().
        sqlite3_bind_text(s, n, texts.back().data(), static_cast<int>(texts.back().size()), SQLITE_STATIC);
    }

    void bind(sqlite3_stmt* s, int n, const FieldDef& f, const Value& v, std::vector<std::string>& texts) {
        // These columns are declared DECIMAL TEXT, so integers and doubles bound to them go in as
        // text.
        const bool decimalText = f.type == FieldType::BCD || sql::exactDigits(f) > 0;
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    sqlite3_bind_null(s, n);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    if (decimalText)
                        bindText(s, n, std::to_string(x), texts);
                    else
                        sqlite3_bind_int64(s, n, x);
                } else if constexpr (std::is_same_v<T, double>) {
                    // SQLite would store a NaN as NULL: refuse it rather than lose it.
                    if (std::isnan(x)) fail(status::InvalidArgument, table_, f.name + ": NaN is not a number");
                    if (decimalText)
                        bindText(s, n, sql::numberText(x), texts);
                    else
                        sqlite3_bind_double(s, n, x);
                } else if constexpr (std::is_same_v<T, bool>) {
                    // Stored as 0 or 1; readValue's Logical case turns these back into bool.
                    sqlite3_bind_int(s, n, x ? 1 : 0);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // Bound without copying: the row passed to append() outlives the step.
                    sqlite3_bind_text(s, n, x.data(), static_cast<int>(x.size()), SQLITE_STATIC);
                } else if constexpr (std::is_same_v<T, Bytes>) {
                    // A null pointer would bind NULL, so an empty byte vector binds "" to store a
                    // zero-length blob instead.
                    sqlite3_bind_blob(s, n, x.data.empty() ? "" : static_cast<const void*>(x.data.data()),
                                      static_cast<int>(x.data.size()), SQLITE_STATIC);
                } else if constexpr (std::is_same_v<T, Date>) {
                    bindText(s, n, sql::dateText(x, false), texts);
                } else if constexpr (std::is_same_v<T, Time>) {
                    // 86400000 is the number of milliseconds in a day, so valid times run from 0
                    // to 23:59:59.999.
                    if (x.ms < 0 || x.ms >= 86400000) fail(status::InvalidArgument, table_, f.name + ": time of day out of range");
                    bindText(s, n, sql::timeText(x), texts);
                } else if constexpr (std::is_same_v<T, Timestamp>) {
                    if (!std::isfinite(x.ms)) fail(status::InvalidArgument, table_, f.name + ": timestamp out of range");
                    bindText(s, n, sql::timestampText(x, false), texts);
                } else if constexpr (std::is_same_v<T, Decimal>) {
                    // A column of another affinity would turn the text into a
                    // double: only a decimal the double keeps goes there.
                    const bool integer = f.type == FieldType::Short || f.type == FieldType::Long || f.type == FieldType::AutoInc;
                    const bool real = f.type == FieldType::Number || f.type == FieldType::Money;
                    // Only integer fields try toInt64. When it yields no value, an integer field
                    // reaches the last branch and is bound as text.
                    const auto whole = integer ? x.toInt64() : std::nullopt;
                    if (decimalText) {
                        bindText(s, n, x.text, texts);
                    } else if (whole) {
                        sqlite3_bind_int64(s, n, *whole);
                    } else if (real) {
                        // exactDouble giving no value means the decimal cannot be held exactly, so
                        // the row is refused rather than rounded.
                        const auto d = x.exactDouble();
                        if (!d) fail(status::InvalidArgument, table_, f.name + ": the number " + x.text + " has more digits than the field keeps");
                        sqlite3_bind_double(s, n, *d);
                    } else {
                        bindText(s, n, x.text, texts);
                    }
                }
            },
            v);
    }

    ConnectionPtr keep_;
    sqlite3* db_;
    std::string table_;
    std::vector<FieldDef> fields_;
    Stmt stmt_;
    std::vector<std::string> texts_;
    std::uint64_t given_ = 0;
    bool ownTransaction_ = false;
    bool closed_ = false;
};

class SqliteDatabase : public Database {
public:
    SqliteDatabase(const std::string& path, bool readOnly) : path_(path) {
        // A read-only open never creates the file.
        const int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // NOMUTEX turns off SQLite's locking of this connection, so it must not be used from two
        // threads at once.
        const int rc = sqlite3_open_v2(path.c_str(), &conn_->db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        db_ = conn_->db;
        // A failed open can still return a handle carrying the message; a null handle means memory
        // ran out.
        if (rc != SQLITE_OK) fail(status::OpenFailed, path, db_ ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_extended_result_codes(db_, 1);
        // Extended codes are needed by append()'s error sorting. The busy timeout waits up to 5000
        // ms on a locked file before reporting busy.
        sqlite3_busy_timeout(db_, 5000);
        // A file that is not a database is found at the first read.
        tableNames();
    }

    std::string driverName() const override { return "SQLITE"; }
    DriverCategory category() const override { return DriverCategory::SqlServer; }
    std::string languageDriver() const override {
        Stmt s(db_, "PRAGMA encoding", path_);
        if (sqlite3_step(s.get()) == SQLITE_ROW) return columnText(s.get(), 0);
        return "UTF-8";
    }

    std::vector<std::string> tableNames() override {
        // Without the ESCAPE clause, _ would match any character and would also hide names such as
        // "sqlitex". With it, only names starting with sqlite_ are hidden.
        Stmt s(db_, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
               path_);
        std::vector<std::string> out;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out.push_back(columnText(s.get(), 0));
        // A failed step throws, so a partial list is never returned.
        if (rc != SQLITE_DONE) sql::serverFail(path_, sqlite3_errmsg(db_));
        return out;
    }

    bool tableExists(const std::string& name) override { return !resolve(name).empty(); }

    std::vector<FieldDef> tableFields(const std::string& name) override {
        const std::string t = existing(name);
        Stmt s(db_, "PRAGMA table_info(" + quoteIdent(t) + ")", t);
        std::vector<FieldDef> out;
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            out.push_back(fieldFromSqliteType(columnText(s.get(), 1), columnText(s.get(), 2), sqlite3_column_int(s.get(), 3) != 0));
        return out;
    }

    std::vector<IndexDef> tableIndexes(const std::string& name) override {
        const std::string t = existing(name);
        std::vector<IndexDef> out;
        Stmt list(db_, "PRAGMA index_list(" + quoteIdent(t) + ")", t);
        bool primaryListed = false;
        // index_list gives the name in column 1, the unique flag in column 2 and the origin in
        // column 3, where "pk" marks the primary key's index.
        while (sqlite3_step(list.get()) == SQLITE_ROW) {
            IndexDef ix;
            ix.name = columnText(list.get(), 1);
            ix.unique = sqlite3_column_int(list.get(), 2) != 0;
            ix.primary = columnText(list.get(), 3) == "pk";
            primaryListed = primaryListed || ix.primary;
            // index_xinfo gives cid (1), name (2), desc (3), collation (4) and the key flag (5).
            Stmt cols(db_, "PRAGMA index_xinfo(" + quoteIdent(ix.name) + ")", t);
            while (sqlite3_step(cols.get()) == SQLITE_ROW) {
                if (sqlite3_column_int(cols.get(), 5) == 0) continue;  // not a key column
                if (sqlite3_column_int(cols.get(), 1) < 0) {
                    // A key by expression: the index's own SQL text tells it.
                    Stmt text(db_, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?1", t);
                    sqlite3_bind_text(text.get(), 1, ix.name.data(), static_cast<int>(ix.name.size()), SQLITE_STATIC);
                    // "?" stands in when the index has no stored SQL text.
                    ix.expression = sqlite3_step(text.get()) == SQLITE_ROW ? columnText(text.get(), 0) : "?";
                    continue;
                }
                ix.fields.push_back(columnText(cols.get(), 2));
                if (sqlite3_column_int(cols.get(), 3)) ix.descending = true;
                if (upperAscii(columnText(cols.get(), 4)) == "NOCASE") ix.caseInsensitive = true;
            }
            // An index that mixes named columns and an expression is reported by its expression
            // alone.
            if (!ix.expression.empty()) ix.fields.clear();
            // The primary key is kept first in the list.
            if (ix.primary) out.insert(out.begin(), ix);
            else out.push_back(ix);
        }
        if (!primaryListed) {
            // An INTEGER PRIMARY KEY is the row id and has no index of its own.
            Stmt info(db_, "PRAGMA table_info(" + quoteIdent(t) + ")", t);
            IndexDef pk;
            pk.primary = pk.unique = true;
            while (sqlite3_step(info.get()) == SQLITE_ROW)
                if (sqlite3_column_int(info.get(), 5) > 0) pk.fields.push_back(columnText(info.get(), 1));
            if (!pk.fields.empty()) out.insert(out.begin(), pk);
        }
        return out;
    }

    std::unique_ptr<RowStream> readTable(const std::string& name) override {
        const std::string t = existing(name);
        auto fields = tableFields(t);
        std::size_t hint = 0;
        {
            // count(*) reads the whole table; the hint is a snapshot and can be out of date once
            // rows change.
            Stmt c(db_, "SELECT count(*) FROM " + quoteIdent(t), t);
            if (sqlite3_step(c.get()) == SQLITE_ROW) hint = static_cast<std::size_t>(sqlite3_column_int64(c.get(), 0));
        }
        // The stream shares conn_, so it stays usable after this database object is destroyed.
        return std::make_unique<SqliteStream>(conn_, t, std::move(fields), hint);
    }

    std::unique_ptr<RowWriter> appendTo(const std::string& name) override {
        const std::string t = existing(name);
        // Rows given to the writer must follow the table's column order.
        return std::make_unique<SqliteWriter>(conn_, t, tableFields(t));
    }

    void createTable(const std::string& name, const std::vector<FieldDef>& fields, const CreateOptions& opts) override {
        if (fields.empty()) fail(status::InvalidArgument, name, "a table needs at least one field");
        std::string text = "CREATE TABLE " + quoteIdent(name) + " (";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) text += ", ";
            text += quoteIdent(fields[i].name) + " " + declaredType(fields[i]);
            if (fields[i].required) text += " NOT NULL";
        }
        if (opts.keyFieldCount > 0) {
            if (static_cast<std::size_t>(opts.keyFieldCount) > fields.size())
                fail(status::InvalidArgument, name, "more key fields than fields");
            text += ", PRIMARY KEY (";
            // The first keyFieldCount fields form the key; for example, 2 gives PRIMARY KEY
            // (first, second).
            for (int i = 0; i < opts.keyFieldCount; ++i) text += (i ? "," : "") + quoteIdent(fields[static_cast<std::size_t>(i)].name);
            text += ")";
        }
        text += ")";
        // Replacing a table is one step: the old one stays when the new one fails.
        exec("SAVEPOINT corvane_create", name);
        try {
            exec("DROP TABLE IF EXISTS " + quoteIdent(name), name);
            exec(text, name);
        } catch (...) {
            // Return codes are ignored here, so the original error is the one rethrown.
            sqlite3_exec(db_, "ROLLBACK TO corvane_create; RELEASE corvane_create", nullptr, nullptr, nullptr);
            throw;
        }
        exec("RELEASE corvane_create", name);
    }

    // existing() raises NotFound before DROP is tried, and passes the stored spelling of the name.
    void dropTable(const std::string& name) override { exec("DROP TABLE " + quoteIdent(existing(name)), name); }

    void addIndex(const std::string& table, const IndexDef& index) override {
        const std::string t = existing(table);
        if (index.fields.empty())
            fail(status::InvalidArgument, t, "an index by expression cannot be built on an SQL server; name its fields");
        // A nameless index is named from the table; for example, table orders gives orders_pkey
        // for a primary key and orders_idx otherwise.
        std::string name = index.name.empty() ? t + (index.primary ? "_pkey" : "_idx") : index.name;
        std::string text = std::string("CREATE ") + (index.unique || index.primary ? "UNIQUE " : "") + "INDEX " +
                           quoteIdent(name) + " ON " + quoteIdent(t) + " (";
        for (std::size_t i = 0; i < index.fields.size(); ++i) {
            if (i) text += ", ";
            text += quoteIdent(index.fields[i]);
            // The collation and DESC are applied to every field of the index.
            if (index.caseInsensitive) text += " COLLATE NOCASE";
            if (index.descending) text += " DESC";
        }
        text += ")";
        exec(text, t);
    }

    void execute(const std::string& text) override { exec(text, path_); }
    // The isolation level is ignored; a plain BEGIN is issued.
    void begin(Isolation) override { exec("BEGIN", path_); }
    void commit() override { exec("COMMIT", path_); }
    void rollback() override { exec("ROLLBACK", path_); }

private:
    void exec(const std::string& text, const std::string& where) {
        char* err = nullptr;
        if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            sql::serverFail(where, m);
        }
    }

    // The table's name as stored (SQLite compares names without regard to
    // ASCII case); empty when there is none.
    std::string resolve(const std::string& name) {
        // COLLATE NOCASE folds ASCII letters only; for example, "ORDERS" finds the stored name
        // "Orders".
        Stmt s(db_, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE", path_);
        sqlite3_bind_text(s.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (sqlite3_step(s.get()) == SQLITE_ROW) return columnText(s.get(), 0);
        return {};
    }
    std::string existing(const std::string& name) {
        std::string t = resolve(name);
        if (t.empty()) fail(status::NotFound, path_ + ": " + name, "no such table");
        return t;
    }

    std::string path_;
    ConnectionPtr conn_ = std::make_shared<Connection>();
    sqlite3* db_ = nullptr;
};

}  // namespace

// The first substring that matches wins, so order matters. For example, DATETIME is tested before
// DATE, TIMESTAMP before TIME, BIGINT and SMALLINT before INT, and CHAR with a size before CHAR
// alone. "DECIMAL TEXT(10,2)" gives BCD with size 2 and precision 10.
FieldDef fieldFromSqliteType(const std::string& name, const std::string& declared, bool notNull) {
    FieldDef f;
    f.name = name;
    f.required = notNull;
    const std::string u = upperAscii(declared);
    int a = -1, b = -1;
    typeArgs(u, a, b);
    if ((has(u, "DECIMAL") || has(u, "NUMERIC")) && has(u, "TEXT")) {
        f.type = FieldType::BCD;
        if (a < 0) {
            // No digits declared: the text keeps any exact number as
            // written, up to 32 digits on each side of the point.
            f.size = kFreeDecimals;
            f.precision = 2 * kFreeDecimals;
        } else {
            f.size = b > 0 ? b : 0;
            // A precision of 32 reads back as 0, which undoes declaredType writing 32 for a
            // precision of 0.
            f.precision = a > 0 && a != 32 ? a : 0;
        }
    } else if (has(u, "BOOL")) {
        f.type = FieldType::Logical;
    } else if (has(u, "TIMESTAMP") || has(u, "DATETIME")) {
        f.type = FieldType::Timestamp;
    } else if (has(u, "DATE")) {
        f.type = FieldType::Date;
    } else if (has(u, "TIME")) {
        f.type = FieldType::Time;
    } else if (has(u, "BINARY")) {
        // For example, VARBINARY(16) gives Bytes of size 16, while BINARY with no size gives Blob.
        f.type = a > 0 ? FieldType::Bytes : FieldType::Blob;
        f.size = a > 0 ? a : 0;
    } else if (has(u, "BIGINT")) {
        // readValue then returns a BIGINT column's integers as decimal strings.
        f.type = FieldType::BCD;  // 64 bits: kept exact as decimal text
    } else if (has(u, "SMALLINT") || has(u, "TINYINT")) {
        f.type = FieldType::Short;
    } else if (has(u, "INT")) {
        f.type = FieldType::Long;
    } else if (has(u, "CHAR") && a > 0) {
        f.type = FieldType::Alpha;
        f.size = a;
    } else if (has(u, "CHAR") || has(u, "CLOB") || has(u, "TEXT")) {
        f.type = FieldType::Memo;
    } else if (has(u, "BLOB") || u.empty()) {
        f.type = FieldType::Blob;
    } else if (has(u, "REAL") || has(u, "FLOA") || has(u, "DOUB")) {
        f.type = FieldType::Number;
    } else if (has(u, "DECIMAL") || has(u, "NUMERIC")) {
        // NUMERIC(10,2) gives BCD with size 2; NUMERIC(10) and NUMERIC alone give Money.
        if (b >= 0) {
            f.type = FieldType::BCD;
            f.size = b;
        } else {
            f.type = FieldType::Money;
        }
    } else if (has(u, "MONEY")) {
        f.type = FieldType::Money;
    } else {
        f.type = FieldType::Memo;
    }
    return f;
}

std::vector<SqlFieldTypeInfo> sqliteFieldTypes() {
    using sql::sqlFieldType;
    return {
        sqlFieldType("VARCHAR", FieldType::Alpha, 1, 1, 1, 1000000000, "VARCHAR"),
        sqlFieldType("SMALLINT", FieldType::Short, 2, 5, 0, 0, "SMALLINT"),
        sqlFieldType("INTEGER", FieldType::Long, 3, 6, 0, 0, "INTEGER"),
        sqlFieldType("DOUBLE", FieldType::Number, 4, 7, 0, 0, "DOUBLE"),
        sqlFieldType("NUMERIC", FieldType::Money, 5, 7, 0, 0, "NUMERIC"),
        // Text affinity keeps every digit (NUMERIC affinity keeps 15).
        sqlFieldType("DECIMAL", FieldType::BCD, 6, 8, 0, 0, "DECIMAL TEXT"),
        sqlFieldType("DATE", FieldType::Date, 7, 2, 0, 0, "DATE"),
        sqlFieldType("TIME", FieldType::Time, 8, 10, 0, 0, "TIME"),
        sqlFieldType("TIMESTAMP", FieldType::Timestamp, 9, 11, 0, 0, "TIMESTAMP"),
        sqlFieldType("BOOLEAN", FieldType::Logical, 10, 4, 0, 0, "BOOLEAN"),
        sqlFieldType("TEXT", FieldType::Memo, 11, 3, 0, 0, "TEXT", 0, 0, false),
        sqlFieldType("BLOB", FieldType::Blob, 12, 3, 0, 0, "BLOB", 0, 0, false),
        sqlFieldType("VARBINARY", FieldType::Bytes, 13, 9, 1, 1000000000, "VARBINARY", 0, 0, false),
    };
}

ServerDriverInfo sqliteDriverInfo() {
    ServerDriverInfo d;
    d.name = "SQLITE";
    d.tableType = "SQLITE";
    d.fieldTypes = sqliteFieldTypes();
    d.maxNameBytes = 1000;
    return d;
}

DatabaseFactory sqliteDatabaseFactory() {
    return [](const DatabaseParams& params, const PasswordPrompt&) -> std::unique_ptr<Database> {
        auto get = [&](const char* key) {
            auto it = params.find(key);
            return it == params.end() ? std::string() : it->second;
        };
        std::string path = get("PATH");
        if (path.empty()) path = get("DATABASE NAME");
        if (path.empty()) fail(status::InvalidArgument, "SQLITE", "the alias names no database file (PATH)");
        // The mode is compared after upper-casing, so "read only" also opens read-only; any other
        // value opens read-write and may create the file.
        const bool readOnly = upperAscii(get("OPEN MODE")) == "READ ONLY";
        return std::make_unique<SqliteDatabase>(path, readOnly);
    };
}

}  // namespace engine::sqlite
