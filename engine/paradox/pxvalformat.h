#pragma once
// The bytes of a Paradox .val file (fileVersionID 9 to 11): a header, one
// body entry per checked field, the integrity links the table holds as a
// dependent, the list of its dependents when it is a master, and a footer
// that describes the table's fields. What these mean for a table is
// pxval.cpp's business; here they are only read and written.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::paradox {

inline constexpr std::size_t kValHeaderSize = 0x35;
inline constexpr std::size_t kValEntryFixed = 0x1D;
inline constexpr std::size_t kValLookupSize = 0x50;
inline constexpr std::size_t kValLinkSize = 0x1E0;
inline constexpr std::size_t kValMasterHead = 0xBC;
inline constexpr std::size_t kValDependentSize = 0x12A;
inline constexpr std::size_t kValMaxKeyFields = 16;
inline constexpr std::uint8_t kValFirstVersion = 0x09;
inline constexpr std::uint8_t kValLastVersion = 0x0B;
// The table's change count in its .db header; the .val repeats it.
inline constexpr std::size_t kDbChangeCountAt = 0x2D;

// Fixed text slots (bytes, the ending zero included).
inline constexpr std::size_t kValLookupName = 0x1A;
inline constexpr std::size_t kValLinkName = 0x40;
inline constexpr std::size_t kValLinkField = 0x40;
inline constexpr std::size_t kValLinkTable = 0x72;
inline constexpr std::size_t kValDepTable = 0x52;
inline constexpr std::size_t kValDepField = 0x72;
inline constexpr std::size_t kValTableName = 0x4F;
// A picture's length is kept in one byte, its ending zero included.
inline constexpr std::size_t kValMaxPicture = 254;

// The checks of one field. Texts are in the table's code page; values are
// the bytes the field holds in a record (its length in the footer).
struct ValFieldCheck {
    std::uint8_t field = 0;        // the field's number as the footer lists it
    bool required = false;
    std::uint8_t lookupOrder = 0;  // body byte 0x02, kept as read
    std::uint8_t lookupFlags = 0;  // bit 0: all corresponding fields; bit 1: help and fill
    std::optional<std::string> lookupTable;
    std::optional<std::vector<std::uint8_t>> minimum, maximum, defaultValue;
    std::optional<std::string> picture;
};

// A link of the table as a dependent; field numbers are 1-based positions.
struct ValLink {
    std::string name;
    std::string fieldName;  // the own field's name, or the link's name for several
    std::string masterTable;
    bool cascade = false;
    std::vector<std::uint16_t> fields;        // own fields
    std::vector<std::uint16_t> masterFields;  // the master's
};

// A dependent as its master lists it.
struct ValDependent {
    std::string name;                  // the link's name
    std::string table;                 // the dependent table
    std::string fieldName;             // the master's field, or the link's name for several
    std::uint8_t order = 0;            // 1-based
    std::vector<std::uint16_t> fields; // the dependent's fields, as many as the master's key
};

struct ValMaster {
    std::vector<std::uint16_t> keyFields;  // the master's fields its dependents refer to
    std::vector<ValDependent> dependents;
};

struct ValField {
    std::uint16_t number = 0;  // 1-based; a restructure may leave gaps
    std::uint8_t type = 0;
    std::uint8_t size = 0;     // bytes in a record
    std::string name;
};

struct ValFile {
    std::uint8_t changeCount = 0;
    std::uint8_t version = kValFirstVersion;
    std::vector<ValFieldCheck> checks;
    std::vector<ValLink> links;
    std::optional<ValMaster> master;
    std::vector<ValField> fields;
    std::string tableName;
};

// Corrupt (damaged) or UnsupportedFormat (another version), with `path`
// and what is wrong in the message.
ValFile parseValFile(const std::vector<std::uint8_t>& bytes, const std::string& path);
// InvalidArgument when something does not fit the layout.
std::vector<std::uint8_t> buildValFile(const ValFile& v, const std::string& path);

}  // namespace engine::paradox
