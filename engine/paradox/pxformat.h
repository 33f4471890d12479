#pragma once
// Paradox file layout: header, field descriptors, number encodings.
// Numbers in records are big-endian with the sign bit flipped so that bytes
// compare in numeric order; an all-zero field is empty (null).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace engine::paradox {

// Field type codes in the file.
enum PxType : std::uint8_t {
    pxAlpha = 0x01,
    pxDate = 0x02,
    pxShort = 0x03,
    pxLong = 0x04,
    pxMoney = 0x05,
    pxNumber = 0x06,
    pxLogical = 0x09,
    pxMemo = 0x0C,
    pxBlob = 0x0D,
    pxFmtMemo = 0x0E,
    pxOLE = 0x0F,
    pxGraphic = 0x10,
    pxTime = 0x14,
    pxTimestamp = 0x15,
    pxAutoInc = 0x16,
    pxBCD = 0x17,
    pxBytes = 0x18,
};

enum FileType : std::uint8_t {
    ftIndexedDb = 0,
    ftPrimaryIndex = 1,
    ftNonIndexedDb = 2,
    ftSecondaryData = 3,     // .Xnn (single field) / 6 .XGn (composite or named)
    ftSecondaryIndex = 4,    // .Ynn / 7 .YGn
    ftSecondaryDataG = 6,
    ftSecondaryIndexG = 7,
};

// Index trees (.PX, .Ynn, .YGn): records are a key plus three 16-bit numbers.
inline bool isIndexTree(std::uint8_t fileType) { return fileType == 1 || fileType == 4 || fileType == 7; }

inline constexpr std::size_t kBlockHeader = 6;   // next, prev, offset of last record
inline constexpr std::size_t kBlobTail = 10;     // offset+index, length, modification number
inline constexpr std::size_t kBcdBytes = 17;
inline constexpr std::size_t kMbChunk = 4096;

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline bool allZero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Signed integers of 2 and 4 bytes.
inline std::int32_t getInt(const std::uint8_t* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    const std::uint32_t sign = 1u << (n * 8 - 1);
    v ^= sign;
    if (n == 2) return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
    return static_cast<std::int32_t>(v);
}
inline void putInt(std::uint8_t* p, std::size_t n, std::int32_t value) {
    std::uint32_t v = static_cast<std::uint32_t>(value);
    v ^= 1u << (n * 8 - 1);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

// 8-byte doubles: positive values get the sign bit set, negative values
// have every bit inverted.
inline double getDouble(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    if (v & 0x8000000000000000ull)
        v ^= 0x8000000000000000ull;
    else
        v = ~v;
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
inline void putDouble(std::uint8_t* p, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    if (v & 0x8000000000000000ull)
        v = ~v;
    else
        v ^= 0x8000000000000000ull;
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (7 - i)));
}

// BCD (17 bytes): byte 0 holds the sign (bit 7 set: positive, bit 6 set)
// and the count of digits after the point (low 6 bits); 32 digit nibbles
// follow, the last `decimals` of them after the point; a negative value
// stores each digit nibble as 15 - digit. Decoded as decimal text "-12.34".
std::string decodeBcd(const std::uint8_t* p, int decimals);
bool encodeBcd(std::uint8_t* p, const std::string& text, int decimals);

struct FieldInfo {
    std::uint8_t type = 0;
    std::uint8_t size = 0;        // as in the descriptor (BCD: decimals)
    std::size_t length = 0;       // bytes in the record
    std::size_t offset = 0;       // offset in the record
    std::string name;             // in the table's code page
};

struct Header {
    std::uint16_t recordSize = 0;
    std::uint16_t headerSize = 0;
    std::uint8_t fileType = 0;
    std::uint8_t blockKb = 0;
    std::uint32_t numRecords = 0;
    std::uint16_t usedBlocks = 0;
    std::uint16_t fileBlocks = 0;
    std::uint16_t firstBlock = 0;
    std::uint16_t lastBlock = 0;
    std::uint16_t numFields = 0;
    std::uint16_t keyFields = 0;
    std::uint32_t encryption = 0;
    std::uint32_t cryptKey = 0;     // nonzero: the table is protected by a password
    std::uint8_t indexField = 0;    // .Xnn: first field of the index
    std::uint8_t indexFlags = 0;    // .Xnn: 0x01 ascending, 0x11 descending
    std::uint8_t indexExtra = 0;    // .Xnn: see pxindex.cpp
    std::uint8_t sortOrder = 0;
    std::uint8_t versionId = 0;     // 3, 4 (3.x), 5-9 (4.x), 10-11 (5.x), 12 (7.x)
    std::uint32_t autoInc = 0;
    std::uint16_t codePage = 0;     // 0 when the file carries none
    std::uint16_t indexRoot = 0;    // .px only
    std::uint8_t indexLevels = 0;   // .px only
    std::string tableName;
    std::vector<FieldInfo> fields;
    // Fixed part of a header read from a file: buildHeader starts from it,
    // so bytes whose meaning is not handled here survive a save.
    std::vector<std::uint8_t> fixedPart;
};

// Length in the record of a field of this type and descriptor size; 0 for
// an unknown type.
std::size_t fieldLength(std::uint8_t type, std::uint8_t size);
bool hasExtendedHeader(const Header& h);
int versionOfId(std::uint8_t id);   // 3, 4, 5 or 7
std::uint8_t idOfVersion(int version);

// Parse and check a header; Corrupt / UnsupportedFormat with
// `path` in the message.
Header parseHeader(const std::vector<std::uint8_t>& file, const std::string& path);

// Build a header block of h.headerSize bytes (h.headerSize is computed
// when 0).
std::vector<std::uint8_t> buildHeader(Header& h);

}  // namespace engine::paradox
