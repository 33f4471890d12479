/*
 * Keeps the registry of database types and the desktop database that serves a folder of table
 * files. The registry is a map from upper-case type name to a factory and the facts listed about
 * that type. It is filled with the built-in types the first time registry() is reached, and every
 * public function here reaches it under g_dbMutex. openDatabase looks a type up directly, then
 * under the name that databaseImplementation() reads from the configuration, and calls the factory
 * after the lock is released. DesktopDatabase turns table names into files of its folder, picks
 * each table's type from its extension or its own driver, and refuses all SQL.
 */
#include "engine/database.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "engine/codepage.h"
#include "engine/config.h"
#include "engine/errors.h"
#include "engine/pgsql/pgdb.h"
#include "engine/session.h"
#include "engine/sqlite/sqlitedb.h"

namespace engine {
namespace {

// Guards the type registry. Each function below that reads or changes the registry holds it, and
// openDatabase releases it before the factory runs.
std::mutex g_dbMutex;

// ASCII-only case change: bytes of 80h and above are left alone, so UTF-8 names pass through
// unchanged.
std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Why a name cannot be a table name of a folder database, with the name
// shown so that its control characters can be read; none when it can.
struct NameProblem {
    std::string shown;
    std::string why;
};

// The checks run in order. The blank-only test comes first, so the empty string is caught there
// and front() below always has a character to read.
std::optional<NameProblem> nameProblem(const std::string& name) {
    // A name of blanks only shows as no name at all.
    if (name.find_first_not_of(' ') == std::string::npos) return NameProblem{"", "a table needs a name"};
    // shownControls() gives back a different text only when the name holds control characters, so
    // "a\tb" is refused and the readable form is returned for the message.
    if (std::string shown = shownControls(name); shown != name)
        return NameProblem{shown, "a table name cannot hold control characters (tab, new line ...)"};
    // "." and ".." would name the folder itself or its parent, and either slash would reach into
    // another folder.
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        return NameProblem{name, "a table name of a folder database cannot name another folder"};
    if (name.front() == '.') return NameProblem{name, "a table name cannot begin with \".\": its file would be hidden"};
    return std::nullopt;
}


// A server type's driver description is the one source of what is listed
// of it; a type registered with facts only (no SQL type names) keeps those.
struct TypeEntry {
    // Builds a Database from alias parameters and the password prompt; registerDatabaseType() with
    // no facts changes only this member.
    DatabaseFactory factory;
    // Facts of a type registered through registerDatabaseType() with a DatabaseTypeInfo, and of
    // the desktop built-ins.
    std::optional<DatabaseTypeInfo> info;
    // Set only for server types; databaseTypeInfo() then builds the facts from it and
    // `description`.
    std::optional<ServerDriverInfo> server;
    std::string description;
};

// A function-local static, so the map exists before the first registration whatever the order of
// static initialisation. It is reached only through registry(), which adds the built-ins first.
std::map<std::string, TypeEntry>& factories() {
    static std::map<std::string, TypeEntry> map;
    return map;
}

// The file driver of a desktop database type; nullptr when none is
// registered under that name.
const Driver* fileDriverNamed(const std::string& name) {
    // Only drivers that list file extensions count as table drivers. Names are compared in upper
    // case, so "dbase" finds a driver named DBASE.
    for (const Driver* d : drivers())
        if (!d->extensions.empty() && upper(d->name) == upper(name)) return d;
    return nullptr;
}

// A folder of desktop tables. PARADOX and DBASE databases create their own
// kind of table; STANDARD ones the kind named by DEFAULT DRIVER. Every kind
// of table found in the folder is listed and read.
class DesktopDatabase final : public Database {
public:
    // Fails with InvalidArgument without a PATH and with NotFound when it is not a folder. A
    // STANDARD database takes its table kind from the DEFAULT DRIVER parameter, then from
    // \SYSTEM\INIT of the configuration, then PARADOX.
    DesktopDatabase(std::string type, const DatabaseParams& params) {
        auto get = [&](const char* key) -> std::string {
            auto it = params.find(key);
            return it == params.end() ? std::string() : it->second;
        };
        dir_ = get("PATH");
        if (dir_.empty()) fail(status::InvalidArgument, type, "a desktop database needs a PATH naming its folder");
        std::error_code ec;
        if (!std::filesystem::is_directory(dir_, ec)) fail(status::NotFound, dir_, "no such folder");
        if (type == "STANDARD") {
            driver_ = upper(get("DEFAULT DRIVER"));
            if (driver_.empty()) {
                std::lock_guard lock(sessionConfigMutex());
                // The session lock is held only while the value is read.
                driver_ = upper(sessionConfig().value("\\SYSTEM\\INIT", "DEFAULT DRIVER").value_or("PARADOX"));
            }
        } else {
            driver_ = type;
        }
        // This check lets resolve() use its own driver without testing it for null.
        if (!fileDriverNamed(driver_)) fail(status::UnsupportedFormat, driver_, "no such table driver on this system");
    }

