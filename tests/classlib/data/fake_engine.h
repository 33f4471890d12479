#pragma once
// An in-memory engine for tests: "files" are entries of a Store, a table is
// a copy of its file's rows while open and writes them back on flush/close.
// Flush failures can be switched on to show that nothing is lost.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/table.h"

namespace fake {

struct File {
    std::vector<engine::FieldDef> fields;
    std::vector<engine::Row> rows;
    int codePage = 65001;
};

class Store {
public:
    std::map<std::string, File> files;
    bool failFlush = false;   // flush/close throw WriteFailed and keep the rows
    int flushes = 0;          // successful write-backs

    std::unique_ptr<engine::Table> open(const std::string& path, const engine::OpenOptions& opts);
    void create(const std::string& path, const std::vector<engine::FieldDef>& fields,
                const engine::CreateOptions& opts);
    bool exists(const std::string& path) const { return files.count(path) != 0; }
    void remove(const std::string& path);
};

// The process-wide store behind the stand-in engine entry points.
Store& defaultStore();

}  // namespace fake
