#pragma once

#include "tmpl/clock_use.h"
#include "tmpl/value.h"

// Where the executor hears of the clock's values being observed. The places that observe a time
// are spread over the engine (printing in every context, print and printf, field reads, equality),
// and most of them are free functions that know nothing of the execution; the executor therefore
// installs its ClockReads for the thread while it runs, and they report to it here.
namespace tmpl::detail {

// Notes `use` for the rendering running on this thread when v is a reading of the clock.
void NoteClock(const Value& v, ClockUse use);

// Installs reads for the executions on this thread while it lives; the executions of an enclosing
// scope (a rendering that renders another) hear of every use too, since the inner output becomes
// part of theirs. A null reads installs nothing.
class ClockScope {
 public:
  explicit ClockScope(ClockReads* reads);
  ~ClockScope();
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;

 private:
  friend void NoteClock(const Value& v, ClockUse use);
  ClockReads* reads_;
  ClockScope* outer_;
};

}  // namespace tmpl::detail
