#pragma once

#include <chrono>

#include "timeutil/zoned_time.h"
#include "tmpl/clock_use.h"

// For how long a rendering stays exactly what a fresh one would be. A page is a pure function of
// its data, the templates and the settings (all fixed while its data is cached) and of the part of
// the clock it showed, so its text holds until that part changes.
namespace cache {

class Validity {
 public:
  // The validity of a page rendered at `moment` that showed `use` of it. For a field, the
  // rendering holds while the local time stays in the same year (month, day, ...) at the same UTC
  // offset: the local time then only moves forward inside that period, so every field down to the
  // one read is the same. When the zone's offset changes (summer time), the rendering is dropped
  // even if the new offset would print the same: an exact answer for the rare case is not worth
  // the zone lookups.
  static Validity Of(timeutil::ZonedTime moment, tmpl::ClockUse use);
  static Validity Forever() { return Validity(Kind::kForever); }

  // Whether a rendering made under this validity is still the one a rendering at now would make.
  bool Holds(const timeutil::ZonedTime& now) const {
    switch (kind_) {
      case Kind::kForever:
        return true;
      case Kind::kNever:
        return false;
      case Kind::kWindow:
        return now.offset == offset_ && from_ <= now.instant && now.instant < until_;
    }
    return false;
  }
  // Whether it is worth keeping at all.
  bool Keepable() const { return kind_ != Kind::kNever; }

 private:
  enum class Kind { kForever, kWindow, kNever };
  using Instant = std::chrono::sys_time<std::chrono::microseconds>;
  explicit Validity(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::chrono::seconds offset_{0};
  Instant from_{};
  Instant until_{};
};

}  // namespace cache
