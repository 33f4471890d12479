/*
 * Implements a dBASE table driver: .dbf records, .dbt memo text and the production index tags in
 * the .mdx file. DbaseTable loads the whole table into memory (raw record bytes, decoded rows and
 * memo bytes), checks unique tags against per-tag key counts as rows change, and flush rewrites
 * all three files through one FileGroupWriter commit. DbaseStream reads records block by block
 * without holding the table. DbaseAppender writes new records after the existing ones in batches
 * and sorts every tag's keys in bounded memory with KeyRuns, spilling to a scratch file. On close
 * it rebuilds the index beside the old one, and a disk failure restores the saved header, length
 * and memo size.
 */
#include "engine/dbase/dbftable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <unordered_set>

#include "engine/codepage.h"
#include "engine/config.h"
#include "engine/errors.h"
#include "engine/fileio.h"
#include "engine/session.h"

namespace engine::dbase {

namespace {

// The file name without directory or extension; MemoWriter and buildMdx receive it as the table's
// name.
std::string stemOf(const std::string& path) { return std::filesystem::path(path).stem().string(); }
// The memo and index files share the table's path and differ only in extension, as siblingPath
// builds them.
std::string dbtPath(const std::string& path) { return io::siblingPath(path, ".dbt"); }
std::string mdxPath(const std::string& path) { return io::siblingPath(path, ".mdx"); }

// Level whose memo layout a version byte stands for.
int memoLevel(std::uint8_t version) { return version == 0x83 ? 3 : 4; }

// The version byte of a new table: 0x03 when no column is a memo, else 0x83 at level 3 and 0x8B at
// levels 4 and 5. memoLevel maps these back, so a level 5 table's 0x8B reads as memo level 4.
std::uint8_t versionFor(int level, bool memo) {
    if (!memo) return 0x03;
    return level == 3 ? 0x83 : 0x8B;
}

// An open file read with pread; closed on destruction.
class File {
public:
    // Opens an existing file only. ENOENT becomes NotFound and any other error OpenFailed. The
    // size is taken once by fstat; after that writeAt and truncateTo keep size_ current, and
    // nothing reads it from the system again.
    File(const std::string& path, int flags) : path_(path) {
        fd_ = io::openExisting(path, flags);
        if (fd_ < 0) {
            const int err = errno;
            fail(err == ENOENT ? status::NotFound : status::OpenFailed, path,
                 err == ENOENT ? "table not found" : std::string("cannot open: ") + std::strerror(err));
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) fail(status::ReadFailed, path, std::string("cannot read: ") + std::strerror(errno));
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::uint64_t size() const { return size_; }
    // pread may return fewer bytes than asked, so it loops and retries on EINTR. At end of file it
    // stops and returns the count it got, and callers compare that with n to report a file that
    // ends early.
    std::size_t readAt(std::uint64_t off, std::uint8_t* dst, std::size_t n) const {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(off + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                fail(status::ReadFailed, path_, std::string("cannot read: ") + std::strerror(errno));
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    // Loops until all n bytes are written. size_ grows to cover the write: writing 1 byte at
    // offset 100 of an 80-byte file makes size_ 101.
    void writeAt(std::uint64_t off, const std::uint8_t* src, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t put = ::pwrite(fd_, src + done, n - done, static_cast<off_t>(off + done));
            if (put < 0) {
                if (errno == EINTR) continue;
                fail(status::WriteFailed, path_, std::string("cannot write: ") + std::strerror(errno));
            }
            done += static_cast<std::size_t>(put);
        }
        size_ = std::max<std::uint64_t>(size_, off + n);
    }
    void sync() {
        if (::fsync(fd_) != 0) fail(status::WriteFailed, path_, std::string("cannot sync: ") + std::strerror(errno));
    }
    // Back to n bytes; false when the system refuses.
    bool truncateTo(std::uint64_t n) {
        if (::ftruncate(fd_, static_cast<off_t>(n)) != 0) return false;
        size_ = n;
        return true;
    }

private:
    std::string path_;
    // -1 until the file is open; the destructor closes only a valid descriptor.
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Header, code page and field names of a table file.
struct Opened {
    Header header;
    int codePage = 0;
};

// The header's length depends on its field descriptors. headerBytesNeeded works it out from the
// first kHeaderSize bytes (or fewer in a short file), and that many bytes are then read again from
// offset 0. Column names are converted from the file's bytes to UTF-8 with the code page that the
// language byte selects.
Opened readHeader(const File& f, const std::string& path) {
    std::uint8_t first[kHeaderSize] = {};
    const std::size_t got = f.readAt(0, first, sizeof first);
    const std::size_t need = headerBytesNeeded(first, got, path);
    std::vector<std::uint8_t> bytes(need);
    if (f.readAt(0, bytes.data(), need) != need) fail(status::Corrupt, path, "file ends inside its header");
    Opened o;
    o.header = parseHeader(bytes.data(), bytes.size(), f.size(), path);
    o.codePage = codePageFor(o.header.langByte, path);
    for (auto& c : o.header.cols) c.name = toUtf8(o.codePage, c.fileName);
    return o;
}

// The tags of a table's production index; empty when it has none.
std::vector<Tag> loadTags(const std::string& path, const Header& h, int codePage, std::string& cannotMaintain) {
    std::vector<Tag> tags;
    if (!h.hasMdx) return tags;
    const std::string mdx = mdxPath(path);
    if (!io::fileExists(mdx)) return tags;  // written again on the next flush
    tags = readMdxTags(io::readFile(mdx), mdx);
    for (auto& t : tags) {
        try {
            // Each tag's stored expression is compiled again against the table's columns. A
            // compile error, or a key type or length that differs from what the index file
            // records, leaves the tag without expr.
            t.expr = KeyExpr::compile(t.expression, h.cols, codePage);
            if (t.expr->type() != t.keyType || t.expr->keyLength() != t.keyLength) t.expr.reset();
        } catch (const EngineError&) {
            t.expr.reset();
        }
        // Only the first such tag gives the reason. A non-empty reason stops checkWritable, flush
        // and the appender, but the table can still be read.
        if (!t.expr && cannotMaintain.empty())
            cannotMaintain = "its index tag \"" + t.name + "\" has the key \"" + t.expression +
                             "\", which this driver cannot keep up to date";
    }
    return tags;
}

// Rethrows a decoding error with its own code, adding the path and the 1-based record number, as
// in "record 7: ...".
Value decodeOrFail(const Column& c, const std::uint8_t* rec, int cp, const std::string& path, std::size_t recNo) {
    try {
        return decodeField(c, rec, cp);
    } catch (const EngineError& e) {
        fail(e.code(), path, "record " + std::to_string(recNo) + ": " + e.what());
    }
}

// A key as a user reads it in a message.
std::string keyText(const Tag& t, const std::string& key, int cp) {
    // Text keys go back to UTF-8, and the blanks that pad them to key length are trimmed.
    if (t.keyType == 'C') {
        std::string s = toUtf8(cp, key);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // Numeric and date keys are read back as a number by keyNumber; numbers print with up to 15
    // significant digits.
    const double x = KeyExpr::keyNumber(t.keyType, reinterpret_cast<const std::uint8_t*>(key.data()));
    char buf[64];
    if (t.keyType == 'N') {
        std::snprintf(buf, sizeof buf, "%.15g", x);
    } else if (x == 0) {
        return "(empty date)";
    } else {
        int y = 0, m = 0, d = 0;
        // The key's number is shifted by these two constants into the day count that Date and
        // ymdFromDate use. A zero key was already reported as an empty date above.
        ymdFromDate(Date{static_cast<std::int32_t>(x - 2440588 + 719163)}, y, m, d);
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    }
    return buf;
}

}  // namespace

// One process-wide instance, made on first use. DbaseAppender reads keyBytes and uniqueKeys from
// it at each check, so a change applies to later checks.
AppendLimits& appendLimits() {
    static AppendLimits limits;
    return limits;
}

// Built once and returned by reference; makeDriver copies it into the driver.
const std::vector<FieldTypeInfo>& dbaseFieldTypes() {
    static const std::vector<FieldTypeInfo> types = {
        {"CHARACTER", FieldType::Alpha, kChar, 1, 1, 254, 3, true},
        {"NUMERIC", FieldType::Number, kNumeric, 7, 1, 20, 3, true},
        {"FLOAT", FieldType::Number, kFloat, 7, 1, 20, 4, true},
        {"DATE", FieldType::Date, kDate, 2, 0, 0, 3, true},
        {"LOGICAL", FieldType::Logical, kLogical, 4, 0, 0, 3, true},
        {"MEMO", FieldType::Memo, kMemo, 3, 0, 0, 3, true},
    };
    return types;
}

// Reads the header, memo text, index tags and every record into memory.
DbaseTable::DbaseTable(const std::string& path, const OpenOptions& opts) : path_(path), opts_(opts) { load(); }

// Forced read-only. load(false) returns after the tags, so entries_ and live_ stay empty and row()
// refuses every index. describe uses this.
DbaseTable::DbaseTable(const std::string& path, const OpenOptions& opts, HeaderOnly) : path_(path), opts_(opts) {
    opts_.readOnly = true;
    load(false);
}

// Builds an empty table in memory only; nothing reaches disk until flush, and dirty_ is set so
// that flush writes.
DbaseTable::DbaseTable(const std::string& path, const std::vector<FieldDef>& fields, const CreateOptions& opts)
    : path_(path) {
    int level = opts.version;
    // Level 0 asks for the configured level. A LEVEL setting of "4" gives 4; no setting, or any
    // value other than 3, 4 or 5, gives 5.
    if (level == 0) {
        // The driver's setting, else the newest level.
        level = 5;
        if (auto v = sessionConfig().value("\\DRIVERS\\DBASE\\TABLE CREATE", "LEVEL"); v && (*v == "3" || *v == "4" || *v == "5"))
            level = (*v)[0] - '0';
    }
    if (level < 3 || level > 5)
        fail(status::InvalidArgument, path, "dBASE tables are created at level 3, 4 or 5, not " + std::to_string(level));
    // Code page 0 means the default code page. A page without a language byte (langByteFor returns
    // 0) cannot be recorded in a dBASE header, so it is refused.
    codePage_ = opts.codePage ? opts.codePage : defaultCodePage();
    if (!codePageSupported(codePage_))
        fail(status::CodePage, path, "code page " + std::to_string(codePage_) + " is not available");
    if (langByteFor(codePage_) == 0)
        fail(status::CodePage, path, "dBASE files have no language byte for code page " + std::to_string(codePage_));
    header_.cols = columnsFor(fields, level, codePage_, path);
    header_.langByte = langByteFor(codePage_);
    header_.version = versionFor(level, header_.hasMemo());
    // Byte 0 of each record is its deletion flag, so fields start after it: a C(10) and an N(5)
    // column make records of 16 bytes.
    header_.recordSize = 1;
    for (const auto& c : header_.cols) header_.recordSize += c.length;
    for (const auto& c : header_.cols) {
        fields_.push_back(fieldDefOf(c));
        // memoSlot_ maps each column to its index in Entry::memos, or -1 for other columns.
        // Columns C, M, D, M give slots -1, 0, -1, 1 and memoCount_ 2.
        memoSlot_.push_back(c.code == 'M' ? static_cast<int>(memoCount_++) : -1);
    }
    dirty_ = true;
}

DbaseTable::~DbaseTable() {
    // Writes only when open, changed, writable and every tag can be maintained; any error is
    // dropped.
    if (open_ && dirty_ && !opts_.readOnly && cannotMaintain_.empty()) {
        try {
            flush();
        } catch (...) {
            // A destructor cannot report; callers that care call close().
        }
    }
}

void DbaseTable::load(bool rows) {
    // Opened read-only even when the table is writable, because writes are done later by flush,
    // which builds whole new files.
    File f(path_, O_RDONLY);
    Opened o = readHeader(f, path_);
    header_ = std::move(o.header);
    codePage_ = o.codePage;
    for (const auto& c : header_.cols) {
        fields_.push_back(fieldDefOf(c));
        memoSlot_.push_back(c.code == 'M' ? static_cast<int>(memoCount_++) : -1);
    }
    // dbt owns the file that the MemoReader's lambda points into. memo is declared after dbt, so
    // it is destroyed first and the pointer never outlives the file.
    std::unique_ptr<File> dbt;
    std::unique_ptr<MemoReader> memo;
    // A missing memo file is an error only once a record actually points to a memo block.
    if (header_.hasMemo() && io::fileExists(dbtPath(path_))) {
        dbt = std::make_unique<File>(dbtPath(path_), O_RDONLY);
        File* d = dbt.get();
        memo = std::make_unique<MemoReader>(
            [d](std::uint64_t off, std::uint8_t* dst, std::size_t n) { return d->readAt(off, dst, n); }, d->size(),
            dbtPath(path_));
    }
    tags_ = loadTags(path_, header_, codePage_, cannotMaintain_);
    if (!rows) return;

    const std::size_t rs = header_.recordSize;
    constexpr std::size_t kChunk = 1 << 20;
    // Records per 1 MiB read, clamped between 1 and the record count. With 100-byte records and
    // 5000 records, 10485 becomes 5000; a record over 1 MiB gives 0, which becomes 1. max(…, 1)
    // keeps the upper bound at 1 or more, so clamp's bounds stay in order when the table is empty.
    const std::size_t perChunk = std::clamp<std::size_t>(kChunk / rs, 1, std::max<std::size_t>(header_.recordCount, 1));
    std::vector<std::uint8_t> buf(perChunk * rs);
    entries_.reserve(header_.recordCount);
    std::size_t done = 0;
    while (done < header_.recordCount) {
        const std::size_t n = std::min<std::size_t>(perChunk, header_.recordCount - done);
        // The offset is computed in 64 bits so that a large record number times the record size
        // cannot overflow.
        const std::uint64_t off = header_.headerSize + static_cast<std::uint64_t>(done) * rs;
        if (f.readAt(off, buf.data(), n * rs) != n * rs) fail(status::Corrupt, path_, "file ends inside its records");
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint8_t* rec = buf.data() + k * rs;
            const std::size_t recNo = done + k + 1;
            // Deleted records are kept in entries_ so that record numbers stay as they are and
            // flush writes them back, but only live ones are listed in live_.
            Entry e;
            e.rec.assign(rec, rec + rs);
            e.deleted = rec[0] == '*';
            e.memos.resize(memoCount_);
            e.row.resize(header_.cols.size());
            for (std::size_t c = 0; c < header_.cols.size(); ++c) {
                const Column& col = header_.cols[c];
                if (col.code != 'M') {
                    // rec + 1 skips the deletion flag; column offsets count from the first byte
                    // after it.
                    e.row[c] = decodeOrFail(col, rec + 1, codePage_, path_, recNo);
                    continue;
                }
                const std::uint32_t block = memoBlock(col, rec + 1, path_);
                // Block 0 means the record has no memo, and the value stays empty.
                if (block == 0) continue;
                if (!memo) fail(status::NotFound, dbtPath(path_), "memo file is missing (record " + std::to_string(recNo) + " has a memo)");
                std::string text = memo->read(block);
                // The row gets UTF-8 text, while memos keeps the file's own bytes, so flush can
                // write an untouched memo back without converting it.
                if (!text.empty()) e.row[c] = toUtf8(codePage_, text);
                e.memos[static_cast<std::size_t>(memoSlot_[c])] = std::move(text);
            }
            if (!e.deleted) live_.push_back(entries_.size());
            entries_.push_back(std::move(e));
        }
        done += n;
    }
}

// i counts live rows only. With entries deleted, live, live, live_ is {1, 2} and row(0) is
// entries_[1].
const Row& DbaseTable::row(std::size_t i) const {
    checkOpen();
    if (i >= live_.size()) fail(status::InvalidArgument, path_, "row " + std::to_string(i) + " does not exist");
    return entries_[live_[i]].row;
}

void DbaseTable::checkOpen() const {
    if (!open_) fail(status::NotOpen, path_, "table is closed");
}

void DbaseTable::checkWritable() const {
    checkOpen();
    if (opts_.readOnly) fail(status::ReadOnly, path_, "table is open read-only");
    if (!cannotMaintain_.empty()) fail(status::UnsupportedFormat, path_, "cannot change the table: " + cannotMaintain_);
}

// Builds a new record from r. Every byte starts as a blank, so the deletion flag at byte 0 reads
// as not deleted.
DbaseTable::Entry DbaseTable::prepare(Row r, const Entry* old) const {
    if (r.size() != header_.cols.size())
        fail(status::InvalidArgument, path_, "row has " + std::to_string(r.size()) + " values for " +
                                                 std::to_string(header_.cols.size()) + " fields");
    Entry e;
    e.rec.assign(header_.recordSize, ' ');
    e.memos.resize(memoCount_);
    std::string memoBytes;
    for (std::size_t c = 0; c < r.size(); ++c) {
        const Column& col = header_.cols[c];
        // An unchanged value keeps its bytes (text nobody touched is not converted again).
        if (old && old->row[c] == r[c]) {
            std::memcpy(e.rec.data() + 1 + col.offset, old->rec.data() + 1 + col.offset, col.length);
            if (memoSlot_[c] >= 0) e.memos[static_cast<std::size_t>(memoSlot_[c])] = old->memos[static_cast<std::size_t>(memoSlot_[c])];
            continue;
        }
        // encodeField writes the field into the record and puts any memo text in memoBytes. Its
        // result replaces r[c], so the row stored is what encodeField returns, not the value
        // given.
        r[c] = encodeField(col, std::move(r[c]), codePage_, opts_.overlong, e.rec.data() + 1, memoBytes, path_);
        if (memoSlot_[c] >= 0) e.memos[static_cast<std::size_t>(memoSlot_[c])] = std::move(memoBytes);
    }
    e.row = std::move(r);
    return e;
}

// Built lazily, on the first write after load or after removeAll, addIndex or dropIndex reset
// uniqueBuilt_.
void DbaseTable::buildUnique() {
    if (uniqueBuilt_) return;
    // One key count map per tag; maps of tags that are not unique, or that have no expr, stay
    // empty.
    uniqueKeys_.assign(tags_.size(), {});
    uniqueBuilt_ = true;
    for (std::size_t i : live_) countKeys(entries_[i], 1);
}

// Each map counts how many live records hold a key. If two rows hold "A", the count is 2; removing
// one leaves 1, so "A" is still refused.
void DbaseTable::countKeys(const Entry& e, int delta) {
    for (std::size_t t = 0; t < tags_.size(); ++t) {
        if (!tags_[t].unique || !tags_[t].expr) continue;
        auto& m = uniqueKeys_[t];
        const std::string k = tags_[t].expr->key(e.rec.data() + 1);
        if (delta > 0) {
            ++m[k];
        } else if (auto it = m.find(k); it != m.end() && --it->second == 0) {
            m.erase(it);
        }
    }
}

// On update, a key the old record already holds is skipped, since that holder is the record
// itself. Any other key with a count is taken.
void DbaseTable::checkUnique(const Entry& e, const Entry* old) const {
    for (std::size_t t = 0; t < tags_.size(); ++t) {
        if (!tags_[t].unique || !tags_[t].expr) continue;
        const std::string k = tags_[t].expr->key(e.rec.data() + 1);
        if (old && tags_[t].expr->key(old->rec.data() + 1) == k) continue;
        if (uniqueKeys_[t].count(k))
            fail(status::KeyViolation, path_, "the unique index tag \"" + tags_[t].name + "\" already holds the key \"" +
                                                  keyText(tags_[t], k, codePage_) + "\"");
    }
}

// Prepare, check, then count. Any of these steps can fail, and a failure leaves the table
// unchanged. The result is the new row's position among live rows.
std::size_t DbaseTable::append(Row r) {
    checkWritable();
    Entry e = prepare(std::move(r), nullptr);
    buildUnique();
    checkUnique(e, nullptr);
    // The header's record count is 32 bits, and deleted records are written too, so entries_ is
    // the size that is checked.
    if (entries_.size() >= 0xFFFFFFFFu) fail(status::InvalidArgument, path_, "table is full");
    countKeys(e, 1);
    live_.push_back(entries_.size());
    entries_.push_back(std::move(e));
    dirty_ = true;
    return live_.size() - 1;
}

std::size_t DbaseTable::update(std::size_t i, Row r) {
    checkWritable();
    if (i >= live_.size()) fail(status::InvalidArgument, path_, "row " + std::to_string(i) + " does not exist");
    Entry& old = entries_[live_[i]];
    Entry e = prepare(std::move(r), &old);
    buildUnique();
    checkUnique(e, &old);
    // The old record's keys leave the counts only after checkUnique has passed, so a refused
    // update changes nothing.
    countKeys(old, -1);
    countKeys(e, 1);
    // The entry is replaced in place and keeps its record number.
    old = std::move(e);
    dirty_ = true;
    return i;
}

// The record stays in entries_ with its flag set to '*' and is written as deleted. Every later
// live row moves down one position.
void DbaseTable::remove(std::size_t i) {
    checkWritable();
    if (i >= live_.size()) fail(status::InvalidArgument, path_, "row " + std::to_string(i) + " does not exist");
    buildUnique();
    Entry& e = entries_[live_[i]];
    countKeys(e, -1);
    e.deleted = true;
    e.rec[0] = '*';
    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
    dirty_ = true;
}

// Drops deleted records too, so flush writes no records at all. The tags stay, and their unique
// counts are rebuilt when next needed.
void DbaseTable::removeAll() {
    checkWritable();
    entries_.clear();
    live_.clear();
    uniqueBuilt_ = false;
    dirty_ = true;
}

// A tag whose compiled key is a single field is reported by that field's name. Any other tag,
// including one that did not compile, is reported by its expression text.
std::vector<IndexDef> DbaseTable::indexes() const {
    std::vector<IndexDef> out;
    for (const auto& t : tags_) {
        IndexDef d;
        d.name = t.name;
        if (t.expr && t.expr->field() >= 0)
            d.fields.push_back(header_.cols[static_cast<std::size_t>(t.expr->field())].name);
        else
            d.expression = t.expression;
        d.filter = t.filter;
        d.unique = t.unique;
        d.descending = t.descending;
        d.maintained = true;
        out.push_back(std::move(d));
    }
    return out;
}

void DbaseTable::addIndex(const IndexDef& index) {
    checkWritable();
    std::string name = index.name;
    // ASCII lower-case letters are raised, so "cust_id" is checked and stored as "CUST_ID".
    for (auto& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto bad = [&](Status st, const std::string& what) { fail(st, path_, "index tag \"" + index.name + "\": " + what); };
    if (name.empty() || name.size() > 10) bad(status::InvalidArgument, "a tag name has 1 to 10 characters");
    if (!(name[0] >= 'A' && name[0] <= 'Z')) bad(status::InvalidArgument, "a tag name starts with a letter");
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            bad(status::InvalidArgument, "a tag name holds only letters, digits and \"_\"");
    for (const auto& t : tags_)
        if (sameNoCase(t.name, name)) bad(status::InvalidArgument, "the table has a tag of this name");
    if (tags_.size() >= kMaxTags) bad(status::InvalidArgument, "a production index holds at most 47 tags");
    if (!index.filter.empty()) bad(status::UnsupportedFormat, "FOR conditions are not supported on new tags");

    std::string expr = index.expression;
    // Without an expression the key is built from the fields. One field of any type is used as it
    // is. With several fields, numbers and dates become text: NAME (C) and AMOUNT (N 8,2) give
    // "NAME+STR(AMOUNT,8,2)", and a date D gives "DTOS(D)".
    if (expr.empty()) {
        if (index.fields.empty()) bad(status::InvalidArgument, "the key names no field and no expression");
        for (const auto& f : index.fields) {
            const int fi = fieldIndex(f);
            if (fi < 0) bad(status::InvalidArgument, "no field \"" + f + "\"");
            const Column& c = header_.cols[static_cast<std::size_t>(fi)];
            std::string part = c.fileName;
            if (index.fields.size() > 1) {
                // Several fields make one text key.
                if (c.code == 'N' || c.code == 'F')
                    part = "STR(" + c.fileName + "," + std::to_string(c.length) + "," + std::to_string(c.decimals) + ")";
                else if (c.code == 'D')
                    part = "DTOS(" + c.fileName + ")";
                else if (c.code != 'C')
                    bad(status::InvalidArgument, "field \"" + f + "\" cannot be part of a key of several fields");
            }
            expr += (expr.empty() ? "" : "+") + part;
        }
    }
    // The length is checked again below because UPPER( ) adds 7 characters: a 215-character
    // expression passes here but becomes 222.
    if (expr.size() >= 220) bad(status::InvalidArgument, "the key expression is longer than 219 characters");
    std::shared_ptr<const KeyExpr> compiled;
    try {
        compiled = KeyExpr::compile(expr, header_.cols, codePage_);
        if (index.caseInsensitive) {
            if (compiled->type() != 'C') bad(status::InvalidArgument, "only text keys can ignore case");
            expr = "UPPER(" + expr + ")";
            compiled = KeyExpr::compile(expr, header_.cols, codePage_);
        }
    } catch (const EngineError& e) {
        // Only InvalidArgument errors from the compiler are reported again under the tag's name;
        // any other error goes up unchanged.
        if (e.code() != status::InvalidArgument) throw;
        bad(status::InvalidArgument, e.what());
    }
    if (expr.size() >= 220) bad(status::InvalidArgument, "the key expression is longer than 219 characters");
    Tag t;
    t.name = name;
    t.expression = expr;
    t.unique = index.unique;
    t.descending = index.descending;
    t.keyType = compiled->type();
    t.keyLength = compiled->keyLength();
    t.expr = compiled;
    // Only live records are checked, so a key repeated only by deleted records does not stop a
    // unique tag.
    if (t.unique) {
        std::unordered_map<std::string, std::size_t> seen;
        for (std::size_t i : live_) {
            const std::string k = compiled->key(entries_[i].rec.data() + 1);
            if (++seen[k] > 1)
                fail(status::KeyViolation, path_, "index tag \"" + name + "\" cannot be unique: the key \"" +
                                                      keyText(t, k, codePage_) +
                                                      "\" occurs more than once");
        }
    }
    tags_.push_back(std::move(t));
    // Resetting uniqueBuilt_ makes the next write count keys for the new tag too.
    uniqueBuilt_ = false;
    dirty_ = true;
}

// Uses checkOpen and its own read-only check, not checkWritable, so a tag that cannot be
// maintained can still be dropped. The reason is then worked out again from the remaining tags,
// which can make the table writable.
void DbaseTable::dropIndex(const std::string& name) {
    checkOpen();
    if (opts_.readOnly) fail(status::ReadOnly, path_, "table is open read-only");
    for (std::size_t i = 0; i < tags_.size(); ++i) {
        if (sameNoCase(tags_[i].name, name)) {
            tags_.erase(tags_.begin() + static_cast<std::ptrdiff_t>(i));
            cannotMaintain_.clear();
            for (const auto& t : tags_)
                if (!t.expr && cannotMaintain_.empty())
                    cannotMaintain_ = "its index tag \"" + t.name + "\" has the key \"" + t.expression +
                                      "\", which this driver cannot keep up to date";
            uniqueBuilt_ = false;
            dirty_ = true;
            return;
        }
    }
    fail(status::NotFound, path_, "no index tag \"" + name + "\"");
}

// Rewrites the whole table: memo file, table file and index, all staged on one writer and
// committed together. dirty_ is cleared only after commit returns.
void DbaseTable::flush() {
    checkOpen();
    if (!dirty_ || opts_.readOnly) return;
    if (!cannotMaintain_.empty()) fail(status::UnsupportedFormat, path_, "cannot write the table: " + cannotMaintain_);
    // The count includes deleted records, since they are written too.
    header_.recordCount = static_cast<std::uint32_t>(entries_.size());
    header_.hasMdx = !tags_.empty();
    // A column is marked tagged only when some tag's key is that column alone.
    for (auto& c : header_.cols) c.tagged = false;
    for (const auto& t : tags_)
        if (t.expr && t.expr->field() >= 0) header_.cols[static_cast<std::size_t>(t.expr->field())].tagged = true;

    io::FileGroupWriter w;
    const bool memo = header_.hasMemo();
    if (memo) {
        // The memo file is rebuilt from scratch. Each memo gets a new block number, which is
        // written into the record's bytes; an empty memo gets block 0. Blocks are drained after
        // each record and gathered in order.
        MemoWriter mw(memoLevel(header_.version), stemOf(path_));
        std::vector<std::uint8_t> blocks;
        for (auto& e : entries_) {
            for (std::size_t c = 0; c < header_.cols.size(); ++c) {
                if (memoSlot_[c] < 0) continue;
                const std::string& text = e.memos[static_cast<std::size_t>(memoSlot_[c])];
                putMemoBlock(header_.cols[c], e.rec.data() + 1, text.empty() ? 0 : mw.add(text));
            }
            if (blocks.empty()) blocks.reserve(1 << 16);
            auto part = mw.takeBlocks();
            blocks.insert(blocks.end(), part.begin(), part.end());
        }
        std::vector<std::uint8_t> dbt = mw.headerBlock();
        dbt.insert(dbt.end(), blocks.begin(), blocks.end());
        w.writeFile(dbtPath(path_), std::move(dbt));
    } else {
        // A table without memo columns keeps no memo file, so any existing one is removed.
        for (const auto& f : io::familyFiles(path_, {".dbt"})) w.removeFile(f);
    }

    std::vector<std::uint8_t> dbf = buildHeader(header_, codePage_);
    // The rebuilt header may differ in length from the loaded one, so headerSize follows what
    // buildHeader produced.
    header_.headerSize = dbf.size();
    dbf.reserve(dbf.size() + entries_.size() * header_.recordSize + 1);
    for (const auto& e : entries_) dbf.insert(dbf.end(), e.rec.begin(), e.rec.end());
    // The end-of-file mark after the last record; the appender writes the same byte.
    dbf.push_back(0x1A);
    w.writeFile(path_, std::move(dbf));

    // Every tag has a compiled key here: cannotMaintain_ is non-empty whenever a tag lacks one,
    // and that stopped flush above. Keys come from every record, deleted ones included, with
    // 1-based record numbers.
    if (!tags_.empty()) {
        std::vector<std::vector<KeyEntry>> keys(tags_.size());
        for (std::size_t t = 0; t < tags_.size(); ++t) {
            auto& ks = keys[t];
            ks.reserve(entries_.size());
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                KeyEntry k;
                k.key = tags_[t].expr->key(entries_[i].rec.data() + 1);
                // Numeric and date keys carry their number, because keyLess compares numbers for
                // every key type except 'C'.
                if (tags_[t].keyType != 'C')
                    k.number = KeyExpr::keyNumber(tags_[t].keyType, reinterpret_cast<const std::uint8_t*>(k.key.data()));
                k.recno = static_cast<std::uint32_t>(i + 1);
                ks.push_back(std::move(k));
            }
            sortKeys(tags_[t], ks);
        }
        w.writeFile(mdxPath(path_), buildMdx(stemOf(path_), tags_, keys));
    } else {
        for (const auto& f : io::familyFiles(path_, {".mdx"})) w.removeFile(f);
    }
    w.commit();
    dirty_ = false;
}

// Flushes first; if flush throws, the table stays open with its rows.
void DbaseTable::close() {
    if (!open_) return;
    flush();
    open_ = false;
    entries_.clear();
    live_.clear();
}

namespace {

// Reads a table from first record to last, one block of records at a time.
class DbaseStream final : public RowStream {
public:
    DbaseStream(const std::string& path, const OpenOptions&) : path_(path), file_(path, O_RDONLY) {
        Opened o = readHeader(file_, path);
        header_ = std::move(o.header);
        codePage_ = o.codePage;
        for (const auto& c : header_.cols) fields_.push_back(fieldDefOf(c));
        if (header_.hasMemo() && io::fileExists(dbtPath(path))) {
            dbt_ = std::make_unique<File>(dbtPath(path), O_RDONLY);
            File* d = dbt_.get();
            memo_ = std::make_unique<MemoReader>(
                [d](std::uint64_t off, std::uint8_t* dst, std::size_t n) { return d->readAt(off, dst, n); }, d->size(),
                dbtPath(path));
        }
        // Records per 256 KiB read, clamped as in DbaseTable::load.
        perChunk_ = std::clamp<std::size_t>((std::size_t{1} << 18) / header_.recordSize, 1,
                                            std::max<std::size_t>(header_.recordCount, 1));
        buf_.resize(perChunk_ * header_.recordSize);
    }

    const std::vector<FieldDef>& fields() const override { return fields_; }
    std::size_t rowCountHint() const override { return header_.recordCount; }
    int codePage() const override { return codePage_; }

    // read_ counts records fetched so far, first_ is the index of the buffer's first record, have_
    // how many the buffer holds and at_ the next one to look at. With 3 records per block and 7
    // records, the reads fetch 3, 3 and 1. Deleted records are skipped.
    bool next(Row& r) override {
        const std::size_t rs = header_.recordSize;
        for (;;) {
            if (at_ == have_) {
                if (read_ >= header_.recordCount) return false;
                const std::size_t n = std::min<std::size_t>(perChunk_, header_.recordCount - read_);
                const std::uint64_t off = header_.headerSize + static_cast<std::uint64_t>(read_) * rs;
                if (file_.readAt(off, buf_.data(), n * rs) != n * rs) fail(status::Corrupt, path_, "file ends inside its records");
                first_ = read_;
                read_ += n;
                have_ = n;
                at_ = 0;
            }
            const std::uint8_t* rec = buf_.data() + at_ * rs;
            const std::size_t recNo = first_ + at_ + 1;
            // at_ advances before the record is decoded, so after a refused record the next call
            // continues with the record after it.
            ++at_;
            if (rec[0] == '*') continue;
            // r is reused from the previous call; decodeFieldInto fills each value in place.
            r.resize(header_.cols.size());
            std::string why;
            Status code = status::Ok;
            for (std::size_t c = 0; c < header_.cols.size(); ++c) {
                const Column& col = header_.cols[c];
                try {
                    if (col.code != 'M') {
                        decodeFieldInto(col, rec + 1, codePage_, r[c]);
                        continue;
                    }
                    // Cleared because r may still hold the memo of the previous record.
                    r[c] = std::monostate{};
                    const std::uint32_t block = memoBlock(col, rec + 1, path_);
                    if (block == 0) continue;
                    if (!memo_)
                        fail(status::NotFound, dbtPath(path_), "memo file is missing (record " + std::to_string(recNo) + " has a memo)");
                    std::string text = memo_->read(block);
                    if (!text.empty()) r[c] = toUtf8(codePage_, text);
                } catch (const EngineError& e) {
                    // A missing memo file or a read error ends the stream. Any other error costs
                    // only this record: its first error is kept, and the field takes its raw text.
                    if (e.code() == status::NotFound || e.code() == status::ReadFailed) throw;
                    // A value that cannot be read costs its record only:
                    // the record is given back with that field as written.
                    if (why.empty()) {
                        why = col.name + ": " + e.what();
                        code = e.code();
                    }
                    r[c] = rawText(col, rec + 1);
                }
            }
            // The decoded row, with raw text where decoding failed, is thrown as the single
            // refused row.
            if (!why.empty()) {
                RowsRefused::Refused bad;
                bad.row = r;
                bad.message = path_ + ": record " + std::to_string(recNo) + ": " + why;
                bad.code = code;
                std::string message = bad.message;
                throw RowsRefused(code, message, {std::move(bad)});
            }
            return true;
        }
    }

private:
    // A field's bytes as text, blanks around them dropped.
    std::string rawText(const Column& col, const std::uint8_t* rec) const {
        std::string bytes(reinterpret_cast<const char*>(rec + col.offset), col.length);
        // Blanks are spaces and NUL bytes: "  AB \0" becomes "AB".
        static constexpr std::string_view blank(" \0", 2);
        const auto first = bytes.find_first_not_of(blank);
        if (first == std::string::npos) return {};
        bytes = bytes.substr(first, bytes.find_last_not_of(blank) - first + 1);
        try {
            return toUtf8(codePage_, bytes);
        } catch (const EngineError&) {
            // When even the raw bytes cannot be converted, every byte from 0x80 up becomes '?'.
            for (auto& ch : bytes)
                if (static_cast<unsigned char>(ch) >= 0x80) ch = '?';
            return bytes;
        }
    }

    std::string path_;
    File file_;
    Header header_;
    int codePage_ = 0;
    std::vector<FieldDef> fields_;
    std::unique_ptr<File> dbt_;
    std::unique_ptr<MemoReader> memo_;
    std::vector<std::uint8_t> buf_;
    std::size_t perChunk_ = 1;
    std::size_t read_ = 0, first_ = 0, have_ = 0, at_ = 0;
};

// Orders by number for numeric and date keys and by bytes for text keys; descending reverses only
// that comparison. Ties go to the lower record number in both directions, so equal keys keep
// record order and no two entries compare equal.
bool keyLess(const Tag& t, const KeyEntry& a, const KeyEntry& b) {
    int c = 0;
    if (t.keyType != 'C')
        c = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    else
        c = a.key.compare(b.key) < 0 ? -1 : a.key == b.key ? 0 : 1;
    if (t.descending) c = -c;
    if (c != 0) return c < 0;
    return a.recno < b.recno;
}

// The keys of one tag put into index order in bounded memory: held until
// the appender's budget is spent, then sorted and written as a run to a
// scratch file; the runs and what is held are merged on close.
class KeyRuns {
public:
    // A spilled item is the key's bytes followed by a 4-byte record number.
    explicit KeyRuns(const Tag& tag) : tag_(tag), itemSize_(tag.keyLength + 4) {}

    void add(std::string key, std::uint32_t recno) {
        KeyEntry k;
        if (tag_.keyType != 'C') k.number = KeyExpr::keyNumber(tag_.keyType, reinterpret_cast<const std::uint8_t*>(key.data()));
        k.key = std::move(key);
        k.recno = recno;
        held_.push_back(std::move(k));
    }
    // Bytes the held keys take, roughly.
    std::size_t heldBytes() const {
        // Each key counts as one KeyEntry, plus keyLength + 1 bytes when the key is longer than
        // 15: 100 keys of 20 bytes count 100 × (sizeof(KeyEntry) + 21).
        return held_.size() * (sizeof(KeyEntry) + (tag_.keyLength > 15 ? tag_.keyLength + 1 : 0));
    }

    // Sorts the held keys, writes them to the scratch file as one run of fixed-size items, and
    // records the run's offset and count. The memory they held is freed.
    void spill(io::ScratchFile& file) {
        if (held_.empty()) return;
        sortKeys(tag_, held_);
        std::vector<std::uint8_t> bytes(held_.size() * itemSize_);
        std::uint8_t* p = bytes.data();
        for (const auto& k : held_) {
            std::memcpy(p, k.key.data(), tag_.keyLength);
            put32(p + tag_.keyLength, k.recno);
            p += itemSize_;
        }
        runs_.push_back({file.append(bytes.data(), bytes.size()), held_.size()});
        held_.clear();
        held_.shrink_to_fit();
    }

    // Every key in index order.
    void merge(const io::ScratchFile* file, const std::function<void(const KeyEntry&)>& emit) {
        sortKeys(tag_, held_);
        struct Source {
            std::uint64_t off = 0;
            std::size_t left = 0;
            std::vector<std::uint8_t> buf;
            std::size_t at = 0, have = 0;
            KeyEntry cur;
        };
        std::vector<Source> src(runs_.size());
        // Each run is read 64 KiB at a time, and at least one item per read.
        const std::size_t perRead = std::max<std::size_t>(1, (std::size_t{64} << 10) / itemSize_);
        auto advance = [&](Source& s) {
            if (s.at == s.have) {
                if (s.left == 0) return false;
                const std::size_t n = std::min(perRead, s.left);
                s.buf.resize(n * itemSize_);
                file->readAt(s.off, s.buf.data(), s.buf.size());
                s.off += s.buf.size();
                s.left -= n;
                s.at = 0;
                s.have = n;
            }
            const std::uint8_t* p = s.buf.data() + s.at * itemSize_;
            s.cur.key.assign(reinterpret_cast<const char*>(p), tag_.keyLength);
            s.cur.recno = get32(p + tag_.keyLength);
            if (tag_.keyType != 'C') s.cur.number = KeyExpr::keyNumber(tag_.keyType, p);
            ++s.at;
            return true;
        };
        // Sources ordered by their current key; index runs_.size() stands for the held keys.
        std::size_t heldAt = 0;
        const std::size_t heldIdx = src.size();
        auto current = [&](std::size_t i) -> const KeyEntry& { return i == heldIdx ? held_[heldAt] : src[i].cur; };
        auto greater = [&](std::size_t a, std::size_t b) { return keyLess(tag_, current(b), current(a)); };
        std::vector<std::size_t> heap;
        for (std::size_t i = 0; i < src.size(); ++i) {
            src[i].off = runs_[i].offset;
            src[i].left = runs_[i].count;
            if (advance(src[i])) heap.push_back(i);
        }
        if (!held_.empty()) heap.push_back(heldIdx);
        std::make_heap(heap.begin(), heap.end(), greater);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), greater);
            const std::size_t i = heap.back();
            emit(current(i));
            bool more = false;
            if (i == heldIdx)
                more = ++heldAt < held_.size();
            else
                more = advance(src[i]);
            if (more)
                std::push_heap(heap.begin(), heap.end(), greater);
            else
                heap.pop_back();
        }
        // Every key has been given out, so nothing is held afterwards.
        held_.clear();
        runs_.clear();
    }

private:
    struct Run {
        std::uint64_t offset;
        std::size_t count;
    };
    // Refers into the appender's tags_, which does not change while the KeyRuns exist.
    const Tag& tag_;
    std::size_t itemSize_;
    std::vector<KeyEntry> held_;
    std::vector<Run> runs_;
};

// Appends records at the end of a table; the production index is written
// again from every record's key on close, the keys sorted in bounded
// memory (KeyRuns). A unique tag refuses a repeated key at once while its
// keys are few enough to hold; beyond that the repeats are found in the
// merge on close, their records marked deleted and left out of that tag,
// and close raises RowsRefused with them.
class DbaseAppender final : public RowWriter {
public:
    DbaseAppender(const std::string& path, const OpenOptions& opts)
        : path_(path), opts_(opts), file_(path, opts.readOnly ? O_RDONLY : O_RDWR) {
        if (opts.readOnly) fail(status::ReadOnly, path, "table is open read-only");
        Opened o = readHeader(file_, path);
        header_ = std::move(o.header);
        codePage_ = o.codePage;
        for (const auto& c : header_.cols) fields_.push_back(fieldDefOf(c));
        count_ = header_.recordCount;
        std::string cannot;
        tags_ = loadTags(path, header_, codePage_, cannot);
        // Any tag whose key cannot be recompiled stops the appender, since the index is rebuilt
        // from every key.
        if (!cannot.empty()) fail(status::UnsupportedFormat, path, "cannot append: " + cannot);
        if (header_.hasMemo()) {
            const std::string dbt = dbtPath(path);
            // A missing memo file is first created alone, holding only its header block.
            if (!io::fileExists(dbt)) {
                io::FileGroupWriter w;
                w.writeFile(dbt, MemoWriter(memoLevel(header_.version), stemOf(path)).headerBlock());
                w.commit();
            }
            dbt_ = std::make_unique<File>(dbt, O_RDWR);
            std::uint8_t h[24] = {};
            dbt_->readAt(0, h, sizeof h);
            const std::size_t bs = get16(h + 20);
            // Appending needs byte 16 to be 0x03, or the block size in bytes 20–21 to be 0 or
            // kMemoBlock.
            if (h[16] != 0x03 && bs != 0 && bs != kMemoBlock)
                fail(status::UnsupportedFormat, dbt, "memo blocks of " + std::to_string(bs) + " bytes cannot be appended to here");
            // New memos go after the file's last block. The header's next
            // free block is not taken when it lies beyond that end: a damaged
            // header would put them gigabytes out, in a file that long.
            const auto endBlock = static_cast<std::uint32_t>((dbt_->size() + kMemoBlock - 1) / kMemoBlock);
            // At least block 1, because block 0 in a record means it has no memo.
            const std::uint32_t next = std::max<std::uint32_t>(endBlock, 1);
            memoWriter_ = std::make_unique<MemoWriter>(memoLevel(header_.version), stemOf(path), next);
            memoAt_ = next;
        }
        oldCount_ = count_;
        // What a failure of the disk puts back: the header, the file's end
        // after the records (the end-of-file mark) and the memo file's length.
        origSize_ = file_.size();
        // Kept for failed(): up to 32 bytes of header, up to 64 bytes past the old last record
        // (the end mark), and the memo file's length and first 4 bytes.
        origHead_.resize(std::min<std::uint64_t>(32, origSize_));
        file_.readAt(0, origHead_.data(), origHead_.size());
        const std::uint64_t dataEnd = header_.headerSize + static_cast<std::uint64_t>(count_) * header_.recordSize;
        if (origSize_ > dataEnd) {
            origTail_.resize(std::min<std::uint64_t>(origSize_ - dataEnd, 64));
            file_.readAt(dataEnd, origTail_.data(), origTail_.size());
        }
        if (dbt_) {
            origDbtSize_ = dbt_->size();
            origDbtHead_.resize(std::min<std::uint64_t>(4, origDbtSize_));
            dbt_->readAt(0, origDbtHead_.data(), origDbtHead_.size());
        }
        // Without tags, runs_ stays empty and no keys are collected.
        if (!tags_.empty()) collectKeys();
    }

