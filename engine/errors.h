#pragma once
// Helpers for raising EngineError with uniform messages.
#include <string>
#include <string_view>

#include "engine/error.h"

namespace engine {

// Short English name of a status ("NotFound", "Corrupt", ...).
const char* statusName(Status code);

// Raise code with "<path>: <what>" as the message.
[[noreturn]] void fail(Status code, std::string_view path, std::string_view what);

}  // namespace engine
