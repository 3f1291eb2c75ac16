/*
 * Turns the part of the clock a page showed into the span of instants its text holds for. The
 * moment is shifted to local time, the calendar period around it is cut out there, and both ends
 * are shifted back to UTC for Holds to compare.
 */
#include "internal/services/cache/validity.h"

namespace cache {

Validity Validity::Of(timeutil::ZonedTime moment, tmpl::ClockUse use) {
  using namespace std::chrono;
  if (use == tmpl::ClockUse::kNone) return Forever();
  if (use == tmpl::ClockUse::kUnbounded) return Validity(Kind::kNever);
  const microseconds offset = duration_cast<microseconds>(moment.offset);
  // The local time, written as if it were UTC, so that the calendar arithmetic is plain.
  const Instant local = moment.instant + offset;
  const sys_days day = floor<days>(local);
  const year_month_day date{day};
  Instant from;
  Instant until;
  switch (use) {
    case tmpl::ClockUse::kYear:
      from = sys_days{date.year() / January / 1};
      until = sys_days{(date.year() + years{1}) / January / 1};
      break;
    case tmpl::ClockUse::kMonth: {
      const year_month month = date.year() / date.month();
      from = sys_days{month / 1};
      // Month arithmetic carries the year: from December 2026 this gives January 2027.
      until = sys_days{(month + months{1}) / 1};
      break;
    }
    case tmpl::ClockUse::kDay:
      from = day;
      until = day + days{1};
      break;
    case tmpl::ClockUse::kHour:
      from = floor<hours>(local);
      until = from + hours{1};
      break;
    case tmpl::ClockUse::kMinute:
      from = floor<minutes>(local);
      until = from + minutes{1};
      break;
    default:  // kSecond
      from = floor<seconds>(local);
      until = from + seconds{1};
      break;
  }
  Validity v(Kind::kWindow);
  v.offset_ = moment.offset;
  // At offset +3h, a day shown at 22:30 UTC on 1 May is local 2 May, so the window runs from 21:00
  // UTC on 1 May up to 21:00 UTC on 2 May.
  v.from_ = from - offset;
  v.until_ = until - offset;
  return v;
}

}  // namespace cache
