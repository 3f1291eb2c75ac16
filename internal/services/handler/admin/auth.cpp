#include "internal/services/handler/admin/auth.h"

#include <optional>
#include <string>

#include "errors/propagate.h"
#include "internal/models/forms.h"
#include "internal/services/auth/password_rules.h"
#include "internal/services/handler/admin/forms.h"
#include "internal/services/handler/admin/return_path.h"
#include "internal/services/handler/admin/token_cookie.h"
#include "sql/errors.h"
#include "tmpl/value.h"
#include "validate/validate.h"

namespace admin {
namespace {

// Checked in place of a stored hash when the user name is unknown, so that an unknown name costs
// the same bcrypt work as a wrong password and the answer time does not tell them apart. It is
// the hash of a random text nobody knows; no account has it.
constexpr std::string_view kDummyHash =
    "$2a$10$gJ4TTYclr4sO.onUDtdNRud72vJ.ofT5MuiUqcClkPuobucoFcbSO";

// Whether the form can name an account and its password at all. An empty field, a name the
// database cannot even compare (not UTF-8, a NUL: it would answer with an error) and a password
// that no account can have fail here, before any query or password check.
bool Plausible(const models::LoginForm& form) {
  validate::Validator validator;
  return validator.Struct(form).empty() && auth::IsStorableText(form.Username) &&
         auth::MayBeAPassword(form.Password);
}

// The user whose name and password the form carries; nullopt for a failed sign-in.
errors::Result<std::optional<models::User>> Authenticate(const models::LoginForm& form,
                                                         const AuthService& auth,
                                                         const UserRepository& users) {
  auto user = users.Get(form.Username);
  if (!user) {
    if (!user.error().Is(sql::ErrNoRows)) return errors::Fail(user.error());
    (void)auth.IsCorrectPassword(form.Password, kDummyHash);
    return std::nullopt;
  }
  if (!auth.IsCorrectPassword(form.Password, user->Password)) return std::nullopt;
  return std::move(*user);
}

// Sets the cookie with a token that is not void from birth, counted as issued after the last
// revocation of the account (a sign-out in this very second included). The account was just
// read, so what the gate kept about it is read again too: it may predate the account. The
// author goes back to the page asked for with "next", or to the article list.
errors::Status SignIn(http::Context& ctx, const EnvService& env, const AuthService& auth,
                      const TokenRevocations& revocations, const models::User& user,
                      const std::optional<std::string>& next) {
  ASSIGN_OR_RETURN(auto revoked, revocations.Refresh(user.Username));
  ASSIGN_OR_RETURN(auto token, auth.IssueToken(user.Username, revoked.value_or(0)));
  RETURN_IF_ERROR(SetTokenCookie(ctx, env, token));
  return ctx.Redirect(next.value_or("/admin"));
}

// The page keeps the path to return to ("next") across failed attempts.
errors::Status RenderPage(http::Context& ctx, models::LoginForm& form, bool hasErrors,
                          std::int64_t retryAfter, const std::optional<std::string>& next) {
  // The page may show the user name again, never the password.
  form.Password.clear();
  tmpl::ViewData data{{"form", tmpl::ValueOf(form)}, {"hasErrors", hasErrors}};
  if (retryAfter > 0) data.Set("retryAfter", retryAfter);
  if (next) data.Set("next", *next);
  return ctx.Render("admin/login", data);
}

}  // namespace

http::Handler LoginHandler(std::shared_ptr<const EnvService> env, std::shared_ptr<AuthService> auth,
                           std::shared_ptr<UserRepository> users,
                           std::shared_ptr<TokenRevocations> revocations,
                           std::shared_ptr<SignInThrottle> throttle) {
  return [env = std::move(env), auth = std::move(auth), users = std::move(users),
          revocations = std::move(revocations),
          throttle = std::move(throttle)](http::Context& ctx) -> errors::Status {
    models::LoginForm form;
    const std::optional<std::string> next = ReturnPath(ctx);
    if (ctx.MethodName() != "POST") return RenderPage(ctx, form, false, 0, next);
    RETURN_IF_ERROR(LoginFormBinder().Bind(ctx, form));
    if (!Plausible(form)) {
      // Bytes that are no text are not written back into the page either.
      if (!auth::IsStorableText(form.Username)) form.Username.clear();
      return RenderPage(ctx, form, true, 0, next);
    }

    const std::string client(ctx.ClientAddress());
    if (const std::int64_t wait = throttle->Wait(form.Username, client); wait > 0) {
      ctx.SetStatus(429);
      ctx.SetHeader("Retry-After", std::to_string(wait));
      return RenderPage(ctx, form, false, wait, next);
    }
    ASSIGN_OR_RETURN(auto user, Authenticate(form, *auth, *users));
    if (!user) {
      throttle->Failed(form.Username, client);
      return RenderPage(ctx, form, true, 0, next);
    }
    throttle->Succeeded(form.Username, client);
    return SignIn(ctx, *env, *auth, *revocations, *user, next);
  };
}

errors::Result<std::string> SignedInName(const AuthService& auth, const http::Context& ctx) {
  ASSIGN_OR_RETURN(auto claims, auth.GetClaims(ctx.Local(jwt::kClaimsLocal)));
  auto name = claims.find("name");
  if (name == claims.end() || !name->second.is_string()) {
    return errors::Fail("access token without a \"name\" claim of text");
  }
  return name->second.get<std::string>();
}

http::Handler LogoutHandler(std::shared_ptr<const EnvService> env,
                            std::shared_ptr<AuthService> auth,
                            std::shared_ptr<TokenRevocations> revocations) {
  return [env = std::move(env), auth = std::move(auth),
          revocations = std::move(revocations)](http::Context& ctx) -> errors::Status {
    ASSIGN_OR_RETURN(auto name, SignedInName(*auth, ctx));
    // Of an account that went meanwhile there is nothing left to void.
    if (auto revoked = revocations->RevokeAll(name);
        !revoked && !revoked.error().Is(sql::ErrNoRows)) {
      return errors::Fail(revoked.error());
    }
    RETURN_IF_ERROR(ClearTokenCookie(ctx, *env));
    return ctx.Redirect("/admin/login");
  };
}

}  // namespace admin
