#pragma once
// Helpers both SQL server drivers (SQLite and PostgreSQL) share: dates and
// times as SQL texts, exact number texts, identifier quoting and the rules
// for names a server accepts.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/database.h"
#include "engine/table.h"

namespace engine::sql {

// Engine day numbers (day 1 = 0001-01-01, proleptic Gregorian) and civil
// dates with astronomical years (year 0 is 1 BC).
struct Civil {
    std::int64_t year = 1;
    int month = 1, day = 1;
};
Civil civilFromDays(std::int64_t days);
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

constexpr double kMsPerDay = 86400000.0;

// ISO texts: "2024-05-06", "13:04:05.123", "2024-05-06 13:04:05.123456".
// `bcSuffix`: years before 1 are written as "0001-12-31 BC" (PostgreSQL)
// instead of astronomical years ("0000-12-31").
std::string dateText(Date d, bool bcSuffix);
std::string timeText(Time t);
std::string timestampText(Timestamp t, bool bcSuffix);
// Parse the texts above (also without fractions, with a "T" between date
// and time, and with a trailing UTC offset such as "+00"); false when the
// text is none of them.
bool parseDate(std::string_view text, Date& out);
bool parseTime(std::string_view text, Time& out);
bool parseTimestamp(std::string_view text, Timestamp& out);

// The shortest decimal text that reads back as the same double:
// "0.1", "1e+300"; "NaN", "Infinity", "-Infinity".
std::string numberText(double v);
// The digits of a server column that keeps a number field of fixed width
// exactly (a dBASE NUMERIC with decimals, or a whole one wider than an
// integer column holds): the width less the point; 0 for other fields.
int exactDigits(const FieldDef& f);
// A whole number of fixed width that a 32-bit integer column holds (dBASE
// N(n,0) with n up to 9).
bool integerWidth(const FieldDef& f);

// "name" in double quotes, inner quotes doubled: safe for any text.
std::string quoteIdent(std::string_view name);

// A name the server of `driverType` (SQLITE, PGSQL, or a type mapped to
// one of them) accepts unquoted: characters it does not allow become "_",
// a leading digit gets "_" in front, reserved words get "_" behind, and a
// PostgreSQL name is folded to lower case and cut to 63 bytes on a
// character boundary. InvalidArgument for an empty name.
std::string validSqlName(std::string_view driverType, std::string_view name);

// Status ServerError with "<where>: <server's message>".
[[noreturn]] void serverFail(std::string_view where, std::string_view message);

// Upper-case ASCII copy.
std::string upperAscii(std::string_view s);

// One creatable entry of a server's field-type list.
SqlFieldTypeInfo sqlFieldType(const char* name, FieldType type, int physical, int logical, int minSize, int maxSize,
                              const char* native, int minUnits2 = 0, int maxUnits2 = 0, bool ranges = true);

}  // namespace engine::sql
