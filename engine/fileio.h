#pragma once
// File helpers: whole-file reads and the safe replace of a group of files
// (temporary file in the same folder, fsync, rename into place).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine::io {

bool fileExists(const std::string& path);

// Whole file; NotFound when absent, ReadFailed on an I/O error.
std::vector<std::uint8_t> readFile(const std::string& path);

// ::open of an existing file (flags O_RDONLY or O_RDWR) that never waits:
// a named pipe or a device in place of a table file is refused (EngineError
// OpenFailed, "not a regular file") where reading it could wait for ever,
// and so is a folder. -1 with errno set when the open itself fails.
int openExisting(const std::string& path, int flags);

// Files in the folder of `path` whose name is the stem of `path` plus one
// of `exts` (compared without regard to case), e.g. stem.PX for ".px"; in
// an ext, '#' stands for one hexadecimal digit (".x##" finds stem.X0A).
// Returns full paths.
std::vector<std::string> familyFiles(const std::string& path, const std::vector<std::string>& exts);

// `path` with its extension (after the last '.' of the last component)
// replaced by ext (with dot); an existing file that matches without regard
// to case is preferred, so a table from another system finds its ".MB".
std::string siblingPath(const std::string& path, const std::string& ext);

// Replaces several files as one step as far as the file system allows:
// every new content is written to a temporary file beside its target and
// synced before any target is touched, so a failure (disk full, read-only
// folder) leaves all old files as they were. Then the temporaries are
// renamed over the targets and files named by removeFile are deleted.
class FileGroupWriter {
public:
    void writeFile(const std::string& path, std::vector<std::uint8_t> data);
    // A file the caller has written and synced beside `path` itself (too
    // large to hold): renamed over `path` once every other file is written,
    // before theirs are renamed. On failure it stays the caller's.
    void renameInto(const std::string& written, const std::string& path);
    void removeFile(const std::string& path);
    // Raises EngineError(WriteFailed) naming the file that failed.
    void commit();
    // Off: the files are still replaced through temporaries, but neither
    // they nor their folder are forced to the disk (temporary working files).
    void setDurable(bool durable) { durable_ = durable; }

private:
    struct Item {
        std::string path;
        std::vector<std::uint8_t> data;
    };
    std::vector<Item> writes_;
    std::vector<std::pair<std::string, std::string>> renames_;  // written, target
    std::vector<std::string> removes_;
    bool durable_ = true;
};

// A scratch file in `folder` (sorted runs of index keys ...), removed from
// the folder as soon as it is made: it lives while this object does.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& folder);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // Appends; returns where the bytes start. WriteFailed on error.
    std::uint64_t append(const std::uint8_t* data, std::size_t n);
    // Exactly n bytes at off; ReadFailed when they are not there.
    void readAt(std::uint64_t off, std::uint8_t* dst, std::size_t n) const;

    std::uint64_t size() const { return size_; }

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Bytes a scratch file may grow to before an append fails as a full disk
// would (0: no limit); tests use it to fail a sort half way.
void setScratchLimit(std::uint64_t bytes);

// Remove a file if it exists; WriteFailed when it exists and cannot go.
void removeFile(const std::string& path);
// Rename; WriteFailed on failure.
void renameFile(const std::string& from, const std::string& to);

}  // namespace engine::io
