#include "internal/services/handler/admin/auth.h"

#include <chrono>
#include <optional>
#include <string>

#include "internal/models/forms.h"
#include "internal/services/handler/admin/form_binding.h"
#include "internal/services/handler/admin/form_values.h"
#include "sql/errors.h"
#include "tmpl/value.h"
#include "validate/validate.h"

namespace admin {
namespace {

using Clock = std::chrono::system_clock;

// Checked in place of a stored hash when the user name is unknown, so that an unknown name costs
// the same bcrypt work as a wrong password and the answer time does not tell them apart. It is
// the hash of a random text nobody knows; no account has it.
constexpr std::string_view kDummyHash =
    "$2a$10$gJ4TTYclr4sO.onUDtdNRud72vJ.ofT5MuiUqcClkPuobucoFcbSO";

// The access-token cookie. HttpOnly: no script of the site reads the token, and none injected
// into a page should be able to.
http::Cookie TokenCookie(std::string name, std::string value, Clock::time_point expires) {
  return http::Cookie{
      .name = std::move(name),
      .value = std::move(value),
      .path = "/",
      .domain = {},
      .expires = expires,
      .max_age = std::nullopt,
      .secure = false,
      .http_only = true,
      .same_site = http::Cookie::SameSite::kLax,
  };
}

// The user whose name and password the form carries; nullopt for a failed sign-in.
errors::Result<std::optional<models::User>> Authenticate(const models::LoginForm& form,
                                                         const AuthService& auth,
                                                         const UserRepository& users) {
  validate::Validator validator;
  if (!validator.Struct(form).empty()) return std::nullopt;
  auto user = users.Get(form.Username);
  if (!user) {
    if (!user.error().Is(sql::ErrNoRows)) return errors::Fail(user.error());
    (void)auth.IsCorrectPassword(form.Password, kDummyHash);
    return std::nullopt;
  }
  if (!auth.IsCorrectPassword(form.Password, user->Password)) return std::nullopt;
  return std::move(*user);
}

}  // namespace

http::Handler LoginHandler(std::shared_ptr<EnvService> env, std::shared_ptr<AuthService> auth,
                           std::shared_ptr<UserRepository> users) {
  return [env = std::move(env), auth = std::move(auth),
          users = std::move(users)](http::Context& ctx) -> errors::Status {
    models::LoginForm form;
    bool hasErrors = false;
    if (ctx.MethodName() == "POST") {
      if (auto bound = LoginFormBinder().Bind(ctx, form); !bound) return bound;
      auto user = Authenticate(form, *auth, *users);
      if (!user) return errors::Fail(user.error());
      if (*user) {
        auto token = auth->GenerateToken(**user);
        if (!token) return errors::Fail(token.error());
        const auto expires = Clock::now() + std::chrono::seconds(env->JWTLifetime());
        auto set = ctx.SetCookie(TokenCookie(env->JWTCookie(), std::move(*token), expires));
        if (!set) return set;
        return ctx.Redirect("/admin");
      }
      hasErrors = true;
    }
    // The page may show the user name again, never the password.
    form.Password.clear();
    return ctx.Render("admin/login", {{"form", tmpl::ValueOf(form)}, {"hasErrors", hasErrors}});
  };
}

http::Handler LogoutHandler(std::shared_ptr<EnvService> env) {
  return [env = std::move(env)](http::Context& ctx) -> errors::Status {
    const auto expired = Clock::now() - std::chrono::seconds(1);
    if (auto set = ctx.SetCookie(TokenCookie(env->JWTCookie(), "", expired)); !set) return set;
    return ctx.Redirect("/admin/login");
  };
}

}  // namespace admin
