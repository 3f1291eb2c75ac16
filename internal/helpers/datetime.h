#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"
#include "timeutil/zoned_time.h"

// Date texts of the site: the Russian long form shown to readers and the numeric form of the
// article editor. Times are formatted in their own zone, as the database delivered them.
namespace helpers {

// "5 марта 2023": day without a leading zero, the month in the genitive, four-digit year.
std::string FormatDateStr(const timeutil::ZonedTime& time);

// "2023-03-05".
std::string FormatDateForm(const timeutil::ZonedTime& time);

// Reads exactly the form FormatDateForm writes (a real calendar date, nothing around it) and
// gives midnight UTC of that day.
errors::Result<timeutil::ZonedTime> ParseDateTime(std::string_view text);

// The genitive month name for a two-digit month text "01".."12"; empty for anything else.
std::string_view getMonthStr(std::string_view month);

}  // namespace helpers
