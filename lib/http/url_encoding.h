#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Decoding of percent-encoded text and of "application/x-www-form-urlencoded" pairs, as used by
// query strings and URL-encoded form bodies.
namespace http {

// Name/value pairs in the order they were sent; a name may repeat.
using Values = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes (and '+' as a blank when plus_as_space). A '%' not followed by two hex
// digits is kept as it is, since refusing it would make the whole query unreadable.
std::string PercentDecode(std::string_view text, bool plus_as_space);

// Splits "a=1&b=2&a=3" into decoded pairs. Empty pieces are skipped; a piece without '=' is a
// name with an empty value.
Values ParseUrlEncoded(std::string_view text);

}  // namespace http