    // EngineError-derived errors from close are dropped here; callers that need them call close
    // themselves.
    ~DbaseAppender() override {
        try {
            close();
        } catch (const EngineError&) {
        }
    }

    const std::vector<FieldDef>& fields() const override { return fields_; }

    void append(const Row& row) override {
        if (closed_) fail(status::NotOpen, path_, "table is closed");
        if (row.size() != header_.cols.size())
            fail(status::InvalidArgument, path_, "row has " + std::to_string(row.size()) + " values for " +
                                                     std::to_string(header_.cols.size()) + " fields");
        // Member buffers are reused between rows to spare allocations.
        std::vector<std::uint8_t>& rec = rec_;
        rec.assign(header_.recordSize, ' ');
        std::vector<std::string>& memos = memos_;
        memos.resize(header_.cols.size());
        std::string memoBytes;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // encodeFieldQuick handles some values directly; a column it fills has no memo text.
            if (encodeFieldQuick(header_.cols[c], row[c], rec.data() + 1)) {
                memos[c].clear();
                continue;
            }
            encodeField(header_.cols[c], row[c], codePage_, opts_.overlong, rec.data() + 1, memoBytes, path_);
            memos[c] = std::move(memoBytes);
        }
        // Keys are computed and checked before anything is written. The immediate unique check
        // runs only until checking has been deferred to the merge.
        std::vector<std::string> keys(tags_.size());
        for (std::size_t t = 0; t < tags_.size(); ++t) {
            keys[t] = tags_[t].expr->key(rec.data() + 1);
            if (tags_[t].unique && !deferred_ && unique_[t].count(keys[t]))
                fail(status::KeyViolation, path_, "the unique index tag \"" + tags_[t].name + "\" already holds the key \"" +
                                                      keyText(tags_[t], keys[t], codePage_) + "\"");
        }
        // A full table takes no more rows; those taken are written on close.
        if (count_ + pendingRows_ >= 0xFFFFFFFFu)
            throw TargetFailed(status::InvalidArgument, path_ + ": table is full", count_ + pendingRows_ - oldCount_);
        // Nothing can fail from here on but the disk.
        try {
            // From here on, any error goes to failed(), which undoes everything written.
            for (std::size_t c = 0; c < row.size(); ++c)
                if (header_.cols[c].code == 'M')
                    putMemoBlock(header_.cols[c], rec.data() + 1, memos[c].empty() ? 0 : memoWriter_->add(memos[c]));
            // The new record's number counts the rows already written and those still pending.
            const auto recno = static_cast<std::uint32_t>(count_ + pendingRows_ + 1);
            for (std::size_t t = 0; t < tags_.size(); ++t) {
                // Noted in the unique set as well, so a later row in the same run that repeats
                // this key is refused at once.
                if (tags_[t].unique) noteUnique(t, keys[t]);
                addKey(t, std::move(keys[t]), recno);
            }
            pending_.insert(pending_.end(), rec.begin(), rec.end());
            ++pendingRows_;
            // Pending records are written in batches of about 1 MiB.
            if (pending_.size() >= (1u << 20)) writePending();
        } catch (const EngineError& e) {
            failed(e);
        }
    }

