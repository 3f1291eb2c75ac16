#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Header values of the form `type; name=value; name="quoted value"`, as Content-Type and
// Content-Disposition carry them.
namespace http {

struct MediaType {
  std::string type;                                         // lower case, without parameters
  std::vector<std::pair<std::string, std::string>> params;  // names lower case, values unquoted

  // The value of a parameter (name compared without case), if present.
  std::optional<std::string_view> Param(std::string_view name) const;
};

// Parses a header value; malformed parameters are skipped rather than failing the whole value.
MediaType ParseMediaType(std::string_view value);

}  // namespace http
