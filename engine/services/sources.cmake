list(APPEND ENGINE_SOURCES
  services/api.cpp
  services/types.cpp
  services/values.cpp
  services/ops.cpp
)
