#pragma once

#include <string_view>

#include "http/url_encoding.h"

// The posted values of fields that are not bound into text members (a check box's truth value)
// cannot be checked by the records' text rule, and their binding would fail on bytes no author
// types. These helpers find such values so that the handler can show a message instead.
namespace admin {

// Whether some value posted under `field` (the name compared without case, as binding does) is
// not storable text: not UTF-8, or holding a NUL byte.
bool HasUnstorableValue(const http::Values& values, std::string_view field);

// The values without any posted under `field` (the name compared without case).
http::Values WithoutField(const http::Values& values, std::string_view field);

}  // namespace admin
