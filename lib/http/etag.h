#pragma once

#include <string>
#include <string_view>

// Entity tags of rendered bytes and the If-None-Match test that turns a repeat request into a 304.
namespace http {

// A strong entity tag of exactly these bytes: a quoted 128-bit XXH3 digest in hex
// ("\"<32 hex>\""), the same on every instance and every run, so that replicas behind one address
// agree and a restart does not make every client download everything again. Not a security
// property: it only has to change when the bytes do.
std::string StrongETag(std::string_view bytes);

// Whether an If-None-Match field value matches etag: "*" matches anything, otherwise a comma
// list of entity tags compared weakly (a W/ prefix on either side is ignored, the quoted
// opaque parts must be equal). Empty list elements are skipped; a list with a malformed element
// matches nothing, so a garbled field gives the full answer rather than a wrong 304. Linear in
// the field's length.
bool IfNoneMatchMatches(std::string_view if_none_match, std::string_view etag);

}  // namespace http
