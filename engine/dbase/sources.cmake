list(APPEND ENGINE_SOURCES
  dbase/dbfformat.cpp
  dbase/mdx.cpp
  dbase/dbftable.cpp
)