    std::string driverName() const override { return driver_; }
    DriverCategory category() const override { return DriverCategory::Desktop; }
    std::string directory() const override { return dir_; }

    // LANGDRIVER of \DRIVERS\<driver>\INIT is turned into a code page. An empty or unknown name
    // gives 0, and the engine's default code page is named instead.
    std::string languageDriver() const override {
        std::string name;
        {
            std::lock_guard lock(sessionConfigMutex());
            name = sessionConfig().value("\\DRIVERS\\" + driver_ + "\\INIT", "LANGDRIVER").value_or("");
        }
        const int cp = languageDriverCodePage(name);
        return languageDriverName(cp ? cp : defaultCodePage());
    }

    // Every driver's extensions are gathered, so a PARADOX folder lists dBASE files as well. Names
    // keep their extension and are sorted without regard to case.
    std::vector<std::string> tableNames() override {
        std::vector<std::string> exts;
        for (const Driver* d : drivers())
            for (const auto& e : d->extensions) exts.push_back(e);
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
            std::error_code fec;
            // An entry whose type cannot be read is skipped, as are folders and other non-files.
            if (!entry.is_regular_file(fec)) continue;
            // Hidden files and names with control characters: no name opens them.
            if (nameProblem(entry.path().filename().string())) continue;
            const std::string ext = lower(entry.path().extension().string());
            if (std::find(exts.begin(), exts.end(), ext) != exts.end()) out.push_back(entry.path().filename().string());
        }
        // A folder that cannot be opened leaves the loop empty and sets ec, so that case fails
        // here too.
        if (ec) fail(status::ReadFailed, dir_, "cannot list the folder: " + ec.message());
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
        return out;
    }

    bool tableExists(const std::string& name) override {
        std::error_code ec;
        // A name that nameProblem() refuses raises an error from resolve() and does not give
        // false.
        return std::filesystem::is_regular_file(resolve(name).path, ec);
    }

    std::vector<FieldDef> tableFields(const std::string& name) override {
        const Resolved r = existing(name);
        // Opens a read-only stream only to read the field list from it.
        return streamTable(r.path, r.type, readOnly())->fields();
    }
    std::vector<IndexDef> tableIndexes(const std::string& name) override { return describeTable(name).indexes; }
    std::vector<ValCheck> tableValChecks(const std::string& name) override { return describeTable(name).valChecks; }
    std::vector<RefLink> tableLinks(const std::string& name) override { return describeTable(name).links; }
    // Uses the driver's describe() when it has one, which reads only the header. Otherwise it
    // opens the whole table. Either way the three lists come from one opening.
    TableDescription describeTable(const std::string& name) override {
        const Resolved r = existing(name);
        const Driver& d = driverFor(r.path, r.type);
        auto t = d.describe ? d.describe(r.path, readOnly()) : d.open(r.path, readOnly());
        return {t->indexes(), t->valChecks(), t->links()};
    }
    // Resolves twice; both calls give the same file and type.
    std::string tableDriver(const std::string& name) override { return driverFor(resolve(name).path, resolve(name).type).name; }
    std::string tablePath(const std::string& name) override { return resolve(name).path; }

    std::unique_ptr<RowStream> readTable(const std::string& name) override {
        const Resolved r = existing(name);
        return streamTable(r.path, r.type, readOnly());
    }
    // Refuse makes the writer raise an error for a text longer than its field, where the default
    // would cut it.
    std::unique_ptr<RowWriter> appendTo(const std::string& name) override {
        const Resolved r = existing(name);
        OpenOptions o;
        o.overlong = OverlongText::Refuse;
        return appendToTable(r.path, r.type, o);
    }

    // Uses resolve() and not existing(), because the table may not exist yet.
    void createTable(const std::string& name, const std::vector<FieldDef>& fields, const CreateOptions& opts) override {
        const Resolved r = resolve(name);
        CreateOptions o = opts;
        // When the caller names no code page, the code page of the table driver's LANGDRIVER is
        // used. An unknown LANGDRIVER gives 0, which leaves the option unset.
        if (!o.codePage) {
            const int cp = languageDriverCodePage(languageDriverOf(driverFor(r.path, r.type).name));
            if (cp) o.codePage = cp;
        }
        engine::createTable(r.path, r.type, fields, o);
    }
    void dropTable(const std::string& name) override {
        const Resolved r = existing(name);
        deleteTable(r.path, r.type);
    }
    void addIndex(const std::string& table, const IndexDef& index) override {
        const Resolved r = existing(table);
        // Opens the table for writing and closes it again, so that the index is written before the
        // call returns.
        auto t = openTable(r.path, r.type);
        t->addIndex(index);
        t->close();
    }
    void addLink(const std::string& table, const RefLink& link) override {
        const Resolved r = existing(table);
        auto t = openTable(r.path, r.type);
        t->addLink(link);
        t->close();
    }

