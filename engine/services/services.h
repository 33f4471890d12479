#pragma once
// The engine services the transfer wizard calls: one C-style API over the
// drivers, databases, configuration tree and language drivers. Every call
// returns a Status (0 success; status::NeedPassword when a table needs a
// password); the message of the last failure of the calling thread, naming
// the table or file and what went wrong, is lastErrorMessage().
//
// Records keep the fields the wizard reads and writes with the limits of
// their texts (fixed arrays, zero-terminated UTF-8); texts that do not fit
// are cut on a character boundary. Lists of a record's parts (fields,
// indexes, checks, links of a creation description) are vectors.
//
// Callers reach the API through one table of entry points, api(), bound on
// first use to the engine; a test installs a table of its own with
// setEntryPoints().
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/error.h"
#include "engine/table.h"

namespace engine::services {

using engine::Status;

// Statuses of the services beyond engine/error.h.
namespace svcstatus {
inline constexpr Status EndOfList = 0x2202;    // a list has no further record
inline constexpr Status OutOfMemory = 0x2501;  // the engine ran out of memory
inline constexpr Status BadHandle = 0x2601;    // a handle that is closed or was never given out
inline constexpr Status AlreadyExists = 0x2602; // a table of that name exists and overwriting was not asked for
}

// Limits of the texts in records, in bytes with the terminating zero.
inline constexpr std::size_t kTableNameSize = 261;
inline constexpr std::size_t kNameSize = 32;
inline constexpr std::size_t kExpressionSize = 220;
inline constexpr std::size_t kValueTextSize = 256;
inline constexpr std::size_t kMaxKeyFields = 16;

// Logical (generic) field types.
namespace logical {
inline constexpr std::uint16_t Unknown = 0, String = 1, Date = 2, Blob = 3, Boolean = 4, Int16 = 5, Int32 = 6,
                               Float = 7, Bcd = 8, Bytes = 9, Time = 10, Timestamp = 11, UInt16 = 12, UInt32 = 13,
                               Float80 = 14, VarBytes = 15, LockInfo = 16;
}
// Subtypes that tell apart the logical types' flavours (money among
// floats, memo among BLOBs ...), so that a translation back finds the
// driver type it came from.
namespace subtype {
inline constexpr std::uint16_t None = 0, Money = 21, Memo = 22, Binary = 23, FmtMemo = 24, Ole = 25, Graphic = 26,
                               AutoInc = 29;
}

// Handles. Every handle is checked: a stale or foreign one gives
// InvalidArgument, never a crash.
struct DbObject;
struct CursorObject;
struct ListObject;
struct LangObject;
struct XltObject;
using DbHandle = DbObject*;
using CursorHandle = CursorObject*;
using ListHandle = ListObject*;
using LangHandle = LangObject*;
using XltHandle = XltObject*;

enum class OpenMode { ReadWrite = 0, ReadOnly = 1 };
enum class ShareMode { Shared = 0, Exclusive = 1 };

struct CursorProps {
    char tableName[kTableNameSize] = {};  // as opened, without folder
    char tableType[kNameSize] = {};       // "PARADOX", "DBASE", or the server's type
    std::uint16_t fieldCount = 0, indexCount = 0, valCheckCount = 0, linkCount = 0;
    char langDriver[kNameSize] = {};
    std::uint32_t recordCount = 0;
    bool unidirectional = false;
    bool readOnly = false;
};

struct FieldDesc {
    std::uint16_t fieldNum = 0;   // 1-based
    char name[kNameSize] = {};
    std::uint16_t type = 0;       // the driver's physical code, or a logical type
    std::uint16_t subType = 0;
    std::int16_t units1 = 0;      // size (texts, bytes, memo part in the record; digits of numbers)
    std::int16_t units2 = 0;      // decimals
    std::uint16_t offset = 0, length = 0, nullOffset = 0;  // where a value sits in a record buffer
    bool required = false;
};

struct IndexDesc {
    char name[kTableNameSize] = {};
    std::uint16_t indexId = 0;
    char tagName[kNameSize] = {};
    char format[kNameSize] = {};
    bool primary = false, unique = false, descending = false, maintained = true, subset = false, expression = false;
    std::uint16_t cost = 0;
    std::uint16_t keyFieldCount = 0;
    std::uint16_t keyLength = 0;
    bool outOfDate = false;
    std::uint16_t keyExpType = 0;
    std::uint16_t keyFields[kMaxKeyFields] = {};  // 1-based field numbers
    char keyExpression[kExpressionSize] = {};
    char keyCondition[kExpressionSize] = {};
    bool caseInsensitive = false;
    std::uint16_t blockSize = 0;
    std::uint16_t restructureNum = 0;
};

// A value check; values are of the field's type (monostate: none).
struct ValCheckDesc {
    std::uint16_t fieldNum = 0;  // 1-based; 0 a check of the whole record
    bool required = false, hasMinimum = false, hasMaximum = false, hasDefault = false;
    Value minimum, maximum, defaultValue;
    char picture[176] = {};
    std::uint16_t lookupKind = 0;
    char lookupTable[kTableNameSize] = {};
};

enum class LinkKind : std::int32_t { Master = 0, Dependent = 1 };
enum class LinkRule : std::int32_t { Restrict = 0, Cascade = 1 };
struct LinkDesc {
    std::uint16_t linkNum = 0;
    char name[kNameSize] = {};
    LinkKind kind = LinkKind::Dependent;
    char linkedTable[kTableNameSize] = {};
    LinkRule modifyRule = LinkRule::Restrict;
    LinkRule deleteRule = LinkRule::Restrict;
    std::uint16_t keyFieldCount = 0;
    std::uint16_t thisKeys[kMaxKeyFields] = {};   // 1-based field numbers
    std::uint16_t otherKeys[kMaxKeyFields] = {};
};

struct FieldTypeDesc {
    std::uint16_t id = 0;
    char name[kNameSize] = {};
    char description[kNameSize] = {};
    std::uint16_t physical = 0, logical = 0;
    std::int16_t maxUnits1 = 0, maxUnits2 = 0;
    bool takesRequired = false, takesDefault = false, takesMinimum = false, takesMaximum = false;
    std::int16_t minUnits1 = 0, minUnits2 = 0;
    bool creatable = false;
    char nativeSqlType[kNameSize] = {};
};

struct TableTypeDesc {
    std::uint16_t id = 0;
    char name[kNameSize] = {};
    char description[kNameSize] = {};
    bool creatable = false;
    std::int16_t level = 0;
    std::uint16_t maxFields = 0;
};

enum class DriverCategoryCode : std::uint16_t { Desktop = 1, SqlServer = 3 };
struct DriverDesc {
    char name[kNameSize] = {};
    char description[kNameSize] = {};
    DriverCategoryCode category = DriverCategoryCode::Desktop;
};

struct DatabaseDesc {
    char name[kNameSize] = {};
    char description[kNameSize] = {};
    char path[kTableNameSize] = {};
    char dbType[kNameSize] = {};  // "STANDARD" or the server driver's name
};

// One item of a configuration node.
struct ConfigRecord {
    char name[kNameSize] = {};
    char description[kValueTextSize] = {};
    std::uint16_t dataType = 1;  // 1 text
    char value[kValueTextSize] = {};
};

// One name of an alias list or a table list.
struct NameRecord {
    char name[kTableNameSize] = {};
    char type[kNameSize] = {};
};

enum class CreateOp : std::uint16_t { None = 0, Add = 1 };
struct TableCreateDesc {
    char tableName[kTableNameSize] = {};
    char tableType[kNameSize] = {};
    std::vector<FieldDesc> fields;
    std::vector<CreateOp> fieldOps;
    std::vector<IndexDesc> indexes;
    std::vector<CreateOp> indexOps;
    std::vector<ValCheckDesc> valChecks;
    std::vector<CreateOp> valCheckOps;
    std::vector<LinkDesc> links;
    std::vector<CreateOp> linkOps;
    // A new desktop table's language driver (a code page: "CP1252", "GBK",
    // "UTF-8"): a batch move passes the source table's, so its text fits.
    // The LANGDRIVER of the target's alias, when it names one, comes first;
    // "" : the driver's.
    char langDriver[kNameSize] = {};
    // Paradox: the new table is protected by this password ("" none). The
    // engine keeps it in the session's memory only, so the table opens
    // afterwards; the caller wipes its copy once the call returns.
    char password[kNameSize] = {};
};

enum class DateMode : std::uint16_t { MonthDayYear = 0, DayMonthYear = 1, YearMonthDay = 2 };
struct DateFormat {
    char separator[4] = "-";
    DateMode mode = DateMode::YearMonthDay;
    bool fourDigitYear = true;
    bool monthLeadingZero = true, dayLeadingZero = true;
};
struct TimeFormat {
    char separator = ':';
    bool twelveHour = false;
    char am[6] = "AM", pm[6] = "PM";
    bool seconds = true;
    bool milliseconds = false;
};

// Database properties that can be read.
namespace prop {
inline constexpr std::uint32_t DefaultDriver = 0x40003;  // text
inline constexpr std::uint32_t BcdFields = 0x404009A;    // 4-byte value: nonzero when BCD fields are kept as BCD
inline constexpr std::uint32_t DatabaseType = 0x40004;   // text: "STANDARD" or the server's type
inline constexpr std::uint32_t Directory = 0x40005;      // text: folder of a desktop database
}

// Names valid names are made for.
enum class NameKind : std::uint16_t { Table = 0, Index = 2 };

struct BatchMoveResult {
    std::uint32_t moved = 0;
    std::uint32_t problems = 0;
    std::uint32_t keyViolations = 0;
    std::uint32_t changed = 0;
    // The target failed as a whole (disk full, connection lost, no
    // permission): the move stopped and its status is not zero. moved is
    // what the target holds from this move.
    bool targetFailed = false;
};
struct BatchMoveOptions {
    std::string keyViolTable = "keyviol";
    std::string problemTable = "problems";
    std::string changedTable = "changed";
    // Folder of the keyviol, problems and changed tables; empty: the
    // session's private directory. A table there of the same name is never
    // overwritten: the rows are added to it.
    std::string sideDirectory;
    bool abortOnFirstProblem = false;
    bool abortOnKeyViolation = false;
    bool transliterate = true;
    std::uint32_t recordLimit = 0;  // 0: every record
};

// The API. Each entry returns a Status.
struct EntryPoints {
    // Session and databases.
    Status (*openDatabase)(const char* aliasOrFolder, const PasswordPrompt* prompt, DbHandle* out);
    Status (*closeDatabase)(DbHandle* db);
    Status (*addPassword)(const char* password);
    Status (*openAliasList)(ListHandle* out);
    Status (*openTableList)(DbHandle db, ListHandle* out);
    // Tables and cursors.
    Status (*openTable)(DbHandle db, const char* name, const char* driverType, const char* indexName,
                        std::uint16_t indexId, OpenMode mode, ShareMode share, bool translate, bool unidirectional,
                        CursorHandle* out);
    Status (*getCursorProps)(CursorHandle cur, CursorProps* out);
    Status (*getFieldDescs)(CursorHandle cur, FieldDesc* out);  // fieldCount records
    Status (*getIndexDesc)(CursorHandle cur, std::uint16_t n, IndexDesc* out);
    Status (*getValCheckDesc)(CursorHandle cur, std::uint16_t n, ValCheckDesc* out);
    Status (*getLinkDesc)(CursorHandle cur, std::uint16_t n, LinkDesc* out);
    Status (*closeCursor)(CursorHandle* cur);
    // Lists: records of the list's own kind (ConfigRecord, NameRecord,
    // TableTypeDesc, FieldTypeDesc); size is the caller's record size.
    Status (*getNextRecord)(ListHandle list, void* record, std::size_t size);
    Status (*modifyRecord)(ListHandle list, const void* record, std::size_t size);
    Status (*closeList)(ListHandle* list);
    Status (*openConfigList)(const char* nodePath, ListHandle* out);
    // Drivers, aliases, types.
    Status (*getDriverDesc)(const char* driver, DriverDesc* out);
    Status (*getDatabaseDesc)(const char* alias, DatabaseDesc* out);
    Status (*openTableTypeList)(const char* driver, ListHandle* out);
    Status (*openFieldTypeList)(const char* driver, const char* tableType, ListHandle* out);
    Status (*getFieldTypeDesc)(const char* driver, const char* tableType, const char* typeName, FieldTypeDesc* out);
    Status (*getProp)(DbHandle db, std::uint32_t prop, void* out, std::size_t size, std::size_t* length);
    Status (*setProp)(DbHandle db, std::uint32_t prop, const void* value, std::size_t size);
    // Language drivers.
    Status (*getLangDriverName)(DbHandle db, char* out, std::size_t size);
    Status (*getDefaultLangDriver)(LangHandle* out);
    Status (*openLangDriver)(const char* name, LangHandle* out);
    Status (*langDriverName)(LangHandle lang, char* out, std::size_t size);
    Status (*closeLangDriver)(LangHandle* lang);
    Status (*ansiToNative)(LangHandle lang, const std::string& text, std::string* out, bool* dataLoss);
    Status (*nativeToAnsi)(LangHandle lang, const std::string& bytes, std::string* out, bool* dataLoss);
    // Names, structures, values.
    Status (*validName)(const char* driver, const char* name, NameKind kind, const char* langDriver, char* out,
                        std::size_t size);
    Status (*translateRecordStructure)(const char* srcDriver, std::uint16_t count, const FieldDesc* in,
                                       const char* dstDriver, const char* langDriver, FieldDesc* out,
                                       bool creatableOnly);
    Status (*openFieldXlt)(const FieldDesc* src, const FieldDesc* dst, XltHandle* out, bool* dataLoss);
    Status (*translateField)(XltHandle xlt, const Value* in, Value* out);
    Status (*closeFieldXlt)(XltHandle* xlt);
    Status (*getDateFormat)(DateFormat* out);
    Status (*getTimeFormat)(TimeFormat* out);
    // Table operations.
    Status (*createTable)(DbHandle db, bool overwrite, const TableCreateDesc* desc);
    Status (*deleteTable)(DbHandle db, const char* name, const char* driverType);
    Status (*addIndex)(DbHandle db, CursorHandle cur, const char* name, const char* driverType, const IndexDesc* index,
                       const char* keyViolTable);
    Status (*restructure)(DbHandle db, const TableCreateDesc* changes);
    Status (*copyTable)(DbHandle db, bool overwrite, const char* src, const char* driverType, const char* dst);
    Status (*batchMove)(CursorHandle src, CursorHandle dst, const BatchMoveOptions* opts, BatchMoveResult* result);
    Status (*execSql)(DbHandle db, const char* sql);
    Status (*beginTransaction)(DbHandle db, Isolation level);
    Status (*endTransaction)(DbHandle db, bool commit);
};

// The table the callers use: bound to engineEntryPoints() on first use,
// or the table installed last.
const EntryPoints& api();
// Installs a table (a test's fake); nullptr brings back the engine's.
void setEntryPoints(const EntryPoints* table);
// The engine's own table.
const EntryPoints& engineEntryPoints();

// A clear English text for a status ("the table needs a password" ...).
const char* statusMessage(Status code);
// The message of the calling thread's last failed call ("" after success).
std::string lastErrorMessage();

// Raises the last failure of a call as EngineError; nothing when code is 0.
void check(Status code);

// Fills a fixed text field, cutting on a UTF-8 character boundary.
void copyText(char* dst, std::size_t size, std::string_view src);

}  // namespace engine::services
