/*
 * Turns the settings into a middleware that puts the cross-origin headers on answers. Cors parses
 * the settings once into a config its closure shares; for each request the closure asks
 * AllowedOrigin which origin to name, then either sets the headers and hands on to the next stage
 * or, for OPTIONS, completes the answer itself.
 */
#include "http/cors.h"

#include <memory>

namespace http {
namespace {

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> items;
  while (true) {
    const std::size_t comma = text.find(',');
    items.emplace_back(text.substr(0, comma));
    // Leaves before the prefix is removed: npos + 1 wraps to 0, and the loop would never end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// "https://*.example.com" against "https://a.example.com".
bool MatchesWildcard(std::string_view pattern, std::string_view origin) {
  const std::size_t pattern_scheme = pattern.find("://");
  const std::size_t origin_scheme = origin.find("://");
  if (pattern_scheme == std::string_view::npos || origin_scheme == std::string_view::npos) {
    return false;
  }
  if (pattern.substr(0, pattern_scheme) != origin.substr(0, origin_scheme)) return false;
  const std::string_view pattern_host = pattern.substr(pattern_scheme + 3);
  const std::string_view origin_host = origin.substr(origin_scheme + 3);
  if (!pattern_host.starts_with("*.")) return false;
  const std::string_view suffix = pattern_host.substr(1);  // ".example.com"
  return suffix.size() > 1 && origin_host.size() > suffix.size() && origin_host.ends_with(suffix);
}

// The task of a stage that completed the answer itself.
Task Answered() { co_return errors::Status(); }

}  // namespace

std::string AllowedOrigin(const std::vector<std::string>& allow_origins, std::string_view origin) {
  for (const std::string& allowed : allow_origins) {
    if (allowed == "*") return "*";
    if (allowed == origin) return std::string(origin);
    if (MatchesWildcard(allowed, origin)) return std::string(origin);
  }
  return {};
}

Middleware Cors(const CorsSettings& settings) {
  struct Config {
    std::vector<std::string> origins;
    std::string methods;
  };
  auto config = std::make_shared<Config>();
  const std::string origins = WithoutBlanks(settings.allow_origins);
  // Tested after blanks are removed, so a setting of blanks alone also means "*".
  config->origins = SplitCommas(origins.empty() ? std::string("*") : origins);
  config->methods = WithoutBlanks(settings.allow_methods);
  if (config->methods.empty()) config->methods = "GET,POST,HEAD,PUT,DELETE,PATCH";

  // A plain call that hands on the rest of the chain's task: every request passes here, and a
  // coroutine would cost it a frame.
  return [config](Context& context, Next next) -> Task {
    const std::string allowed = AllowedOrigin(config->origins, context.Header("Origin"));
    if (context.MethodName() != "OPTIONS") {
      // Set even when no entry matches, since the answer depends on Origin and a cache must keep
      // the variants apart.
      context.AddVary("Origin");
      context.SetHeader("Access-Control-Allow-Origin", allowed);
      return next();
    }
    context.AddVary("Origin");
    context.AddVary("Access-Control-Request-Method");
    context.AddVary("Access-Control-Request-Headers");
    context.SetHeader("Access-Control-Allow-Origin", allowed);
    context.SetHeader("Access-Control-Allow-Methods", config->methods);
    // A request that asks for no headers gets no Allow-Headers, not an empty one.
    if (context.HasHeader("Access-Control-Request-Headers")) {
      context.SetHeader("Access-Control-Allow-Headers",
                        context.Header("Access-Control-Request-Headers"));
    }
    context.SetStatus(204);
    // next is not called, so no later stage or route runs.
    return Answered();
  };
}

}  // namespace http
