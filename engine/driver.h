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

// A field type as a driver offers it (the transfer wizard's type lists).
struct FieldTypeInfo {
    std::string name;            // the driver's name for it: "ALPHA", "LONG" ...
    FieldType type = FieldType::Alpha;
    int physical = 0;            // the driver's own type code (Paradox: the code in the file)
    int logical = 0;             // generic type: 1 string, 2 date, 3 BLOB, 4 boolean, 5 16-bit,
                                 // 6 32-bit, 7 float, 8 BCD, 9 bytes, 10 time, 11 timestamp
    int minSize = 0, maxSize = 0;  // FieldDef::size range; 0..0 when the size is fixed
    int minLevel = 0;            // first table level that has it
    bool creatable = true;       // tables with it can be created here
};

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
    // Streaming read and append; when absent, the engine falls back to
    // open() (the whole table in memory).
    std::function<std::unique_ptr<RowStream>(const std::string&, const OpenOptions&)> stream;
    std::function<std::unique_ptr<RowWriter>(const std::string&, const OpenOptions&)> appender;
    // Opens a table for its description only (fields, key, indexes, value
    // checks, links), its rows left on disk; when absent, open() serves.
    std::function<std::unique_ptr<Table>(const std::string&, const OpenOptions&)> describe;
    std::vector<FieldTypeInfo> fieldTypes;
    std::vector<int> levels;      // table levels that can be created; the last is the default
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
Driver dbaseDriver();   // engine/dbase

}  // namespace engine
