// Streaming reads and appends of Paradox tables: the data blocks are read
// (or written) a few at a time, so memory does not grow with the table.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>

#include "engine/errors.h"
#include "engine/fileio.h"
#include "engine/paradox/pxinternal.h"
#include "engine/paradox/pxindexbuild.h"
#include "engine/paradox/pxtable.h"
#include "engine/session.h"

namespace engine::paradox {
namespace {

std::string sysError(int e) { return std::strerror(e); }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    void release() { fd_ = -1; }

private:
    int fd_ = -1;
};

std::size_t fileSize(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(status::ReadFailed, path, "cannot read its size: " + sysError(errno));
    return static_cast<std::size_t>(st.st_size);
}

// A read-only mapping of a memo file.
class Mapping {
public:
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (data_) ::munmap(data_, size_);
    }
    void map(const std::string& path) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) fail(status::OpenFailed, path, "cannot open: " + sysError(errno));
        size_ = fileSize(fd.get(), path);
        if (size_ == 0) return;
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (p == MAP_FAILED) fail(status::ReadFailed, path, "cannot map: " + sysError(errno));
        data_ = p;
    }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }
    std::size_t size() const { return data_ ? size_ : 0; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

constexpr std::size_t kReadAhead = 256 * 1024;  // bytes of blocks read at once

// Where memo blocks appended to an existing memo file start: its end, moved
// up to a whole block when the file ends inside one (cut short by a copy or
// a full disk), as a record finds its memo by the block's place.
std::size_t memoAppendBase(std::size_t fileSize) { return (fileSize + kMbChunk - 1) / kMbChunk * kMbChunk; }

std::atomic<std::size_t> sortBudget{0};

// Writes the memo bytes gathered since the last call after the end of the
// memo file and syncs them; the image then gathers the next ones.
void appendMemoTail(MbImage& mb, const std::string& mbPath) {
    if (mb.bytes.empty()) return;
    Fd fd(::open(mbPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail(status::WriteFailed, mbPath, "cannot open for writing: " + sysError(errno));
    writeFully(fd.get(), mb.bytes.data(), mb.bytes.size(), mb.base, mbPath);
    if (::fsync(fd.get()) != 0) fail(status::WriteFailed, mbPath, "cannot sync: " + sysError(errno));
    mb.base += mb.bytes.size();
    mb.bytes.clear();
    mb.shared = 0;
}

}  // namespace

void setAppendSortBudget(std::size_t bytes) { sortBudget = bytes; }
std::size_t appendSortBudget() {
    const std::size_t b = sortBudget;
    return b ? b : kDefaultAppendSortBudget;
}

class PxStream final : public RowStream {
public:
    PxStream(const std::string& path, const OpenOptions& opts) {
        OpenOptions ro = opts;
        ro.readOnly = true;
        // The header and the blocks are read through one open file: a table
        // replaced on disk meanwhile (a save renames a new file over it) is
        // read as the one file it was when opened, never half of each.
        fd_.reset(openForReading(path));
        const std::vector<std::uint8_t> head = readHead(fd_.get(), path);
        table_ = std::make_unique<ParadoxTable>(path, ro, ParadoxTable::HeaderOnly{&head});
        if (table_->cryptKey_) {
            // Protected tables are read through their library, whole.
            whole_ = std::make_unique<ParadoxTable>(path, ro);
            return;
        }
        const Header h = parseHeader(head, path);
        headerSize_ = h.headerSize;
        numRecords_ = h.numRecords;
        block_ = h.numRecords ? h.firstBlock : 0;
        blockSize_ = static_cast<std::size_t>(h.blockKb) * 1024;
        perBlock_ = (blockSize_ - kBlockHeader) / table_->recordSize_;
        ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        const std::size_t size = fileSize(fd_.get(), path);
        blocksInFile_ = size > headerSize_ ? (size - headerSize_) / blockSize_ : 0;
        if (numRecords_ > blocksInFile_ * perBlock_)
            fail(status::Corrupt, path,
                 "damaged Paradox table: the header counts " + std::to_string(numRecords_) + " records but the file holds at most " +
                     std::to_string(blocksInFile_ * perBlock_) + " (truncated?)");
        seen_.assign(blocksInFile_ + 1, false);
        for (const auto& c : table_->cols_)
            if (isBlobType(c.pxType)) {
                mbPath_ = io::siblingPath(path, ".mb");
                if (io::fileExists(mbPath_)) mb_.map(mbPath_);
                hasMb_ = io::fileExists(mbPath_);
                break;
            }
    }

    const std::vector<FieldDef>& fields() const override { return table_->fields(); }
    std::size_t rowCountHint() const override { return whole_ ? whole_->rowCount() : numRecords_; }
    int codePage() const override { return table_->codePage(); }

    bool next(Row& r) override {
        if (whole_) {
            if (wholePos_ >= whole_->rowCount()) return false;
            r = whole_->row(wholePos_++);
            return true;
        }
        while (inBlock_ >= countInBlock_) {
            if (!nextBlock()) return false;
        }
        const std::uint8_t* rec = current_ + kBlockHeader + inBlock_ * table_->recordSize_;
        ++inBlock_;
        ++delivered_;
        table_->decodeValues(rec, r, nullptr, hasMb_ ? (mb_.data() ? mb_.data() : reinterpret_cast<const std::uint8_t*>("")) : nullptr,
                             mb_.size(), mbPath_, delivered_);
        return true;
    }

private:
    bool nextBlock() {
        const std::string& path = table_->path_;
        if (block_ == 0) {
            if (delivered_ != numRecords_)
                fail(status::Corrupt, path,
                     "damaged Paradox table: the header counts " + std::to_string(numRecords_) + " records but the blocks hold " +
                         std::to_string(delivered_));
            return false;
        }
        if (block_ > blocksInFile_)
            fail(status::Corrupt, path,
                 "damaged Paradox table: block " + std::to_string(block_) + " lies outside the file (" + std::to_string(blocksInFile_) +
                     " blocks; truncated?)");
        if (seen_[block_]) fail(status::Corrupt, path, "damaged Paradox table: the block chain loops at block " + std::to_string(block_));
        seen_[block_] = true;
        if (block_ < bufFirst_ || block_ >= bufFirst_ + bufCount_) {
            const std::size_t want = std::max<std::size_t>(1, kReadAhead / blockSize_);
            bufCount_ = std::min(want, blocksInFile_ - block_ + 1);
            bufFirst_ = block_;
            buf_.resize(bufCount_ * blockSize_);
            readFully(fd_.get(), buf_.data(), buf_.size(), headerSize_ + (block_ - 1) * blockSize_, path);
        }
        current_ = buf_.data() + (block_ - bufFirst_) * blockSize_;
        countInBlock_ = table_->blockRecordCount(current_, block_, perBlock_);
        if (delivered_ + countInBlock_ > numRecords_)
            fail(status::Corrupt, path,
                 "damaged Paradox table: the blocks hold more records than the header's " + std::to_string(numRecords_));
        inBlock_ = 0;
        block_ = le16(current_);
        return true;
    }

    std::unique_ptr<ParadoxTable> table_;
    std::unique_ptr<ParadoxTable> whole_;
    std::size_t wholePos_ = 0;
    Fd fd_;
    Mapping mb_;
    bool hasMb_ = false;
    std::string mbPath_;
    std::size_t headerSize_ = 0, blockSize_ = 0, perBlock_ = 0, blocksInFile_ = 0;
    std::size_t numRecords_ = 0, delivered_ = 0;
    std::size_t block_ = 0;
    std::vector<bool> seen_;
    std::vector<std::uint8_t> buf_;
    std::size_t bufFirst_ = 0, bufCount_ = 0;
    const std::uint8_t* current_ = nullptr;
    std::size_t countInBlock_ = 0, inBlock_ = 0;
};

// A row an appender leaves out on close, and why.
struct Refusal {
    std::vector<std::uint8_t> rec;
    std::string why;
};

// Appends to an unkeyed table in place: new blocks go after the last one
// and are linked, and the header counted, on close, so until then the file
// reads as it was; its secondary indexes are then written again from the
// blocks (PxIndexBuilder). Keyed tables that reach here (protected ones)
// are opened whole.
class PxAppender final : public RowWriter {
public:
    PxAppender(const std::string& path, const OpenOptions& opts) : path_(path) {
        if (opts.readOnly) fail(status::ReadOnly, path, "the table was opened read-only");
        table_ = std::make_unique<ParadoxTable>(path, opts, ParadoxTable::HeaderOnly{});
        // A protected table is read through pxlib, whole.
        if (table_->keyCount_ > 0 || table_->cryptKey_) {
            whole_ = std::make_unique<ParadoxTable>(path, opts);
            return;
        }
        if (!table_->secondary_.empty()) {
            indexes_ = std::make_unique<PxIndexBuilder>(*table_, true);
            indexes_->start();
        }
        fd_.reset(io::openExisting(path, O_RDWR));
        if (fd_.get() < 0) fail(status::OpenFailed, path, "cannot open for writing: " + sysError(errno));
        head_.resize(0x58);
        readFully(fd_.get(), head_.data(), head_.size(), 0, path);
        const Header h = parseHeader(readHead(path), path);
        headerSize_ = h.headerSize;
        blockSize_ = static_cast<std::size_t>(h.blockKb) * 1024;
        recordSize_ = table_->recordSize_;
        perBlock_ = (blockSize_ - kBlockHeader) / recordSize_;
        numRecords_ = h.numRecords;
        const std::size_t size = fileSize(fd_.get(), path);
        blocksInFile_ = size > headerSize_ ? (size - headerSize_) / blockSize_ : 0;
        fileEnd_ = headerSize_ + blocksInFile_ * blockSize_;
        firstBlock_ = h.numRecords ? h.firstBlock : 0;
        // The last block of the chain, read whole: it takes rows while it has room.
        std::size_t b = firstBlock_, steps = 0, counted = 0;
        std::uint8_t bh[kBlockHeader];
        while (b != 0) {
            if (b > blocksInFile_ || ++steps > blocksInFile_)
                fail(status::Corrupt, path, "damaged Paradox table: the block chain runs outside the file or loops");
            readFully(fd_.get(), bh, sizeof bh, headerSize_ + (b - 1) * blockSize_, path);
            const std::size_t next = le16(bh);
            const std::int16_t lastOff = static_cast<std::int16_t>(le16(bh + 4));
            counted += lastOff < 0 ? 0 : static_cast<std::size_t>(lastOff) / recordSize_ + 1;
            if (next == 0) lastBlock_ = b;
            b = next;
        }
        if (counted != numRecords_)
            fail(status::Corrupt, path, "damaged Paradox table: the header counts " + std::to_string(numRecords_) + " records but the blocks hold " +
                                            std::to_string(counted));
        if (lastBlock_) {
            cur_.resize(blockSize_);
            readFully(fd_.get(), cur_.data(), blockSize_, headerSize_ + (lastBlock_ - 1) * blockSize_, path);
            curBlock_ = lastBlock_;
            curCount_ = table_->blockRecordCount(cur_.data(), lastBlock_, perBlock_);
            lastOldCount_ = curCount_;
            origLast_ = cur_;
        }
        origHead_ = head_;
        newBlocks_ = blocksInFile_;
        maxRows_ = 0xFFFFu * perBlock_;
        for (const auto& c : table_->cols_)
            if (isBlobType(c.pxType)) {
                mbPath_ = io::siblingPath(path, ".mb");
                if (io::fileExists(mbPath_)) {
                    Fd mfd(::open(mbPath_.c_str(), O_RDONLY | O_CLOEXEC));
                    if (mfd.get() < 0) fail(status::OpenFailed, mbPath_, "cannot open: " + sysError(errno));
                    origMb_ = fileSize(mfd.get(), mbPath_);
                    mb_.base = memoAppendBase(origMb_);
                    mbExisted_ = true;
                }
                break;
            }
    }

    ~PxAppender() override {
        try {
            close();
        } catch (...) {
            // A destructor cannot report; callers that care call close().
        }
    }

    const std::vector<FieldDef>& fields() const override { return table_->fields(); }

    void append(const Row& row) override {
        if (closed_) fail(status::NotOpen, path_, "the table is closed");
        if (whole_) {
            whole_->append(row);
            return;
        }
        // A full table takes no more rows; those taken are written on close.
        if (numRecords_ + added_ + 1 > maxRows_)
            throw TargetFailed(status::InvalidArgument,
                               path_ + ": the table is full: with " + std::to_string(blockSize_ / 1024) + " KB blocks it holds at most " +
                                   std::to_string(maxRows_) + " rows",
                               added_);
        Row r = row;
        table_->applyDefaults(r);
        ParadoxTable::Entry e = table_->prepare(std::move(r), nullptr);
        std::uint32_t newAuto = table_->autoInc_;
        for (std::size_t f = 0; f < e.row.size(); ++f)
            if (table_->fields_[f].type == FieldType::AutoInc)
                if (auto* n = std::get_if<std::int64_t>(&e.row[f]); n && *n > 0) newAuto = std::max(newAuto, static_cast<std::uint32_t>(*n));
        std::vector<std::string> uniqueKeys;
        if (indexes_) uniqueKeys = indexes_->check(e);
        if (curBlock_ == 0 || curCount_ == perBlock_) {
            try {
                startBlock();
            } catch (const EngineError& err) {
                failed(err);
            }
        }
        bool needMb = false;
        const std::size_t mbBefore = mb_.bytes.size();
        const std::size_t sharedBefore = mb_.shared;
        try {
            table_->writeRecord(e, cur_.data() + kBlockHeader + curCount_ * recordSize_, mb_, needMb);
        } catch (...) {
            mb_.bytes.resize(mbBefore);
            mb_.shared = sharedBefore;
            throw;
        }
        put16(cur_.data() + 4, static_cast<std::uint32_t>(curCount_ * recordSize_));
        ++curCount_;
        ++added_;
        table_->autoInc_ = newAuto;
        if (indexes_) indexes_->note(std::move(uniqueKeys));
        if (mb_.bytes.size() >= kReadAhead * 16) {
            try {
                flushMb();
            } catch (const EngineError& err) {
                failed(err);
            }
        }
    }

    void close() override {
        if (closed_) return;
        closed_ = true;
        if (whole_) {
            // The whole table is written beside the old one and renamed into place.
            try {
                whole_->close();
            } catch (const RowsRefused&) {
                throw;
            } catch (const EngineError& e) {
                if (e.code() != status::WriteFailed) throw;
                throw TargetFailed(e.code(), e.what(), 0);
            }
            return;
        }
        if (added_ == 0) return;
        std::vector<Refusal> refused;
        try {
            write(refused);
        } catch (const EngineError& e) {
            failed(e);
        }
        if (!refused.empty()) giveBack(*table_, path_, mbPath_, refused);
    }

private:
    // The new blocks, the old last block linking them and the header that
    // counts them; then the secondary indexes.
    void write(std::vector<Refusal>& refused) {
        flushMb();
        if (curBlock_ && curBlock_ != lastBlock_) writeBlock(curBlock_, cur_);
        if (indexes_ && indexes_->deferred()) dropRepeats(refused);
        if (::fsync(fd_.get()) != 0) fail(status::WriteFailed, path_, "cannot sync: " + sysError(errno));
        // Now the old last block links the new ones, and the header counts them.
        if (lastBlock_) {
            if (curBlock_ == lastBlock_)
                writeBlock(lastBlock_, cur_);
            else
                writeBlock(lastBlock_, lastOld_);
        }
        std::uint8_t* h = head_.data();
        const std::size_t blocks = newBlocks_;
        put32(h + 0x06, static_cast<std::uint32_t>(numRecords_ + added_));
        put16(h + 0x0A, static_cast<std::uint32_t>(blocks));
        put16(h + 0x0C, static_cast<std::uint32_t>(blocks));
        put16(h + 0x0E, firstBlock_ ? static_cast<std::uint32_t>(firstBlock_) : 1u);
        put16(h + 0x10, static_cast<std::uint32_t>(blocks));
        put16(h + 0x3A, static_cast<std::uint32_t>(blocks));
        put32(h + 0x49, table_->autoInc_);
        writeFully(fd_.get(), head_.data(), head_.size(), 0, path_);
        if (::fsync(fd_.get()) != 0) fail(status::WriteFailed, path_, "cannot sync: " + sysError(errno));
        if (indexes_) indexes_->rebuild();
    }

    // The disk failed: the table goes back to what it was before the first
    // row (its old header and last block, its files' old lengths), which
    // needs no new room, and the failure stops the writer.
    [[noreturn]] void failed(const EngineError& e) {
        closed_ = true;
        if (lastBlock_ && !origLast_.empty()) {
            try {
                writeBlock(lastBlock_, origLast_);
            } catch (const EngineError&) {
            }
        }
        try {
            writeFully(fd_.get(), origHead_.data(), origHead_.size(), 0, path_);
        } catch (const EngineError&) {
        }
        if (::ftruncate(fd_.get(), static_cast<off_t>(fileEnd_)) == 0) ::fsync(fd_.get());
        if (!mbPath_.empty()) {
            if (mbExisted_) {
                if (::truncate(mbPath_.c_str(), static_cast<off_t>(origMb_)) != 0) {
                }
            }
            else ::unlink(mbPath_.c_str());
        }
        throw TargetFailed(e.code(), std::string(e.what()) + "; the table keeps none of the rows given", 0);
    }

public:

    // The rows left out on close, decoded, raised to the caller.
    [[noreturn]] static void giveBack(const ParadoxTable& t, const std::string& path, const std::string& mbPath,
                                      const std::vector<Refusal>& refused) {
        Mapping mb;
        if (!mbPath.empty() && io::fileExists(mbPath)) mb.map(mbPath);
        std::vector<RowsRefused::Refused> rows;
        rows.reserve(refused.size());
        std::size_t n = 0;
        for (const auto& [rec, why] : refused) {
            RowsRefused::Refused r;
            r.row.resize(t.fields_.size());
            t.decodeValues(rec.data(), r.row, nullptr,
                           mbPath.empty() ? nullptr : (mb.data() ? mb.data() : reinterpret_cast<const std::uint8_t*>("")), mb.size(), mbPath,
                           ++n);
            r.message = path + ": " + why;
            r.code = status::KeyViolation;
            rows.push_back(std::move(r));
        }
        throw RowsRefused(status::KeyViolation, path + ": " + std::to_string(rows.size()) + " rows repeat a key or unique value of an earlier row",
                          std::move(rows));
    }

private:
    // The new rows that repeat a value of a unique index (found in sorted
    // runs, the values no longer held) are taken out: the rows after them
    // move up within the new blocks, which no reader sees before the
    // header counts them.
    void dropRepeats(std::vector<Refusal>& refused) {
        std::vector<std::uint8_t>& lastMem = curBlock_ == lastBlock_ ? cur_ : lastOld_;
        const std::vector<std::uint8_t> lastIn = lastBlock_ ? lastMem : std::vector<std::uint8_t>{};
        const std::size_t lastInCount = lastBlock_ ? table_->blockRecordCount(lastIn.data(), lastBlock_, perBlock_) : 0;
        std::vector<std::uint8_t> blk(blockSize_);
        // Every new row in order: first those the old last block took, then the new blocks'.
        auto newRows = [&](const std::function<void(const std::uint8_t*)>& f) {
            for (std::size_t k = lastOldCount_; k < lastInCount; ++k) f(lastIn.data() + kBlockHeader + k * recordSize_);
            for (std::size_t b = blocksInFile_ + 1; b <= newBlocks_; ++b) {
                readFully(fd_.get(), blk.data(), blockSize_, headerSize_ + (b - 1) * blockSize_, path_);
                const std::size_t count = table_->blockRecordCount(blk.data(), b, perBlock_);
                for (std::size_t k = 0; k < count; ++k) f(blk.data() + kBlockHeader + k * recordSize_);
            }
        };
        const auto repeats = indexes_->findRepeats([&](const PxIndexBuilder::RowSink& sink) {
            std::vector<std::uint8_t> old(blockSize_);
            std::size_t b = numRecords_ ? firstBlock_ : 0;
            while (b != 0) {  // the blocks on disk still hold the old rows only
                readFully(fd_.get(), old.data(), blockSize_, headerSize_ + (b - 1) * blockSize_, path_);
                const std::size_t count = table_->blockRecordCount(old.data(), b, perBlock_);
                for (std::size_t k = 0; k < count; ++k) sink(old.data() + kBlockHeader + k * recordSize_, 0);
                b = le16(old.data());
            }
            std::uint32_t arrival = 0;
            newRows([&](const std::uint8_t* rec) { sink(rec, ++arrival); });
        });
        if (repeats.empty()) return;
        // Rows are written back at or before where they were read, so a
        // block is overwritten only once it has been read.
        std::vector<std::uint8_t> out(blockSize_, 0);
        std::size_t outBlock = 0, outCount = 0;
        if (lastBlock_) {
            out = lastIn;
            outBlock = lastBlock_;
            outCount = lastOldCount_;
        }
        auto finishBlock = [&](std::size_t next) {
            put16(out.data(), static_cast<std::uint32_t>(next));
            put16(out.data() + 4, outCount ? static_cast<std::uint32_t>((outCount - 1) * recordSize_) : 0xFFFFu);
            if (outBlock == lastBlock_) lastMem = out;
            else writeBlock(outBlock, out);
        };
        std::uint32_t arrival = 0;
        std::size_t r = 0;
        std::size_t kept = 0;
        newRows([&](const std::uint8_t* rec) {
            ++arrival;
            if (r < repeats.size() && repeats[r].arrival == arrival) {
                refused.push_back({std::vector<std::uint8_t>(rec, rec + recordSize_),
                                   "a row with this value of the unique index \"" + repeats[r].index + "\" already exists"});
                ++r;
                return;
            }
            if (outBlock == 0 || outCount == perBlock_) {
                const std::size_t next = outBlock == 0 || outBlock == lastBlock_ ? blocksInFile_ + 1 : outBlock + 1;
                if (outBlock) finishBlock(next);
                out.assign(blockSize_, 0);
                put16(out.data() + 2, static_cast<std::uint32_t>(next - 1));
                outBlock = next;
                outCount = 0;
                if (!lastBlock_ && next == blocksInFile_ + 1) firstBlock_ = next;
            }
            std::memcpy(out.data() + kBlockHeader + outCount * recordSize_, rec, recordSize_);
            ++outCount;
            ++kept;
        });
        if (outBlock) finishBlock(0);
        added_ = kept;
        newBlocks_ = outBlock > blocksInFile_ ? outBlock : blocksInFile_;
        curBlock_ = outBlock;
        if (curBlock_ == lastBlock_ && lastBlock_) cur_ = lastMem;
        if (!lastBlock_ && kept == 0) firstBlock_ = 0;
        if (::ftruncate(fd_.get(), static_cast<off_t>(headerSize_ + newBlocks_ * blockSize_)) != 0)
            fail(status::WriteFailed, path_, "cannot shorten: " + sysError(errno));
    }

    void startBlock() {
        const std::size_t bn = ++newBlocks_;
        if (curBlock_) {
            put16(cur_.data(), static_cast<std::uint32_t>(bn));  // link to the new block
            if (curBlock_ == lastBlock_)
                lastOld_ = cur_;  // written on close, when the chain may reach the new blocks
            else
                writeBlock(curBlock_, cur_);
        } else {
            firstBlock_ = bn;
        }
        cur_.assign(blockSize_, 0);
        put16(cur_.data() + 2, static_cast<std::uint32_t>(bn - 1));
        curBlock_ = bn;
        curCount_ = 0;
    }

    void writeBlock(std::size_t bn, const std::vector<std::uint8_t>& data) {
        writeFully(fd_.get(), data.data(), blockSize_, headerSize_ + (bn - 1) * blockSize_, path_);
    }

    // New memo data goes after the end of the memo file; the records that
    // point at it become visible only with the header on close.
    void flushMb() { appendMemoTail(mb_, mbPath_); }

    std::string path_;
    std::unique_ptr<ParadoxTable> table_;
    std::unique_ptr<ParadoxTable> whole_;
    std::unique_ptr<PxIndexBuilder> indexes_;
    Fd fd_;
    std::vector<std::uint8_t> head_;
    std::size_t headerSize_ = 0, blockSize_ = 0, recordSize_ = 0, perBlock_ = 0;
    std::size_t numRecords_ = 0, added_ = 0, maxRows_ = 0;
    std::size_t blocksInFile_ = 0, fileEnd_ = 0, newBlocks_ = 0;
    std::size_t firstBlock_ = 0, lastBlock_ = 0;
    std::vector<std::uint8_t> cur_, lastOld_;
    std::size_t curBlock_ = 0, curCount_ = 0, lastOldCount_ = 0;
    MbImage mb_;
    std::string mbPath_;
    std::vector<std::uint8_t> origHead_, origLast_;  // as they were before the first row
    std::size_t origMb_ = 0;
    bool mbExisted_ = false;
    bool closed_ = false;
};

// Appends to a keyed table keeping key order, in bounded memory. New rows
// are encoded at once (their memo data goes after the end of the memo file,
// where the old table does not see it) and held in key order up to a
// budget; a full hold is written as a sorted run to a scratch file. On
// close the runs, the rows still held and the table's blocks (already in
// key order) are merged into a new file beside the table, which is renamed
// into place with its primary index; the secondary indexes are then
// written again from it (PxIndexBuilder).
// A repeated key is refused at once while it can be seen: against the rows
// held, and against the table's rows until the first run is written (one
// block read). Repeats found only in the merge on close (against an old
// row or a row of an earlier run) are left out of the new file and given
// back by close() as RowsRefused; the first row of a key stays.
class PxKeyedAppender final : public RowWriter {
public:
    PxKeyedAppender(std::unique_ptr<ParadoxTable> table) : table_(std::move(table)), path_(table_->path_), held_(Less{this}) {
        fd_.reset(io::openExisting(path_, O_RDONLY));
        if (fd_.get() < 0) fail(status::OpenFailed, path_, "cannot open: " + sysError(errno));
        head_ = readHead(path_);
        const Header h = parseHeader(head_, path_);
        head_.resize(h.headerSize);
        headerSize_ = h.headerSize;
        blockSize_ = static_cast<std::size_t>(h.blockKb) * 1024;
        recSize_ = table_->recordSize_;
        itemSize_ = recSize_ + 4;
        perBlock_ = (blockSize_ - kBlockHeader) / recSize_;
        numRecords_ = h.numRecords;
        for (int k = 0; k < table_->keyCount_; ++k) keyLen_ += table_->cols_[static_cast<std::size_t>(k)].length;
        const std::size_t size = fileSize(fd_.get(), path_);
        blocksInFile_ = size > headerSize_ ? (size - headerSize_) / blockSize_ : 0;
        std::vector<bool> seen(blocksInFile_ + 1, false);
        std::size_t b = h.numRecords ? h.firstBlock : 0, counted = 0;
        std::vector<std::uint8_t> blk(blockSize_);
        while (b != 0) {
            if (b > blocksInFile_ || seen[b]) fail(status::Corrupt, path_, "damaged Paradox table: the block chain runs outside the file or loops");
            seen[b] = true;
            readFully(fd_.get(), blk.data(), blockSize_, headerSize_ + (b - 1) * blockSize_, path_);
            const std::size_t count = table_->blockRecordCount(blk.data(), b, perBlock_);
            if (count) {
                chain_.push_back(b);
                firstKeys_.insert(firstKeys_.end(), blk.data() + kBlockHeader, blk.data() + kBlockHeader + keyLen_);
            }
            counted += count;
            b = le16(blk.data());
        }
        if (counted != numRecords_)
            fail(status::Corrupt, path_, "damaged Paradox table: the header counts " + std::to_string(numRecords_) + " records but the blocks hold " +
                                             std::to_string(counted));
        const int maxKb = table_->versionId_ >= 12 ? 32 : 4;
        maxRows_ = 0xFFFFu * ((static_cast<std::size_t>(std::max<int>(maxKb, table_->blockKb_)) * 1024 - kBlockHeader) / recSize_);
        for (const auto& c : table_->cols_)
            if (isBlobType(c.pxType)) {
                mbPath_ = io::siblingPath(path_, ".mb");
                if (io::fileExists(mbPath_)) {
                    Fd mfd(::open(mbPath_.c_str(), O_RDONLY | O_CLOEXEC));
                    if (mfd.get() < 0) fail(status::OpenFailed, mbPath_, "cannot open: " + sysError(errno));
                    origMb_ = fileSize(mfd.get(), mbPath_);
                    mb_.base = memoAppendBase(origMb_);
                    mbExisted_ = true;
                }
                break;
            }
        if (!table_->secondary_.empty()) {
            indexes_ = std::make_unique<PxIndexBuilder>(*table_, true);
            indexes_->start();
        }
    }

    ~PxKeyedAppender() override {
        try {
            close();
        } catch (...) {
            // A destructor cannot report; callers that care call close().
        }
    }

    const std::vector<FieldDef>& fields() const override { return table_->fields(); }

    void append(const Row& row) override {
        if (closed_) fail(status::NotOpen, path_, "the table is closed");
        // A full table takes no more rows; those taken are written on close.
        if (numRecords_ + added_ + 1 > maxRows_)
            throw TargetFailed(status::InvalidArgument,
                               path_ + ": the table is full: it holds at most " + std::to_string(maxRows_) + " rows of this size", added_);
        // A full hold goes to the scratch file first, so a failure there
        // refuses this row with nothing changed; no later row would fit
        // either, and the rows taken before are written on close.
        if (store_.size() + held_.size() * kSetNodeBytes >= appendSortBudget()) {
            try {
                spill();
            } catch (const EngineError& e) {
                throw TargetFailed(e.code(), e.what(), added_);
            }
        }
        Row r = row;
        table_->applyDefaults(r);
        ParadoxTable::Entry e = table_->prepare(std::move(r), nullptr);
        const std::size_t slot = store_.size() / itemSize_;
        store_.insert(store_.end(), e.rec.begin(), e.rec.end());
        store_.resize(store_.size() + 4, 0);
        auto undo = [&] { store_.resize(slot * itemSize_); };
        // One search of the held rows: the place found checks the key and takes the row.
        const auto place = held_.lower_bound(static_cast<std::uint32_t>(slot));
        if (place != held_.end() && !held_.key_comp()(static_cast<std::uint32_t>(slot), *place)) {
            undo();
            fail(status::KeyViolation, path_, "a row with this key already exists");
        }
        std::vector<std::string> uniqueKeys;
        try {
            if (runs_.empty()) checkExisting(e.rec.data());
            if (indexes_) uniqueKeys = indexes_->check(e);
        } catch (...) {
            undo();
            throw;
        }
        // The record as it goes to the file: long memo texts moved to the memo file.
        bool needMb = false;
        const std::size_t mbBefore = mb_.bytes.size(), sharedBefore = mb_.shared;
        try {
            table_->writeRecord(e, store_.data() + slot * itemSize_, mb_, needMb);
        } catch (...) {
            mb_.bytes.resize(mbBefore);
            mb_.shared = sharedBefore;
            undo();
            throw;
        }
        for (std::size_t f = 0; f < e.row.size(); ++f)
            if (table_->fields_[f].type == FieldType::AutoInc)
                if (auto* n = std::get_if<std::int64_t>(&e.row[f]); n && *n > 0)
                    table_->autoInc_ = std::max(table_->autoInc_, static_cast<std::uint32_t>(*n));
        put32(store_.data() + slot * itemSize_ + recSize_, static_cast<std::uint32_t>(added_ + 1));  // its arrival
        held_.emplace_hint(place, static_cast<std::uint32_t>(slot));
        ++added_;
        if (indexes_) indexes_->note(std::move(uniqueKeys));
        if (mb_.bytes.size() >= kReadAhead * 16) {
            try {
                flushMb();
            } catch (const EngineError& err) {
                failed(err);
            }
        }
    }

    void close() override {
        if (closed_) return;
        closed_ = true;
        if (added_ == 0) return;
        std::vector<Refusal> refused;
        try {
            flushMb();
            std::vector<PxIndexBuilder::Repeat> repeats;
            if (indexes_ && indexes_->deferred()) repeats = indexes_->findRepeats([&](const PxIndexBuilder::RowSink& sink) { allRows(sink); });
            merge(repeats, refused);
        } catch (const EngineError& e) {
            failed(e);
        }
        if (indexes_) {
            // The merged file may have chosen a larger block size.
            auto fresh = std::make_unique<ParadoxTable>(path_, OpenOptions{}, ParadoxTable::HeaderOnly{});
            PxIndexBuilder(*fresh).rebuild();
        }
        if (!refused.empty()) PxAppender::giveBack(*table_, path_, mbPath_, refused);
    }

private:
    // Approximate bytes a held row costs besides its record (a node of held_).
    static constexpr std::size_t kSetNodeBytes = 48;

    struct Run {
        std::uint64_t offset = 0;
        std::size_t count = 0;
    };

    struct Less {
        const PxKeyedAppender* self;
        bool operator()(std::uint32_t a, std::uint32_t b) const {
            return self->compareKeyBytes(self->store_.data() + a * self->itemSize_, self->store_.data() + b * self->itemSize_) < 0;
        }
    };

    // Key order of two records (or of records' leading key bytes), as
    // ParadoxTable::compareKeys orders rows.
    int compareKeyBytes(const std::uint8_t* a, const std::uint8_t* b) const {
        for (std::size_t k = 0; k < static_cast<std::size_t>(table_->keyCount_); ++k) {
            const ParadoxTable::Col& col = table_->cols_[k];
            const std::uint8_t* x = a + col.offset;
            const std::uint8_t* y = b + col.offset;
            int c = 0;
            if (col.pxType == pxBCD) {
                c = std::memcmp(x, y, col.length);
            } else if (col.pxType == pxAlpha) {
                const auto* p = reinterpret_cast<const char*>(x);
                const auto* q = reinterpret_cast<const char*>(y);
                c = std::string_view(p, strnlen(p, col.length)).compare(std::string_view(q, strnlen(q, col.length)));
            } else if (std::memcmp(x, y, col.length) == 0) {
                c = 0;
            } else {
                c = compareValue(table_->decodeField(k, x), table_->decodeField(k, y));
            }
            if (c) return c < 0 ? -1 : 1;
        }
        return 0;
    }

    // The one block where the key of rec would lie, searched.
    void checkExisting(const std::uint8_t* rec) {
        const std::size_t n = chain_.size();
        std::size_t lo = 0, hi = n;  // first block whose first key is greater
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (compareKeyBytes(rec, firstKeys_.data() + mid * keyLen_) < 0) hi = mid;
            else lo = mid + 1;
        }
        if (lo == 0) return;
        const std::size_t number = chain_[lo - 1];
        probe_.resize(blockSize_);
        readFully(fd_.get(), probe_.data(), blockSize_, headerSize_ + (number - 1) * blockSize_, path_);
        std::size_t a = 0, b = table_->blockRecordCount(probe_.data(), number, perBlock_);
        while (a < b) {
            const std::size_t mid = (a + b) / 2;
            const int c = compareKeyBytes(probe_.data() + kBlockHeader + mid * recSize_, rec);
            if (c == 0) fail(status::KeyViolation, path_, "a row with this key already exists");
            if (c < 0) a = mid + 1;
            else b = mid;
        }
    }

    // The held rows, in key order, as a run in the scratch file.
    void spill() {
        if (held_.empty()) return;
        if (!scratch_) scratch_ = std::make_unique<io::ScratchFile>(privateDirectory());
        std::vector<std::uint8_t> out;
        out.reserve(std::min<std::size_t>(store_.size(), std::size_t{1} << 20));
        Run run{scratch_->size(), held_.size()};
        for (const std::uint32_t i : held_) {
            out.insert(out.end(), store_.data() + i * itemSize_, store_.data() + (i + 1) * itemSize_);
            if (out.size() >= (std::size_t{1} << 20)) {
                scratch_->append(out.data(), out.size());
                out.clear();
            }
        }
        if (!out.empty()) scratch_->append(out.data(), out.size());
        runs_.push_back(run);
        held_.clear();
        store_.clear();
        store_.shrink_to_fit();
    }

    // Rows in key order from one of the merged sources.
    struct Source {
        const std::uint8_t* cur = nullptr;
        std::function<bool(Source&)> advance;  // sets cur to the next row; false at the end
    };

    // Writes the merged table beside the old one, then renames it (and its
    // primary index) into place; rows whose key came before are set aside.
    void merge(const std::vector<PxIndexBuilder::Repeat>& repeats, std::vector<Refusal>& refused) {
        const std::size_t upper = numRecords_ + added_;
        table_->chooseBlockSize(upper);
        const std::size_t outBlockSize = static_cast<std::size_t>(table_->blockKb_) * 1024;
        const std::size_t outPer = (outBlockSize - kBlockHeader) / recSize_;
        std::vector<FieldInfo> keyInfos;
        for (int k = 0; k < table_->keyCount_; ++k) keyInfos.push_back(table_->keyInfo(static_cast<std::size_t>(k)));

        // Sources: the table's blocks first, so an old row keeps its key;
        // then the runs in the order they were written, then the rows held.
        std::vector<Source> src;
        std::vector<std::uint8_t> oldBlk(blockSize_);
        std::size_t oldAt = 0, oldCount = 0, oldBlock = 0;
        src.push_back({nullptr, [&](Source& s) {
                           while (oldAt >= oldCount) {
                               if (oldBlock >= chain_.size()) return false;
                               const std::size_t number = chain_[oldBlock++];
                               readFully(fd_.get(), oldBlk.data(), blockSize_, headerSize_ + (number - 1) * blockSize_, path_);
                               oldCount = table_->blockRecordCount(oldBlk.data(), number, perBlock_);
                               oldAt = 0;
                           }
                           s.cur = oldBlk.data() + kBlockHeader + oldAt++ * recSize_;
                           return true;
                       }});
        struct RunWindow {
            std::uint64_t off = 0;
            std::size_t left = 0, at = 0, have = 0;
            std::vector<std::uint8_t> buf;
        };
        std::vector<RunWindow> windows(runs_.size());
        const std::size_t windowRows =
            std::clamp<std::size_t>(appendSortBudget() / (runs_.size() + 1) / itemSize_, 1, (std::size_t{256} << 10) / itemSize_ + 1);
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            windows[i].off = runs_[i].offset;
            windows[i].left = runs_[i].count;
            src.push_back({nullptr, [&, i](Source& s) {
                               RunWindow& w = windows[i];
                               if (w.at >= w.have) {
                                   if (w.left == 0) return false;
                                   const std::size_t n = std::min(windowRows, w.left);
                                   w.buf.resize(n * itemSize_);
                                   scratch_->readAt(w.off, w.buf.data(), w.buf.size());
                                   w.off += w.buf.size();
                                   w.left -= n;
                                   w.at = 0;
                                   w.have = n;
                               }
                               s.cur = w.buf.data() + w.at++ * itemSize_;
                               return true;
                           }});
        }
        auto heldAt = held_.begin();
        src.push_back({nullptr, [&](Source& s) {
                           if (heldAt == held_.end()) return false;
                           s.cur = store_.data() + *heldAt++ * itemSize_;
                           return true;
                       }});

        const std::string tmp = path_ + ".append.tmp";
        Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (out.get() < 0) fail(status::WriteFailed, path_, "cannot create a temporary file beside it: " + sysError(errno));
        struct Remove {
            std::string path;
            ~Remove() { ::unlink(path.c_str()); }
        } cleanup{tmp};
        std::vector<std::vector<std::uint8_t>> firstKeys;
        std::vector<std::uint16_t> counts;
        std::vector<std::uint8_t> ob(outBlockSize, 0);
        std::vector<std::uint8_t> lastKey(recSize_, 0);
        std::size_t outCount = 0, outNumber = 0, total = 0;
        bool any = false;
        auto flushBlock = [&](bool last) {
            put16(ob.data(), last ? 0u : static_cast<std::uint32_t>(outNumber + 1));
            put16(ob.data() + 2, static_cast<std::uint32_t>(outNumber - 1));
            put16(ob.data() + 4, static_cast<std::uint32_t>((outCount - 1) * recSize_));
            writeFully(out.get(), ob.data(), outBlockSize, headerSize_ + (outNumber - 1) * outBlockSize, tmp);
            counts.push_back(static_cast<std::uint16_t>(outCount));
            outCount = 0;
        };

        auto greater = [&](std::size_t a, std::size_t b) {
            const int c = compareKeyBytes(src[a].cur, src[b].cur);
            return c != 0 ? c > 0 : a > b;
        };
        std::vector<std::size_t> heap;
        for (std::size_t i = 0; i < src.size(); ++i)
            if (src[i].advance(src[i])) heap.push_back(i);
        std::make_heap(heap.begin(), heap.end(), greater);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), greater);
            const std::size_t i = heap.back();
            const std::uint8_t* rec = src[i].cur;
            const std::uint32_t arrival = i == 0 ? 0 : le32(rec + recSize_);
            auto repeat = arrival ? std::lower_bound(repeats.begin(), repeats.end(), arrival,
                                                     [](const PxIndexBuilder::Repeat& r, std::uint32_t x) { return r.arrival < x; })
                                  : repeats.end();
            if (repeat != repeats.end() && repeat->arrival == arrival) {
                refused.push_back({std::vector<std::uint8_t>(rec, rec + recSize_),
                                   "a row with this value of the unique index \"" + repeat->index + "\" already exists"});
            } else if (any && compareKeyBytes(rec, lastKey.data()) == 0) {
                refused.push_back({std::vector<std::uint8_t>(rec, rec + recSize_), "a row with this key already exists"});
            } else {
                if (outCount == outPer) flushBlock(false);
                if (outCount == 0) {
                    std::fill(ob.begin(), ob.end(), 0);
                    ++outNumber;
                    firstKeys.emplace_back(rec, rec + keyLen_);
                }
                std::memcpy(ob.data() + kBlockHeader + outCount * recSize_, rec, recSize_);
                std::memcpy(lastKey.data(), rec, recSize_);
                ++outCount;
                ++total;
                any = true;
            }
            if (src[i].advance(src[i]))
                std::push_heap(heap.begin(), heap.end(), greater);
            else
                heap.pop_back();
        }
        if (outCount) flushBlock(true);
        const std::size_t nBlocks = outNumber;
        // Header: the old one with the new counts and block size.
        std::uint8_t* h = head_.data();
        h[0x05] = table_->blockKb_;
        put32(h + 0x06, static_cast<std::uint32_t>(total));
        put16(h + 0x0A, static_cast<std::uint32_t>(nBlocks));
        put16(h + 0x0C, static_cast<std::uint32_t>(nBlocks));
        put16(h + 0x0E, 1);
        put16(h + 0x10, static_cast<std::uint32_t>(nBlocks));
        put16(h + 0x3A, static_cast<std::uint32_t>(nBlocks));
        put32(h + 0x49, table_->autoInc_);
        writeFully(out.get(), head_.data(), head_.size(), 0, tmp);
        if (::fsync(out.get()) != 0) fail(status::WriteFailed, tmp, "cannot sync: " + sysError(errno));
        if (::close(out.get()) != 0) fail(status::WriteFailed, tmp, "cannot close: " + sysError(errno));
        out.release();
        // The table and its primary index replace the old ones together.
        io::FileGroupWriter w;
        w.writeFile(table_->siblingWithExt(".px"),
                    table_->buildTree(ftPrimaryIndex, keyInfos, firstKeys, counts, fileNameOf(io::siblingPath(path_, ".px"))));
        w.renameInto(tmp, path_);
        w.commit();
    }

    // New memo data goes after the end of the memo file.
    void flushMb() { appendMemoTail(mb_, mbPath_); }

    // The disk failed before the merged table replaced the old one: the old
    // one stands as it was, its memo file cut back to its old length.
    [[noreturn]] void failed(const EngineError& e) {
        closed_ = true;
        if (!mbPath_.empty()) {
            if (mbExisted_) {
                if (::truncate(mbPath_.c_str(), static_cast<off_t>(origMb_)) != 0) {
                }
            } else {
                ::unlink(mbPath_.c_str());
            }
        }
        throw TargetFailed(e.code(), std::string(e.what()) + "; the table keeps none of the rows given", 0);
    }

    // Every row, old and new, with its arrival (for the unique indexes).
    void allRows(const PxIndexBuilder::RowSink& sink) {
        std::vector<std::uint8_t> blk(blockSize_);
        for (const std::size_t number : chain_) {
            readFully(fd_.get(), blk.data(), blockSize_, headerSize_ + (number - 1) * blockSize_, path_);
            const std::size_t count = table_->blockRecordCount(blk.data(), number, perBlock_);
            for (std::size_t k = 0; k < count; ++k) sink(blk.data() + kBlockHeader + k * recSize_, 0);
        }
        std::vector<std::uint8_t> buf;
        for (const Run& run : runs_) {
            const std::size_t step = std::max<std::size_t>(1, (std::size_t{256} << 10) / itemSize_);
            for (std::size_t done = 0; done < run.count; done += step) {
                const std::size_t n = std::min(step, run.count - done);
                buf.resize(n * itemSize_);
                scratch_->readAt(run.offset + done * itemSize_, buf.data(), buf.size());
                for (std::size_t k = 0; k < n; ++k) sink(buf.data() + k * itemSize_, le32(buf.data() + k * itemSize_ + recSize_));
            }
        }
        for (std::size_t at = 0; at < store_.size(); at += itemSize_) sink(store_.data() + at, le32(store_.data() + at + recSize_));
    }

    std::unique_ptr<ParadoxTable> table_;
    std::string path_;
    Fd fd_;
    std::vector<std::uint8_t> head_;
    std::size_t headerSize_ = 0, blockSize_ = 0, recSize_ = 0, itemSize_ = 0, perBlock_ = 0, numRecords_ = 0, blocksInFile_ = 0;
    std::size_t keyLen_ = 0, added_ = 0, maxRows_ = 0;
    std::vector<std::size_t> chain_;         // blocks holding rows, in chain order
    std::vector<std::uint8_t> firstKeys_;    // per block of chain_: the key bytes of its first record
    std::vector<std::uint8_t> probe_;
    std::vector<std::uint8_t> store_;        // the rows held in the order given: record, then arrival (4 bytes)
    std::set<std::uint32_t, Less> held_;     // their slots in store_, key order
    std::unique_ptr<io::ScratchFile> scratch_;
    std::vector<Run> runs_;
    std::unique_ptr<PxIndexBuilder> indexes_;
    MbImage mb_;
    std::string mbPath_;
    std::size_t origMb_ = 0;
    bool mbExisted_ = false;
    bool closed_ = false;
};

std::unique_ptr<RowStream> openStream(const std::string& path, const OpenOptions& opts) {
    return std::make_unique<PxStream>(path, opts);
}

std::unique_ptr<RowWriter> openAppender(const std::string& path, const OpenOptions& opts) {
    if (!opts.readOnly) {
        auto t = std::make_unique<ParadoxTable>(path, opts, ParadoxTable::HeaderOnly{});
        if (t->keyCount_ > 0 && !t->cryptKey_) return std::make_unique<PxKeyedAppender>(std::move(t));
    }
    return std::make_unique<PxAppender>(path, opts);
}

}  // namespace engine::paradox
