#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/smtp_certificate.h"

// Test support: a small SMTP server on 127.0.0.1 (a port the system picks) that plays a script
// and records what its clients say. It runs on a thread of its own; never linked into the server.
namespace support::smtp {

struct Script {
  std::string greeting = "220 smtp.test ESMTP";
  bool refuseEhlo = false;  // answer EHLO with 502, leaving HELO
  // Keywords after the first line of the EHLO reply.
  std::vector<std::string> extensions = {"AUTH LOGIN PLAIN"};
  // When set, STARTTLS is offered until the switch and served with this certificate.
  std::optional<Certificate> tls;
  // Bytes sent in the clear right behind the STARTTLS go-ahead, as an attacker would inject them.
  std::string injectedAfterStartTls;
  // The challenges of AUTH, in plain text; each goes out base64-encoded in a 334 reply.
  std::vector<std::string> challenges = {"Username:", "Password:"};
  std::string authResult = "235 2.7.0 Authentication successful";
  std::string mailFromReply = "250 2.1.0 Ok";
  // Accept connections and never send a byte.
  bool silent = false;
};

struct ClientLine {
  std::string text;  // without the CRLF
  bool tls;          // whether it came through TLS
};

struct Conversation {
  int connections = 0;
  std::vector<ClientLine> lines;     // every line the clients sent, in order
  std::vector<std::string> answers;  // the decoded answers to AUTH challenges ("*" as sent)
  bool dataReceived = false;
  std::string data;                   // the DATA payload as it arrived, without the final "." line
  std::vector<std::string> payloads;  // every DATA payload of every connection, in order

  // The payload with the dot-stuffing undone: the message as a receiver stores it.
  std::string Message() const;
  // Whether some line the client sent begins with this text.
  bool Saw(std::string_view prefix) const;
};

class Server {
 public:
  explicit Server(Script script = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& Port() const { return port_; }

  // What the clients said, once at least one connection was made and every connection has
  // ended; after limit, what there is.
  Conversation Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The same once at least `connections` connections were made and every one has ended.
  Conversation WaitFor(int connections, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // What the clients said so far.
  Conversation Snapshot();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  std::string port_;
};

}  // namespace support::smtp
