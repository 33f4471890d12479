// Indexes of a Paradox table: the primary index (.px, the leading key
// fields) and secondary indexes. A secondary index lives in two files:
// .Xnn (one field, nn its number in hex) or .XGn (several fields, or a
// name of its own) holds one record per row — the index fields, the
// primary key fields and the row's data block as a hint — in index order;
// .Ynn / .YGn is the tree over its blocks, built like the .px.
// Byte 0x55 of the .X header keeps the direction (0x01 ascending, 0x11
// descending); byte 0x56 our flags: 1 unique, 2 case-insensitive.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>

#include "engine/errors.h"
#include "engine/fileio.h"
#include "engine/paradox/pxinternal.h"
#include "engine/paradox/pxtable.h"

namespace engine::paradox {
namespace {

// Bit in header byte 0x56 that marks a unique index.
constexpr std::uint8_t kUnique = 0x01;
// Bit in header byte 0x56 that marks a case-insensitive index.
constexpr std::uint8_t kNoCase = 0x02;
constexpr std::size_t kMaxKeyFields = 16;

// Gives the low byte of n as two lowercase hex digits. For example, 26 gives "1a", and field
// position 0 (number 1) gives ".x01".
std::string hex2(std::size_t n) {
    static const char* digits = "0123456789abcdef";
    return std::string{digits[(n >> 4) & 0xF], digits[n & 0xF]};
}

// Compares byte by byte after tolower. When one string is a prefix of the other, the shorter one
// sorts first: "ab" comes before "abc".
int compareBytesNoCase(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb) {
    const std::size_t n = std::min(na, nb);
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(a[i]), y = std::tolower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

}  // namespace

// The primary index, if any, comes first: it is made of the leading keyCount_ fields and is always
// unique. The secondary indexes follow in their stored order.
std::vector<IndexDef> ParadoxTable::indexes() const {
    std::vector<IndexDef> out;
    if (keyCount_ > 0) {
        IndexDef p;
        p.primary = true;
        p.unique = true;
        for (int k = 0; k < keyCount_; ++k) p.fields.push_back(fields_[static_cast<std::size_t>(k)].name);
        out.push_back(std::move(p));
    }
    for (const auto& s : secondary_) out.push_back(s.def);
    return out;
}

// Compares field by field in index order, and the first difference decides. BCD fields compare as
// raw bytes, Alpha fields as text up to their first NUL (case-blind when the index asks for it),
// and other fields through compareValue on the decoded row values. A descending index flips every
// result.
int ParadoxTable::compareIndexed(const Entry& a, const Entry& b, const SecondaryIndex& ix) const {
    for (const std::size_t f : ix.fields) {
        const Col& col = cols_[f];
        int c = 0;
        if (col.pxType == pxBCD) {
            c = std::memcmp(a.rec.data() + col.offset, b.rec.data() + col.offset, col.length);
        } else if (col.pxType == pxAlpha) {
            const std::uint8_t* x = a.rec.data() + col.offset;
            const std::uint8_t* y = b.rec.data() + col.offset;
            const std::size_t nx = strnlen(reinterpret_cast<const char*>(x), col.length);
            const std::size_t ny = strnlen(reinterpret_cast<const char*>(y), col.length);
            c = ix.def.caseInsensitive ? compareBytesNoCase(x, nx, y, ny)
                                       : std::string_view(reinterpret_cast<const char*>(x), nx)
                                             .compare(std::string_view(reinterpret_cast<const char*>(y), ny));
        } else {
            c = compareValue(a.row[f], b.row[f]);
        }
        if (c) return (c < 0 ? -1 : 1) * (ix.def.descending ? -1 : 1);
    }
    return 0;
}

// A row that would repeat the key of a unique index elsewhere than at
// position `self` is refused.
void ParadoxTable::checkUnique(const Entry& e, std::size_t self) const {
    // Scans every entry of every unique index, so each check costs one pass over the table per
    // unique index.
    for (const auto& ix : secondary_) {
        if (!ix.def.unique) continue;
        bool allNull = true;
        for (const std::size_t f : ix.fields) allNull = allNull && isNull(e.row[f]);
        // A row whose fields in this index are all null never clashes, so many rows with empty
        // keys are allowed.
        if (allNull) continue;  // empty keys do not collide
        // Skipping position self lets an updated row keep its own key without clashing with its
        // old copy.
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (i != self && compareIndexed(entries_[i], e, ix) == 0)
                fail(status::KeyViolation, path_, "a row with this value of the unique index \"" + ix.def.name + "\" already exists");
    }
}

// Checks the fields first: each must exist, must not be a memo or blob, and must not appear twice.
// The call then takes either the primary path, which reorders entries_, or the secondary path,
// which picks file names and checks uniqueness. Any failure throws before the table is changed.
void ParadoxTable::addIndex(const IndexDef& index) {
    checkWritable();
    if (!index.expression.empty() || index.fields.empty())
        fail(status::UnsupportedFormat, path_, "Paradox indexes are made of fields, not of an expression");
    if (index.fields.size() > kMaxKeyFields) fail(status::InvalidArgument, path_, "an index holds at most 16 fields");
    std::vector<std::size_t> fieldPos;
    for (const auto& name : index.fields) {
        const int i = fieldIndex(name);
        if (i < 0) fail(status::InvalidArgument, path_, "an index on a field \"" + name + "\" the table does not have");
        const auto f = static_cast<std::size_t>(i);
        if (isBlobType(cols_[f].pxType))
            fail(status::InvalidArgument, path_, "memo and blob fields cannot be indexed (\"" + fields_[f].name + "\")");
        if (std::find(fieldPos.begin(), fieldPos.end(), f) != fieldPos.end())
            fail(status::InvalidArgument, path_, "field \"" + fields_[f].name + "\" appears twice in the index");
        fieldPos.push_back(f);
    }
    // A primary index must be the table's first fields in order. For example, fields 0 and 1 are
    // accepted, but fields 1 and 0, or field 0 with field 2, are refused.
    if (index.primary) {
        if (keyCount_ > 0) fail(status::InvalidArgument, path_, "the table has a primary index already");
        for (std::size_t k = 0; k < fieldPos.size(); ++k)
            if (fieldPos[k] != k)
                fail(status::InvalidArgument, path_, "a primary index is made of the leading fields of the table, in their order");
        // keyCount_ takes the new count before the sort and is put back when a duplicate is found.
        // The sort works on a copy, so a failed call leaves both the count and the row order as
        // they were.
        const int oldCount = keyCount_;
        keyCount_ = static_cast<int>(fieldPos.size());
        std::vector<Entry> sorted = entries_;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Entry& a, const Entry& b) { return compareKeys(a, b) < 0; });
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (compareKeys(sorted[i - 1], sorted[i]) == 0) {
                keyCount_ = oldCount;
                fail(status::KeyViolation, path_, "the rows repeat a key of the new primary index (row " + std::to_string(i + 1) + ")");
            }
        entries_ = std::move(sorted);
        dirty_ = true;
        return;
    }
    SecondaryIndex ix;
    ix.def = index;
    ix.def.primary = false;
    ix.def.maintained = true;
    ix.fields = fieldPos;
    // An unnamed index takes the name of its first field.
    if (ix.def.name.empty()) ix.def.name = fields_[fieldPos[0]].name;
    for (const auto& other : secondary_)
        if (sameNoCase(other.def.name, ix.def.name)) fail(status::InvalidArgument, path_, "an index named \"" + ix.def.name + "\" exists already");
    try {
        (void)fromUtf8(codePage_, ix.def.name);
    } catch (const EngineError& e) {
        fail(status::CodePage, path_, std::string("index name: ") + e.what());
    }
    // One field under its own name: .Xnn; anything else: .XGn.
    const bool single = fieldPos.size() == 1 && sameNoCase(ix.def.name, fields_[fieldPos[0]].name);
    if (single) {
        for (const auto& other : secondary_)
            if (other.xPath == siblingWithExt(".x" + hex2(fieldPos[0] + 1)))
                fail(status::InvalidArgument, path_, "field \"" + fields_[fieldPos[0]].name + "\" has an index of that name already");
        ix.xPath = siblingWithExt(".x" + hex2(fieldPos[0] + 1));
        ix.yPath = siblingWithExt(".y" + hex2(fieldPos[0] + 1));
    } else {
        std::size_t slot = 0;
        for (; slot < 16; ++slot) {
            // Slots take one hex digit: slot 10 gives "0a", then substr(1) gives ".xga". Sixteen
            // slots, 0 to f, exist.
            const std::string x = siblingWithExt(".xg" + hex2(slot).substr(1));
            bool used = false;
            for (const auto& other : secondary_) used = used || other.xPath == x;
            if (!used) break;
        }
        if (slot == 16) fail(status::InvalidArgument, path_, "a table holds at most 16 composite or named indexes");
        ix.xPath = siblingWithExt(".xg" + hex2(slot).substr(1));
        ix.yPath = siblingWithExt(".yg" + hex2(slot).substr(1));
    }
    // Sorting row positions by the index puts equal keys next to each other, so comparing each
    // neighbour pair finds any duplicate.
    if (ix.def.unique) {
        std::vector<std::size_t> order(entries_.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return compareIndexed(entries_[a], entries_[b], ix) < 0; });
        for (std::size_t i = 1; i < order.size(); ++i)
            if (compareIndexed(entries_[order[i - 1]], entries_[order[i]], ix) == 0)
                fail(status::KeyViolation, path_, "the rows repeat a value of the unique index \"" + ix.def.name + "\"");
    }
    secondary_.push_back(std::move(ix));
    dirty_ = true;
}

