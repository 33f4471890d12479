// Secondary indexes of a table appended to by streaming. The values of the
// unique indexes are held to refuse a repeat at once (only those, not the
// rows); on close every index is written again from the table's blocks,
// its records sorted in runs of bounded size in a scratch file of the
// session's private directory and merged into the new .Xnn, so memory
// does not grow with the table.
#include "engine/paradox/pxindexbuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "engine/errors.h"
#include "engine/fileio.h"
#include "engine/paradox/pxinternal.h"
#include "engine/session.h"

namespace engine::paradox {

namespace {

std::string sysError(int e) { return std::strerror(e); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Each pass asks pread for only what is still missing, at an offset moved on by the bytes already
// read. For example, reading 8192 bytes where the first call returns 4096 resumes at at + 4096
// into buf + 4096.
void readFully(int fd, std::uint8_t* buf, std::size_t n, std::uint64_t at, const std::string& path) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, buf + done, n - done, static_cast<off_t>(at + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(status::ReadFailed, path, "cannot read: " + sysError(errno));
        }
        if (got == 0) fail(status::Corrupt, path, "damaged Paradox table: the file ends inside a block");
        done += static_cast<std::size_t>(got);
    }
}

// A partial write moves both the buffer position and the file offset on by the bytes put, like
// readFully, until all n bytes are out.
void writeFully(int fd, const std::uint8_t* buf, std::size_t n, std::uint64_t at, const std::string& path) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd, buf + done, n - done, static_cast<off_t>(at + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(status::WriteFailed, path, "cannot write: " + sysError(errno));
        }
        done += static_cast<std::size_t>(put);
    }
}

// Visits the items of sorted runs kept in a scratch file in merged order,
// reading each run through a small window so memory does not follow the
// number of items. `less` orders two items; `visit` gets each in turn.
template <class Runs, class Less, class Visit>
void mergeRuns(const io::ScratchFile& scratch, const Runs& runs, std::size_t itemSize, Less less, Visit visit) {
    // A cursor into one run. off is the next unread byte of the run in the scratch file, left is
    // how many items are still unread, have is how many items the window buf holds, and at is the
    // index of the current item in it.
    struct Source {
        std::uint64_t off = 0;
        std::size_t left = 0, at = 0, have = 0;
        std::vector<std::uint8_t> buf;
    };
    std::vector<Source> src(runs.size());
    // About 32 KiB of items per read, never fewer than one. For example, 40-byte items read 819 at
    // a time, while an item larger than 32 KiB is read singly.
    const std::size_t perRead = std::max<std::size_t>(1, (std::size_t{32} << 10) / itemSize);
    // True when src has an item at `at`. An exhausted window is refilled from the run, and false
    // means the run has nothing left.
    auto fill = [&](Source& x) {
        if (x.at < x.have) return true;
        if (x.left == 0) return false;
        const std::size_t n = std::min(perRead, x.left);
        x.buf.resize(n * itemSize);
        scratch.readAt(x.off, x.buf.data(), x.buf.size());
        x.off += x.buf.size();
        x.left -= n;
        x.at = 0;
        x.have = n;
        return true;
    };
    auto current = [&](std::size_t i) { return src[i].buf.data() + src[i].at * itemSize; };
    // The standard heap keeps the greatest element in front, so the arguments are swapped here.
    // That puts the run whose current item is smallest at the front.
    auto greater = [&](std::size_t a, std::size_t b) { return less(current(b), current(a)); };
    std::vector<std::size_t> heap;
    // Only runs with at least one item join the heap; a run of count 0 is skipped.
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i].off = runs[i].offset;
        src[i].left = runs[i].count;
        if (fill(src[i])) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), greater);
    while (!heap.empty()) {
        // pop_heap moves the run with the smallest current item to the back. After its item is
        // visited the run advances, and it is pushed back if it still has an item or dropped if it
        // is exhausted.
        std::pop_heap(heap.begin(), heap.end(), greater);
        const std::size_t i = heap.back();
        visit(static_cast<const std::uint8_t*>(current(i)));
        ++src[i].at;
        if (fill(src[i]))
            std::push_heap(heap.begin(), heap.end(), greater);
        else
            heap.pop_back();
    }
}

