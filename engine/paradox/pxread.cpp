// Reading a Paradox table: header and layout, data blocks, records.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "engine/codepage.h"
#include "engine/errors.h"
#include "engine/fileio.h"
#include "engine/paradox/pxinternal.h"
#include "engine/paradox/pxtable.h"
#include "engine/session.h"

namespace engine::paradox {

// Opens an existing table read-only. A missing file is reported as NotFound and any other open
// failure as OpenFailed, with the system's message for the error.
int openForReading(const std::string& path) {
    const int fd = io::openExisting(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) fail(status::NotFound, path, "no such table");
        fail(status::OpenFailed, path, std::string("cannot open: ") + std::strerror(errno));
    }
    return fd;
}

// The first 64 KB of a file: enough for any header.
std::vector<std::uint8_t> readHead(int fd, const std::string& path) {
    // The buffer is 0x10000 bytes (64 KB). A shorter file gives a shorter vector, so callers must
    // check the header's own sizes against head.size().
    std::vector<std::uint8_t> head(0x10000);
    std::size_t got = 0;
    while (got < head.size()) {
        // pread reads at an explicit offset and does not move the descriptor's file position. The
        // loop resumes at byte got after a short read.
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported as a failure.
            if (errno == EINTR) continue;
            fail(status::ReadFailed, path, std::string("cannot read: ") + std::strerror(errno));
        }
        // A return of 0 means end of file. For example, with a 3000-byte file the first pread
        // returns 3000, the second returns 0, and the vector is cut to 3000 bytes.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return head;
}

