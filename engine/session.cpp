/*
 * Keeps process-wide session settings: an atomic default code page, a deduplicated password list
 * under one mutex, and a private directory under its own mutex. The directory is created lazily by
 * mkdtemp on the first privateDirectory() call. It is deleted at program end only when this code
 * created it. setPrivateDirectory replaces it with a caller's folder, first deleting one this code
 * created.
 */
#include "engine/session.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/errors.h"

namespace engine {
namespace {
std::atomic<int> g_defaultCodePage{936};
std::mutex g_passwordMutex;
std::vector<std::string>& passwordList() {
    static std::vector<std::string> list;
    return list;
}
}  // namespace

void setDefaultCodePage(int codePage) {
    // Zero is refused along with negatives, because a codePage of 0 in CreateOptions means "use
    // this default".
    if (codePage <= 0) fail(status::InvalidArgument, {}, "default code page must be positive");
    g_defaultCodePage = codePage;
}

int defaultCodePage() { return g_defaultCodePage; }

namespace {

struct PrivateDir {
    std::mutex mutex;
    std::string path;
    bool owned = false;
    // Runs at static destruction; the error_code overload keeps a failed removal from throwing
    // during program exit.
    ~PrivateDir() {
        if (owned && !path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

PrivateDir& privateDir() {
    static PrivateDir d;
    return d;
}

}  // namespace

std::string privateDirectory() {
    PrivateDir& d = privateDir();
    // The lock ensures that two first callers cannot both create a directory.
    std::lock_guard lock(d.mutex);
    if (d.path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-session-XXXXXX";
        // mkdtemp rewrites the X's in place, which is why the buffer is passed, and creates the
        // folder readable only by its owner.
        if (!mkdtemp(templ.data()))
            fail(status::WriteFailed, templ, std::string("cannot make the session's private directory: ") + std::strerror(errno));
        d.path = templ;
        d.owned = true;
    }
    return d.path;
}

void setPrivateDirectory(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        fail(status::NotFound, path, "the private directory must be an existing folder");
    PrivateDir& d = privateDir();
    std::lock_guard lock(d.mutex);
    // Setting the path already in use deletes nothing, but clearing owned means that folder then
    // survives program end.
    if (d.owned && !d.path.empty() && d.path != path) {
        std::error_code ec;
        std::filesystem::remove_all(d.path, ec);
    }
    d.path = path;
    d.owned = false;
}

void addPassword(const std::string& password) {
    if (password.empty()) fail(status::InvalidArgument, {}, "an empty password");
    std::lock_guard lock(g_passwordMutex);
    auto& list = passwordList();
    // Adding a password already held does nothing.
    if (std::find(list.begin(), list.end(), password) == list.end()) list.push_back(password);
}

void removePassword(const std::string& password) {
    std::lock_guard lock(g_passwordMutex);
    auto& list = passwordList();
    list.erase(std::remove(list.begin(), list.end(), password), list.end());
}

std::vector<std::string> passwords() {
    std::lock_guard lock(g_passwordMutex);
    // Returns a copy made under the lock, so callers can iterate without holding it.
    return passwordList();
}

}  // namespace engine
