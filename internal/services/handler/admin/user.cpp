#include "internal/services/handler/admin/user.h"

#include <string>

#include "errors/propagate.h"
#include "internal/helpers/trans.h"
#include "internal/models/forms.h"
#include "internal/services/auth/password_rules.h"
#include "internal/services/handler/admin/auth.h"
#include "internal/services/handler/admin/form_page.h"
#include "internal/services/handler/admin/forms.h"
#include "internal/services/handler/admin/token_cookie.h"
#include "tmpl/value.h"

namespace admin {
namespace {

constexpr const char* kOldPasswordKey = "ChangePasswordForm.OldPassword";
constexpr const char* kNewPasswordKey = "ChangePasswordForm.NewPassword";
constexpr const char* kWrongOldPassword = "Неверный старый пароль";

// The message for a new password that may not be set, worded as the validator's own messages
// are ("NewPassword обязательное поле").
std::string NewPasswordMessage(auth::PasswordProblem problem) {
  const std::string label = helpers::FieldLabel("NewPassword");
  switch (problem) {
    case auth::PasswordProblem::kNotText:
      return label + " содержит недопустимые символы";
    case auth::PasswordProblem::kTooShort:
      return label + " должен содержать минимум " + std::to_string(auth::kShortestPassword) +
             " символов";
    case auth::PasswordProblem::kTooLong:
      return label + " должен занимать не больше " + std::to_string(auth::kLongestPasswordBytes) +
             " байт (буква кириллицы занимает два байта)";
  }
  return label + " не подходит";
}

// The rules the validator's schema does not know; they need no query.
void CheckPasswords(const models::ChangePasswordForm& form, helpers::MessageMap& messages) {
  if (auto problem = auth::NewPasswordProblem(form.NewPassword)) {
    messages[kNewPasswordKey] = NewPasswordMessage(*problem);
  }
  // No stored password can be one that fails here.
  if (!auth::MayBeAPassword(form.OldPassword)) messages[kOldPasswordKey] = kWrongOldPassword;
}

// Stores the new password's hash, voids every token of the account issued until now and gives
// this browser a fresh one, so that the author stays signed in here and nowhere else.
errors::Status Change(http::Context& ctx, const EnvService& env, const AuthService& auth,
                      const UserRepository& users, const TokenRevocations& revocations,
                      const models::User& user, const std::string& password) {
  ASSIGN_OR_RETURN(auto hash, auth.GeneratePasswordHash(password));
  RETURN_IF_ERROR(users.UpdatePassword(user.ID, hash));
  ASSIGN_OR_RETURN(auto revoked, revocations.RevokeAll(user.Username));
  ASSIGN_OR_RETURN(auto token, auth.IssueToken(user.Username, revoked));
  RETURN_IF_ERROR(SetTokenCookie(ctx, env, token));
  RETURN_IF_ERROR(LeaveFlash(ctx, Flash::kPasswordChanged));
  return ctx.Redirect("/admin");
}

}  // namespace

http::Handler ChangePassword(std::shared_ptr<const EnvService> env,
                             std::shared_ptr<AuthService> auth,
                             std::shared_ptr<UserRepository> users,
                             std::shared_ptr<TokenRevocations> revocations) {
  return [env = std::move(env), auth = std::move(auth), users = std::move(users),
          revocations = std::move(revocations)](http::Context& ctx) -> errors::Status {
    ASSIGN_OR_RETURN(auto validator, FormValidator::Make());
    helpers::MessageMap messages;
    models::ChangePasswordForm form;
    if (ctx.MethodName() == "POST") {
      RETURN_IF_ERROR(ChangePasswordFormBinder().Bind(ctx, form));
      messages = validator.Messages(form);
      if (messages.empty()) CheckPasswords(form, messages);
      if (messages.empty()) {
        ASSIGN_OR_RETURN(auto name, SignedInName(*auth, ctx));
        ASSIGN_OR_RETURN(auto user, users->Get(name));
        if (auth->IsCorrectPassword(form.OldPassword, user.Password)) {
          return Change(ctx, *env, *auth, *users, *revocations, user, form.NewPassword);
        }
        messages[kOldPasswordKey] = kWrongOldPassword;
      }
    }
    // Passwords are never written back into a page.
    form.OldPassword.clear();
    form.NewPassword.clear();
    return RenderInLayout(ctx, "admin/user_change_password",
                          {{"form", tmpl::ValueOf(form)},
                           {"errors", MessagesValue(messages)},
                           {"section", "change_password"},
                           {"title", "Изменение пароля"}});
  };
}

}  // namespace admin
