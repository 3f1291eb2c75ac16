/*
 * Writes the local calendar fields followed by the zone as "Z" or signed hours and minutes.
 */
#include "timeutil/rfc3339.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>

namespace timeutil {

std::string Rfc3339(const ZonedTime& time) {
  CivilFields local = time.Local();
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.year, local.month,
                                 local.day, local.hour, local.minute, local.second);
  std::int64_t offset_minutes = time.offset.count() / 60;
  if (offset_minutes == 0) return text + "Z";
  // The sign is taken before the value is made positive, so that division and remainder give plain
  // digits: -570 minutes become '-', 9 and 30, written "-09:30".
  char sign = offset_minutes < 0 ? '-' : '+';
  offset_minutes = std::llabs(offset_minutes);
  return text + fmt::format("{}{:02}:{:02}", sign, offset_minutes / 60, offset_minutes % 60);
}

}  // namespace timeutil
