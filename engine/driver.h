#pragma once
// Driver registry: each table format (Paradox now; dBASE and SQL later)
// registers one Driver, and the entry points of table.h dispatch to it by
// TableType or by file extension.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/table.h"

namespace engine {

struct Driver {
    std::string name;                 // "PARADOX", "DBASE", ...
    TableType type = TableType::Default;
    std::vector<std::string> extensions;  // lower case with dot: ".db"
    bool fallback = false;            // takes any extension no other driver claims
    std::function<std::unique_ptr<Table>(const std::string&, const OpenOptions&)> open;
    std::function<void(const std::string&, const std::vector<FieldDef>&, const CreateOptions&)> create;
    // Every file of the table (the main file first); empty when absent.
    std::function<std::vector<std::string>(const std::string&)> family;
    // Name a family file of `to` gets when the main file becomes `to`.
    std::function<std::string(const std::string& file, const std::string& from, const std::string& to)> familyName;
};

// Adds or replaces the driver of d.type.
void registerDriver(Driver d);
// Registered drivers (the built-in ones are registered on first use).
std::vector<const Driver*> drivers();
// The driver for a table: by type, or for Default by the path's extension.
// InvalidArgument when no driver fits.
const Driver& driverFor(const std::string& path, TableType type);

// Built-in drivers.
Driver paradoxDriver();

}  // namespace engine
