#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "timeutil/zoned_time.h"

// The binary forms in which the server sends a few column types, and the text it would have sent
// for the same value instead. Reading these is cheaper on both sides than the text forms: the
// server skips its output functions (and a strlen of each), the client skips parsing digits and
// dates. A result arrives in binary only when every one of its columns has one of these types
// (see BinaryReadable), and whatever a text result would have given, value or error, a binary one
// gives too: a destination that does not take the binary form directly reads the text form.
namespace sql {

// Type identifiers of the server's catalogue (pg_type.oid), stable across versions.
namespace type_oid {
inline constexpr unsigned kBool = 16;
inline constexpr unsigned kInt8 = 20;
inline constexpr unsigned kInt2 = 21;
inline constexpr unsigned kInt4 = 23;
inline constexpr unsigned kText = 25;
inline constexpr unsigned kVarchar = 1043;
inline constexpr unsigned kTimestamp = 1114;  // without time zone
}  // namespace type_oid

// The types read in binary. timestamptz is not among them: its text carries the session's
// offset, which the binary form (a moment) does not.
bool BinaryReadable(unsigned type);
// Texts travel in binary as their bytes in the client encoding, exactly as in the text form.
bool BinaryIsText(unsigned type);

// The integer of a binary int2, int4 or int8 value; nothing for another type or a wrong length.
std::optional<std::int64_t> BinaryInteger(unsigned type, std::string_view bytes);
// The boolean of a binary bool value; nothing for a wrong length.
std::optional<bool> BinaryBool(std::string_view bytes);
// The point in time of a binary timestamp (microseconds since 2000-01-01, offset 0), for the
// years 1 to 9999; nothing for other years and for infinity, which callers read through the text
// form so that every rule of the text reader holds for them.
std::optional<timeutil::ZonedTime> BinaryTimestamp(std::string_view bytes);

// The text form of a binary value of a BinaryReadable type, as the server writes it in the ISO
// date style: "42", "t", "2024-03-05 13:45:10.25", "0044-03-15 00:00:00 BC", "infinity".
std::string BinaryAsText(unsigned type, std::string_view bytes);

}  // namespace sql