    void close() override {
        if (closed_) return;
        // Set first, so a second call or the destructor does nothing.
        closed_ = true;
        std::map<std::uint32_t, std::string> refused;
        try {
            writePending();
            const std::uint8_t eof = 0x1A;
            // Writes the end-of-file mark right after the last record; writePending wrote records
            // over the old mark.
            file_.writeAt(header_.headerSize + static_cast<std::uint64_t>(count_) * header_.recordSize, &eof, 1);
            // Version, date of the last change and record count.
            std::vector<std::uint8_t> h = buildHeader(header_, codePage_);
            put32(h.data() + 4, count_);
            file_.writeAt(0, h.data(), 8);
            file_.sync();
            if (dbt_) dbt_->sync();
            // The index is rebuilt only after the table and memo file have been synced.
            if (!tags_.empty()) writeIndex(refused);
        } catch (const EngineError& e) {
            failed(e);
        }
        // failed() throws, so this point is reached only if everything above was written.
        if (refused.empty()) return;
        // The repeats found in the merge: marked deleted, given back.
        std::vector<RowsRefused::Refused> rows;
        std::unique_ptr<MemoReader> memo;
        if (dbt_) {
            File* d = dbt_.get();
            memo = std::make_unique<MemoReader>(
                [d](std::uint64_t off, std::uint8_t* dst, std::size_t n) { return d->readAt(off, dst, n); }, d->size(), dbtPath(path_));
        }
        std::vector<std::uint8_t> rec(header_.recordSize);
        // refused is ordered by record number, so rows come back in record order. Each one is
        // decoded from disk and then marked deleted in place.
        for (const auto& [recno, why] : refused) {
            const std::uint64_t at = header_.headerSize + static_cast<std::uint64_t>(recno - 1) * header_.recordSize;
            if (file_.readAt(at, rec.data(), rec.size()) != rec.size()) fail(status::Corrupt, path_, "file ends inside its records");
            RowsRefused::Refused r;
            r.row.resize(header_.cols.size());
            for (std::size_t c = 0; c < header_.cols.size(); ++c) {
                const Column& col = header_.cols[c];
                if (col.code != 'M') {
                    r.row[c] = decodeOrFail(col, rec.data() + 1, codePage_, path_, recno);
                } else if (const std::uint32_t block = memoBlock(col, rec.data() + 1, path_); block && memo) {
                    std::string text = memo->read(block);
                    if (!text.empty()) r.row[c] = toUtf8(codePage_, text);
                }
            }
            r.message = why;
            r.code = status::KeyViolation;
            rows.push_back(std::move(r));
            const std::uint8_t del = '*';
            file_.writeAt(at, &del, 1);
        }
        file_.sync();
        throw RowsRefused(status::KeyViolation,
                          path_ + ": " + std::to_string(rows.size()) + " rows repeat a key of a unique index tag", std::move(rows));
    }

private:
    // The disk failed: the table goes back to what it was before the first
    // row (old header, old length, old memo file), which needs no new room,
    // and the failure stops the writer.
    [[noreturn]] void failed(const EngineError& e) {
        closed_ = true;
        try {
            // The old data end is where the saved end mark goes back. If truncation fails, nothing
            // is written back.
            const std::uint64_t dataEnd = header_.headerSize + static_cast<std::uint64_t>(oldCount_) * header_.recordSize;
            if (file_.truncateTo(origSize_)) {
                if (!origTail_.empty()) file_.writeAt(dataEnd, origTail_.data(), origTail_.size());
                if (!origHead_.empty()) file_.writeAt(0, origHead_.data(), origHead_.size());
                file_.sync();
            }
            if (dbt_ && dbt_->truncateTo(origDbtSize_)) {
                if (!origDbtHead_.empty()) dbt_->writeAt(0, origDbtHead_.data(), origDbtHead_.size());
                dbt_->sync();
            }
        } catch (const EngineError&) {
            // The cause below is what the caller learns.
        }
        count_ = oldCount_;
        pending_.clear();
        pendingRows_ = 0;
        // The error reports that no row was kept, whatever was taken before it.
        throw TargetFailed(e.code(), std::string(e.what()) + "; the table keeps none of the rows given", 0);
    }

