#pragma once
// Where TTable gets its engine tables from. The default goes straight to the
// engine's entry points; tests install their own to inject failures
// (a flush that fails, a table that cannot be opened).
#include <memory>
#include <string>
#include <vector>

#include "engine/table.h"

namespace cl {

class TableDriver {
public:
    virtual ~TableDriver() = default;
    virtual std::unique_ptr<engine::Table> open(const std::string& path, engine::TableType type,
                                                const engine::OpenOptions& opts);
    virtual void create(const std::string& path, engine::TableType type,
                        const std::vector<engine::FieldDef>& fields, const engine::CreateOptions& opts);
    virtual bool exists(const std::string& path, engine::TableType type);
    virtual void remove(const std::string& path, engine::TableType type);
};

// Installs a driver for every TTable (not owned); nullptr restores the engine's.
void SetTableDriver(TableDriver* driver);
TableDriver& CurrentTableDriver();

}  // namespace cl
