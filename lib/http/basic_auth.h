#pragma once

#include <chrono>
#include <string>

#include "backoff/failure_backoff.h"
#include "http/handler.h"

// HTTP basic authentication with one user. A request passes only with an Authorization header
// of the "basic" scheme (any case) whose base64 text decodes to "user:password" matching the
// configured pair; user and password are compared in constant time. Anything else is answered
// 401 "Unauthorized" with WWW-Authenticate "basic realm=" followed by the realm. An empty user
// or password in the settings refuses every request rather than admitting an empty password.
//
// Guessing is slowed per client (LimitKey of Context::ClientAddress): after a few requests
// whose credentials fail, each further failure makes that client wait longer (see
// backoff::FailureBackoff), and while it waits every request of it is answered 429 "Too Many
// Requests" with Retry-After before its credentials are even read. A request without an
// Authorization header is no guess and does not count; a success clears the client's failures.
namespace http {

struct BasicAuthSettings {
  std::string user;
  std::string password;
  std::string realm = "Restricted";
  // Ten guesses free, then 1 s, 2 s, 4 s ... up to 5 minutes between two: an operator who
  // mistypes never notices, a guesser gets a few hundred tries a day instead of thousands a
  // second.
  backoff::Settings guessing = {.free_failures = 10,
                                .first_wait = std::chrono::seconds(1),
                                .longest_wait = std::chrono::minutes(5),
                                .forget_after = std::chrono::hours(1),
                                .max_keys = 65536,
                                .now = {}};
};

Middleware BasicAuth(BasicAuthSettings settings);

}  // namespace http
