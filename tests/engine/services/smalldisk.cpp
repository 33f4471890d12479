/*
 * Gives a test a scratch folder of limited room. The constructor makes a fresh temporary folder
 * and tries to mount a tmpfs of the given size on it. When that mount fails, a Full guard instead
 * lowers the soft file-size limit to the same size and restores the old limits when it is
 * destroyed. The destructor detaches any mount and removes the folder.
 */
#include "tests/engine/services/smalldisk.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace servicestest {

SmallDisk::SmallDisk(std::size_t bytes) : bytes_(bytes) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-disk.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the string is written through data() before it
    // becomes path_.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = tmpl;
    const std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // A detached unmount lets the folder be removed even while a handle inside is still open.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

SmallDisk::Full::Full(const SmallDisk& disk) {
    // On a mounted tmpfs the disk itself runs out, so no limit is set.
    if (disk.mounted_) return;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    oldCur_ = old.rlim_cur;
    oldMax_ = old.rlim_max;
    rlimit lim = old;
    lim.rlim_cur = disk.bytes_;
    limited_ = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

SmallDisk::Full::~Full() {
    if (!limited_) return;
    rlimit old{};
    old.rlim_cur = oldCur_;
    old.rlim_max = oldMax_;
    ::setrlimit(RLIMIT_FSIZE, &old);
}

}  // namespace servicestest
