#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace smtp {

// What an authentication mechanism learns about the server before it starts.
struct ServerInfo {
  std::string name;  // the host name the client was given
  bool tls = false;  // whether the connection is protected by a verified TLS session
  std::vector<std::string> mechanisms;  // the mechanisms the server advertises after AUTH
};

struct Mechanism {
  std::string name;                            // sent after "AUTH "
  std::optional<std::string> initialResponse;  // sent base64-encoded on the AUTH line, if any
};

// An SMTP authentication mechanism (RFC 4954) that the client drives: Start once, then Next for
// each challenge of the server, and a last time for the final success reply.
class Auth {
 public:
  virtual ~Auth() = default;

  // The mechanism to use on this server, or an error that ends the exchange before any
  // credential has been sent.
  virtual errors::Result<Mechanism> Start(const ServerInfo& server) = 0;

  // The answer to one decoded challenge. more is false for the final success reply, which is
  // answered with nothing. An error cancels the authentication.
  virtual errors::Result<std::optional<std::string>> Next(std::string_view challenge,
                                                          bool more) = 0;
};

}  // namespace smtp
