#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "timeutil/zoned_time.h"

// The text forms of points in time that PostgreSQL reads and writes in its ISO date style.
namespace sql {

// "YYYY-MM-DD HH:MM:SS[.ffffff]+HH:MM[:SS]" in the value's own offset, " BC" appended for years
// before 1. A timestamp column takes the local part, a timestamptz column the moment.
std::string FormatTimestamp(const timeutil::ZonedTime& value);

// Reads a date, a timestamp or a timestamptz as the server sends them in the ISO date style:
// "2024-03-05", "2024-03-05 13:45:10.25", "2024-03-05 13:45:10+05:30", with an optional " BC".
// A value without an offset is taken as UTC (offset 0). Nothing for "infinity" or malformed text.
std::optional<timeutil::ZonedTime> ParseTimestamp(std::string_view text);

}  // namespace sql
