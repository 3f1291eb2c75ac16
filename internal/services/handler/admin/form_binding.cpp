/*
 * Maps the field names of the administration's HTML forms to members of the form models, one
 * binder per form. Each function builds its binder on the first call and returns the same constant
 * object afterwards, so handlers share it and may keep the reference. The names must equal the
 * input names in the templates; renaming one side alone breaks the mapping.
 */
#include "internal/services/handler/admin/form_binding.h"

namespace admin {

const http::FormBinder<models::LoginForm>& LoginFormBinder() {
  using models::LoginForm;
  // Initialisation of a local static is thread-safe, so simultaneous first requests still build
  // one binder. Plain auto stores a value, not a reference into the temporary chain.
  static const auto binder = http::FormBinder<LoginForm>()
                                 .Text("username", &LoginForm::Username)
                                 .Text("password", &LoginForm::Password);
  return binder;
}

const http::FormBinder<models::ChangePasswordForm>& ChangePasswordFormBinder() {
  using models::ChangePasswordForm;
  static const auto binder = http::FormBinder<ChangePasswordForm>()
                                 .Text("old_password", &ChangePasswordForm::OldPassword)
                                 .Text("new_password", &ChangePasswordForm::NewPassword);
  return binder;
}

const http::FormBinder<models::ArticleForm>& ArticleFormBinder() {
  using models::ArticleForm;
  // "tag" is bound with Texts because the field may repeat, once per chosen tag. "id" and
  // "activetags" are named without a member, so their values never reach ArticleForm.
  static const auto binder = http::FormBinder<ArticleForm>()
                                 .Text("title", &ArticleForm::Title)
                                 .Text("image", &ArticleForm::Image)
                                 .Text("url", &ArticleForm::URL)
                                 .Text("text", &ArticleForm::Text)
                                 .Text("preview_text", &ArticleForm::PreviewText)
                                 .Text("meta_keywords", &ArticleForm::MetaKeywords)
                                 .Text("meta_description", &ArticleForm::MetaDescription)
                                 .Bool("is_active", &ArticleForm::IsActive)
                                 .Text("publish_time", &ArticleForm::PublishTime)
                                 .Texts("tag", &ArticleForm::Tags)
                                 .Ignore("id")
                                 .Ignore("activetags");
  return binder;
}

const http::FormBinder<models::TagForm>& TagFormBinder() {
  using models::TagForm;
  // As with articles, the posted "id" has no member to land in.
  static const auto binder = http::FormBinder<TagForm>()
                                 .Text("tag", &TagForm::Tag)
                                 .Text("url", &TagForm::URL)
                                 .Ignore("id");
  return binder;
}

}  // namespace admin
