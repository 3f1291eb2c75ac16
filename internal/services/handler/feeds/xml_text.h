#pragma once

#include <string>
#include <string_view>

#include "timeutil/zoned_time.h"

// The pieces of XML the feeds are written from.
namespace feeds {

// Text for element content or a double-quoted attribute: the five markup characters become
// entities, and every character outside XML 1.0's Char production is dropped (the control
// characters below U+0020 but tab, line feed and carriage return, and U+FFFE and U+FFFF), as are
// bytes that are not UTF-8, so text the author typed can never make a document that a reader
// refuses.
std::string XmlText(std::string_view text);

// A slug as one URL path segment: unreserved characters as they are, every other byte %XX.
std::string PathSegment(std::string_view slug);

// The RFC 3339 form Atom and sitemaps use, in the value's own zone: 2024-03-01T09:30:00+03:00
// ("Z" for UTC).
std::string Rfc3339(const timeutil::ZonedTime& time);

}  // namespace feeds
