#pragma once

#include <string>
#include <string_view>

#include "tmpl/ast.h"
#include "tmpl/value.h"

// The escapers: each appends its input, made safe for one place in a document, to out.
namespace tmpl::detail {

// JavaScript string escaping, for the inside of '...' or "...": quotes, backslash, <, >, &, `,
// $, /, line breaks, other control characters, U+2028 and U+2029 become escape sequences; invalid
// UTF-8 becomes \ufffd.
void AppendJsStringEscaped(std::string& out, std::string_view s);

// Query component encoding, as "urlquery" writes it: unreserved characters stay, blanks become
// "+", everything else %XX.
void AppendQueryEscaped(std::string& out, std::string_view s);

// Whether a URL may be written as it is: it has no scheme, or http, https or mailto.
bool IsSafeUrl(std::string_view url);

// Writes v escaped by the steps of e.
void WriteEscaped(std::string& out, const Value& v, const Escaping& e);

}  // namespace tmpl::detail