// One index being written again: its records (index fields, primary key,
// hint, then the row's place in the table for ties) held, sorted and
// written out in runs.
struct PxIndexBuilder::Sorter {
    const SecondaryIndex* ix = nullptr;
    std::vector<std::size_t> cols;
    // Bytes of the index fields at the front of each item, as secondaryHeader reports them.
    std::size_t keyLen = 0;
    std::size_t itemSize = 0;  // keyLen + 2 (hint) + 4 (place)
    // Items not yet written to a run, packed itemSize bytes apiece.
    std::vector<std::uint8_t> held;
    // A sorted run in the scratch file: where it starts and how many items it holds.
    struct Run {
        std::uint64_t offset;
        std::size_t count;
    };
    std::vector<Run> runs;
};

// unique_ follows the order of secondary_. check() returns its values in this order and note()
// pairs keys[i] with unique_[i], so the two must stay in step.
PxIndexBuilder::PxIndexBuilder(ParadoxTable& t, bool canDefer) : t_(t), canDefer_(canDefer) {
    for (std::size_t i = 0; i < t_.secondary_.size(); ++i)
        if (t_.secondary_[i].def.unique) unique_.push_back({i, {}});
}

PxIndexBuilder::~PxIndexBuilder() = default;

// Follows the table's block chain from the header's first block, using the next-block number in
// each block's first two bytes. Each live record is passed to f with the number of the block
// holding it.
void PxIndexBuilder::walk(const std::function<void(const std::uint8_t* rec, std::size_t block)>& f) const {
    const std::string& path = t_.path_;
    const Header h = parseHeader(readHead(path), path);
    Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) fail(status::OpenFailed, path, "cannot open: " + sysError(errno));
    const off_t end = ::lseek(fd.fd, 0, SEEK_END);
    if (end < 0) fail(status::ReadFailed, path, "cannot read: " + sysError(errno));
    // Only whole blocks after the header count. For example, a 2048-byte header, 2 KB blocks and a
    // 10240-byte file give (10240 - 2048) / 2048 = 4 blocks, and a trailing partial block is
    // ignored.
    const std::size_t blockSize = static_cast<std::size_t>(h.blockKb) * 1024;
    const std::size_t blocksInFile =
        static_cast<std::size_t>(end) > h.headerSize ? (static_cast<std::size_t>(end) - h.headerSize) / blockSize : 0;
    const std::size_t perBlock = (blockSize - kBlockHeader) / h.recordSize;
    // Indexed by block number from 1, so slot 0 is unused. A block met twice marks a loop in the
    // chain.
    std::vector<bool> seen(blocksInFile + 1, false);
    std::vector<std::uint8_t> blk(blockSize);
    // A header counting no records reads no block at all, whatever its first-block number says.
    std::size_t b = h.numRecords ? h.firstBlock : 0, counted = 0;
    while (b != 0) {
        if (b > blocksInFile || seen[b]) fail(status::Corrupt, path, "damaged Paradox table: the block chain runs outside the file or loops");
        seen[b] = true;
        // Block b, counted from 1, starts right after the header at headerSize + (b - 1) *
        // blockSize.
        readFully(fd.fd, blk.data(), blockSize, h.headerSize + static_cast<std::uint64_t>(b - 1) * blockSize, path);
        const std::size_t count = t_.blockRecordCount(blk.data(), b, perBlock);
        for (std::size_t k = 0; k < count; ++k) f(blk.data() + kBlockHeader + k * h.recordSize, b);
        counted += count;
        // The first two bytes of a block hold the next block's number, and 0 ends the chain.
        b = le16(blk.data());
    }
    // The chain must hold exactly the records the header counts; any other total is reported as
    // damage.
    if (counted != h.numRecords)
        fail(status::Corrupt, path, "damaged Paradox table: the header counts " + std::to_string(h.numRecords) + " records but the blocks hold " +
                                        std::to_string(counted));
}

