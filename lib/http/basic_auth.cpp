#include "http/basic_auth.h"

#include <memory>

#include "base64/base64.h"
#include "http/client_address.h"
#include "http/text.h"

namespace http {
namespace {

// Equal in time that depends only on the length of `expected`, never on where they differ.
bool ConstantTimeEquals(std::string_view given, std::string_view expected) {
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char g = i < given.size() ? given[i] : 0;
    difference |= static_cast<unsigned char>(g ^ expected[i]);
  }
  return difference == 0;
}

bool Admits(const BasicAuthSettings& settings, std::string_view authorization) {
  if (settings.user.empty() || settings.password.empty()) return false;
  if (authorization.size() <= 6 || !text::EqualsNoCase(authorization.substr(0, 5), "basic")) {
    return false;
  }
  // Some clients leave stray low bits in the last character; they are let through.
  const auto decoded = base64::Decode(authorization.substr(6), base64::Strictness::kAnyLowBits);
  if (!decoded) return false;
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  const std::string_view credentials(*decoded);
  // Both comparisons always run, so the time does not tell a wrong user from a wrong password.
  const bool user_ok = ConstantTimeEquals(credentials.substr(0, colon), settings.user);
  const bool password_ok = ConstantTimeEquals(credentials.substr(colon + 1), settings.password);
  return user_ok && password_ok;
}

}  // namespace

Middleware BasicAuth(BasicAuthSettings settings) {
  auto config = std::make_shared<const BasicAuthSettings>(std::move(settings));
  auto guesses = std::make_shared<backoff::FailureBackoff>(config->guessing);
  return [config, guesses](Context& context, Next next) -> Task {
    const std::string client = LimitKey(context.ClientAddress());
    if (const std::int64_t wait = guesses->Wait(client); wait > 0) {
      context.SetHeader("Retry-After", std::to_string(wait));
      context.SetStatus(429);
      context.SendText("Too Many Requests");
      co_return errors::Status();
    }
    const std::string_view authorization = context.Header("Authorization");
    if (Admits(*config, authorization)) {
      guesses->Succeeded(client);
      co_return co_await next();
    }
    if (!authorization.empty()) guesses->Failed(client);
    context.SetHeader("WWW-Authenticate", "basic realm=" + config->realm);
    context.SetStatus(401);
    context.SendText("Unauthorized");
    co_return errors::Status();
  };
}

}  // namespace http
