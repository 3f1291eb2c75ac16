#pragma once

#include <string>

#include "http/handler.h"

// HTTP basic authentication with one user. A request passes only with an Authorization header
// of the "basic" scheme (any case) whose base64 text decodes to "user:password" matching the
// configured pair; user and password are compared in constant time. Anything else is answered
// 401 "Unauthorized" with WWW-Authenticate "basic realm=" followed by the realm. An empty user
// or password in the settings refuses every request rather than admitting an empty password.
namespace http {

struct BasicAuthSettings {
  std::string user;
  std::string password;
  std::string realm = "Restricted";
};

Middleware BasicAuth(BasicAuthSettings settings);

}  // namespace http
