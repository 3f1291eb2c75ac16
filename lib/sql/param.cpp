/*
 * Formats times out of line, so param.h needs no sql/time_text.h.
 */
#include "sql/param.h"

#include "sql/time_text.h"

namespace sql {

Param::Param(const timeutil::ZonedTime& value) : text_(FormatTimestamp(value)) {}

}  // namespace sql