// Builds one byte string per row from the index fields in order. A text becomes its length, two
// bytes low first, followed by its characters, folded when the index ignores case. The length
// prefix keeps "ab"+"c" apart from "a"+"bc". A zero number gets one encoding, and other fields are
// copied raw. An empty result means every field was all zero bytes, and callers treat that as no
// value.
std::string PxIndexBuilder::uniqueValue(const SecondaryIndex& ix, const std::uint8_t* rec) const {
    std::string key;
    bool allNull = true;
    for (const std::size_t f : ix.fields) {
        const ParadoxTable::Col& c = t_.cols_[f];
        const std::uint8_t* p = rec + c.offset;
        if (!allZero(p, c.length)) allNull = false;
        if (c.pxType == pxAlpha) {
            const std::size_t n = strnlen(reinterpret_cast<const char*>(p), c.length);
            key.push_back(static_cast<char>(n & 0xFF));
            key.push_back(static_cast<char>(n >> 8));
            for (std::size_t i = 0; i < n; ++i)
                key.push_back(ix.def.caseInsensitive ? static_cast<char>(std::tolower(p[i])) : static_cast<char>(p[i]));
        } else if ((c.pxType == pxNumber || c.pxType == pxMoney || c.pxType == pxTimestamp) && !allZero(p, c.length) &&
                   getDouble(p) == 0.0) {
            std::uint8_t zero[8];
            putDouble(zero, 0.0);  // -0 and 0 are one value
            key.append(reinterpret_cast<const char*>(zero), 8);
        } else {
            key.append(reinterpret_cast<const char*>(p), c.length);
        }
    }
    if (allNull) return {};  // empty values do not collide
    return key;
}

// Bytes a held value costs besides its text (a node of an unordered set).
constexpr std::size_t kHeldValueBytes = 64;

// Swapping with an empty set releases the buckets, which clear() would keep. From here on check()
// and note() do nothing and deferred() is true; nothing turns this back.
void PxIndexBuilder::dropHeld() {
    deferred_ = true;
    heldBytes_ = 0;
    for (auto& u : unique_) std::unordered_set<std::string>().swap(u.second);
}

// The walk still visits every row after a deferral, but the callback returns at once. Without
// canDefer_ the held values keep growing past the budget.
void PxIndexBuilder::start() {
    if (unique_.empty()) return;
    walk([&](const std::uint8_t* rec, std::size_t) {
        if (deferred_) return;
        for (auto& [ix, held] : unique_) {
            std::string k = uniqueValue(t_.secondary_[ix], rec);
            if (k.empty()) continue;
            heldBytes_ += k.size() + kHeldValueBytes;
            held.insert(std::move(k));
        }
        if (canDefer_ && heldBytes_ >= appendSortBudget()) dropHeld();
    });
}

// Returns one value per unique index in unique_ order, empty where the row's value is empty. A
// deferred builder returns an empty vector, so note() then adds nothing. Values enter the sets
// only through note(), so a row must be noted before the next is checked for a repeat between the
// two to be refused.
std::vector<std::string> PxIndexBuilder::check(const ParadoxTable::Entry& e) const {
    std::vector<std::string> keys;
    if (deferred_) return keys;
    keys.reserve(unique_.size());
    for (const auto& [ix, held] : unique_) {
        keys.push_back(uniqueValue(t_.secondary_[ix], e.rec.data()));
        if (!keys.back().empty() && held.count(keys.back()))
            fail(status::KeyViolation, t_.path_,
                 "a row with this value of the unique index \"" + t_.secondary_[ix].def.name + "\" already exists");
    }
    return keys;
}

// Only positions present in both unique_ and keys are used; empty values are skipped. The strings
// are moved into the sets.
void PxIndexBuilder::note(std::vector<std::string> keys) {
    if (deferred_) return;
    for (std::size_t i = 0; i < unique_.size() && i < keys.size(); ++i)
        if (!keys[i].empty()) {
            heldBytes_ += keys[i].size() + kHeldValueBytes;
            unique_[i].second.insert(std::move(keys[i]));
        }
    if (canDefer_ && heldBytes_ >= appendSortBudget()) dropHeld();
}

