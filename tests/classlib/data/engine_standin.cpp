// Stand-in engine entry points over the in-memory store, linked only while
// the engine's own drivers are not built yet.
#include <cctype>

#include "engine/table.h"
#include "tests/classlib/data/fake_engine.h"

namespace engine {

int Table::fieldIndex(std::string_view name) const {
    const auto& f = fields();
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i].name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(f[i].name[k])) == std::tolower(static_cast<unsigned char>(name[k]));
        if (same) return static_cast<int>(i);
    }
    return -1;
}

std::unique_ptr<Table> openTable(const std::string& path, TableType, const OpenOptions& opts) {
    return fake::defaultStore().open(path, opts);
}
void createTable(const std::string& path, TableType, const std::vector<FieldDef>& fields, const CreateOptions& opts) {
    fake::defaultStore().create(path, fields, opts);
}
bool tableExists(const std::string& path, TableType) { return fake::defaultStore().exists(path); }
void deleteTable(const std::string& path, TableType) { fake::defaultStore().remove(path); }
void renameTable(const std::string& from, const std::string& to, TableType) {
    auto& s = fake::defaultStore();
    auto it = s.files.find(from);
    if (it == s.files.end()) throw EngineError(status::NotFound, "table not found: " + from);
    s.files[to] = std::move(it->second);
    s.files.erase(from);
}
void copyTable(const std::string& from, const std::string& to, TableType) {
    auto& s = fake::defaultStore();
    auto it = s.files.find(from);
    if (it == s.files.end()) throw EngineError(status::NotFound, "table not found: " + from);
    s.files[to] = it->second;
}

}  // namespace engine