    // Each of the four SQL entry points raises UnsupportedFormat through noSql().
    void execute(const std::string&) override { noSql(); }
    void begin(Isolation) override { noSql(); }
    void commit() override { noSql(); }
    void rollback() override { noSql(); }

private:
    struct Resolved {
        std::string path;
        TableType type = TableType::Default;
    };

    static OpenOptions readOnly() {
        OpenOptions o;
        o.readOnly = true;
        return o;
    }

    static std::string languageDriverOf(const std::string& driver) {
        std::lock_guard lock(sessionConfigMutex());
        return sessionConfig().value("\\DRIVERS\\" + upper(driver) + "\\INIT", "LANGDRIVER").value_or("");
    }

    [[noreturn]] void noSql() const { fail(status::UnsupportedFormat, dir_, "a folder of desktop tables takes no SQL"); }

    // A table name names a file of the folder the user sees: never a path,
    // a hidden file or one whose name holds control characters.
    void checkName(const std::string& name) const {
        // A name of blanks shows as "", so the message names the folder instead.
        if (const auto problem = nameProblem(name)) fail(status::InvalidArgument, problem->shown.empty() ? dir_ : problem->shown, problem->why);
    }

    // Refuses names that nameProblem() rejects, then gives the file path and table type. A name
    // with an extension that some driver lists keeps it, and the type comes from the last driver
    // listing it. Any other name gets the database's own first extension and type. A name of
    // another case is then matched to the folder's spelling.
    Resolved resolve(const std::string& name) const {
        checkName(name);
        const Driver* own = fileDriverNamed(driver_);
        std::string file = name;
        TableType type = TableType::Default;
        // Compared in lower case, so ".DBF" and ".dbf" are treated alike.
        const std::string ext = lower(std::filesystem::path(name).extension().string());
        const Driver* byExt = nullptr;
        for (const Driver* d : drivers())
            if (std::find(d->extensions.begin(), d->extensions.end(), ext) != d->extensions.end()) byExt = d;
        if (byExt) {
            type = byExt->type;
        } else {
            file += own->extensions.front();
            type = own->type;
        }
        // A file of another case (CUSTOMER.DB for customer.db) is the same table.
        std::error_code ec;
        // When neither spelling exists, the path keeps the name as given, which createTable() then
        // uses for a new file.
        if (!std::filesystem::exists(std::filesystem::path(dir_) / file, ec)) {
            for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
                const std::string n = entry.path().filename().string();
                if (lower(n) == lower(file)) {
                    file = n;
                    break;
                }
            }
        }
        // Directory errors are ignored here; existing() and the callers report a file that is not
        // there.
        return {(std::filesystem::path(dir_) / file).string(), type};
    }

    // resolve() with the added rule that the file must be present; otherwise it fails with
    // NotFound.
    Resolved existing(const std::string& name) const {
        Resolved r = resolve(name);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(r.path, ec)) fail(status::NotFound, r.path, "table not found");
        return r;
    }

    std::string dir_;
    std::string driver_;
};

// Captures the type name, so one closure serves STANDARD, PARADOX and DBASE. The password prompt
// is not used.
DatabaseFactory desktopFactory(const std::string& type) {
    return [type](const DatabaseParams& params, const PasswordPrompt&) -> std::unique_ptr<Database> {
        return std::make_unique<DesktopDatabase>(type, params);
    };
}

// The database types built into the engine; each driver folder adds its
// own line here.
// What the registry lists of a server type, from its driver description.
DatabaseTypeInfo serverTypeInfo(const ServerDriverInfo& d, const char* description) {
    DatabaseTypeInfo info;
    info.category = d.category;
    info.description = description;
    info.tableType = d.tableType;
    for (const auto& t : d.fieldTypes) info.fieldTypes.push_back(t.info);
    return info;
}

void registerBuiltins(std::map<std::string, TypeEntry>& map) {
    for (const char* type : {"STANDARD", "PARADOX", "DBASE"}) {
        DatabaseTypeInfo info;
        info.category = DriverCategory::Desktop;
        info.description = std::string(type) == "STANDARD" ? "Folder of desktop tables" : std::string(type) + " tables in a folder";
        // try_emplace leaves any entry already stored under that name as it is.
        map.try_emplace(type, TypeEntry{desktopFactory(type), info, std::nullopt, {}});
    }
    map.try_emplace("SQLITE", TypeEntry{sqlite::sqliteDatabaseFactory(), std::nullopt, sqlite::sqliteDriverInfo(), "SQLite database file"});
    map.try_emplace("PGSQL", TypeEntry{pgsql::pgsqlDatabaseFactory(), std::nullopt, pgsql::pgsqlDriverInfo(), "PostgreSQL server"});
}

