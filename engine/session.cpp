#include "engine/session.h"

#include <atomic>

#include "engine/errors.h"

namespace engine {
namespace {
std::atomic<int> g_defaultCodePage{936};
}

void setDefaultCodePage(int codePage) {
    if (codePage <= 0) fail(status::InvalidArgument, {}, "default code page must be positive");
    g_defaultCodePage = codePage;
}

int defaultCodePage() { return g_defaultCodePage; }

}  // namespace engine
