/*
 * Turns route patterns into lists of typed segments and finds the first added route that accepts a
 * method and path. Parsing and matching both strip trailing slashes and split at each '/', and
 * they have to keep splitting alike, or a pattern would stop matching its own path. Lookup is a
 * linear scan that captures parameters on routes having the method, and on the others only tests
 * the path to collect the methods it does accept.
 */
#include "http/router.h"

#include <cstdint>

#include "errors/propagate.h"
#include "http/text.h"

namespace http {
namespace {

// Path without its trailing slashes; "/" stays "/".
std::string_view WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Splits "/a/b" into "a", "b"; "/" has no segments. Empty inner segments are kept, so "//admin"
// never looks like "/admin".
std::vector<std::string_view> Segments(std::string_view path) {
  // The views point into the caller's path, so they last only as long as its characters do.
  std::vector<std::string_view> segments;
  path = WithoutTrailingSlashes(path);
  if (path == "/") return segments;
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

}  // namespace

// Walks the segments once: "/a/:id<int>" becomes a literal "a" and an integer parameter "id". The
// texts are copied, so the pattern's characters need not outlive the call.
errors::Result<RoutePattern> RoutePattern::Parse(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') {
    return errors::Fail("route pattern must start with '/': " + std::string(pattern));
  }
  RoutePattern result;
  for (std::string_view segment : Segments(pattern)) {
    if (!segment.starts_with(':')) {
      result.segments_.push_back({Segment::Kind::kLiteral, std::string(segment)});
      continue;
    }
    std::string_view name = segment.substr(1);
    Segment::Kind kind = Segment::Kind::kParam;
    if (const std::size_t open = name.find('<'); open != std::string_view::npos) {
      // Everything from the first '<' has to equal "<int>", so both ":id<int" and ":id<int>x"
      // fail.
      if (name.substr(open) != "<int>") {
        return errors::Fail("unknown route parameter constraint: " + std::string(segment));
      }
      kind = Segment::Kind::kIntParam;
      name = name.substr(0, open);
    }
    // Tested after the constraint is cut off, so that ":<int>" is refused like ":".
    if (name.empty()) return errors::Fail("empty route parameter name: " + std::string(pattern));
    result.segments_.push_back({kind, std::string(name)});
  }
  return result;
}

bool RoutePattern::Match(std::string_view path, Params* params) const {
  if (path.empty() || path.front() != '/') return false;
  // The path's segments as Segments() splits them, taken one at a time: every request is matched
  // against route after route, and none of them needs a list of its own.
  path = WithoutTrailingSlashes(path);
  bool more = path != "/";
  std::string_view rest = more ? path.substr(1) : std::string_view();
  // Entries the caller already had are kept: a failed match shrinks the list back to this size.
  const std::size_t first_param = params != nullptr ? params->size() : 0;
  const auto drop_params = [&] {
    if (params != nullptr) params->resize(first_param);
  };
  for (const Segment& pattern : segments_) {
    if (!more) {
      drop_params();
      return false;
    }
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (slash == std::string_view::npos) {
      // The last segment stays in rest; only this flag tells that the path is used up.
      more = false;
    } else {
      rest.remove_prefix(slash + 1);
    }
    bool ok = false;
    switch (pattern.kind) {
      case Segment::Kind::kLiteral:
        ok = text::EqualsNoCase(segment, pattern.text);
        break;
      case Segment::Kind::kParam:
        ok = !segment.empty();
        break;
      case Segment::Kind::kIntParam:
        // The number is parsed only to validate it; the captured text stays as sent, so "+12"
        // keeps its sign.
        ok = text::ParseInt64(segment).has_value();
        break;
    }
    if (!ok) {
      drop_params();
      return false;
    }
    if (params != nullptr && pattern.kind != Segment::Kind::kLiteral) {
      params->emplace_back(pattern.text, std::string(segment));
    }
  }
  // Leftover path segments are a mismatch: "/tag/:tag" has already captured "a" from "/tag/a/b"
  // when "b" remains.
  if (more) drop_params();
  return !more;
}

errors::Status Router::Add(MethodSet methods, std::string_view pattern) {
  ASSIGN_OR_RETURN(auto parsed, RoutePattern::Parse(pattern));
  // Done before the route is stored, so HEAD also shows up among the allowed methods.
  if (methods.Has(Method::kGet)) methods.Add(Method::kHead);
  routes_.push_back(Route{methods, std::move(parsed)});
  return {};
}

RouteMatch Router::Match(Method method, std::string_view path) const {
  RouteMatch match;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    const Route& route = routes_[i];
    if (route.methods.Has(method)) {
      // A failed match leaves the parameters empty for the next route.
      if (route.pattern.Match(path, &match.params)) {
        match.kind = RouteMatch::Kind::kFound;
        match.route = i;
        return match;
      }
    } else if (route.pattern.Match(path, nullptr)) {
      // These methods stay in the result even if a later route is found, so they mean something
      // only for kMethodNotAllowed.
      match.allowed |= route.methods;
    }
  }
  match.kind =
      match.allowed.Empty() ? RouteMatch::Kind::kNotFound : RouteMatch::Kind::kMethodNotAllowed;
  return match;
}

std::string AllowHeader(MethodSet methods) {
  std::string out;
  for (Method m : kAllMethods) {
    if (!methods.Has(m)) continue;
    if (!out.empty()) out += ", ";
    out += MethodName(m);
  }
  return out;
}

}  // namespace http