std::vector<PxIndexBuilder::Repeat> PxIndexBuilder::findRepeats(const std::function<void(const RowSink&)>& rows) const {
    // Per unique index, items of the value's bytes made canonical (texts
    // cut at their end, folded where the index ignores case, -0 as 0) and
    // the arrival big-endian: sorted as bytes, a value's rows follow in
    // arrival order, and every one after the first repeats it.
    struct Items {
        const SecondaryIndex* ix = nullptr;
        std::size_t valueLen = 0, itemSize = 0;
        std::vector<std::uint8_t> held;
        struct Run {
            std::uint64_t offset;
            std::size_t count;
        };
        std::vector<Run> runs;
    };
    std::vector<Items> all;
    for (const auto& [pos, values] : unique_) {
        Items it;
        it.ix = &t_.secondary_[pos];
        // Each field takes its full column width in the item, so fields never run into each other.
        // Text tails past the end stay zero from the resize.
        for (const std::size_t f : it.ix->fields) it.valueLen += t_.cols_[f].length;
        it.itemSize = it.valueLen + 4;
        all.push_back(std::move(it));
    }
    std::vector<Repeat> out;
    // Without unique indexes no scratch file is made and `rows` is never called.
    if (all.empty()) return out;
    io::ScratchFile scratch(privateDirectory());
    // Sorts the item indices by the bytes of whole items and writes a sorted copy as one run. For
    // example, three items of 14 bytes become a 42-byte run with count 3.
    auto spillItems = [&](Items& it) {
        const std::size_t n = it.held.size() / it.itemSize;
        if (n == 0) return;
        std::vector<std::uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        const std::uint8_t* base = it.held.data();
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return std::memcmp(base + a * it.itemSize, base + b * it.itemSize, it.itemSize) < 0; });
        std::vector<std::uint8_t> sorted(it.held.size());
        for (std::size_t i = 0; i < n; ++i) std::memcpy(sorted.data() + i * it.itemSize, base + order[i] * it.itemSize, it.itemSize);
        it.runs.push_back({scratch.append(sorted.data(), sorted.size()), n});
        it.held.clear();
    };
    std::size_t heldBytes = 0;
    rows([&](const std::uint8_t* rec, std::uint32_t arrival) {
        for (Items& it : all) {
            const std::size_t at = it.held.size();
            // Zero-filled, so the bytes of a text past its end are zero and compare equal.
            it.held.resize(at + it.itemSize, 0);
            std::uint8_t* p = it.held.data() + at;
            bool allNull = true;
            for (const std::size_t f : it.ix->fields) {
                const ParadoxTable::Col& c = t_.cols_[f];
                const std::uint8_t* v = rec + c.offset;
                if (!allZero(v, c.length)) allNull = false;
                if (c.pxType == pxAlpha) {
                    const std::size_t n = strnlen(reinterpret_cast<const char*>(v), c.length);
                    for (std::size_t i = 0; i < n; ++i)
                        p[i] = it.ix->def.caseInsensitive ? static_cast<std::uint8_t>(std::tolower(v[i])) : v[i];
                } else if ((c.pxType == pxNumber || c.pxType == pxMoney || c.pxType == pxTimestamp) && !allZero(v, c.length) &&
                           getDouble(v) == 0.0) {
                    putDouble(p, 0.0);
                } else {
                    std::memcpy(p, v, c.length);
                }
                p += c.length;
            }
            // An empty value would match every other empty value, so its slot is given back and
            // nothing is held.
            if (allNull) {  // empty values do not collide
                it.held.resize(at);
                continue;
            }
            // Stored big-endian so that memcmp orders arrivals by number. For example, 256 (00 00
            // 01 00) sorts after 255 (00 00 00 FF).
            p[0] = static_cast<std::uint8_t>(arrival >> 24);
            p[1] = static_cast<std::uint8_t>(arrival >> 16);
            p[2] = static_cast<std::uint8_t>(arrival >> 8);
            p[3] = static_cast<std::uint8_t>(arrival);
            heldBytes += it.itemSize;
        }
        // All indexes spill together once the items held reach half the budget.
        if (heldBytes >= appendSortBudget() / 2) {  // a spill copies them once more
            for (Items& it : all) spillItems(it);
            heldBytes = 0;
        }
    });
    for (Items& it : all) {
        spillItems(it);
        std::vector<std::uint8_t> last(it.valueLen);
        bool any = false;
        mergeRuns(
            scratch, it.runs, it.itemSize, [&](const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, it.itemSize) < 0; },
            [&](const std::uint8_t* item) {
                // Only the value part is compared. The first item of a value is its earliest
                // arrival, with old rows (0) first, and each later item repeats it. A repeat with
                // arrival 0, an old row repeating another old row, is not reported.
                if (any && std::memcmp(item, last.data(), it.valueLen) == 0) {
                    const std::uint8_t* a = item + it.valueLen;
                    const std::uint32_t arrival = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
                    if (arrival) out.push_back({arrival, it.ix->def.name});
                } else {
                    std::memcpy(last.data(), item, it.valueLen);
                    any = true;
                }
            });
    }
    // A row repeating values of several indexes is kept once. std::sort is not stable, so which
    // index name stays with it is not fixed.
    std::sort(out.begin(), out.end(), [](const Repeat& a, const Repeat& b) { return a.arrival < b.arrival; });
    out.erase(std::unique(out.begin(), out.end(), [](const Repeat& a, const Repeat& b) { return a.arrival == b.arrival; }), out.end());
    return out;
}

