/*
 * Converts between the bytes of a Paradox table header and a Header value, and between 17-byte BCD
 * fields and decimal text. parseHeader reads the fixed part and checks it, then walks the two-byte
 * field descriptors, giving each field an offset from fieldLength, and reads the table and field
 * names. buildHeader goes the other way: it starts from the saved fixedPart when that part has the
 * right size and writes the fields back at the same offsets. Both use hasExtendedHeader to find
 * where the descriptors start and tableNameLen to size the table name slot, so a parsed header can
 * be rebuilt with the same layout.
 */
#include "engine/paradox/pxformat.h"

#include <algorithm>
#include <cstdio>

#include "engine/errors.h"

namespace engine::paradox {

// Reads all 32 nibbles as digits, then splits them at 32 - decimals. For example, with byte 0 =
// 0x82 and digit nibbles ending in 1234, the integer part is "12" and the fraction "34", giving
// "12.34". With fieldDecimals 3 this becomes "12.340".
std::string decodeBcd(const std::uint8_t* p, int fieldDecimals) {
    // Only bit 7 is tested for the sign. The low 6 bits give the stored count of decimals, which
    // is clamped to 32 so that the substr split below stays inside the digit string.
    const bool positive = (p[0] & 0x80) != 0;
    int decimals = p[0] & 0x3F;
    if (decimals > 32) decimals = 32;
    std::string digits;
    digits.reserve(32);
    for (int i = 0; i < 32; ++i) {
        // Even i takes the high nibble of its byte and odd i takes the low nibble, so digit 0 is
        // the top half of byte 1.
        int nib = (p[1 + i / 2] >> ((i % 2) ? 0 : 4)) & 0x0F;
        // A negative value stores 15 - digit. Any nibble that still reads above 9 after this is
        // clamped to 9, so the output never holds a character other than a digit.
        if (!positive) nib = 15 - nib;
        if (nib > 9) nib = 9;
        digits.push_back(static_cast<char>('0' + nib));
    }
    std::string intPart = digits.substr(0, static_cast<std::size_t>(32 - decimals));
    std::string frac = digits.substr(static_cast<std::size_t>(32 - decimals));
    std::size_t nz = intPart.find_first_not_of('0');
    // Leading zeros are stripped, and an all-zero integer part becomes "0", so 0.5 prints as "0.5"
    // and not as ".5".
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    // Shown with the field's count of decimals (some writers store more).
    if (fieldDecimals >= 0 && fieldDecimals <= 32) {
        // The fraction is cut or zero-padded to the field's own decimals, and no rounding is done.
        // A negative fieldDecimals keeps the stored fraction as it is.
        if (frac.size() > static_cast<std::size_t>(fieldDecimals)) frac.resize(static_cast<std::size_t>(fieldDecimals));
        while (frac.size() < static_cast<std::size_t>(fieldDecimals)) frac.push_back('0');
    }
    std::string out = intPart;
    if (!frac.empty()) out += "." + frac;
    // A value whose digits are all zero gets no minus sign, so a stored negative zero prints as
    // "0" or "0.00".
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    if (!positive && !zero) out.insert(out.begin(), '-');
    return out;
}

// Returns false, and leaves p untouched, on bad decimals, on text with no digits, on any character
// other than digits, one point, a leading sign and spaces, and on an integer part that is too
// long. For example, "-12.5" with decimals 2 gives 28 zeros followed by "1250". Byte 0 becomes
// 0x40|2 = 0x42, and every nibble is stored as 15 - digit.
bool encodeBcd(std::uint8_t* p, const std::string& text, int decimals) {
    if (decimals < 0 || decimals > 32) return false;
    std::size_t i = 0;
    bool negative = false;
    while (i < text.size() && text[i] == ' ') ++i;
    // Leading spaces are skipped, and then one sign may appear. A second point counts as a bad
    // character and makes the call fail.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::string intDigits, fracDigits;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            (point ? fracDigits : intDigits).push_back(c);
        } else if (c == ' ') {
            // A space ends the number, so anything that follows it, even letters, is ignored.
            break;
        } else {
            return false;
        }
    }
    if (intDigits.empty() && fracDigits.empty()) return false;
    std::size_t nz = intDigits.find_first_not_of('0');
    intDigits = nz == std::string::npos ? "" : intDigits.substr(nz);
    // Extra fraction digits are cut off without rounding: "1.239" with decimals 2 stores 1.23.
    if (fracDigits.size() > static_cast<std::size_t>(decimals)) fracDigits.resize(static_cast<std::size_t>(decimals));
    while (fracDigits.size() < static_cast<std::size_t>(decimals)) fracDigits.push_back('0');
    // After leading zeros are removed, the integer part may use at most 32 - decimals digits.
    if (intDigits.size() > static_cast<std::size_t>(32 - decimals)) return false;
    std::string all(static_cast<std::size_t>(32 - decimals) - intDigits.size(), '0');
    all += intDigits + fracDigits;
    // A value that is all zeros is always stored as positive, so "-0.00" encodes the same as
    // "0.00".
    if (all.find_first_not_of('0') == std::string::npos) negative = false;
    std::memset(p, 0, kBcdBytes);
    // A positive value sets bits 7 and 6 (0xC0), and a negative value sets only bit 6. The low
    // bits carry decimals, which is at most 32 and so fits in 6 bits.
    p[0] = static_cast<std::uint8_t>((negative ? 0x40 : 0xC0) | decimals);
    for (int k = 0; k < 32; ++k) {
        int nib = all[static_cast<std::size_t>(k)] - '0';
        if (negative) nib = 15 - nib;
        p[1 + k / 2] = static_cast<std::uint8_t>(p[1 + k / 2] | (nib << ((k % 2) ? 0 : 4)));
    }
    return true;
}

