#pragma once

#include "sql/nullable_text.h"

namespace models {

// A text column that may be NULL: Text plus Valid; an invalid value stands for NULL and its text
// is empty. The SQL layer owns the type, because it binds and reads it; the records use it
// under this name.
using NullableText = sql::NullableText;

}  // namespace models
