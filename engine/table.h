#pragma once
// The engine's table interface: a table is opened by path, held in memory
// while open, and written back on flush/close. Drivers (Paradox, dBASE, SQL)
// implement Table; programs reach it only through classlib/data.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/decimal.h"
#include "engine/error.h"

namespace engine {

enum class FieldType {
    Alpha,      // fixed-width text (size = bytes in the table's code page)
    Date,
    Short,      // 16-bit integer
    Long,       // 32-bit integer
    Money,
    Number,     // double
    Logical,
    Memo,
    Blob,
    FmtMemo,
    OLE,
    Graphic,
    Time,
    Timestamp,
    AutoInc,
    BCD,
    Bytes,
};

struct FieldDef {
    std::string name;   // UTF-8
    FieldType type = FieldType::Alpha;
    int size = 0;       // Alpha/Bytes: bytes; Memo/Blob: bytes kept in the record; BCD: digits after the point
    bool required = false;
    int decimals = 0;   // dBASE NUMERIC/FLOAT: digits after the point (size is the whole width)
    int physical = 0;   // the driver's own type code where one FieldType has several (dBASE NUMERIC
                        // 514 / FLOAT 518); 0 lets the driver choose
    int precision = 0;  // BCD: all digits the field keeps (0: the driver's default)
};

// Field names compare without regard to ASCII letter case.
bool sameNoCase(std::string_view a, std::string_view b);

struct Bytes { std::vector<std::uint8_t> data; bool operator==(const Bytes&) const = default; };
struct Date { std::int32_t days = 0; bool operator==(const Date&) const = default; };          // days since 0001-01-01 (that day is 1)
struct Time { std::int32_t ms = 0; bool operator==(const Time&) const = default; };            // milliseconds since midnight
struct Timestamp { double ms = 0; bool operator==(const Timestamp&) const = default; };        // milliseconds since 0001-01-01 00:00 (day 1)

// A field value. Text is UTF-8 (converted at the file boundary); Null is an
// empty field. A fixed-point number that a double would not keep digit for
// digit (dBASE NUMERIC with decimals or beyond int64) is a Decimal.
using Value = std::variant<std::monostate, std::int64_t, double, bool, std::string, Bytes, Date, Time, Timestamp, Decimal>;
using Row = std::vector<Value>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

enum class TableType { Default, Paradox, DBase, Ascii };

// What to do with a text that does not fit its field.
enum class OverlongText { Truncate, Refuse };

struct OpenOptions {
    bool readOnly = false;
    OverlongText overlong = OverlongText::Truncate;
    std::string password;   // for protected tables
    bool durable = true;    // false: writes are not forced to the disk (temporary working files)
};

struct CreateOptions {
    int codePage = 0;        // 0: the session default (936 for Corvane's tables)
    int keyFieldCount = 0;   // leading fields forming the primary key (Paradox)
    int blockSizeKb = 0;     // 0: driver default
    int version = 0;         // 0: driver default
    bool durable = true;     // false: the new files are not forced to the disk
    std::string password{};  // Paradox: a table protected by this password ("" none)
};

// An index of a table. Paradox: the primary index (the leading key fields)
// and secondary indexes (.Xnn/.Ynn); dBASE: the tags of the production
// index (.mdx), keyed on fields or on an expression.
struct IndexDef {
    std::string name;                 // tag or index name; "" for a Paradox primary index
    std::vector<std::string> fields;  // key fields, in key order (empty for an expression key)
    std::string expression;           // dBASE key expression when the key is not a field list
    std::string filter;               // dBASE FOR condition; "" none
    bool primary = false;
    bool unique = false;
    bool descending = false;
    bool caseInsensitive = false;
    bool maintained = true;
};

// A value check of one field (Paradox .val): values are of the field's type,
// monostate when the check has none. A lookup names a table whose first
// field holds the values allowed; its flags: bit 0 all corresponding fields
// take their values from it, bit 1 help and fill.
struct ValCheck {
    std::string field;
    bool required = false;
    Value minimum, maximum, defaultValue;
    std::string picture;  // "" none
    std::string lookupTable{};  // "" none
    std::uint8_t lookupFlags = 0;
};

// A referential-integrity link held by the dependent (child) table: its
// `fields` refer to the primary key `masterFields` of `masterTable`.
enum class RefUpdateRule { Restrict, Cascade };
struct RefLink {
    std::string name;
    std::string masterTable;   // path or table name as stored
    std::vector<std::string> fields;
    std::vector<std::string> masterFields;
    RefUpdateRule updateRule = RefUpdateRule::Restrict;  // deletes of a master row are always restricted
};

class Table {
public:
    virtual ~Table() = default;

    virtual const std::vector<FieldDef>& fields() const = 0;
    // Case-insensitive field lookup; -1 when absent.
    virtual int fieldIndex(std::string_view name) const;

