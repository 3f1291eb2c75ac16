#pragma once

#include <chrono>
#include <cstdint>

// A point in time together with the UTC offset it was expressed in. Timestamps keep the zone they
// were delivered in (by the database, by the clock), because the site shows the calendar day as it
// was read, not as it would be in the server's own zone.
namespace timeutil {

struct CivilFields {
  std::int64_t year;
  std::int64_t month;  // 1-12
  std::int64_t day;    // 1-31
  std::int64_t hour;
  std::int64_t minute;
  std::int64_t second;
};

struct ZonedTime {
  std::chrono::sys_time<std::chrono::microseconds> instant{};  // the moment, as UTC
  std::chrono::seconds offset{0};                              // local time = instant + offset

  // Calendar fields of the local time in this value's own zone.
  CivilFields Local() const {
    using namespace std::chrono;
    auto local = instant + duration_cast<microseconds>(offset);
    auto day_point = floor<days>(local);
    year_month_day ymd{day_point};
    hh_mm_ss hms{floor<seconds>(local - day_point)};
    return {static_cast<int>(ymd.year()),
            static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()),
            hms.hours().count(),
            hms.minutes().count(),
            hms.seconds().count()};
  }

  friend bool operator==(const ZonedTime&, const ZonedTime&) = default;
};

// Midnight UTC of a calendar date.
inline ZonedTime MidnightUtc(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return ZonedTime{time_point_cast<microseconds>(d), seconds{0}};
}

}  // namespace timeutil
