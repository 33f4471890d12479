#pragma once
// A database as the wizard sees it: a directory of desktop tables (PARADOX,
// DBASE) or an SQL server (SQLITE, PGSQL). Opened from an alias's
// parameters; tables are addressed by name inside it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/table.h"

namespace engine {

// Driver categories as the wizard distinguishes them.
enum class DriverCategory { Desktop = 1, SqlServer = 3 };

enum class Isolation { DirtyRead, ReadCommitted, RepeatableRead };

// Alias parameters: the values of the alias's DB INFO and DB OPEN nodes
// (TYPE, PATH, SERVER NAME, USER NAME, ...), names in upper case.
using DatabaseParams = std::map<std::string, std::string>;

// Asks the user for a server password (the class library's login dialog).
// Returns nothing when the user cancels.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& alias, const std::string& user)>;

class Database {
public:
    virtual ~Database() = default;

    virtual std::string driverName() const = 0;      // "PARADOX", "DBASE", "SQLITE", "PGSQL"
    virtual DriverCategory category() const = 0;
    // Language driver (code page or server encoding) name.
    virtual std::string languageDriver() const = 0;

    // User tables (no system tables), names as the database spells them.
    virtual std::vector<std::string> tableNames() = 0;
    virtual bool tableExists(const std::string& name) = 0;
    virtual std::vector<FieldDef> tableFields(const std::string& name) = 0;
    virtual std::vector<IndexDef> tableIndexes(const std::string& name) = 0;

    virtual std::unique_ptr<RowStream> readTable(const std::string& name) = 0;
    // Appends rows; a row the database refuses raises EngineError from
    // append() and the writer stays usable for the next row.
    virtual std::unique_ptr<RowWriter> appendTo(const std::string& name) = 0;

    // Creates a table from a description (desktop targets), replacing one
    // of that name.
    virtual void createTable(const std::string& name, const std::vector<FieldDef>& fields,
                             const CreateOptions& opts = {}) = 0;
    virtual void dropTable(const std::string& name) = 0;
    virtual void addIndex(const std::string& table, const IndexDef& index) = 0;

    // Value checks and integrity links of a table (none unless the
    // database keeps them), the table driver a table belongs to ("PARADOX",
    // "DBASE"; a server database its own name), and a desktop table's file
    // ("" for servers).
    // Indexes, value checks and links of a table at once (one read of a
    // desktop table's header).
    struct TableDescription {
        std::vector<IndexDef> indexes;
        std::vector<ValCheck> valChecks;
        std::vector<RefLink> links;
    };
    virtual TableDescription describeTable(const std::string& name);
    virtual std::vector<ValCheck> tableValChecks(const std::string& name);
    virtual std::vector<RefLink> tableLinks(const std::string& name);
    virtual std::string tableDriver(const std::string& name);
    virtual std::string tablePath(const std::string& name);
    // Adds an integrity link to a table; refused (UnsupportedFormat) where
    // the database keeps none.
    virtual void addLink(const std::string& table, const RefLink& link);
    // The folder of a desktop database; "" for servers.
    virtual std::string directory() const { return {}; }

    // Direct SQL (SQL servers only; desktop databases refuse with
    // UnsupportedFormat). Errors carry the server's own message.
    virtual void execute(const std::string& sql) = 0;
    virtual void begin(Isolation) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

// A field type of a server driver as the wizard lists it: the engine's
// description plus what SQL data-definition text needs.
struct SqlFieldTypeInfo {
    FieldTypeInfo info;                 // name, engine type, logical type, units-1 range
    std::string nativeName;             // SQL type name written into CREATE TABLE
    int minUnits2 = 0, maxUnits2 = 0;   // range of the digits after the point
    bool canRequire = true, canDefault = true, canMinimum = true, canMaximum = true;
};

// The driver description of a server database type (category 3).
struct ServerDriverInfo {
    std::string name;                   // "SQLITE", "PGSQL"
    DriverCategory category = DriverCategory::SqlServer;
    std::string tableType;              // the table type of the tables it creates
    std::vector<SqlFieldTypeInfo> fieldTypes;
    std::size_t maxNameBytes = 0;       // longest identifier the server keeps
};

// The type that implements `type` on this system: the value of
// IMPLEMENTATION in the configuration node \DRIVERS\<type>\INIT when set
// (so an alias of a dialect that cannot run here can be served by a real
// server), else `type` itself, in upper case.
std::string databaseImplementation(const std::string& type);

// The driver description of a server type (after databaseImplementation);
// none for desktop and unknown types.
std::optional<ServerDriverInfo> serverDriverInfo(const std::string& type);

// Opens a database of the given TYPE from its parameters. Desktop types
// need PATH; server types their own parameters. An unknown type fails with
// "no such server driver on this system".
std::unique_ptr<Database> openDatabase(const std::string& type, const DatabaseParams& params,
                                       const PasswordPrompt& prompt = {});

// Server drivers register a factory under their type name (SQLITE, PGSQL).
using DatabaseFactory =
    std::function<std::unique_ptr<Database>(const DatabaseParams&, const PasswordPrompt&)>;
void registerDatabaseType(const std::string& type, DatabaseFactory factory);

// What the wizard lists of a database type besides opening it: its category
// and, for server types, the field types its tables take (FieldTypeInfo of
// engine/driver.h; `physical` is the type's own code, `name` its SQL name)
// and the name of its one table type.
struct DatabaseTypeInfo {
    DriverCategory category = DriverCategory::SqlServer;
    std::string description;
    std::string tableType;
    std::vector<FieldTypeInfo> fieldTypes;
};
void registerDatabaseType(const std::string& type, DatabaseFactory factory, DatabaseTypeInfo info);
// A server type with its driver description, the one source of both its
// DatabaseTypeInfo and its serverDriverInfo().
void registerServerType(const std::string& type, DatabaseFactory factory, ServerDriverInfo driver, std::string description);
// Registered database types (built-in ones included), in upper case.
std::vector<std::string> databaseTypes();
// Facts of a type; nothing when the type is unknown or registered without them.
std::optional<DatabaseTypeInfo> databaseTypeInfo(const std::string& type);

}  // namespace engine