// Secondary indexes are matched by name, case-blind, before the primary index is considered. So an
// index named "primary" is dropped as a secondary index.
void ParadoxTable::dropIndex(const std::string& name) {
    checkWritable();
    for (auto it = secondary_.begin(); it != secondary_.end(); ++it) {
        if (sameNoCase(it->def.name, name)) {
            secondary_.erase(it);
            dirty_ = true;
            return;
        }
    }
    // An empty name or "primary" points at the primary index, which this call refuses to drop.
    if (keyCount_ > 0 && (name.empty() || sameNoCase(name, "primary")))
        fail(status::InvalidArgument, path_, "the primary index cannot be dropped here: the table would need restructuring");
    fail(status::NotFound, path_, "the table has no index named \"" + name + "\"");
}

std::string ParadoxTable::siblingWithExt(const std::string& ext) const {
    std::filesystem::path p(path_);
    p.replace_extension(ext);
    return p.string();
}

// Any .X file that fails to parse, or has a type other than 3, 5, 6 or 8, is skipped.
void ParadoxTable::readIndexes() {
    for (const auto& x : io::familyFiles(path_, {".x##", ".xg#"})) {
        const std::vector<std::uint8_t> head = readHead(x);
        Header h;
        try {
            h = parseHeader(head, x);
        } catch (const EngineError&) {
            continue;  // not an index this driver reads; rebuilt indexes replace it on the next write
        }
        if (h.fileType != ftSecondaryData && h.fileType != ftSecondaryDataG && h.fileType != 5 && h.fileType != 8) continue;
        SecondaryIndex ix;
        ix.xPath = x;
        std::string ext = std::filesystem::path(x).extension().string();
        // ext includes the dot, so ext[1] is the X, which is changed to Y in the same case: ".X05"
        // becomes ".Y05" and ".xg1" becomes ".yg1".
        if (ext.size() >= 2) ext[1] = ext[1] == 'X' ? 'Y' : 'y';
        ix.yPath = io::siblingPath(x, ext);
        // Ours: the index fields, the primary key fields, then the hint.
        std::size_t n = h.fields.size();
        // If the last field is a short named Hint, the key fields and the hint are dropped. For
        // example, 2 index fields, 1 key field and the hint make 4 fields, leaving n = 2.
        if (n >= static_cast<std::size_t>(keyCount_) + 2 && h.fields.back().type == pxShort && h.fields.back().name == "Hint")
            n -= static_cast<std::size_t>(keyCount_) + 1;
        for (std::size_t i = 0; i < n; ++i) {
            int found = -1;
            for (std::size_t f = 0; f < cols_.size() && found < 0; ++f)
                if (sameNoCase(toUtf8(codePage_, cols_[f].fileName), toUtf8(codePage_, h.fields[i].name))) found = static_cast<int>(f);
            // Matching stops at the first field name the table lacks, so the index keeps only the
            // leading fields that matched.
            if (found < 0) break;
            ix.fields.push_back(static_cast<std::size_t>(found));
        }
        if (ix.fields.empty()) continue;
        for (const std::size_t f : ix.fields) ix.def.fields.push_back(fields_[f].name);
        // A single-field file type takes its field's name; any other type takes the name stored in
        // the header, or the field name when that is empty.
        ix.def.name = h.fileType == ftSecondaryData || h.fileType == 5 ? fields_[ix.fields[0]].name : toUtf8(codePage_, h.tableName);
        if (ix.def.name.empty()) ix.def.name = fields_[ix.fields[0]].name;
        ix.def.descending = h.indexFlags == 0x11;
        ix.def.unique = (h.indexExtra & kUnique) != 0;
        ix.def.caseInsensitive = (h.indexExtra & kNoCase) != 0;
        secondary_.push_back(std::move(ix));
    }
}