// The flag is a plain bool. Each caller here holds g_dbMutex, so the built-ins are added once.
std::map<std::string, TypeEntry>& registry() {
    static bool builtins = false;
    if (!builtins) {
        builtins = true;
        registerBuiltins(factories());
    }
    return factories();
}

}  // namespace

// The default makes three separate calls. DesktopDatabase overrides it to read the table once.
Database::TableDescription Database::describeTable(const std::string& name) {
    return {tableIndexes(name), tableValChecks(name), tableLinks(name)};
}
std::vector<ValCheck> Database::tableValChecks(const std::string&) { return {}; }
std::vector<RefLink> Database::tableLinks(const std::string&) { return {}; }
std::string Database::tableDriver(const std::string&) { return driverName(); }
std::string Database::tablePath(const std::string&) { return {}; }
void Database::addLink(const std::string& table, const RefLink&) {
    fail(status::UnsupportedFormat, table, "this database keeps no integrity links");
}

// Changes only the factory of an existing entry, keeping its facts. A new name gets an entry
// without facts, so databaseTypeInfo() gives nothing for it.
void registerDatabaseType(const std::string& type, DatabaseFactory factory) {
    std::lock_guard lock(g_dbMutex);
    auto& map = registry();
    auto& e = map[upper(type)];
    e.factory = std::move(factory);
}

// Replaces the whole entry, so a server description stored earlier under that name is dropped.
void registerDatabaseType(const std::string& type, DatabaseFactory factory, DatabaseTypeInfo info) {
    std::lock_guard lock(g_dbMutex);
    registry()[upper(type)] = TypeEntry{std::move(factory), std::move(info), std::nullopt, {}};
}

void registerServerType(const std::string& type, DatabaseFactory factory, ServerDriverInfo driver, std::string description) {
    std::lock_guard lock(g_dbMutex);
    registry()[upper(type)] = TypeEntry{std::move(factory), std::nullopt, std::move(driver), std::move(description)};
}

std::vector<std::string> databaseTypes() {
    std::lock_guard lock(g_dbMutex);
    std::vector<std::string> out;
    for (const auto& [k, v] : registry()) out.push_back(k);
    return out;
}

// A server description wins over stored facts, so the listed field types always follow the driver
// description.
std::optional<DatabaseTypeInfo> databaseTypeInfo(const std::string& type) {
    std::lock_guard lock(g_dbMutex);
    auto it = registry().find(upper(type));
    if (it == registry().end()) return std::nullopt;
    if (it->second.server) return serverTypeInfo(*it->second.server, it->second.description.c_str());
    return it->second.info;
}

// Takes only the session lock and releases it before returning. An empty IMPLEMENTATION counts as
// unset: type "x" with IMPLEMENTATION=pgsql gives "PGSQL", and with no value "X".
std::string databaseImplementation(const std::string& type) {
    const std::string t = upper(type);
    std::optional<std::string> impl;
    {
        std::lock_guard lock(sessionConfigMutex());
        impl = sessionConfig().value("\\DRIVERS\\" + t + "\\INIT", "IMPLEMENTATION");
    }
    return impl && !impl->empty() ? upper(*impl) : t;
}

// The configuration is read before g_dbMutex is taken, so the two locks are never held at the same
// time.
std::optional<ServerDriverInfo> serverDriverInfo(const std::string& type) {
    const std::string impl = databaseImplementation(type);
    std::lock_guard lock(g_dbMutex);
    auto it = registry().find(impl);
    if (it == registry().end()) return std::nullopt;
    return it->second.server;
}

std::unique_ptr<Database> openDatabase(const std::string& type, const DatabaseParams& params,
                                       const PasswordPrompt& prompt) {
    // A type with no driver here may be served by the one the configuration names.
    const std::string impl = databaseImplementation(type);
    // A copy, so the factory can run after the lock is released and other threads can use the
    // registry while it connects or prompts.
    DatabaseFactory factory;
    {
        std::lock_guard lock(g_dbMutex);
        auto it = registry().find(upper(type));
        // A registered type with no factory falls through to its implementation, like a type that
        // is absent.
        if (it == registry().end() || !it->second.factory) it = registry().find(impl);
        if (it == registry().end() || !it->second.factory)
            fail(status::UnsupportedFormat, type, "no such server driver on this system");
        factory = it->second.factory;
    }
    return factory(params, prompt);
}

}  // namespace engine
