#pragma once
// The objects behind the services' handles, and the table of live handles
// that tells a valid handle from a stale one.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "engine/services/internal.h"

namespace engine::services {

struct DbObject {
    std::string name;                 // alias or folder as opened
    std::string dbType;               // "STANDARD" or the server type
    bool alias = false;
    std::unique_ptr<Database> db;
};

struct CursorObject {
    DbObject* db = nullptr;
    std::string name;                 // table name inside the database
    std::string driver;               // "PARADOX", "DBASE", or the server type
    std::vector<FieldDef> fields;
    std::unique_ptr<RowStream> stream;  // read-only cursors
    std::unique_ptr<RowWriter> writer;  // read-write cursors
    std::size_t rowCount = 0;
    int codePage = 0;
    bool readOnly = false, unidirectional = false;

    const std::vector<IndexDef>& indexes();
    const std::vector<ValCheck>& valChecks();
    // The table's links: those it holds as the dependent, then one per link
    // another table of the database holds with this table as its master.
    const std::vector<LinkDesc>& links();

private:
    const Database::TableDescription& description();
    std::optional<Database::TableDescription> description_;
    std::optional<std::vector<LinkDesc>> links_;
};

struct ListObject {
    std::string node;  // configuration node or driver the list is of
    std::variant<std::vector<ConfigRecord>, std::vector<NameRecord>, std::vector<TableTypeDesc>, std::vector<FieldTypeDesc>>
        records;
    std::size_t pos = 0;
};

struct LangObject {
    int codePage = 0;
    std::string name;
};

struct XltObject {
    FieldDef src, dst;
};

namespace detail {

class Handles {
public:
    std::map<DbObject*, std::unique_ptr<DbObject>> dbs;
    std::map<CursorObject*, std::unique_ptr<CursorObject>> cursors;
    std::map<ListObject*, std::unique_ptr<ListObject>> lists;
    std::map<LangObject*, std::unique_ptr<LangObject>> langs;
    std::map<XltObject*, std::unique_ptr<XltObject>> xlts;

    template <class T>
    T* add(std::map<T*, std::unique_ptr<T>>& m, std::unique_ptr<T> obj) {
        std::lock_guard lock(mutex_);
        T* key = obj.get();
        m.emplace(key, std::move(obj));
        return key;
    }
    // The object of a live handle. Objects are used by one caller at a
    // time (the wizard's thread); the table itself is guarded.
    template <class T>
    T& get(std::map<T*, std::unique_ptr<T>>& m, T* h, const char* what) {
        std::lock_guard lock(mutex_);
        auto it = m.find(h);
        if (!h || it == m.end()) fail(svcstatus::BadHandle, {}, std::string("the ") + what + " handle is not open");
        return *it->second;
    }
    template <class T>
    std::unique_ptr<T> take(std::map<T*, std::unique_ptr<T>>& m, T* h, const char* what) {
        std::lock_guard lock(mutex_);
        auto it = m.find(h);
        if (!h || it == m.end()) fail(svcstatus::BadHandle, {}, std::string("the ") + what + " handle is not open");
        auto obj = std::move(it->second);
        m.erase(it);
        return obj;
    }
    template <class T>
    void remove(std::map<T*, std::unique_ptr<T>>& m, T* h, const char* what) {
        auto obj = take(m, h, what);
    }

    // Takes the cursors of a database out of the table (it is closing).
    std::vector<std::unique_ptr<CursorObject>> takeCursorsOf(const DbObject* db) {
        std::lock_guard lock(mutex_);
        std::vector<std::unique_ptr<CursorObject>> out;
        for (auto it = cursors.begin(); it != cursors.end();) {
            if (it->second->db == db) {
                out.push_back(std::move(it->second));
                it = cursors.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }

private:
    std::mutex mutex_;
};

Handles& handles();

// The name of a table of that driver: the driver's extension is added to
// a bare name.
std::string tableNameFor(const std::string& name, const char* driverType);
std::string baseName(std::string path);
void requireText(const char* s, const char* what);

}  // namespace detail

// Table operations (ops.cpp).
Status createTableEntry(DbHandle db, bool overwrite, const TableCreateDesc* desc);
Status deleteTableEntry(DbHandle db, const char* name, const char* driverType);
Status addIndexEntry(DbHandle db, CursorHandle cur, const char* name, const char* driverType, const IndexDesc* index,
                     const char* keyViolTable);
Status restructureEntry(DbHandle db, const TableCreateDesc* changes);
Status copyTableEntry(DbHandle db, bool overwrite, const char* src, const char* driverType, const char* dst);
Status batchMoveEntry(CursorHandle src, CursorHandle dst, const BatchMoveOptions* opts, BatchMoveResult* result);

}  // namespace engine::services
