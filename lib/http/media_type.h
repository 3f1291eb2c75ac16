#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"

// Header values of the form `type; name=value; name="quoted value"`, as Content-Type and
// Content-Disposition carry them.
namespace http {

// No media type or disposition a browser sends has more than a handful of parameters; a value
// with more is refused rather than kept, so that a part's header cannot make the parser store
// thousands of them.
inline constexpr std::size_t kMaxMediaTypeParameters = 32;

struct MediaType {
  std::string type;                                         // lower case, without parameters
  std::vector<std::pair<std::string, std::string>> params;  // names lower case, values unquoted

  // The value of a parameter (name compared without case), if present.
  std::optional<std::string_view> Param(std::string_view name) const;
};

// Parses a header value in one pass, in time linear in its length. Malformed parameters (no '=',
// an empty name) are skipped rather than failing the whole value; more than
// kMaxMediaTypeParameters parameters is an error.
errors::Result<MediaType> ParseMediaType(std::string_view value);

}  // namespace http
