#include "engine/database.h"

#include <mutex>

#include "engine/config.h"
#include "engine/errors.h"
#include "engine/pgsql/pgdb.h"
#include "engine/sqlite/sqlitedb.h"

namespace engine {
namespace {

std::mutex g_dbMutex;

std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::map<std::string, DatabaseFactory>& factories() {
    static std::map<std::string, DatabaseFactory> map;
    return map;
}

// The database types built into the engine; each driver folder adds its
// own line here.
void registerBuiltins(std::map<std::string, DatabaseFactory>& map) {
    map.try_emplace("SQLITE", sqlite::sqliteDatabaseFactory());
    map.try_emplace("PGSQL", pgsql::pgsqlDatabaseFactory());
}

}  // namespace

void registerDatabaseType(const std::string& type, DatabaseFactory factory) {
    std::lock_guard lock(g_dbMutex);
    factories()[upper(type)] = std::move(factory);
}

std::string databaseImplementation(const std::string& type) {
    const std::string t = upper(type);
    auto impl = sessionConfig().value("\\DRIVERS\\" + t + "\\INIT", "IMPLEMENTATION");
    return impl && !impl->empty() ? upper(*impl) : t;
}

std::optional<ServerDriverInfo> serverDriverInfo(const std::string& type) {
    const std::string impl = databaseImplementation(type);
    if (impl == "SQLITE") return sqlite::sqliteDriverInfo();
    if (impl == "PGSQL") return pgsql::pgsqlDriverInfo();
    return std::nullopt;
}

std::unique_ptr<Database> openDatabase(const std::string& type, const DatabaseParams& params,
                                       const PasswordPrompt& prompt) {
    // A type with no driver here may be served by the one the configuration names.
    const std::string impl = databaseImplementation(type);
    DatabaseFactory factory;
    {
        std::lock_guard lock(g_dbMutex);
        static bool builtins = false;
        if (!builtins) {
            builtins = true;
            registerBuiltins(factories());
        }
        auto it = factories().find(upper(type));
        if (it == factories().end()) it = factories().find(impl);
        if (it == factories().end())
            fail(status::UnsupportedFormat, type, "no such server driver on this system");
        factory = it->second;
    }
    return factory(params, prompt);
}

}  // namespace engine