    virtual std::size_t rowCount() const = 0;
    virtual const Row& row(std::size_t i) const = 0;

    // Append returns the row's position (a keyed table keeps key order).
    // Update returns the row's new position. Both check Required fields and
    // fit texts (truncate on a character boundary or refuse, per OpenOptions).
    virtual std::size_t append(Row r) = 0;
    virtual std::size_t update(std::size_t i, Row r) = 0;
    virtual void remove(std::size_t i) = 0;
    virtual void removeAll() = 0;

    // Write what changed back to the file(s); close flushes too.
    virtual void flush() = 0;
    virtual void close() = 0;

    virtual std::string path() const = 0;
    virtual TableType type() const = 0;
    virtual int codePage() const = 0;
    virtual int keyFieldCount() const { return 0; }

    // Indexes, value checks and links. A driver without them reports none
    // and refuses to add them (EngineError UnsupportedFormat).
    virtual std::vector<IndexDef> indexes() const { return {}; }
    virtual void addIndex(const IndexDef& index);
    virtual void dropIndex(const std::string& name);
    virtual std::vector<ValCheck> valChecks() const { return {}; }
    virtual void setValChecks(const std::vector<ValCheck>& checks);
    virtual std::vector<RefLink> links() const { return {}; }
    virtual void addLink(const RefLink& link);
};

// A table read once from first row to last without holding it in memory
// (the wizard's batch moves): memory stays flat whatever the table's size.
class RowStream {
public:
    virtual ~RowStream() = default;
    virtual const std::vector<FieldDef>& fields() const = 0;
    // Rows the table says it holds (a hint for progress).
    virtual std::size_t rowCountHint() const = 0;
    // The next row into r; false at the end.
    virtual bool next(Row& r) = 0;
    virtual int codePage() const = 0;
};

// Appends rows to an existing table without reading it whole; close()
// writes what is pending and the family files (indexes, memo file).
// A row that cannot be stored raises EngineError and leaves the table as
// it was before that row.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual const std::vector<FieldDef>& fields() const = 0;
    virtual void append(const Row& r) = 0;
    virtual void close() = 0;
};

// Raised by a RowWriter that sends rows in batches (a server's COPY) and so
// learns of a refused row only after later rows were given: append() or
// close() raises it with every row refused so far and the server's reason
// for each. All other rows given before it are stored; the writer stays
// usable. Catch it before EngineError: its rows are not the row just given.
class RowsRefused : public EngineError {
public:
    struct Refused {
        Row row;
        std::string message;
        Status code = status::ServerError;  // KeyViolation for a duplicate key
    };
    RowsRefused(Status code, const std::string& message, std::vector<Refused> rows)
        : EngineError(code, message), rows_(std::move(rows)) {}
    const std::vector<Refused>& rows() const noexcept { return rows_; }

private:
    std::vector<Refused> rows_;
};

// Raised by a RowWriter when the table fails as a whole (disk full,
// connection lost, transaction rolled back, no permission): nothing more
// can be written. Of the rows given to this writer, stored() are in the
// table once it is closed (none, whole committed batches, or the rows a
// full table took); rows() are those refused for their own values before
// the failure, still to be set aside.
class TargetFailed : public RowsRefused {
public:
    TargetFailed(Status code, const std::string& message, std::uint64_t stored, std::vector<Refused> rows = {})
        : RowsRefused(code, message, std::move(rows)), stored_(stored) {}
    std::uint64_t stored() const noexcept { return stored_; }

private:
    std::uint64_t stored_ = 0;
};

// Open an existing table by path. TableType::Default picks the driver from
// the extension (.db Paradox, .dbf dBASE); any other extension (".pic", ...)
// is read as Paradox.
std::unique_ptr<Table> openTable(const std::string& path, TableType type = TableType::Default,
                                 const OpenOptions& opts = {});

// Read a table from first row to last, streaming (see RowStream).
std::unique_ptr<RowStream> streamTable(const std::string& path, TableType type = TableType::Default,
                                       const OpenOptions& opts = {});
// Append to an existing table, streaming (see RowWriter).
std::unique_ptr<RowWriter> appendToTable(const std::string& path, TableType type = TableType::Default,
                                         const OpenOptions& opts = {});

// Create (replacing an existing table and its family files).
void createTable(const std::string& path, TableType type, const std::vector<FieldDef>& fields,
                 const CreateOptions& opts = {});

bool tableExists(const std::string& path, TableType type = TableType::Default);
void deleteTable(const std::string& path, TableType type = TableType::Default);
void renameTable(const std::string& from, const std::string& to, TableType type = TableType::Default);
void copyTable(const std::string& from, const std::string& to, TableType type = TableType::Default);

}  // namespace engine
