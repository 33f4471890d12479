#pragma once
// Shared helpers of the engine tests: a scratch folder per test, whole-file
// reads and writes, and running a step without root's rights.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace enginetest {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<std::uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& data);

// Runs fn in a child process; as root the child first drops to an
// unprivileged user, so folder permissions apply. Returns fn's result, or
// -1 when the child failed otherwise.
int runUnprivileged(const std::function<int()>& fn);

}  // namespace enginetest