// Fixed-width types ignore size. Alpha, bytes and the memo or blob types take size as their
// length. BCD is always 17 bytes, because its descriptor size holds the count of decimals.
std::size_t fieldLength(std::uint8_t type, std::uint8_t size) {
    switch (type) {
    case pxAlpha:
    case pxBytes:
        return size;
    case pxDate:
    case pxLong:
    case pxTime:
    case pxAutoInc:
        return 4;
    case pxShort:
        return 2;
    case pxMoney:
    case pxNumber:
    case pxTimestamp:
        return 8;
    case pxLogical:
        return 1;
    case pxMemo:
    case pxBlob:
    case pxFmtMemo:
    case pxOLE:
    case pxGraphic:
        return size;
    case pxBCD:
        return kBcdBytes;
    default:
        return 0;
    }
}

// The extended header, which puts the descriptors at 0x78 instead of 0x58, needs version id 5 or
// more and a file type other than 1, 4, 6, 7 and 8.
bool hasExtendedHeader(const Header& h) {
    return h.versionId >= 5 && h.fileType != ftPrimaryIndex && h.fileType != 4 && h.fileType != 6 &&
           h.fileType != 7 && h.fileType != 8;
}

// Groups the header's version ids into levels: 3–4 give 3, 5–9 give 4, 10–11 give 5, and anything
// above gives 7.
int versionOfId(std::uint8_t id) {
    if (id <= 4) return 3;
    if (id <= 9) return 4;
    if (id <= 11) return 5;
    return 7;
}

// Picks the highest id of each level, so idOfVersion(versionOfId(7)) gives 9. An unlisted level
// maps to 12.
std::uint8_t idOfVersion(int version) {
    switch (version) {
    case 3: return 4;
    case 4: return 9;
    case 5: return 11;
    default: return 12;
    }
}

namespace {

// Declared noreturn: every call reports Corrupt through fail and does not continue.
[[noreturn]] void corrupt(const std::string& path, const std::string& what) {
    fail(status::Corrupt, path, "damaged Paradox table: " + what);
}

// Table name field length: 261 bytes from level 7 on, 79 before.
std::size_t tableNameLen(std::uint8_t versionId) { return versionId >= 12 ? 261 : 79; }

// Reads numFields NUL-terminated names starting at pos; false when they do
// not fit before `end` or one is empty.
bool readNames(const std::vector<std::uint8_t>& f, std::size_t pos, std::size_t end, std::size_t count,
               std::vector<std::string>& out) {
    out.clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t start = pos;
        while (pos < end && f[pos] != 0) ++pos;
        // Fails when a name has no NUL before end, or when the name is empty because its NUL comes
        // at once.
        if (pos >= end || pos == start) return false;
        out.emplace_back(reinterpret_cast<const char*>(&f[start]), pos - start);
        ++pos;
    }
    return true;
}

}  // namespace

