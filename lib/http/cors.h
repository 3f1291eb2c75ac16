#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/handler.h"

// Cross-origin resource sharing. Blanks are removed from both settings and the origins are
// split at commas; empty origins mean "*", empty methods the six methods
// "GET,POST,HEAD,PUT,DELETE,PATCH". No credentials, exposed headers or max-age are sent.
namespace http {

struct CorsSettings {
  std::string allow_origins;
  std::string allow_methods;
};

// The Access-Control-Allow-Origin value for a request's Origin: the first configured entry that
// is "*" (giving "*"), equals the origin, or is a pattern "scheme://*.host" whose scheme is the
// origin's and whose host the origin's host ends in, one label or more deeper (giving the
// origin). Empty when none matches.
std::string AllowedOrigin(const std::vector<std::string>& allow_origins, std::string_view origin);

// Every method but OPTIONS gets Vary: Origin and Access-Control-Allow-Origin (even when empty)
// and goes on. OPTIONS is answered here with 204, whatever the path: Vary lists Origin and the
// two request headers of a preflight, Allow-Methods carries the setting and Allow-Headers copies
// the request's Access-Control-Request-Headers.
Middleware Cors(const CorsSettings& settings);

}  // namespace http
