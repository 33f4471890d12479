#pragma once
// SQLite databases (type SQLITE): one database file named by the alias's
// PATH or DATABASE NAME, reached through libsqlite3.
#include <vector>

#include "engine/database.h"

namespace engine::sqlite {

// The field types SQLITE tables are created with, by the SQL type names
// written into CREATE TABLE.
std::vector<SqlFieldTypeInfo> sqliteFieldTypes();
ServerDriverInfo sqliteDriverInfo();

// Opens the file of params (PATH, else DATABASE NAME); the file is made
// when it does not exist yet. OPEN MODE "READ ONLY" opens it read-only.
DatabaseFactory sqliteDatabaseFactory();

// The engine field a declared SQLite column type stands for
// ("VARCHAR(20)" -> Alpha 20, "DECIMAL TEXT(20,2)" -> BCD 2 ...).
FieldDef fieldFromSqliteType(const std::string& name, const std::string& declared, bool notNull);

}  // namespace engine::sqlite
