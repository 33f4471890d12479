#pragma once
// Shared by the SQLite and PostgreSQL tests: a Paradox table of every type
// with NULLs, Chinese texts and extreme values, and its round trip through
// a server database.
#include <map>
#include <string>
#include <vector>

#include "engine/database.h"

namespace sqltest {

std::vector<engine::FieldDef> everyType();
std::vector<engine::Row> extremeRows();

// Creates the Paradox table (code page 936) at path with extremeRows().
void makeParadoxSource(const std::string& path);

// A dBASE table (code page 936) of the dBASE types with NULLs, Chinese
// texts and extreme values, at path.
void makeDbaseSource(const std::string& path);

// Moves the table at pxPath into `table` of db (created from its fields)
// and reads it back through readTable: the rows read must equal the rows
// the Paradox table gives.
void expectRoundTrip(engine::Database& db, const std::string& pxPath, const std::string& table,
                     std::size_t rows = 4);

// The PostgreSQL cluster the test fixture started: the NAME=value lines of
// its state file (CORVANE_PG_STATE); empty when there is none.
std::map<std::string, std::string> pgCluster();

// Every row of a table through readTable.
std::vector<engine::Row> readAll(engine::Database& db, const std::string& table);

}  // namespace sqltest
