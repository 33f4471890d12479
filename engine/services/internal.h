#pragma once
// Pieces shared by the service files: failure capture, driver lookup,
// field descriptions, value conversion.
#include <new>
#include <string>
#include <string_view>

#include "engine/driver.h"
#include "engine/errors.h"
#include "engine/services/services.h"

namespace engine::services::detail {

void setLastError(Status code, std::string message);
void clearLastError();

// Runs fn, turning an exception into its status and remembered message.
template <class Fn>
Status guarded(Fn&& fn) noexcept {
    try {
        fn();
        clearLastError();
        return status::Ok;
    } catch (const EngineError& e) {
        setLastError(e.code(), e.what());
        return e.code();
    } catch (const std::bad_alloc&) {
        setLastError(svcstatus::OutOfMemory, "not enough memory for the engine");
        return svcstatus::OutOfMemory;
    } catch (const std::exception& e) {
        setLastError(status::InvalidArgument, e.what());
        return status::InvalidArgument;
    }
}

std::string upper(std::string_view s);
std::string lower(std::string_view s);
// "BCD:PARADOX" -> "PARADOX"; upper case.
std::string driverKey(std::string_view driver);
// The file driver of that name; nullptr when none.
const Driver* fileDriver(std::string_view name);
// The field types of a driver: a file driver's, or a server type's as it
// registered them; empty when unknown.
std::vector<FieldTypeInfo> fieldTypesOf(std::string_view driver);
bool driverKnown(std::string_view driver);
DriverCategory categoryOf(std::string_view driver);

// Field descriptions of a driver's fields and back.
FieldDesc describeField(const FieldDef& f, std::string_view driver, std::uint16_t number);
FieldDef fieldFromDesc(const FieldDesc& d, std::string_view driver);
// The logical description of a driver's field.
FieldDesc logicalDesc(const FieldDesc& d, std::string_view driver);
// FieldType a logical description stands for.
FieldType fieldTypeOfLogical(std::uint16_t logicalType, std::uint16_t subType);
std::uint16_t logicalOf(FieldType t);
std::uint16_t subtypeOf(FieldType t);
// A name the driver accepts for a table or an index (code page: measure
// lengths in its bytes; 0 in UTF-8).
std::string makeValidName(std::string_view driver, std::string_view name, NameKind kind, int codePage);
// One field's description on another driver ("" : its logical type), and
// a whole record's, with names the target accepts.
FieldDesc translateField(const FieldDesc& in, std::string_view srcDriver, std::string_view dstDriver, bool creatableOnly);
void translateStructure(std::string_view srcDriver, std::uint16_t count, const FieldDesc* in, std::string_view dstDriver,
                        FieldDesc* out, bool creatableOnly);
// Fills offset, length and null offset of records laid out one after the other.
void layOut(FieldDesc* fields, std::size_t count);

// Values.
DateFormat currentDateFormat();
TimeFormat currentTimeFormat();
int dateTextWidth(const DateFormat& f);
int timeTextWidth(const TimeFormat& f);
std::string valueToText(const Value& v);
// Text to a value of type t; false when the text does not read as one.
bool textToValue(std::string_view text, FieldType t, Value& out);
// A value for field f (type and size in bytes of the table's code page, or
// in characters when codePage is -1, as servers count); false with
// the reason when it cannot be stored there without loss.
bool convertValue(const Value& v, const FieldDef& f, int codePage, Value& out, std::string& why);

}  // namespace engine::services::detail
