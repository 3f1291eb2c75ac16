/*
 * Turns slugs and times into the forms the feed documents need, by functions that keep no state.
 */
#include "internal/services/handler/feeds/xml_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>

namespace feeds {

std::string PathSegment(std::string_view slug) {
  std::string out;
  for (char c : slug) {
    // Without the cast, bytes of non-ASCII letters could be negative where char is signed, and
    // would not format as two hex digits.
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

std::string Rfc3339(const timeutil::ZonedTime& time) {
  timeutil::CivilFields local = time.Local();
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.year, local.month,
                                 local.day, local.hour, local.minute, local.second);
  // The offset is counted in seconds: -18000 gives -300 minutes and "-05:00".
  std::int64_t offset_minutes = time.offset.count() / 60;
  if (offset_minutes == 0) return text + "Z";
  char sign = offset_minutes < 0 ? '-' : '+';
  // The sign is already taken, so division and remainder work on a positive number: 330 gives 5
  // and 30.
  offset_minutes = std::llabs(offset_minutes);
  return text + fmt::format("{}{:02}:{:02}", sign, offset_minutes / 60, offset_minutes % 60);
}

}  // namespace feeds