// Compares two items field by field in index order. BCD is compared by bytes. Text is compared up
// to its first zero byte, folded where the index ignores case, and a shorter prefix sorts first.
// Other types are decoded and compared by value. For example, "abc" against "ABD" ignoring case
// gives -1, and 1 when the index is descending.
int PxIndexBuilder::compare(const Sorter& s, const std::uint8_t* a, const std::uint8_t* b) const {
    std::size_t pos = 0;
    for (const std::size_t f : s.ix->fields) {
        const ParadoxTable::Col& col = t_.cols_[f];
        const std::uint8_t* x = a + pos;
        const std::uint8_t* y = b + pos;
        pos += col.length;
        int c = 0;
        if (col.pxType == pxBCD) {
            c = std::memcmp(x, y, col.length);
        } else if (col.pxType == pxAlpha) {
            const std::size_t nx = strnlen(reinterpret_cast<const char*>(x), col.length);
            const std::size_t ny = strnlen(reinterpret_cast<const char*>(y), col.length);
            if (s.ix->def.caseInsensitive) {
                const std::size_t n = std::min(nx, ny);
                for (std::size_t i = 0; i < n && c == 0; ++i) {
                    const int p = std::tolower(x[i]), q = std::tolower(y[i]);
                    if (p != q) c = p < q ? -1 : 1;
                }
                if (c == 0 && nx != ny) c = nx < ny ? -1 : 1;
            } else {
                c = std::string_view(reinterpret_cast<const char*>(x), nx).compare(std::string_view(reinterpret_cast<const char*>(y), ny));
            }
        } else {
            c = compareValue(t_.decodeField(f, x), t_.decodeField(f, y));
        }
        if (c) return (c < 0 ? -1 : 1) * (s.ix->def.descending ? -1 : 1);
    }
    // Ties fall to the row's place, written by put32 in rebuild, in ascending order even for a
    // descending index. That makes the order total, so equal keys always come out in table order.
    const std::uint32_t pa = le32(a + s.keyLen + 2), pb = le32(b + s.keyLen + 2);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

// Like spillItems in findRepeats, but ordered by compare(). The current items become one sorted
// run and held is emptied.
void PxIndexBuilder::spill(Sorter& s, io::ScratchFile& scratch) const {
    const std::size_t n = s.held.size() / s.itemSize;
    if (n == 0) return;
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare(s, s.held.data() + a * s.itemSize, s.held.data() + b * s.itemSize) < 0;
    });
    std::vector<std::uint8_t> sorted(s.held.size());
    for (std::size_t i = 0; i < n; ++i) std::memcpy(sorted.data() + i * s.itemSize, s.held.data() + order[i] * s.itemSize, s.itemSize);
    s.runs.push_back({scratch.append(sorted.data(), sorted.size()), n});
    s.held.clear();
}

// secondaryHeader is called with 0 records only to learn each index's columns and key length; its
// header is discarded. A single walk of the table feeds every index, and records gives each row
// its place.
void PxIndexBuilder::rebuild() {
    if (t_.secondary_.empty()) return;
    std::vector<Sorter> sorters(t_.secondary_.size());
    std::size_t records = 0;
    for (std::size_t i = 0; i < sorters.size(); ++i) {
        Sorter& s = sorters[i];
        s.ix = &t_.secondary_[i];
        std::size_t perBlock = 0;
        (void)t_.secondaryHeader(*s.ix, 0, s.cols, s.keyLen, perBlock);
        s.itemSize = s.keyLen + 2 + 4;
    }
    io::ScratchFile scratch(privateDirectory());
    std::size_t heldBytes = 0;
    walk([&](const std::uint8_t* rec, std::size_t block) {
        for (Sorter& s : sorters) {
            const std::size_t at = s.held.size();
            s.held.resize(at + s.itemSize);
            std::uint8_t* item = s.held.data() + at;
            for (const std::size_t f : s.cols) {
                std::memcpy(item, rec + t_.cols_[f].offset, t_.cols_[f].length);
                item += t_.cols_[f].length;
            }
            // The block hint takes two bytes and is capped at 32767.
            putInt(item, 2, static_cast<std::int32_t>(std::min<std::size_t>(block, 32767)));
            put32(item + 2, static_cast<std::uint32_t>(records));
            heldBytes += s.itemSize;
        }
        ++records;
        // Every sorter spills together once the items held reach half the budget.
        if (heldBytes >= appendSortBudget() / 2) {  // a spill copies them once more
            for (Sorter& s : sorters) spill(s, scratch);
            heldBytes = 0;
        }
    });
    // The last items of each index are spilled, and then the indexes are written one after another
    // from the shared scratch file.
    for (Sorter& s : sorters) {
        spill(s, scratch);
        writeIndex(s, scratch, records);
    }
}

