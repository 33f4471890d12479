# PostgreSQL servers through libpq.
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET GLOBAL libpq)
list(APPEND ENGINE_SOURCES
  pgsql/pgdb.cpp
  pgsql/pgcopy.cpp
)
list(APPEND ENGINE_LIBS PkgConfig::LIBPQ)
