#pragma once
// Data-definition text for SQL server targets: the CREATE TABLE statement of
// a mapping with its types, sizes, NULL rules, CHECK clauses and primary
// key, the ALTER TABLE statement adding its foreign keys, and their
// execution on the target database.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "wizard/mappings.h"

namespace wizard {

// A statement grows as it is built: no length limit.
class SqlTextBuffer {
public:
    SqlTextBuffer& operator<<(const QString& s) { text_ += s; return *this; }
    SqlTextBuffer& operator<<(const char* s) { text_ += QLatin1String(s); return *this; }
    const QString& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    QString text_;
};

// Where the target's type descriptors come from (the engine in the program,
// a table of descriptors in tests).
using TypeDescSource = std::function<bool(const QString& typeName, svc::FieldTypeDesc& out)>;

// The rules of the target the text is written for.
struct SqlDialect {
    QString DriverType;          // TargetDriverType
    bool Quote = false;          // ORACLE or DB2 with QuoteIdentifiers
    TypeDescSource Types;
    // A word the server reserves, so a name of it is written in quotes
    // (none when not set).
    std::function<bool(const QString& name)> Reserved;
    // The dialect of the current target database.
    static SqlDialect Current();
};

// The name as the server keeps it: PostgreSQL keeps names in lower case,
// as it folds the names of SQL text written plain; the others keep the name
// as given.
QString ServerName(const SqlDialect& d, const QString& name);
// The identifier as written, the server's form of the name: in double
// quotes when the dialect quotes, when the name is no plain SQL identifier
// ("Cust#"), or when it is a word the server reserves ("ORDER"); a quote
// inside doubled.
QString SqlIdentifier(const SqlDialect& d, const QString& name);
// A check value as a literal of the target: numbers plain, texts, dates and
// times in single quotes with quotes doubled. Empty when it has no literal.
QString SqlLiteral(const engine::Value& v);

// The descriptor of the first item whose code is `code`; false (and `out`
// unchanged) when none matches.
bool LookupTargetTypeDesc(const SqlDialect& d, const FieldTypeList& items, std::uint16_t code,
                          svc::FieldTypeDesc& out);

QString BuildCreateTableSql(const SqlDialect& d, const TableMapping& t, const FieldTypeList& items);
// Foreign keys of the links on which t is the dependent; none when it has none.
std::optional<QString> BuildAddForeignKeySql(const SqlDialect& d, const TableMapping& t);

// Creates t on the target; false when the user refused to overwrite an
// existing table. Engine failures raise the engine error.
bool CreateTargetTableSql(QWidget* parent, TableMapping& t, const FieldTypeList& items);
void AddForeignKeysSql(TableMapping& t);

}  // namespace wizard