Header parseHeader(const std::vector<std::uint8_t>& f, const std::string& path) {
    // 0x58 bytes is the smallest header: the fixed part without the extended block.
    if (f.size() < 0x58) corrupt(path, "the file is too short for a table header (" + std::to_string(f.size()) + " bytes)");
    Header h;
    const std::uint8_t* b = f.data();
    h.recordSize = le16(b + 0x00);
    h.headerSize = le16(b + 0x02);
    h.fileType = b[0x04];
    h.blockKb = b[0x05];
    h.numRecords = le32(b + 0x06);
    h.usedBlocks = le16(b + 0x0A);
    h.fileBlocks = le16(b + 0x0C);
    h.firstBlock = le16(b + 0x0E);
    h.lastBlock = le16(b + 0x10);
    h.indexRoot = le16(b + 0x1E);
    h.indexLevels = b[0x20];
    h.numFields = le16(b + 0x21);
    h.keyFields = le16(b + 0x23);
    h.encryption = le32(b + 0x25);
    h.sortOrder = b[0x29];
    h.versionId = b[0x39];
    h.autoInc = le32(b + 0x49);
    h.indexField = b[0x15];
    h.indexFlags = b[0x55];
    h.indexExtra = b[0x56];

    // Types above 8 are refused as not being a Paradox table file.
    if (h.fileType > ftSecondaryDataG + 2)
        fail(status::UnsupportedFormat, path, "not a Paradox data table (file type " + std::to_string(h.fileType) + ")");
    if (h.versionId < 3 || h.versionId > 12)
        fail(status::UnsupportedFormat, path, "unknown Paradox file version " + std::to_string(h.versionId));
    if (h.blockKb < 1 || h.blockKb > 32) corrupt(path, "block size of " + std::to_string(h.blockKb) + " KB");
    if (h.recordSize == 0) corrupt(path, "record size 0");
    if (h.numFields == 0 || h.numFields > 255) corrupt(path, "field count " + std::to_string(h.numFields));
    // headerSize must lie between the fixed part and the file size, because every later read stays
    // below it.
    if (h.headerSize < 0x58 || h.headerSize > f.size())
        corrupt(path, "header size " + std::to_string(h.headerSize) + " beyond the file of " + std::to_string(f.size()) + " bytes");
    if (h.keyFields > h.numFields) corrupt(path, "more key fields than fields");
    // Level 3 keeps the key of a protected table here; later levels mark
    // this place and keep the key at 0x5C.
    if (h.encryption != 0 && h.encryption != 0xFF00FF00u) h.cryptKey = h.encryption;

    // The descriptors start right after the fixed part, which is 0x78 bytes long with the extended
    // header and 0x58 without it.
    std::size_t pos = hasExtendedHeader(h) ? 0x78 : 0x58;
    const std::size_t end = h.headerSize;
    if (pos > end) corrupt(path, "header size " + std::to_string(h.headerSize) + " too small for this file version");
    // The raw fixed part is kept so that buildHeader can write back bytes this code does not
    // interpret.
    h.fixedPart.assign(b, b + pos);
    if (hasExtendedHeader(h)) {
        h.codePage = le16(b + 0x6A);
        // Only a nonzero value at 0x5C replaces a key already taken from 0x25.
        if (le32(b + 0x5C) != 0) h.cryptKey = le32(b + 0x5C);
    }
    if (pos + h.numFields * 2u > end) corrupt(path, "field descriptors run past the header");
    std::size_t offset = 0;
    for (std::size_t i = 0; i < h.numFields; ++i) {
        FieldInfo fi;
        fi.type = b[pos + 2 * i];
        fi.size = b[pos + 2 * i + 1];
        fi.length = fieldLength(fi.type, fi.size);
        if (fi.type == 0) corrupt(path, "field " + std::to_string(i + 1) + " has an empty descriptor");
        if (fi.length == 0) {
            // Retrying with size 1 tells the two cases apart. For example, pxAlpha with size 0
            // gives length 1 on the retry and is reported as size 0, while an unlisted type such
            // as 0x30 still gives 0 and is reported as unsupported.
            if (fieldLength(fi.type, 1) == 0)
                fail(status::UnsupportedFormat, path, "unknown field type 0x" + [&] {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "%02x", fi.type);
                    return std::string(buf);
                }() + " in field " + std::to_string(i + 1));
            corrupt(path, "field " + std::to_string(i + 1) + " has size 0");
        }
        // A memo or blob field must hold at least the 10-byte tail of kBlobTail.
        if ((fi.type == pxMemo || fi.type == pxBlob || fi.type == pxFmtMemo || fi.type == pxOLE || fi.type == pxGraphic) &&
            fi.length < kBlobTail)
            corrupt(path, "memo/blob field " + std::to_string(i + 1) + " shorter than 10 bytes");
        fi.offset = offset;
        offset += fi.length;
        h.fields.push_back(fi);
    }
    // Index tree records carry 6 more bytes after the key, so those bytes are counted before the
    // total is compared with recordSize.
    if (isIndexTree(h.fileType)) offset += 6;  // block, count, reserved after the key
    if (offset != h.recordSize)
        corrupt(path, "field sizes add up to " + std::to_string(offset) + " bytes but the record has " +
                          std::to_string(h.recordSize));
    pos += h.numFields * 2u;

    // Table name and field names. Index files carry only the table name.
    pos += 4;  // pointer to the table name (meaningless on disk)
    // An index tree stores a table name with no field names. The name runs up to the first NUL or
    // to headerSize, and if nothing is left after the pointer the name stays empty.
    if (isIndexTree(h.fileType)) {
        if (pos < end) {
            std::size_t e = pos;
            while (e < end && b[e]) ++e;
            h.tableName.assign(reinterpret_cast<const char*>(b + pos), e - pos);
        }
        return h;
    }
    pos += 4u * h.numFields;  // pointers to the field names
    std::vector<std::string> names;
    // The name slot is 261 bytes for id 12 and 79 before. If the field names cannot be read after
    // the expected slot, the other width is tried, and nameLen records which one worked.
    const std::size_t first = tableNameLen(h.versionId), second = first == 261 ? 79 : 261;
    std::size_t nameLen = first;
    if (!(pos + first < end && readNames(f, pos + first, end, h.numFields, names))) {
        if (pos + second < end && readNames(f, pos + second, end, h.numFields, names))
            nameLen = second;
        else
            corrupt(path, "field names are missing or run past the header");
    }
    {
        std::size_t e = pos;
        while (e < pos + nameLen && b[e]) ++e;
        h.tableName.assign(reinterpret_cast<const char*>(b + pos), e - pos);
    }
    for (std::size_t i = 0; i < h.numFields; ++i) h.fields[i].name = names[i];
    return h;
}

