/*
 * Splits a request target at its first "?" into path and query, after dropping the scheme and host
 * of an absolute-form target; the views point into the caller's text, except for a literal "/"
 * where the target has no path.
 */
#include "http/target.h"

#include "http/text.h"

namespace http {

std::optional<TargetParts> SplitTarget(std::string_view target) {
  std::string_view rest = target;
  if (!rest.starts_with('/')) {
    std::size_t scheme_end = 0;
    if (text::StartsWithNoCase(rest, "http://")) {
      scheme_end = 7;
    } else if (text::StartsWithNoCase(rest, "https://")) {
      scheme_end = 8;
    } else {
      return std::nullopt;
    }
    rest.remove_prefix(scheme_end);
    const std::size_t authority_end = rest.find_first_of("/?");
    if (authority_end == 0) return std::nullopt;  // no host
    if (authority_end == std::string_view::npos) return TargetParts{"/", {}};
    rest.remove_prefix(authority_end);
    if (rest.front() == '?') return TargetParts{"/", rest.substr(1)};
  }
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) return TargetParts{rest, {}};
  // Later question marks stay in the query: "/a?b?c" gives "/a" and "b?c".
  return TargetParts{rest.substr(0, question), rest.substr(question + 1)};
}

}  // namespace http
