#pragma once

#include <algorithm>
#include <cstdint>

#include "timeutil/zoned_time.h"

// What a rendering learned from the clock. A template sees the current time only through the
// values the application's clock function returns (see Value::Now); the engine notes every place
// where such a value turns into output or into another value, so that the caller knows for how
// long the same rendering stays exactly right.
namespace tmpl {

// From coarsest to finest: a rendering that read the hour also changes when the year does.
enum class ClockUse : std::uint8_t {
  kNone,    // the clock's value never reached the output
  kYear,    // .Year
  kMonth,   // .Month
  kDay,     // .Day
  kHour,    // .Hour
  kMinute,  // .Minute
  kSecond,  // .Second, or the time printed whole (as text, in a script, by print or printf)
  // Something finer than a second, or that the engine cannot bound: two times compared to the
  // microsecond, the time handed to an application function.
  kUnbounded,
};

// The clock of one rendering: the moment that functions telling the time give the templates
// (CallContext::Moment, the same at every call, so that one page never shows two different
// instants), and the finest use the rendering made of it.
struct ClockReads {
  timeutil::ZonedTime moment;
  ClockUse finest = ClockUse::kNone;
  void Note(ClockUse use) { finest = std::max(finest, use); }
};

}  // namespace tmpl