// h.headerSize is changed when it is 0 or too small for the descriptors, names and extended block,
// so the caller reads the final size back from h.
std::vector<std::uint8_t> buildHeader(Header& h) {
    const bool ext = hasExtendedHeader(h);
    const std::size_t fieldsAt = ext ? 0x78 : 0x58;
    const std::size_t nameLen = tableNameLen(h.versionId);
    std::size_t need = fieldsAt + h.fields.size() * 2 + 4;
    if (!isIndexTree(h.fileType)) {
        need += h.fields.size() * 4 + nameLen;
        for (const auto& fi : h.fields) need += fi.name.size() + 1;
        if (ext) need += h.fields.size() * 2 + 16;
    } else {
        need += nameLen;
    }
    // The size is rounded up to a whole 2048 bytes. For example, a need of 300 bytes gives 2048
    // and a need of 2049 gives 4096.
    if (h.headerSize == 0 || h.headerSize < need) h.headerSize = static_cast<std::uint16_t>((need + 0x7FF) / 0x800 * 0x800);
    std::vector<std::uint8_t> out(h.headerSize, 0);
    std::uint8_t* b = out.data();
    // fixedPart is copied only when it has this layout's exact size, so a part read under the
    // other layout is not copied.
    if (h.fixedPart.size() == fieldsAt) std::memcpy(b, h.fixedPart.data(), fieldsAt);
    put16(b + 0x00, h.recordSize);
    put16(b + 0x02, h.headerSize);
    b[0x04] = h.fileType;
    b[0x05] = h.blockKb;
    put32(b + 0x06, h.numRecords);
    put16(b + 0x0A, h.usedBlocks);
    put16(b + 0x0C, h.fileBlocks);
    put16(b + 0x0E, h.firstBlock);
    put16(b + 0x10, h.lastBlock);
    if (isIndexTree(h.fileType)) {
        put16(b + 0x1E, h.indexRoot);
        b[0x20] = h.indexLevels;
    }
    put16(b + 0x21, static_cast<std::uint16_t>(h.fields.size()));
    put16(b + 0x23, h.keyFields);
    // Version 5 and later data files get the marker value at 0x25, and the key itself goes to 0x5C
    // below. Index trees and older versions get 0.
    put32(b + 0x25, h.versionId >= 5 && !isIndexTree(h.fileType) ? 0xFF00FF00u : 0u);
    b[0x29] = h.sortOrder;
    b[0x15] = h.indexField;
    // Bytes 0x55 and 0x56 are written only for the secondary-index file types.
    if (h.fileType != ftPrimaryIndex && h.fileType != ftIndexedDb && h.fileType != ftNonIndexedDb) {
        b[0x55] = h.indexFlags;
        b[0x56] = h.indexExtra;
    }
    b[0x39] = h.versionId;
    // The block count is written a second time at 0x3A.
    put16(b + 0x3A, h.fileBlocks);
    put32(b + 0x49, h.autoInc);
    put16(b + 0x4D, 0);  // no free blocks: every block written is in use
    b[0x4F] = 0;         // the primary index is written with the data
    if (ext) {
        if (h.fixedPart.empty()) {
            // These two words are set only for a header built from nothing; a header that was read
            // keeps its copied bytes.
            const std::uint16_t sub = h.versionId >= 12 ? 0x010C : (h.versionId >= 10 ? 0x010B : 0x0109);
            put16(b + 0x58, sub);
            put16(b + 0x5A, sub);
        }
        // Stores the field count plus one.
        put16(b + 0x64, static_cast<std::uint16_t>(h.fields.size() + 1));
        put16(b + 0x6A, h.codePage);
        put32(b + 0x5C, h.cryptKey);  // a protected table's password checksum, else 0
    }
    std::size_t pos = fieldsAt;
    for (const auto& fi : h.fields) {
        b[pos++] = fi.type;
        b[pos++] = fi.size;
    }
    pos += 4;
    if (isIndexTree(h.fileType)) {
        // The name is cut to nameLen - 1 bytes. The buffer is zero-filled, so a NUL always follows
        // the name.
        std::memcpy(b + pos, h.tableName.data(), std::min(h.tableName.size(), nameLen - 1));
        return out;
    }
    pos += 4 * h.fields.size();
    std::memcpy(b + pos, h.tableName.data(), std::min(h.tableName.size(), nameLen - 1));
    pos += nameLen;
    for (const auto& fi : h.fields) {
        std::memcpy(b + pos, fi.name.data(), fi.name.size());
        // Each name is followed by the zero byte that the buffer already holds.
        pos += fi.name.size() + 1;
    }
    if (ext) {
        for (std::size_t i = 0; i < h.fields.size(); ++i) {
            // After the names come the field numbers 1 to n, then the sort order name, which
            // includes its NUL.
            put16(b + pos, static_cast<std::uint32_t>(i + 1));
            pos += 2;
        }
        static const char sortName[] = "ascii";
        std::memcpy(b + pos, sortName, sizeof sortName);
    }
    return out;
}

}  // namespace engine::paradox