    void addKey(std::size_t t, std::string key, std::uint32_t recno) {
        runs_[t]->add(std::move(key), recno);
        // Memory is measured only every 1024 keys. Once all tags together hold keyBytes or more,
        // every tag spills, not just the largest.
        if (++sinceCheck_ < 1024) return;
        sinceCheck_ = 0;
        std::size_t bytes = 0;
        for (const auto& r : runs_) bytes += r->heldBytes();
        if (bytes < appendLimits().keyBytes) return;
        // The scratch file is made on the first spill, in the private directory.
        if (!spill_) spill_ = std::make_unique<io::ScratchFile>(privateDirectory());
        for (auto& r : runs_) r->spill(*spill_);
    }

    void noteUnique(std::size_t t, const std::string& key) {
        if (deferred_) return;
        unique_[t].insert(key);
        // Counts every call, across all tags. With uniqueKeys at 1000, the 1001st call switches to
        // deferred checks and frees every set.
        if (++uniqueHeld_ <= appendLimits().uniqueKeys) return;
        // Too many to hold: repeats are looked for in the merge from now on.
        deferred_ = true;
        unique_.assign(tags_.size(), {});
    }

    // Merges each tag's keys into a new index beside the old one, then
    // renames it into place. With deferred checks, a new record whose key a
    // live record before it holds in a unique tag is refused.
    void writeIndex(std::map<std::uint32_t, std::string>& refused) {
        const std::string mdx = mdxPath(path_);
        const std::string tmp = mdx + ".new";
        // The new index is built in a temporary file. Cleanup closes it and removes it on any
        // exit, unless the rename below has succeeded.
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) fail(status::WriteFailed, tmp, std::string("cannot create: ") + std::strerror(errno));
        struct Cleanup {
            int fd;
            std::string path;
            bool keep = false;
            ~Cleanup() {
                if (fd >= 0) ::close(fd);
                if (!keep) ::unlink(path.c_str());
            }
        } cleanup{fd, tmp};
        MdxWriter w(stemOf(path_), tags_, [&](std::uint64_t off, const std::uint8_t* data, std::size_t n) {
            for (std::size_t done = 0; done < n;) {
                const ssize_t put = ::pwrite(fd, data + done, n - done, static_cast<off_t>(off + done));
                if (put < 0) {
                    if (errno == EINTR) continue;
                    fail(status::WriteFailed, tmp, std::string("cannot write: ") + std::strerror(errno));
                }
                done += static_cast<std::size_t>(put);
            }
        });
        // Unique tags are merged first. Their live test reads refused, so a record refused in one
        // unique tag holds no key in a later one.
        std::vector<std::size_t> order;
        for (std::size_t t = 0; t < tags_.size(); ++t)
            if (tags_[t].unique) order.push_back(t);
        for (std::size_t t = 0; t < tags_.size(); ++t)
            if (!tags_[t].unique) order.push_back(t);
        for (std::size_t t : order) {
            const Tag& tag = tags_[t];
            const bool check = deferred_ && tag.unique;
            std::string holder;
            bool held = false;
            w.beginTag(t);
            runs_[t]->merge(spill_.get(), [&](const KeyEntry& k) {
                if (check) {
                    // New records are live unless already refused; old records are live unless
                    // they were deleted before this appender opened.
                    const bool live = k.recno > oldCount_ ? !refused.count(k.recno) : !oldDeleted_[k.recno - 1];
                    // keyLess puts equal keys in record order, so the first live record with a key
                    // holds it. A later new record with that key is refused and left out of this
                    // tag. Old record 5 "A" with new records 12 and 15 "A" refuses 12 and 15; with
                    // record 5 deleted, 12 holds "A" and only 15 is refused. Repeats among old
                    // records are kept.
                    if (live && held && holder == k.key && k.recno > oldCount_) {
                        refused.emplace(k.recno, "the unique index tag \"" + tag.name + "\" already holds the key \"" +
                                                     keyText(tag, k.key, codePage_) + "\"");
                        return;
                    }
                    if (live && (!held || holder != k.key)) {
                        holder = k.key;
                        held = true;
                    }
                }
                w.add(k.key, k.recno);
            });
            w.endTag();
        }
        w.finish();
        // Synced before the rename, so the index that takes the old one's name has its content on
        // disk.
        if (::fsync(fd) != 0) fail(status::WriteFailed, tmp, std::string("cannot sync: ") + std::strerror(errno));
        io::renameFile(tmp, mdx);
        cleanup.keep = true;
    }

