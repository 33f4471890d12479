#include "engine/database.h"

#include <mutex>

#include "engine/errors.h"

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
    (void)map;  // e.g. map.try_emplace("SQLITE", sqliteDatabaseFactory());
}

}  // namespace

void registerDatabaseType(const std::string& type, DatabaseFactory factory) {
    std::lock_guard lock(g_dbMutex);
    factories()[upper(type)] = std::move(factory);
}

std::unique_ptr<Database> openDatabase(const std::string& type, const DatabaseParams& params,
                                       const PasswordPrompt& prompt) {
    DatabaseFactory factory;
    {
        std::lock_guard lock(g_dbMutex);
        static bool builtins = false;
        if (!builtins) {
            builtins = true;
            registerBuiltins(factories());
        }
        auto it = factories().find(upper(type));
        if (it == factories().end())
            fail(status::UnsupportedFormat, type, "no such server driver on this system");
        factory = it->second;
    }
    return factory(params, prompt);
}

}  // namespace engine
