#pragma once

#include <string>

#include "timeutil/zoned_time.h"

namespace timeutil {

// The RFC 3339 form feeds, sitemaps and link previews use, in the value's own zone, to the
// second: 2024-03-01T09:30:00+03:00, or with "Z" for UTC.
std::string Rfc3339(const ZonedTime& time);

}  // namespace timeutil