    // The keys of the records already there, read block by block.
    void collectKeys() {
        for (const auto& t : tags_) runs_.push_back(std::make_unique<KeyRuns>(t));
        unique_.assign(tags_.size(), {});
        const bool anyUnique = std::any_of(tags_.begin(), tags_.end(), [](const Tag& t) { return t.unique; });
        // Deletion flags are kept only when a unique tag exists, since only the deferred check
        // reads them.
        if (anyUnique) oldDeleted_.assign(count_, false);
        const std::size_t rs = header_.recordSize;
        const std::size_t per = std::clamp<std::size_t>((std::size_t{1} << 18) / rs, 1, std::max<std::size_t>(count_, 1));
        std::vector<std::uint8_t> buf(per * rs);
        for (std::size_t done = 0; done < count_;) {
            const std::size_t n = std::min<std::size_t>(per, count_ - done);
            if (file_.readAt(header_.headerSize + static_cast<std::uint64_t>(done) * rs, buf.data(), n * rs) != n * rs)
                fail(status::Corrupt, path_, "file ends inside its records");
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint8_t* rec = buf.data() + k * rs;
                if (anyUnique) oldDeleted_[done + k] = rec[0] == '*';
                for (std::size_t t = 0; t < tags_.size(); ++t) {
                    std::string key = tags_[t].expr->key(rec + 1);
                    // Deleted records' keys still go into the index, but not into the unique set.
                    if (tags_[t].unique && rec[0] != '*') noteUnique(t, key);
                    addKey(t, std::move(key), static_cast<std::uint32_t>(done + k + 1));
                }
            }
            done += n;
        }
    }

    // Memo blocks are written first, at the next free block, and then the memo header's first 4
    // bytes. The records follow at the old data end, and then the record count at header offset 4.
    void writePending() {
        if (pendingRows_ == 0) return;
        if (memoWriter_) {
            auto blocks = memoWriter_->takeBlocks();
            if (!blocks.empty()) {
                dbt_->writeAt(static_cast<std::uint64_t>(memoAt_) * kMemoBlock, blocks.data(), blocks.size());
                memoAt_ = memoWriter_->nextBlock();
                auto head = memoWriter_->headerBlock();
                dbt_->writeAt(0, head.data(), 4);
            }
        }
        file_.writeAt(header_.headerSize + static_cast<std::uint64_t>(count_) * header_.recordSize, pending_.data(), pending_.size());
        count_ += static_cast<std::uint32_t>(pendingRows_);
        std::uint8_t n[4];
        put32(n, count_);
        file_.writeAt(4, n, 4);
        pending_.clear();
        pendingRows_ = 0;
    }

    std::string path_;
    OpenOptions opts_;
    File file_;
    Header header_;
    int codePage_ = 0;
    std::vector<FieldDef> fields_;
    std::vector<Tag> tags_;
    std::vector<std::unique_ptr<KeyRuns>> runs_;  // per tag
    std::unique_ptr<io::ScratchFile> spill_;
    std::size_t sinceCheck_ = 0;
    // Per tag, the keys seen while checks are still immediate.
    std::vector<std::unordered_set<std::string>> unique_;
    std::size_t uniqueHeld_ = 0;
    bool deferred_ = false;
    // The record count at open; record numbers above it belong to records this appender added.
    std::uint32_t oldCount_ = 0;
    std::vector<bool> oldDeleted_;  // records there before, with a unique tag
    std::unique_ptr<File> dbt_;
    std::unique_ptr<MemoWriter> memoWriter_;
    // The block where the next batch of memo blocks is written.
    std::uint32_t memoAt_ = 1;
    // Records written to the file so far; pending rows are not counted.
    std::uint32_t count_ = 0;
    // Raw records not yet written, each recordSize bytes long.
    std::vector<std::uint8_t> pending_;
    std::size_t pendingRows_ = 0;
    std::vector<std::uint8_t> rec_;        // the record being built (kept to spare allocations)
    std::vector<std::string> memos_;
    std::uint64_t origSize_ = 0, origDbtSize_ = 0;
    std::vector<std::uint8_t> origHead_, origTail_, origDbtHead_;
    bool closed_ = false;
};

