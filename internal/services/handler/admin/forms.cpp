/*
 * Carries a posted form from request fields to template values. A binder, built once per record
 * type, writes the posted values into the record; the two helpers work on the raw posted values,
 * so they have to be applied before binding to have an effect on it. After validation the record
 * and its messages are turned into template values under fixed names. Apart from the binders,
 * which are shared and constant, nothing here keeps state between requests.
 */
#include "internal/services/handler/admin/forms.h"

#include <algorithm>
#include <iterator>

#include "http/text.h"
#include "validate/text.h"

namespace admin {

const http::FormBinder<models::LoginForm>& LoginFormBinder() {
  using models::LoginForm;
  // The static local is built on the first call, which C++ makes thread-safe, and later calls
  // return a reference to the same binder.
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
  // Repeated "tag" fields are gathered into a list, while the other bound fields hold one value.
  // ID and ActiveTags are named in Ignore so that a posted "id" or "ActiveTags" cannot overwrite
  // what the handler put there.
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
                                 .Text("format", &ArticleForm::Format)
                                 .Ignore("id")
                                 .Ignore("activetags");
  return binder;
}

const http::FormBinder<models::TagForm>& TagFormBinder() {
  using models::TagForm;
  static const auto binder = http::FormBinder<TagForm>()
                                 .Text("tag", &TagForm::Tag)
                                 .Text("url", &TagForm::URL)
                                 .Ignore("id");
  return binder;
}

}  // namespace admin

namespace admin {

// Looks at each value posted under the name, so one bad value among several is enough. A field
// that was not posted gives false.
bool HasUnstorableValue(const http::Values& values, std::string_view field) {
  return std::ranges::any_of(values, [field](const auto& posted) {
    return http::text::EqualsNoCase(posted.first, field) &&
           !validate::IsStorableText(posted.second);
  });
}

// Leaves the input untouched and keeps the remaining pairs in their posted order, repeats
// included. The order matters to binding: tags are listed as sent, and the later of two "username"
// values wins.
http::Values WithoutField(const http::Values& values, std::string_view field) {
  http::Values kept;
  kept.reserve(values.size());
  std::ranges::copy_if(values, std::back_inserter(kept), [field](const auto& posted) {
    return !http::text::EqualsNoCase(posted.first, field);
  });
  return kept;
}

}  // namespace admin

namespace models {

tmpl::Value ToTemplateValue(const LoginForm& form) {
  return tmpl::Record{{"Username", form.Username}, {"Password", form.Password}};
}

tmpl::Value ToTemplateValue(const ChangePasswordForm& form) {
  return tmpl::Record{{"OldPassword", form.OldPassword}, {"NewPassword", form.NewPassword}};
}

tmpl::Value ToTemplateValue(const ArticleForm& form) {
  // Keyed by tag id, so a lookup of an id that was not chosen finds no entry.
  tmpl::Map active;
  for (const auto& [id, chosen] : form.ActiveTags) active.Set(id, chosen);
  return tmpl::Record{
      {"ID", form.ID},
      {"Title", form.Title},
      {"Image", form.Image},
      {"URL", form.URL},
      {"Text", form.Text},
      {"PreviewText", form.PreviewText},
      {"MetaKeywords", form.MetaKeywords},
      {"MetaDescription", form.MetaDescription},
      {"IsActive", form.IsActive},
      {"PublishTime", form.PublishTime},
      {"Tags", tmpl::ListOf(form.Tags)},
      {"ActiveTags", std::move(active)},
      {"Format", form.Format},
  };
}

tmpl::Value ToTemplateValue(const TagForm& form) {
  return tmpl::Record{{"ID", form.ID}, {"Tag", form.Tag}, {"URL", form.URL}};
}

}  // namespace models

namespace admin {

// Keys pass through unchanged, "TagForm.URL" for example, and an empty message map gives an empty
// template map.
tmpl::Value MessagesValue(const helpers::MessageMap& messages) {
  tmpl::Map map;
  for (const auto& [key, message] : messages) map.Set(key, message);
  return map;
}

}  // namespace admin
