#pragma once
// PostgreSQL databases (type PGSQL) through libpq. Alias parameters:
// SERVER NAME (or HOST: a host name or a socket folder), PORT, DATABASE
// NAME, USER NAME. An alias that names a user asks the PasswordPrompt for
// the password, which is handed to libpq only and never kept.
#include <vector>

#include "engine/database.h"

namespace engine::pgsql {

// The field types PGSQL tables are created with, by their SQL type names.
std::vector<SqlFieldTypeInfo> pgsqlFieldTypes();
ServerDriverInfo pgsqlDriverInfo();

DatabaseFactory pgsqlDatabaseFactory();

// Rows a COPY sends at most before it ends and the server says whether it
// took them (a refused row is found within the batch and the rest resent);
// 0 brings back the defaults (batches limited by their size). Tests make
// it small.
void setCopyBatchRows(std::size_t rows);

}  // namespace engine::pgsql