// Companion files that family lists and renames along with the table.
const std::vector<std::string> kFamilyExts = {".dbt", ".mdx"};

Driver makeDriver() {
    Driver d;
    d.name = "DBASE";
    d.type = TableType::DBase;
    d.extensions = {".dbf"};
    d.open = [](const std::string& path, const OpenOptions& opts) -> std::unique_ptr<Table> {
        return std::make_unique<DbaseTable>(path, opts);
    };
    // Creation builds the table in memory, writes it with flush, then closes it.
    d.create = [](const std::string& path, const std::vector<FieldDef>& fields, const CreateOptions& opts) {
        DbaseTable t(path, fields, opts);
        t.flush();
        t.close();
    };
    // The table file comes first, then any companion memo and index files; the list is empty when
    // the table does not exist.
    d.family = [](const std::string& path) {
        std::vector<std::string> out;
        if (!io::fileExists(path)) return out;
        out.push_back(path);
        for (auto& f : io::familyFiles(path, kFamilyExts)) out.push_back(f);
        return out;
    };
    // The table itself takes the new name; each companion takes the new name with its own
    // extension, so renaming "a.dbf" to "b.dbf" maps "a.mdx" to "b.mdx".
    d.familyName = [](const std::string& file, const std::string& from, const std::string& to) {
        if (file == from) return to;
        std::filesystem::path t(to);
        t.replace_extension(std::filesystem::path(file).extension());
        return t.string();
    };
    d.describe = [](const std::string& path, const OpenOptions& opts) -> std::unique_ptr<Table> {
        return std::make_unique<DbaseTable>(path, opts, DbaseTable::HeaderOnly{});
    };
    d.stream = [](const std::string& path, const OpenOptions& opts) -> std::unique_ptr<RowStream> {
        return std::make_unique<DbaseStream>(path, opts);
    };
    d.appender = [](const std::string& path, const OpenOptions& opts) -> std::unique_ptr<RowWriter> {
        return std::make_unique<DbaseAppender>(path, opts);
    };
    d.fieldTypes = dbaseFieldTypes();
    d.levels = {3, 4, 5};
    return d;
}

}  // namespace

}  // namespace engine::dbase

namespace engine {
// Each call builds a new Driver value.
Driver dbaseDriver() { return dbase::makeDriver(); }
}  // namespace engine
