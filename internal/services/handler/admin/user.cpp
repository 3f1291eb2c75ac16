#include "internal/services/handler/admin/user.h"

#include <string>

#include "internal/models/forms.h"
#include "internal/services/handler/admin/form_binding.h"
#include "internal/services/handler/admin/form_page.h"
#include "internal/services/handler/admin/form_validator.h"
#include "internal/services/handler/admin/form_values.h"
#include "tmpl/value.h"

namespace admin {
namespace {

errors::Result<std::string> SignedInName(const AuthService& auth, const http::Context& ctx) {
  auto claims = auth.GetClaims(ctx);
  if (!claims) return errors::Fail(claims.error());
  auto name = claims->find("name");
  if (name == claims->end() || !name->second.is_string()) {
    return errors::Fail("access token without a \"name\" claim of text");
  }
  return name->second.get<std::string>();
}

}  // namespace

http::Handler ChangePassword(std::shared_ptr<AuthService> auth,
                             std::shared_ptr<UserRepository> users) {
  return [auth = std::move(auth), users = std::move(users)](http::Context& ctx) -> errors::Status {
    auto validator = FormValidator::Make();
    if (!validator) return errors::Fail(validator.error());
    helpers::MessageMap messages;
    models::ChangePasswordForm form;
    if (ctx.MethodName() == "POST") {
      if (auto bound = ChangePasswordFormBinder().Bind(ctx, form); !bound) return bound;
      messages = validator->Messages(form);
      if (messages.empty()) {
        auto name = SignedInName(*auth, ctx);
        if (!name) return errors::Fail(name.error());
        auto user = users->Get(*name);
        if (!user) return errors::Fail(user.error());
        if (auth->IsCorrectPassword(form.OldPassword, user->Password)) {
          auto hash = auth->GeneratePasswordHash(form.NewPassword);
          if (!hash) return errors::Fail(hash.error());
          if (auto stored = users->UpdatePassword(user->ID, *hash); !stored) return stored;
          return ctx.Redirect("/admin");
        }
        messages["ChangePasswordForm.OldPassword"] = "Неверный старый пароль";
      }
    }
    // Passwords are never written back into a page.
    form.OldPassword.clear();
    form.NewPassword.clear();
    return ctx.Render("admin/user_change_password",
                      {{"form", tmpl::ValueOf(form)},
                       {"errors", MessagesValue(messages)},
                       {"section", "change_password"},
                       {"title", "Изменение пароля"}},
                      kLayout);
  };
}

}  // namespace admin
