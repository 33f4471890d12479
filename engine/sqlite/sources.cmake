# SQLite databases through libsqlite3; also the helpers both SQL server
# drivers share.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
list(APPEND ENGINE_SOURCES
  sqlite/sqlshared.cpp
  sqlite/sqlitedb.cpp
)
list(APPEND ENGINE_LIBS PkgConfig::SQLITE3)
