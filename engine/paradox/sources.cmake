list(APPEND ENGINE_SOURCES
  paradox/pxformat.cpp
  paradox/pxtable.cpp
  paradox/pxread.cpp
  paradox/pxval.cpp
  paradox/pxvalformat.cpp
  paradox/pxindex.cpp
  paradox/pxindexbuild.cpp
  paradox/pxstream.cpp
  paradox/pxcrypt.cpp
)
# Tables protected by a password are read through pxlib when it is present.
if(PXLIB_FOUND)
  set_source_files_properties(paradox/pxcrypt.cpp PROPERTIES COMPILE_DEFINITIONS CORVANE_HAVE_PXLIB)
  list(APPEND ENGINE_LIBS PkgConfig::PXLIB)
endif()
