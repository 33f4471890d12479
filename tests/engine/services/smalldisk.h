#pragma once
// A folder where a target runs out of room: a small tmpfs mounted for the
// test when the test may mount one (as root), else a plain folder whose
// files may not grow past the size while a Full guard is held
// (RLIMIT_FSIZE, with SIGXFSZ ignored so a write fails instead).
#include <cstddef>
#include <string>

namespace servicestest {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool mounted() const { return mounted_; }

    // Held while the target is written.
    class Full {
    public:
        explicit Full(const SmallDisk& disk);
        ~Full();
        Full(const Full&) = delete;
        Full& operator=(const Full&) = delete;

    private:
        bool limited_ = false;
        unsigned long long oldCur_ = 0, oldMax_ = 0;
    };

private:
    std::string path_;
    std::size_t bytes_ = 0;
    bool mounted_ = false;
};

}  // namespace servicestest
