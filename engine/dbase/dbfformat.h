#pragma once
// The bytes of dBASE files: the .dbf header and field descriptors, field
// values in a record, language bytes, and .dbt memo blocks (the dBASE III
// and dBASE IV layouts).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table.h"

namespace engine::dbase {

// The driver's type codes (FieldTypeInfo::physical, FieldDef::physical).
inline constexpr int kChar = 513, kNumeric = 514, kMemo = 515, kLogical = 516, kDate = 517, kFloat = 518;

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::size_t kMemoBlock = 512;

struct Column {
    std::string name;       // UTF-8
    std::string fileName;   // the name's bytes in the file (at most 10)
    char code = 'C';        // 'C', 'N', 'F', 'D', 'L', 'M'
    std::size_t offset = 0; // in the record, after the deletion flag
    std::size_t length = 0;
    int decimals = 0;
    bool tagged = false;    // the production index has a tag on this field
};

struct Header {
    std::uint8_t version = 0x03;
    int level = 5;
    std::uint32_t recordCount = 0;
    std::size_t headerSize = 0;
    std::size_t recordSize = 0;
    bool hasMdx = false;
    std::uint8_t langByte = 0;
    std::vector<Column> cols;
    bool hasMemo() const;
};

std::uint16_t get16(const std::uint8_t* p);
std::uint32_t get32(const std::uint8_t* p);
void put16(std::uint8_t* p, std::uint16_t v);
void put32(std::uint8_t* p, std::uint32_t v);

// Bytes of the header needed before parseHeader can run (from the first 32).
std::size_t headerBytesNeeded(const std::uint8_t* first32, std::size_t size, const std::string& path);
// Parses a header; `fileSize` checks that the records are all there.
// Raises Corrupt / UnsupportedFormat naming the file.
Header parseHeader(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize, const std::string& path);
// Builds header bytes for h (record count and date included).
std::vector<std::uint8_t> buildHeader(const Header& h, int codePage);

// The code page of a table: from the language byte, else the driver's
// LANGDRIVER setting; CodePage error when neither names one.
int codePageFor(std::uint8_t langByte, const std::string& path);
// Language byte written for a code page; 0 when the format has none.
std::uint8_t langByteFor(int codePage);

// Columns for new field descriptions (checked; InvalidArgument /
// UnsupportedFormat naming the field). Fills offsets.
std::vector<Column> columnsFor(const std::vector<FieldDef>& fields, int level, int codePage, const std::string& path);
FieldDef fieldDefOf(const Column& c);

// Dates: Date::days (0001-01-01 is 1) from and to a calendar date.
bool dateFromYmd(int y, int m, int d, Date& out);
void ymdFromDate(Date dt, int& y, int& m, int& d);
// Julian day number of a date (for index keys).
double julianDay(Date dt);

// Decodes field c of a record (after the deletion flag). Memo fields give
// their block number as int64 (monostate when empty). Text is trimmed of
// trailing blanks; an empty text is Null.
Value decodeField(const Column& c, const std::uint8_t* rec, int codePage);
// The same into out; a decimal that out holds already takes the new digits
// in place (a scan reads row after row into the same values).
void decodeFieldInto(const Column& c, const std::uint8_t* rec, int codePage, Value& out);
// The block number of a memo field, 0 when none; Corrupt when not a number.
std::uint32_t memoBlock(const Column& c, const std::uint8_t* rec, const std::string& path);

// Encodes v into field c of rec (after the deletion flag). Memo fields are
// left blank and their text (in the code page) goes to memoBytes. Values
// that do not fit raise ValueTooLong (or InvalidArgument for a wrong
// kind), never cut or rounded; a text too long is cut on a character
// boundary only when overlong is Truncate. Returns the value as stored.
Value encodeField(const Column& c, Value v, int codePage, OverlongText overlong, std::uint8_t* rec,
                  std::string& memoBytes, const std::string& path);
void putMemoBlock(const Column& c, std::uint8_t* rec, std::uint32_t block);
// The common cases of encodeField without copying the value: an empty
// value, ASCII text that fits, a number whose exact text fits, a date, a
// logical. False (rec untouched) when encodeField must decide.
bool encodeFieldQuick(const Column& c, const Value& v, std::uint8_t* rec);

// Memo files. Reading goes through a function that returns up to `size`
// bytes at `offset` (fewer at the end of the file).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::uint8_t* dst, std::size_t size)>;
class MemoReader {
public:
    MemoReader(ReadAt read, std::uint64_t fileSize, std::string path);
    // The memo at block; Corrupt when it points outside the file.
    std::string read(std::uint32_t block) const;

private:
    ReadAt read_;
    std::uint64_t fileSize_;
    std::string path_;
    std::size_t blockSize_ = kMemoBlock;
};

// Writes memos in the layout of a level (3: text ended by 1Ah 1Ah; 4 and
// 5: a block header with the length).
class MemoWriter {
public:
    MemoWriter(int level, std::string dbfStem, std::uint32_t nextBlock = 1);
    // Adds a memo; returns its block.
    std::uint32_t add(std::string_view bytes);
    std::uint32_t nextBlock() const { return next_; }
    // The header block for the current state.
    std::vector<std::uint8_t> headerBlock() const;
    // Bytes of the blocks added so far (after the header or the end of an
    // existing file), and forget them.
    std::vector<std::uint8_t> takeBlocks();

private:
    int level_;
    std::string stem_;
    std::uint32_t next_;
    std::vector<std::uint8_t> blocks_;
};

}  // namespace engine::dbase
