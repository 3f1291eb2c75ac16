#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "http/method.h"

// Route matching. Paths compare without case, trailing slashes are ignored and nothing is
// percent-decoded, so a route sees exactly the bytes the client sent. Segments of a pattern are
// literals, ":name" (any non-empty segment) or ":name<int>" (a decimal integer with an optional
// sign inside the signed 64-bit range). Routes are tried in the order they were added.
namespace http {

using Params = std::vector<std::pair<std::string, std::string>>;

class RoutePattern {
 public:
  // Fails for a pattern that does not start with '/', an empty parameter name, or an unknown
  // constraint.
  static errors::Result<RoutePattern> Parse(std::string_view pattern);

  // Matches a request path; on success appends the parameters (as sent) to `params`, when given.
  bool Match(std::string_view path, Params* params) const;

 private:
  struct Segment {
    enum class Kind { kLiteral, kParam, kIntParam } kind;
    std::string text;  // the literal, or the parameter's name
  };
  std::vector<Segment> segments_;
};

struct RouteMatch {
  enum class Kind { kFound, kMethodNotAllowed, kNotFound };
  Kind kind = Kind::kNotFound;
  std::size_t route = 0;  // index in the order of Add, when found
  Params params;
  MethodSet allowed;  // methods of the path, when the method is not allowed
};

class Router {
 public:
  // Adds a route; its index is the number of routes added before it. A route with GET answers
  // HEAD as well.
  errors::Status Add(MethodSet methods, std::string_view pattern);

  RouteMatch Match(Method method, std::string_view path) const;

 private:
  struct Route {
    MethodSet methods;
    RoutePattern pattern;
  };
  std::vector<Route> routes_;
};

// The Allow header for a set of methods: "GET, HEAD" in the fixed order of the methods.
std::string AllowHeader(MethodSet methods);

}  // namespace http
