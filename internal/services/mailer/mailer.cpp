/*
 * Turns SMTP settings into sent mails. The constructor trims the settings and decides once whether
 * the service is enabled; Send then builds the message text, creates a new mailerAuth and hands
 * both to smtp::SendMail. Through that object's Start and Next the SMTP client gets the login.
 * Send changes no member, so its calls share only what the constructor fixed.
 */
#include "internal/services/mailer/mailer.h"

#include <array>
#include <cctype>
#include <utility>

namespace mailer {
namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  // Text of white space alone ends here; with npos as its start, substr would throw.
  if (first == text.npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool IsLoopbackHost(std::string_view name) {
  return name == "localhost" || name == "127.0.0.1" || name == "::1";
}

std::string BuildMessage(std::string_view to, std::string_view from, std::string_view subject,
                         std::string_view body) {
  std::string message;
  // The 80 covers the fixed parts: header names, line ends and the content type line come to 72
  // bytes, so the appends need no second allocation.
  message.reserve(to.size() + from.size() + subject.size() + body.size() + 80);
  message.append("To: ").append(to).append("\r\n");
  message.append("From: ").append(from).append("\r\n");
  message.append("Subject: ").append(subject).append("\r\n");
  message.append("Content-Type: text/plain; charset=\"UTF-8\"\r\n");
  message.append("\r\n");
  message.append(body).append("\r\n");
  return message;
}

}  // namespace

mailerAuth::mailerAuth(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {}

errors::Result<smtp::Mechanism> mailerAuth::Start(const smtp::ServerInfo& server) {
  if (!server.tls && !IsLoopbackHost(server.name)) {
    return errors::Fail("smtp: refusing to send credentials over an unencrypted connection to " +
                        server.name);
  }
  return smtp::Mechanism{"LOGIN", std::nullopt};
}

errors::Result<std::optional<std::string>> mailerAuth::Next(std::string_view challenge, bool more) {
  std::string text(Trim(challenge));
  // One colon goes, and only after the trim: "Username: " becomes "username", while "username::"
  // keeps a colon and matches nothing below.
  if (text.ends_with(':')) text.pop_back();
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Tested ahead of the comparisons, so a final reply that reads "Username:" draws no credential.
  if (!more) return std::nullopt;
  if (text == "username") return username_;
  if (text == "password") return password_;
  return errors::Fail("unexpected server challenge: " + text);
}

mailerAuth GetMailerAuth(std::string username, std::string password) {
  return mailerAuth(std::move(username), std::move(password));
}

Service::Service(const Settings& settings, smtp::Options transport)
    : transport_(std::move(transport)) {
  const std::array<std::string_view, 4> trimmed = {Trim(settings.host), Trim(settings.port),
                                                   Trim(settings.user), Trim(settings.password)};
  for (auto value : trimmed) {
    if (value.empty()) return;  // disabled: every text stays empty
  }
  isEnabled_ = true;
  host_ = trimmed[0];
  port_ = trimmed[1];
  user_ = trimmed[2];
  password_ = trimmed[3];
  transport_.host = host_;
  transport_.port = port_;
}

errors::Status Service::Send(std::string_view to, std::string_view subject,
                             std::string_view body) const {
  return Send(to, subject, body, std::stop_token());
}

errors::Status Service::Send(std::string_view to, std::string_view subject, std::string_view body,
                             std::stop_token stop) const {
  if (!isEnabled_) return {};
  // A line break would start a header line of the sender's choosing.
  if (subject.find_first_of("\r\n") != subject.npos) {
    return errors::Fail("smtp: mail subject contains CR or LF");
  }
  const std::string message = BuildMessage(to, user_, subject, body);
  auto auth = GetMailerAuth(user_, password_);
  if (!stop.stop_possible()) return smtp::SendMail(transport_, &auth, user_, to, message);
  // Send is const and may run on several threads at once, so the stop token goes into a copy of
  // the options.
  smtp::Options transport = transport_;
  transport.stop = std::move(stop);
  return smtp::SendMail(transport, &auth, user_, to, message);
}

std::shared_ptr<Service> MakeService(const Settings& settings, smtp::Options transport) {
  return std::make_shared<Service>(settings, std::move(transport));
}

}  // namespace mailer