// Fills cols, keyLen and perBlock for the caller. For example, with 2 KB blocks and keyLen 28,
// recSize is 30 and perBlock is (2048 - 6) / 30 = 68, so 1000 records need 15 blocks.
Header ParadoxTable::secondaryHeader(const SecondaryIndex& ix, std::size_t records, std::vector<std::size_t>& cols,
                                     std::size_t& keyLen, std::size_t& perBlock) const {
    Header h;
    // The same test as in addIndex picks the file type, so it matches the .Xnn or .XGn name chosen
    // there.
    h.fileType = ix.fields.size() == 1 && sameNoCase(ix.def.name, fields_[ix.fields[0]].name) ? ftSecondaryData : ftSecondaryDataG;
    cols = ix.fields;
    for (int k = 0; k < keyCount_; ++k) cols.push_back(static_cast<std::size_t>(k));
    keyLen = 0;
    for (const std::size_t f : cols) {
        h.fields.push_back(keyInfo(f));
        keyLen += cols_[f].length;
    }
    FieldInfo hint;
    hint.type = pxShort;
    hint.size = 2;
    hint.length = 2;
    hint.name = "Hint";
    h.fields.push_back(hint);
    const std::size_t recSize = keyLen + 2;
    const std::size_t blockSize = static_cast<std::size_t>(blockKb_) * 1024;
    perBlock = (blockSize - kBlockHeader) / recSize;
    const std::size_t nBlocks = (records + perBlock - 1) / perBlock;
    if (nBlocks > 0xFFFF) fail(status::InvalidArgument, path_, "the index \"" + ix.def.name + "\" is too large");
    h.recordSize = static_cast<std::uint16_t>(recSize);
    h.blockKb = blockKb_;
    h.numRecords = static_cast<std::uint32_t>(records);
    h.usedBlocks = h.fileBlocks = static_cast<std::uint16_t>(nBlocks);
    h.firstBlock = nBlocks ? 1 : 0;
    h.lastBlock = static_cast<std::uint16_t>(nBlocks);
    // Every field counts as a key field, the hint included.
    h.keyFields = static_cast<std::uint16_t>(h.fields.size());
    h.sortOrder = sortOrder_;
    h.versionId = versionId_;
    h.codePage = static_cast<std::uint16_t>(codePage_);
    // indexField is the 1-based number of the index's first field.
    h.indexField = static_cast<std::uint8_t>(ix.fields[0] + 1);
    h.indexFlags = ix.def.descending ? 0x11 : 0x01;
    h.indexExtra = static_cast<std::uint8_t>((ix.def.unique ? kUnique : 0) | (ix.def.caseInsensitive ? kNoCase : 0));
    h.tableName = headerName(codePage_, ix.def.name);
    return h;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> ParadoxTable::buildIndexFiles() const {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    if (secondary_.empty()) return out;
    // perDataBlock is the number of table records that fit in one data block. It feeds the hint
    // below, which is worked out as if every data block holds that many rows.
    const std::size_t perDataBlock = (static_cast<std::size_t>(blockKb_) * 1024 - kBlockHeader) / recordSize_;
    for (const auto& ix : secondary_) {
        std::vector<std::size_t> cols;
        std::size_t keyLen = 0, perBlock = 0;
        Header h = secondaryHeader(ix, entries_.size(), cols, keyLen, perBlock);
        const std::size_t recSize = keyLen + 2;
        // Records in index order; ties keep the table's order.
        std::vector<std::size_t> order(entries_.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return compareIndexed(entries_[a], entries_[b], ix) < 0; });
        const std::size_t blockSize = static_cast<std::size_t>(blockKb_) * 1024;
        const std::size_t nBlocks = h.usedBlocks;
        std::vector<std::uint8_t> x = buildHeader(h);
        const std::size_t headerSize = x.size();
        x.resize(headerSize + nBlocks * blockSize, 0);
        std::vector<std::vector<std::uint8_t>> firstKeys;
        std::vector<std::uint16_t> counts;
        for (std::size_t bi = 0; bi < nBlocks; ++bi) {
            std::uint8_t* b = x.data() + headerSize + bi * blockSize;
            const std::size_t first = bi * perBlock;
            // Only the last block can be partly filled. nBlocks is a ceiling of records /
            // perBlock, so first is always below order.size().
            const std::size_t count = std::min(perBlock, order.size() - first);
            // Block header: the next block (1-based, 0 at the end), the previous block (0 for the
            // first), and the offset of the last record from the first. For example, 68 records of
            // 30 bytes give 2010.
            put16(b, bi + 1 < nBlocks ? static_cast<std::uint32_t>(bi + 2) : 0);
            put16(b + 2, static_cast<std::uint32_t>(bi));
            put16(b + 4, static_cast<std::uint32_t>((count - 1) * recSize));
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t row = order[first + k];
                std::uint8_t* r = b + kBlockHeader + k * recSize;
                for (const std::size_t f : cols) {
                    std::memcpy(r, entries_[row].rec.data() + cols_[f].offset, cols_[f].length);
                    r += cols_[f].length;
                }
                // The hint is capped at 32767 so that it fits in a signed 2-byte field.
                putInt(r, 2, static_cast<std::int32_t>(std::min<std::size_t>(row / perDataBlock + 1, 32767)));
            }
            // The key part of each block's first record, without the hint, is what the tree
            // receives for that block.
            firstKeys.emplace_back(b + kBlockHeader, b + kBlockHeader + keyLen);
            counts.push_back(static_cast<std::uint16_t>(count));
        }
        // The tree's key fields are the .X fields without the trailing hint.
        std::vector<FieldInfo> treeKeys(h.fields.begin(), h.fields.end() - 1);
        const std::uint8_t treeType = h.fileType == ftSecondaryData ? ftSecondaryIndex : ftSecondaryIndexG;
        out.emplace_back(ix.xPath, std::move(x));
        out.emplace_back(ix.yPath, buildTree(treeType, treeKeys, firstKeys, counts, ix.def.name));
    }
    return out;
}

}  // namespace engine::paradox
