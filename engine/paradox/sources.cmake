list(APPEND ENGINE_SOURCES
  paradox/pxformat.cpp
  paradox/pxtable.cpp
)