void PxIndexBuilder::writeIndex(Sorter& s, const io::ScratchFile& scratch, std::size_t records) const {
    std::vector<std::size_t> cols;
    std::size_t keyLen = 0, perBlock = 0;
    Header h = t_.secondaryHeader(*s.ix, records, cols, keyLen, perBlock);
    // Written records are the key and the hint; the 4-byte place used for sorting is dropped.
    const std::size_t recSize = keyLen + 2;
    const std::size_t blockSize = static_cast<std::size_t>(t_.blockKb_) * 1024;
    // The header fixes the block count for `records` rows, and the merge must fill exactly that
    // many blocks.
    const std::size_t nBlocks = h.usedBlocks;
    const std::vector<std::uint8_t> head = buildHeader(h);

    const std::string tmp = s.ix->xPath + ".new";
    Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (out.fd < 0) fail(status::WriteFailed, tmp, "cannot create: " + sysError(errno));
    // Deletes the .new file on every way out of the function unless keep was set after the rename.
    struct Remove {
        std::string path;
        bool keep = false;
        ~Remove() {
            if (!keep) ::unlink(path.c_str());
        }
    } cleanup{tmp};
    writeFully(out.fd, head.data(), head.size(), 0, tmp);

    std::vector<std::vector<std::uint8_t>> firstKeys;
    std::vector<std::uint16_t> counts;
    std::vector<std::uint8_t> blk(blockSize, 0);
    std::size_t inBlock = 0, blockNo = 0;
    // Sets the block header: the next block (0 for the last), the previous block (0 for the
    // first), and the offset of the last record. For example, 3 records of 12 bytes give an offset
    // of 24. It is called only with at least one record in the block.
    auto flushBlock = [&]() {
        ++blockNo;
        put16(blk.data(), blockNo < nBlocks ? static_cast<std::uint32_t>(blockNo + 1) : 0);
        put16(blk.data() + 2, static_cast<std::uint32_t>(blockNo - 1));
        put16(blk.data() + 4, static_cast<std::uint32_t>((inBlock - 1) * recSize));
        // Blocks follow the header as built, so block n starts at head.size() + (n - 1) *
        // blockSize.
        writeFully(out.fd, blk.data(), blockSize, head.size() + static_cast<std::uint64_t>(blockNo - 1) * blockSize, tmp);
        // Each block's first key and record count feed the tree written into .Y.
        firstKeys.emplace_back(blk.data() + kBlockHeader, blk.data() + kBlockHeader + keyLen);
        counts.push_back(static_cast<std::uint16_t>(inBlock));
        std::fill(blk.begin(), blk.end(), 0);
        inBlock = 0;
    };
    mergeRuns(
        scratch, s.runs, s.itemSize, [&](const std::uint8_t* a, const std::uint8_t* b) { return compare(s, a, b) < 0; },
        [&](const std::uint8_t* item) {
            std::memcpy(blk.data() + kBlockHeader + inBlock * recSize, item, recSize);
            if (++inBlock == perBlock) flushBlock();
        });
    if (inBlock) flushBlock();
    // A different block count means the rows walked no longer match the header's count.
    if (blockNo != nBlocks) fail(status::Corrupt, t_.path_, "the table changed while its index \"" + s.ix->def.name + "\" was written");
    // The data is synced before the rename puts it in place of the old .X.
    if (::fsync(out.fd) != 0) fail(status::WriteFailed, tmp, "cannot sync: " + sysError(errno));

    // The tree's keys are all fields of the header but its last.
    std::vector<FieldInfo> treeKeys(h.fields.begin(), h.fields.end() - 1);
    // A tree of the matching kind: ftSecondaryIndex for ftSecondaryData, else ftSecondaryIndexG.
    const std::uint8_t treeType = h.fileType == ftSecondaryData ? ftSecondaryIndex : ftSecondaryIndexG;
    io::FileGroupWriter y;
    y.writeFile(s.ix->yPath, t_.buildTree(treeType, treeKeys, firstKeys, counts, s.ix->def.name));
    // The .Y is committed only once the new .X is in place and kept.
    io::renameFile(tmp, s.ix->xPath);
    cleanup.keep = true;
    y.commit();
}

}  // namespace engine::paradox
