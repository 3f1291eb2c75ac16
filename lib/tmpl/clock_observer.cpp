/*
 * Keeps a per-thread chain of active scopes, innermost first, and passes a clock use to the reads
 * of all of them.
 */
#include "tmpl/clock_observer.h"

namespace tmpl::detail {
namespace {

thread_local ClockScope* current = nullptr;

}  // namespace

ClockScope::ClockScope(ClockReads* reads) : reads_(reads), outer_(current) {
  // A scope without reads stays out of the chain, so NoteClock can dereference reads_ unchecked.
  if (reads_ != nullptr) current = this;
}

ClockScope::~ClockScope() {
  if (reads_ != nullptr) current = outer_;
}

void NoteClock(const Value& v, ClockUse use) {
  if (!v.FromClock()) return;
  for (ClockScope* scope = current; scope != nullptr; scope = scope->outer_) {
    scope->reads_->Note(use);
  }
}

}  // namespace tmpl::detail
