#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "smtp/auth.h"
#include "smtp/client.h"

// Outgoing mail: one plain-text message to one recipient per Send, over SMTP with LOGIN
// authentication. Without complete settings the mailer is disabled and sends nothing.
namespace mailer {

// The settings this service reads, as the configuration service offers them.
template <class E>
concept Env = requires(const E& env) {
  { env.SMTPHost() } -> std::convertible_to<std::string_view>;
  { env.SMTPPassword() } -> std::convertible_to<std::string_view>;
  { env.SMTPPort() } -> std::convertible_to<std::string_view>;
  { env.SMTPUser() } -> std::convertible_to<std::string_view>;
};

struct Settings {
  std::string host;
  std::string port;
  std::string user;  // the login, and the sender of every mail
  std::string password;
};

// The LOGIN mechanism: the user name and the password as answers to the server's two
// challenges, recognised by their text, not by their order.
class mailerAuth final : public smtp::Auth {
 public:
  mailerAuth(std::string username, std::string password);

  // "LOGIN" without an initial response; refused, before any credential leaves, on a connection
  // without TLS to a host other than localhost, 127.0.0.1 or ::1.
  errors::Result<smtp::Mechanism> Start(const smtp::ServerInfo& server) override;

  // The challenge trimmed, one final ":" dropped, lower-cased: "username" is answered with the
  // user name, "password" with the password; no answer once the server expects none; any other
  // challenge fails with "unexpected server challenge: " and that text.
  errors::Result<std::optional<std::string>> Next(std::string_view challenge, bool more) override;

 private:
  std::string username_;
  std::string password_;
};

mailerAuth GetMailerAuth(std::string username, std::string password);

class Service {
 public:
  // The settings are used trimmed of white space; if any of them is then empty the mailer is
  // disabled. transport carries the time limits and trust settings of the SMTP client (its host
  // and port are replaced by the settings').
  explicit Service(const Settings& settings, smtp::Options transport = {});

  bool IsEnabled() const { return isEnabled_; }

  // Sends the mail and returns the SMTP exchange's error; a disabled mailer returns success at
  // once. Blocks for the whole exchange: call it from a worker thread.
  errors::Status Send(std::string_view to, std::string_view subject, std::string_view body) const;
  // The same, ended at once with an error when stop is requested during the exchange.
  errors::Status Send(std::string_view to, std::string_view subject, std::string_view body,
                      std::stop_token stop) const;

 private:
  bool isEnabled_ = false;
  std::string host_;
  std::string port_;
  std::string user_;
  std::string password_;
  smtp::Options transport_;
};

std::shared_ptr<Service> MakeService(const Settings& settings, smtp::Options transport);

// The error is always empty: missing settings give a disabled mailer, not a failure.
template <Env E>
errors::Result<std::shared_ptr<Service>> Init(const E& env, smtp::Options transport = {}) {
  return MakeService(Settings{std::string(std::string_view(env.SMTPHost())),
                              std::string(std::string_view(env.SMTPPort())),
                              std::string(std::string_view(env.SMTPUser())),
                              std::string(std::string_view(env.SMTPPassword()))},
                     std::move(transport));
}

}  // namespace mailer
