#pragma once
// Helpers for raising EngineError with uniform messages.
#include <string>
#include <string_view>

#include "engine/error.h"

namespace engine {

// Short English name of a status ("NotFound", "Corrupt", ...).
const char* statusName(Status code);

// Text for a message with its control characters made readable: tab, new
// line and carriage return as \t, \n, \r, the others as \xNN.
std::string shownControls(std::string_view text);

// Raise code with "<path>: <what>" as the message.
[[noreturn]] void fail(Status code, std::string_view path, std::string_view what);

}  // namespace engine