// This overload opens the file by path and closes the descriptor on both paths: after a successful
// read, and before rethrowing any error.
std::vector<std::uint8_t> readHead(const std::string& path) {
    const int fd = openForReading(path);
    try {
        std::vector<std::uint8_t> head = readHead(fd, path);
        ::close(fd);
        return head;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// The constructor loads only the header layout, the .val checks and the indexes, with no records.
// A caller that already holds the head bytes passes them in how.head, and the file is then not
// read again.
ParadoxTable::ParadoxTable(const std::string& path, const OpenOptions& opts, HeaderOnly how) : path_(path), opts_(opts) {
    headerOnly_ = true;
    std::vector<std::uint8_t> read;
    if (!how.head) read = readHead(path);
    const Header h = readHeader(how.head ? *how.head : read);
    // The password is checked before cryptKey_ is set, so a refused table never keeps a key.
    if (h.cryptKey && !passwordMatches(h.cryptKey))
        fail(status::NeedPassword, path_, "the table is protected by a password; add the password to open it");
    cryptKey_ = h.cryptKey;
    readVal();
    readIndexes();
    dirty_ = false;
}

Header ParadoxTable::readHeader(const std::vector<std::uint8_t>& file) {
    // Header values are copied into members, and fields_ and cols_ are built in header order, so
    // field f and cols_[f] always describe the same column.
    Header h = parseHeader(file, path_);
    if (h.fileType != ftIndexedDb && h.fileType != ftNonIndexedDb)
        fail(status::UnsupportedFormat, path_, "this is an index file, not a table");
    versionId_ = h.versionId;
    headerFixed_ = h.fixedPart;
    blockKb_ = h.blockKb;
    sortOrder_ = h.sortOrder;
    autoInc_ = h.autoInc;
    // Only indexed tables have key fields. Their key columns are assumed to come first, which
    // decodeKey relies on.
    keyCount_ = h.fileType == ftIndexedDb ? h.keyFields : 0;
    // Level 3 tables name no code page; like the old session language
    // driver, the session's default applies to them.
    codePage_ = h.codePage ? h.codePage : defaultCodePage();
    // The code page chosen here also decodes every Alpha field and memo of this table.
    if (!codePageSupported(codePage_))
        fail(status::UnsupportedFormat, path_, "the table's code page " + std::to_string(codePage_) + " is not supported");
    tableName_ = toUtf8(codePage_, h.tableName);  // the header holds it in the table's code page
    recordSize_ = h.recordSize;
    for (const auto& fi : h.fields) {
        FieldDef d;
        d.name = toUtf8(codePage_, fi.name);
        d.type = fieldTypeOf(fi.type);
        // Only Alpha, Bytes, BCD and blob fields set a size; every other type keeps FieldDef's
        // default.
        if (fi.type == pxAlpha || fi.type == pxBytes || fi.type == pxBCD)
            d.size = fi.size;
        else if (isBlobType(fi.type))
            d.size = static_cast<int>(fi.length - kBlobTail);
        fields_.push_back(d);
        cols_.push_back(Col{fi.type, fi.offset, fi.length, fi.name});
    }
    // There is one Check per field, all reset; readVal fills them in later.
    checks_.assign(fields_.size(), Check{});
    indexColumns();
    const std::size_t blockSize = static_cast<std::size_t>(h.blockKb) * 1024;
    // At least one record must fit in a block after its header. For example, with 1 KB blocks and
    // 1100-byte records the quotient is 0 and the table is rejected.
    if ((blockSize - kBlockHeader) / recordSize_ == 0)
        fail(status::Corrupt, path_, "damaged Paradox table: records longer than a block");
    return h;
}

// load reads the whole file into memory, decrypts it if needed, then follows the block chain from
// firstBlock and decodes every record into entries_.
void ParadoxTable::load() {
    std::vector<std::uint8_t> file = io::readFile(path_);
    const Header h = readHeader(file);
    const std::size_t blockSize = static_cast<std::size_t>(h.blockKb) * 1024;
    if (h.cryptKey) {
        if (!passwordMatches(h.cryptKey))
            fail(status::NeedPassword, path_, "the table is protected by a password; add the password to open it");
        cryptKey_ = h.cryptKey;
        // Unscrambled here, a protected table gets the same checks of its
        // block chain as any other before a record is read.
        decryptDataBlocks(file, h.headerSize, blockSize, cryptKey_, path_);
    }
    // A memo file is looked for only when some column has a blob type.
    bool hasBlobs = false;
    for (const auto& c : cols_) hasBlobs = hasBlobs || isBlobType(c.pxType);

    std::vector<std::uint8_t> mb;
    std::string mbPath;
    bool mbLoaded = false;
    if (hasBlobs) {
        mbPath = io::siblingPath(path_, ".mb");
        // If the .mb file is missing, mbLoaded stays false and decodeValues gets a null pointer.
        // That fails only for records whose blobs lie outside the record.
        if (io::fileExists(mbPath)) {
            mb = io::readFile(mbPath);
            mbLoaded = true;
            if (cryptKey_) decryptMemoFile(mb, cryptKey_, mbPath);
        }
    }

    const std::size_t perBlock = (blockSize - kBlockHeader) / recordSize_;
    // A partial block at the end is not counted. For example, with a 2048-byte header, 2048-byte
    // blocks and a 9000-byte file, (9000-2048)/2048 gives 3 blocks.
    const std::size_t blocksInFile = (file.size() - h.headerSize) / blockSize;
    // This is an upper bound checked before any block is read, so a truncated file is caught
    // early.
    if (h.numRecords > blocksInFile * perBlock)
        fail(status::Corrupt, path_,
             "damaged Paradox table: the header counts " + std::to_string(h.numRecords) + " records but the file holds at most " +
                 std::to_string(blocksInFile * perBlock) + " (truncated?)");
    entries_.reserve(h.numRecords);
    // Block numbers start at 1, so index 0 is unused; 0 marks the end of the chain.
    std::vector<bool> seen(blocksInFile + 1, false);
    // A table with no records skips the chain walk, whatever firstBlock says.
    std::size_t block = h.numRecords ? h.firstBlock : 0;
    while (block != 0) {
        if (block > blocksInFile)
            fail(status::Corrupt, path_,
                 "damaged Paradox table: block " + std::to_string(block) + " lies outside the file (" + std::to_string(blocksInFile) +
                     " blocks; truncated?)");
        if (seen[block]) fail(status::Corrupt, path_, "damaged Paradox table: the block chain loops at block " + std::to_string(block));
        seen[block] = true;
        // Block n starts at headerSize + (n-1) * blockSize.
        const std::uint8_t* b = file.data() + h.headerSize + (block - 1) * blockSize;
        // The first two bytes of a block are the number of the next block in the chain.
        const std::size_t next = le16(b);
        const std::size_t count = blockRecordCount(b, block, perBlock);
        // This check comes before decoding, so entries_ never grows past the header's count.
        if (entries_.size() + count > h.numRecords)
            fail(status::Corrupt, path_,
                 "damaged Paradox table: the blocks hold more records than the header's " + std::to_string(h.numRecords));
        for (std::size_t k = 0; k < count; ++k) {
            entries_.emplace_back();
            // recNo is the 1-based position of the record in chain order, used only in error
            // messages.
            decodeRecord(b + kBlockHeader + k * recordSize_, entries_.back(), mbLoaded ? mb.data() : nullptr, mb.size(), mbPath,
                         entries_.size());
        }
        block = next;
    }
    // Fewer records than the header counts is also treated as damage.
    if (entries_.size() != h.numRecords)
        fail(status::Corrupt, path_,
             "damaged Paradox table: the header counts " + std::to_string(h.numRecords) + " records but the blocks hold " +
                 std::to_string(entries_.size()));
    readVal();
    readIndexes();
}

std::size_t ParadoxTable::blockRecordCount(const std::uint8_t* b, std::size_t block, std::size_t perBlock) const {
    // Bytes 4-5 hold the offset of the last record within the record area. A negative value means
    // the block is empty. For example, with 30-byte records an offset of 60 means 3 records.
    const std::int16_t lastOff = static_cast<std::int16_t>(le16(b + 4));
    if (lastOff < 0) return 0;
    // The offset must be a whole number of records and leave the count within perBlock.
    if (static_cast<std::size_t>(lastOff) % recordSize_ != 0 || static_cast<std::size_t>(lastOff) / recordSize_ >= perBlock)
        fail(status::Corrupt, path_, "damaged Paradox table: block " + std::to_string(block) + " claims " +
                                         std::to_string(lastOff / static_cast<int>(recordSize_) + 1) + " records");
    return static_cast<std::size_t>(lastOff) / recordSize_ + 1;
}

void ParadoxTable::decodeRecord(const std::uint8_t* rec, Entry& e, const std::uint8_t* mb, std::size_t mbSize,
                                const std::string& mbPath, std::size_t recNo) const {
    e.rec.assign(rec, rec + recordSize_);
    // rec keeps the raw record bytes, and memos gets one empty string per memo column before
    // decoding.
    e.memos.resize(memoCount_);
    decodeValues(rec, e.row, &e.memos, mb, mbSize, mbPath, recNo);
}

void ParadoxTable::decodeKey(Entry& e) const {
    // Only the first keyCount_ columns are decoded; the other columns keep whatever e.row held, or
    // their default after the resize.
    e.row.resize(cols_.size());
    for (std::size_t k = 0; k < static_cast<std::size_t>(keyCount_); ++k) e.row[k] = decodeField(k, e.rec.data() + cols_[k].offset);
}

Value ParadoxTable::decodeField(std::size_t f, const std::uint8_t* p) const {
    const Col& c = cols_[f];
    // For every type, an all-zero field decodes as the empty Value, which means null.
    switch (c.pxType) {
    case pxAlpha: {
        std::size_t n = 0;
        while (n < c.length && p[n]) ++n;
        if (n) return toUtf8(codePage_, p, n);
        return {};
    }
    case pxShort:
        if (p[0] | p[1]) return static_cast<std::int64_t>(getInt(p, 2));
        return {};
    case pxLong:
    case pxAutoInc:
        if (!allZero(p, 4)) return static_cast<std::int64_t>(getInt(p, 4));
        return {};
    case pxDate:
        if (!allZero(p, 4)) return Date{getInt(p, 4)};
        return {};
    case pxTime:
        if (!allZero(p, 4)) return Time{getInt(p, 4)};
        return {};
    case pxMoney:
    case pxNumber:
        if (!allZero(p, 8)) return getDouble(p);
        return {};
    case pxTimestamp:
        if (!allZero(p, 8)) return Timestamp{getDouble(p)};
        return {};
    case pxLogical:
        // Only the low seven bits decide the value. For example, 0x80 gives false and 0x81 gives
        // true.
        if (p[0]) return (p[0] & 0x7F) != 0;
        return {};
    case pxBCD:
        // The size passed to decodeBcd is the one the header gave for this field in readHeader.
        if (!allZero(p, kBcdBytes)) return decodeBcd(p, fields_[f].size);
        return {};
    case pxBytes:
        if (!allZero(p, c.length)) return Bytes{std::vector<std::uint8_t>(p, p + c.length)};
        return {};
    // Blob and unknown types give null here; decodeValues reads blob data itself.
    default:
        return {};
    }
}

// Each column is decoded in turn. For a blob column, the last kBlobTail bytes hold a 4-byte
// location and a 4-byte length.
void ParadoxTable::decodeValues(const std::uint8_t* rec, Row& out, std::vector<std::string>* memos, const std::uint8_t* mb,
                                std::size_t mbSize, const std::string& mbPath, std::size_t recNo) const {
    out.resize(cols_.size());
    for (std::size_t f = 0; f < cols_.size(); ++f) {
        const Col& c = cols_[f];
        const std::uint8_t* p = rec + c.offset;
        Value& v = out[f];
        if (!isBlobType(c.pxType)) {
            v = decodeField(f, p);
            continue;
        }
        // The value is reset first, so a blob with length 0 stays null.
        v = std::monostate{};
        const std::size_t leader = c.length - kBlobTail;
        const std::uint8_t* tail = p + leader;
        const std::uint32_t where = le32(tail);
        const std::uint32_t len = le32(tail + 4);
        if (len == 0) continue;
        const std::uint8_t* data = nullptr;
        auto bad = [&](const std::string& what) {
            fail(status::Corrupt, mbPath.empty() ? path_ : mbPath,
                 "damaged memo data for record " + std::to_string(recNo) + ", field \"" + fields_[f].name + "\": " + what);
        };
        // A location of 0 means the data lies inline, at the start of the field.
        if (where == 0) {
            if (len > leader) bad("length " + std::to_string(len) + " beyond the field");
            data = p;
        } else {
            // A null mb means no memo file was loaded, so any out-of-record blob is reported as
            // NotFound.
            if (!mb)
                fail(status::NotFound, mbPath.empty() ? path_ : mbPath, "the memo/blob file of table " + path_ + " is missing");
            // The low byte of the location is the slot index and the rest is the block's offset.
            // For example, 0x1203 gives the block at 0x1200 and slot 3.
            const std::size_t blockOff = where & ~0xFFu;
            const std::size_t index = where & 0xFFu;
            if (blockOff + 12 > mbSize) bad("block at " + std::to_string(blockOff) + " beyond the end of the file");
            const std::uint8_t* blk = mb + blockOff;
            // Bytes 1-2 of the memo block give its size in units of kMbChunk.
            const std::size_t blkSize = static_cast<std::size_t>(le16(blk + 1)) * kMbChunk;
            // Slot index 0xFF marks a type-2 block holding one blob: its length is at byte 3 and
            // its data starts at byte 9.
            if (index == 0xFF) {
                if (blk[0] != 2) bad("expected a single-blob block");
                const std::uint32_t blen = le32(blk + 3);
                if (blen != len) bad("length in the record and in the block differ");
                if (9 + static_cast<std::size_t>(len) > blkSize || blockOff + 9 + static_cast<std::size_t>(len) > mbSize)
                    bad("blob runs past its block");
                data = blk + 9;
            } else {
                if (blk[0] != 3) bad("expected a shared blob block");
                if (index >= 64) bad("slot " + std::to_string(index));
                if (blockOff + 12 + (index + 1) * 5 > mbSize)
                    bad("slot " + std::to_string(index) + " beyond the end of the file");
                const std::uint8_t* slot = blk + 12 + index * 5;
                // A slot is 5 bytes long: byte 0 is the data offset in 16-byte units, byte 1 the
                // length in 16-byte units, and byte 4 the remainder. For example, 3 and 5 give
                // 2*16+5 = 37 bytes, while 3 and 0 give 48.
                const std::size_t off = static_cast<std::size_t>(slot[0]) * 16;
                const std::size_t n16 = slot[1];
                const std::size_t mod16 = slot[4];
                if (n16 == 0) bad("empty slot " + std::to_string(index));
                const std::size_t slen = mod16 ? (n16 - 1) * 16 + mod16 : n16 * 16;
                if (slen != len) bad("length in the record and in the block differ");
                // A blob in a shared block must lie within the first kMbChunk bytes of that block.
                if (off + len > kMbChunk || blockOff + off + len > mbSize) bad("blob runs past its block");
                data = blk + off;
            }
        }
        if (c.pxType == pxMemo) {
            v = toUtf8(codePage_, data, len);
            // memos keeps the raw code-page bytes. memoSlot_ maps field f to its slot in e.memos.
            if (memos) (*memos)[static_cast<std::size_t>(memoSlot_[f])].assign(reinterpret_cast<const char*>(data), len);
        } else {
            v = Bytes{std::vector<std::uint8_t>(data, data + len)};
        }
    }
}

}  // namespace engine::paradox
