#pragma once
// Helpers shared by the files of the Paradox driver.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/codepage.h"
#include "engine/paradox/pxformat.h"
#include "engine/table.h"

namespace engine::paradox {


inline const char* typeName(FieldType t) {
    switch (t) {
    case FieldType::Alpha: return "alpha";
    case FieldType::Date: return "date";
    case FieldType::Short: return "short";
    case FieldType::Long: return "long";
    case FieldType::Money: return "money";
    case FieldType::Number: return "number";
    case FieldType::Logical: return "logical";
    case FieldType::Memo: return "memo";
    case FieldType::Blob: return "blob";
    case FieldType::FmtMemo: return "formatted memo";
    case FieldType::OLE: return "OLE";
    case FieldType::Graphic: return "graphic";
    case FieldType::Time: return "time";
    case FieldType::Timestamp: return "timestamp";
    case FieldType::AutoInc: return "autoincrement";
    case FieldType::BCD: return "BCD";
    case FieldType::Bytes: return "bytes";
    }
    return "?";
}

inline std::uint8_t pxTypeOf(FieldType t) {
    switch (t) {
    case FieldType::Alpha: return pxAlpha;
    case FieldType::Date: return pxDate;
    case FieldType::Short: return pxShort;
    case FieldType::Long: return pxLong;
    case FieldType::Money: return pxMoney;
    case FieldType::Number: return pxNumber;
    case FieldType::Logical: return pxLogical;
    case FieldType::Memo: return pxMemo;
    case FieldType::Blob: return pxBlob;
    case FieldType::FmtMemo: return pxFmtMemo;
    case FieldType::OLE: return pxOLE;
    case FieldType::Graphic: return pxGraphic;
    case FieldType::Time: return pxTime;
    case FieldType::Timestamp: return pxTimestamp;
    case FieldType::AutoInc: return pxAutoInc;
    case FieldType::BCD: return pxBCD;
    case FieldType::Bytes: return pxBytes;
    }
    return 0;
}

inline FieldType fieldTypeOf(std::uint8_t t) {
    switch (t) {
    case pxAlpha: return FieldType::Alpha;
    case pxDate: return FieldType::Date;
    case pxShort: return FieldType::Short;
    case pxLong: return FieldType::Long;
    case pxMoney: return FieldType::Money;
    case pxNumber: return FieldType::Number;
    case pxLogical: return FieldType::Logical;
    case pxMemo: return FieldType::Memo;
    case pxBlob: return FieldType::Blob;
    case pxFmtMemo: return FieldType::FmtMemo;
    case pxOLE: return FieldType::OLE;
    case pxGraphic: return FieldType::Graphic;
    case pxTime: return FieldType::Time;
    case pxTimestamp: return FieldType::Timestamp;
    case pxAutoInc: return FieldType::AutoInc;
    case pxBCD: return FieldType::BCD;
    default: return FieldType::Bytes;
    }
}

inline bool isBlobType(std::uint8_t t) {
    return t == pxMemo || t == pxBlob || t == pxFmtMemo || t == pxOLE || t == pxGraphic;
}

// Files that belong to a table: deleted, renamed and copied with it.
inline const std::vector<std::string> kFamilyExts = {".px", ".mb", ".val", ".x##", ".y##", ".xg#", ".yg#", ".tv", ".fam"};
// Of those, the ones a flush rewrites or, when no longer needed, removes;
// secondary indexes are written again with the data.
inline const std::vector<std::string> kRewrittenExts = {".px", ".mb", ".val", ".x##", ".y##", ".xg#", ".yg#"};

inline std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The name a header records is informative only: a name the code page
// cannot hold is kept with its ASCII characters rather than failing a save.
inline std::string headerName(int codePage, const std::string& utf8) {
    try {
        return fromUtf8(codePage, utf8);
    } catch (const EngineError&) {
        std::string ascii;
        for (char c : utf8)
            if (static_cast<unsigned char>(c) < 0x80) ascii.push_back(c);
        return ascii;
    }
}



// Orders two values of one field (same alternative: by value; else by kind).
int compareValue(const Value& a, const Value& b);

// The first 64 KB of a file (a header fits in them).
std::vector<std::uint8_t> readHead(const std::string& path);
// The same of a file open for reading, and the open with the messages of
// the call above (NotFound when there is no such file).
std::vector<std::uint8_t> readHead(int fd, const std::string& path);
int openForReading(const std::string& path);

// Unscramble the data blocks of a protected table file (after its header)
// and its memo file in place; UnsupportedFormat when this system cannot.
void decryptDataBlocks(std::vector<std::uint8_t>& db, std::size_t headerSize, std::size_t blockSize, std::uint32_t key,
                       const std::string& path);
void decryptMemoFile(std::vector<std::uint8_t>& mb, std::uint32_t key, const std::string& path);

// Whole reads and writes at a file offset (interrupted calls resumed); a
// file that ends early is a damaged table.
void readFully(int fd, std::uint8_t* buf, std::size_t n, std::uint64_t at, const std::string& path);
void writeFully(int fd, const std::uint8_t* buf, std::size_t n, std::uint64_t at, const std::string& path);

}  // namespace engine::paradox
