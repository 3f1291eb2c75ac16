#pragma once

#include <optional>
#include <string_view>

// The request target split into path and query. Origin-form ("/a?b") and absolute-form
// ("http://host/a?b") are accepted; the path of both is what routing and every prefix gate see,
// so an absolute-form target cannot slip past a gate that looks at the path.
namespace http {

struct TargetParts {
  std::string_view path;
  std::string_view query;
};

// nullopt for authority-form, asterisk-form and anything else.
std::optional<TargetParts> SplitTarget(std::string_view target);

}  // namespace http
