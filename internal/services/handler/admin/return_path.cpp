/*
 * Finds the address to return to and accepts it only as a plain path under "/admin/". ReturnPath
 * takes the "next" field of a posted form, or the query's when the form has none, and passes it to
 * IsReturnPath. That checks the whole text first, then the part PagePath leaves for dot segments
 * and for the login and logout pages.
 */
#include "internal/services/handler/admin/return_path.h"

#include <algorithm>
#include <array>

#include "http/text.h"

namespace admin {
namespace {

constexpr std::string_view kArea = "/admin/";
constexpr std::string_view kField = "next";
constexpr std::array<std::string_view, 2> kNeverReturnTo{"/admin/login", "/admin/logout"};

// Leaves out the space, control characters and, whether char is signed or not, every byte from
// 0x80.
bool IsPrintableAscii(char c) { return c > 0x20 && c < 0x7f; }

// A segment that browsers resolve as a step ("." or ".."), written plainly or with escaped dots.
bool IsDotSegment(std::string_view segment) {
  // Counts dots in either spelling: ".%2E" makes two and is a step, "..." makes three and is an
  // ordinary name.
  std::size_t dots = 0;
  while (!segment.empty()) {
    if (segment.front() == '.') {
      segment.remove_prefix(1);
    } else if (segment.size() >= 3 && http::text::EqualsNoCase(segment.substr(0, 3), "%2e")) {
      segment.remove_prefix(3);
    } else {
      return false;
    }
    ++dots;
  }
  return dots == 1 || dots == 2;
}

bool HasDotSegment(std::string_view path) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    if (IsDotSegment(path.substr(0, slash))) return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

// The path without its query and fragment and without trailing slashes.
std::string_view PagePath(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool IsReturnPath(std::string_view path) {
  if (path.size() > kLongestReturnPath || !path.starts_with(kArea)) return false;
  if (!std::ranges::all_of(path, IsPrintableAscii)) return false;
  if (path.find("//") != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    return false;
  }
  const std::string_view page = PagePath(path);
  if (HasDotSegment(page)) return false;
  // Compared without query and trailing slashes, so "/admin/login/?x=1" is turned down as well.
  return std::ranges::none_of(kNeverReturnTo, [page](std::string_view never) {
    return http::text::EqualsNoCase(page, never);
  });
}

std::optional<std::string> ReturnPath(http::Context& ctx) {
  std::optional<std::string> next;
  if (ctx.MethodName() == "POST") {
    if (auto form = ctx.Form(); form) {
      for (const auto& [name, value] : (*form)->values) {
        if (name == kField) {
          next = value;
          break;
        }
      }
    }
  }
  // An empty posted field still counts as given: the query is not consulted and the result is
  // nullopt.
  if (!next) next = ctx.Query(kField);
  if (next && IsReturnPath(*next)) return next;
  return std::nullopt;
}

}  // namespace admin
