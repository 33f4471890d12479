#pragma once
// Engine status codes and the one error type every engine failure is raised as.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace engine {

// 16-bit status as callers of the engine see it; 0 is success.
using Status = std::uint16_t;

namespace status {
inline constexpr Status Ok = 0;
inline constexpr Status NotFound = 0x2101;          // table or file missing
inline constexpr Status OpenFailed = 0x2102;        // file cannot be opened
inline constexpr Status ReadFailed = 0x2103;        // I/O error while reading
inline constexpr Status WriteFailed = 0x2104;       // I/O error while writing (disk full ...)
inline constexpr Status Corrupt = 0x2105;           // file structure is damaged
inline constexpr Status UnsupportedFormat = 0x2106; // version / field type not handled
inline constexpr Status RequiredMissing = 0x2107;   // a Required field was left empty
inline constexpr Status ValueTooLong = 0x2108;      // text does not fit and the caller asked for refusal
inline constexpr Status KeyViolation = 0x2109;      // duplicate primary key
inline constexpr Status InvalidArgument = 0x210A;   // bad field list, name, index ...
inline constexpr Status CodePage = 0x210B;          // text cannot be converted
inline constexpr Status NotOpen = 0x210C;           // operation on a closed table
inline constexpr Status ReadOnly = 0x210D;          // change to a table opened read-only
inline constexpr Status NeedPassword = 0x2902;      // table is protected by a password
inline constexpr Status ServerError = 0x3000;       // SQL server reported an error
}  // namespace status

class EngineError : public std::runtime_error {
public:
    EngineError(Status code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    Status code() const noexcept { return code_; }

private:
    Status code_;
};

}  // namespace engine
