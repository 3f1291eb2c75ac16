#pragma once

#include <string>
#include <string_view>

#include "timeutil/zoned_time.h"

// The pieces of XML the feeds are written from, beside their escaped text (escape::Xml).
namespace feeds {

// A slug as one URL path segment: unreserved characters as they are, every other byte %XX.
std::string PathSegment(std::string_view slug);

// The RFC 3339 form Atom and sitemaps use, in the value's own zone: 2024-03-01T09:30:00+03:00
// ("Z" for UTC).
std::string Rfc3339(const timeutil::ZonedTime& time);

}  // namespace feeds
