#pragma once
// PostgreSQL's binary COPY format: the stream's header and trailer, and a
// row's values in each built-in type's binary form. The server then reads
// numbers, dates and times as they are instead of parsing their texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table.h"

namespace engine::pgsql {

// Type oids of the built-in types the driver converts itself.
enum Oid : unsigned {
    kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
    kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083,
    kTimestamp = 1114, kTimestamptz = 1184, kNumeric = 1700,
};

// True when every column's type has a binary form written here.
bool binaryCopyTakes(const std::vector<unsigned>& oids);

std::string_view binaryCopyHeader();
std::string_view binaryCopyTrailer();

// Appends one row (field count, then each value with its length) to out.
// False, with out unchanged, when a value is not of its column's kind as
// given (a text for an integer column, a fraction for an integer, a time
// out of the day ...): such a row is sent as text, so that the server
// judges it by its own input rules and says why it refuses it.
bool appendBinaryRow(std::string& out, const Row& row, const std::vector<unsigned>& oids);

// A row appendBinaryRow wrote, read back (a refused row is reported with
// its values). Each value comes back in its column's kind: a text given for
// an integer column reads as the integer.
Row decodeBinaryRow(std::string_view row, const std::vector<unsigned>& oids);

// The binary numeric of a plain decimal text ("-12.50", "1e+20");
// false when the text is not one.
bool appendNumeric(std::string& out, std::string_view text);

}  // namespace engine::pgsql
