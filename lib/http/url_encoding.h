#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"

// Decoding of percent-encoded text and of "application/x-www-form-urlencoded" pairs, as used by
// query strings and URL-encoded form bodies.
namespace http {

// Name/value pairs in the order they were sent; a name may repeat.
using Values = std::vector<std::pair<std::string, std::string>>;

// The most fields one submitted form may hold, URL-encoded or multipart. Far above any form of
// this site (the article form has a dozen fields and one more per chosen tag), and low enough
// that a body of nothing but separators ("a&a&a...") cannot make one request hold a hundred
// times its size in pairs.
inline constexpr std::size_t kMaxFormFields = 1000;

// Decodes %XX escapes (and '+' as a blank when plus_as_space). A '%' not followed by two hex
// digits is kept as it is, since refusing it would make the whole query unreadable.
std::string PercentDecode(std::string_view text, bool plus_as_space);

// One path segment for an address: every byte but the unreserved ones (letters, digits and
// "-._~") as %XX, so that a slug stored before the slug rule existed still makes a valid link.
std::string PercentEncodeSegment(std::string_view segment);

// Splits "a=1&b=2&a=3" into decoded pairs. Empty pieces are skipped; a piece without '=' is a
// name with an empty value. The pairs are counted before any is decoded: more than max_fields is
// the framework error 413 and nothing is stored; otherwise the list is sized once, so that the
// result takes memory in proportion to the text.
errors::Result<Values> ParseUrlEncoded(std::string_view text,
                                       std::size_t max_fields = kMaxFormFields);

// Hands each decoded pair of `text` to visit(name, value), in order, until visit returns false.
// The pairs are decoded one at a time into buffers reused from one pair to the next (the views
// are valid during the call only), so a lookup holds one pair, never the whole list.
void VisitUrlEncoded(std::string_view text,
                     const std::function<bool(std::string_view, std::string_view)>& visit);

}  // namespace http
