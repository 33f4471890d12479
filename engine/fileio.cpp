#include "engine/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "engine/errors.h"

namespace engine::io {
namespace fs = std::filesystem;

namespace {

std::string sysError(int err) { return std::strerror(err); }

std::string folderOf(const std::string& path) {
    fs::path p(path);
    auto parent = p.parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool matchExt(const std::string& ext, const std::string& pattern) {
    if (ext.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        if (pattern[i] == '#') {
            if (!std::isxdigit(static_cast<unsigned char>(ext[i]))) return false;
            continue;
        }
        char x = ext[i], y = pattern[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void writeAll(int fd, const std::vector<std::uint8_t>& data, const std::string& shown) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(status::WriteFailed, shown, "cannot write: " + sysError(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int openExisting(const std::string& path, int flags) {
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(status::OpenFailed, path, "not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    int fd = openExisting(path, O_RDONLY);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) fail(status::NotFound, path, "file not found");
        fail(status::OpenFailed, path, "cannot open: " + sysError(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        fail(status::ReadFailed, path, "cannot read: " + sysError(err));
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            fail(status::ReadFailed, path, "cannot read: " + sysError(err));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    ::close(fd);
    return data;
}

std::vector<std::string> familyFiles(const std::string& path, const std::vector<std::string>& exts) {
    std::vector<std::string> out;
    fs::path p(path);
    const std::string stem = p.stem().string();
    std::error_code ec;
    fs::directory_iterator it(folderOf(path), ec);
    if (ec) return out;
    for (const auto& entry : it) {
        std::error_code ec2;
        if (!entry.is_regular_file(ec2)) continue;
        const fs::path name = entry.path().filename();
        if (name.stem().string() != stem) continue;
        std::string ext = name.extension().string();
        for (const auto& pattern : exts) {
            if (matchExt(ext, pattern)) {
                out.push_back(entry.path().string());
                break;
            }
        }
    }
    return out;
}

std::string siblingPath(const std::string& path, const std::string& ext) {
    fs::path p(path);
    fs::path wanted = p;
    wanted.replace_extension(ext);
    if (fileExists(wanted.string())) return wanted.string();
    std::error_code ec;
    fs::directory_iterator it(folderOf(path), ec);
    if (!ec) {
        const std::string stem = p.stem().string();
        for (const auto& entry : it) {
            const fs::path name = entry.path().filename();
            if (name.stem().string() == stem && equalNoCase(name.extension().string(), ext))
                return entry.path().string();
        }
    }
    return wanted.string();
}

void FileGroupWriter::writeFile(const std::string& path, std::vector<std::uint8_t> data) {
    writes_.push_back({path, std::move(data)});
}

void FileGroupWriter::renameInto(const std::string& written, const std::string& path) { renames_.emplace_back(written, path); }

void FileGroupWriter::removeFile(const std::string& path) { removes_.push_back(path); }

void FileGroupWriter::commit() {
    std::vector<std::string> temps;
    auto dropTemps = [&] {
        for (const auto& t : temps) ::unlink(t.c_str());
    };
    thread_local std::mt19937 rng{std::random_device{}()};
    try {
        for (const auto& item : writes_) {
            std::string tmp;
            int fd = -1;
            for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rng()));
                tmp = item.path + suffix;
                fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0 && errno != EEXIST) break;
            }
            if (fd < 0) fail(status::WriteFailed, item.path, "cannot create a temporary file beside it: " + sysError(errno));
            temps.push_back(tmp);
            try {
                writeAll(fd, item.data, item.path);
                if (durable_ && ::fsync(fd) != 0) fail(status::WriteFailed, item.path, "cannot sync: " + sysError(errno));
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (::close(fd) != 0) fail(status::WriteFailed, item.path, "cannot close: " + sysError(errno));
        }
        for (const auto& [written, target] : renames_)
            if (::rename(written.c_str(), target.c_str()) != 0)
                fail(status::WriteFailed, target, "cannot rename the new file into place: " + sysError(errno));
        for (std::size_t i = 0; i < writes_.size(); ++i) {
            if (::rename(temps[i].c_str(), writes_[i].path.c_str()) != 0)
                fail(status::WriteFailed, writes_[i].path, "cannot rename the new file into place: " + sysError(errno));
            temps[i].clear();
        }
    } catch (...) {
        dropTemps();
        throw;
    }
    for (const auto& r : removes_) io::removeFile(r);
    std::vector<std::string> folders;
    std::vector<std::string> targets;
    for (const auto& item : writes_) targets.push_back(item.path);
    for (const auto& r : renames_) targets.push_back(r.second);
    for (const auto& target : targets) {
        std::string f = folderOf(target);
        bool seen = false;
        for (const auto& x : folders) seen = seen || x == f;
        if (!seen) folders.push_back(f);
    }
    if (durable_)
        for (const auto& f : folders) syncFolder(f);
    writes_.clear();
    renames_.clear();
    removes_.clear();
}

void removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        fail(status::WriteFailed, path, "cannot delete: " + sysError(errno));
}

void renameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail(status::WriteFailed, from, "cannot rename to " + to + ": " + sysError(errno));
}

ScratchFile::ScratchFile(const std::string& folder) {
    std::string tmpl = folder + "/scratch-XXXXXX";
    fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd_ < 0) fail(status::WriteFailed, tmpl, std::string("cannot make a temporary file: ") + std::strerror(errno));
    ::unlink(tmpl.c_str());
    path_ = tmpl;
}

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {
std::atomic<std::uint64_t> scratchLimit{0};
}

void setScratchLimit(std::uint64_t bytes) { scratchLimit = bytes; }

std::uint64_t ScratchFile::append(const std::uint8_t* data, std::size_t n) {
    const std::uint64_t at = size_;
    if (const std::uint64_t limit = scratchLimit; limit && size_ + n > limit)
        fail(status::WriteFailed, path_, std::string("cannot write a temporary file: ") + std::strerror(ENOSPC));
    for (std::size_t done = 0; done < n;) {
        const ssize_t put = ::pwrite(fd_, data + done, n - done, static_cast<off_t>(size_ + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(status::WriteFailed, path_, std::string("cannot write a temporary file: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(put);
    }
    size_ += n;
    return at;
}

void ScratchFile::readAt(std::uint64_t off, std::uint8_t* dst, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(off + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(status::ReadFailed, path_, std::string("cannot read a temporary file: ") + std::strerror(errno));
        }
        if (got == 0) fail(status::ReadFailed, path_, "a temporary file ends early");
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace engine::io
