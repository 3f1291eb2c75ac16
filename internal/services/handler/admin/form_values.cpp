/*
 * Turns the form records and the validation messages into the values that templates read. The
 * overloads stand in the records' own namespace, so an unqualified call finds the right one by its
 * argument's type. Field names are plain strings here, so renaming one means changing the
 * templates that read it too.
 */
#include "internal/services/handler/admin/form_values.h"

namespace models {

tmpl::Value ToTemplateValue(const LoginForm& form) {
  return tmpl::Record{{"Username", form.Username}, {"Password", form.Password}};
}

tmpl::Value ToTemplateValue(const ChangePasswordForm& form) {
  return tmpl::Record{{"OldPassword", form.OldPassword}, {"NewPassword", form.NewPassword}};
}

tmpl::Value ToTemplateValue(const ArticleForm& form) {
  // Built ahead of the record because it is moved into it; ActiveTags {9: true} becomes a map
  // whose key is 9.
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
  };
}

tmpl::Value ToTemplateValue(const TagForm& form) {
  return tmpl::Record{{"ID", form.ID}, {"Tag", form.Tag}, {"URL", form.URL}};
}

}  // namespace models

namespace admin {

tmpl::Value MessagesValue(const helpers::MessageMap& messages) {
  tmpl::Map map;
  for (const auto& [key, message] : messages) map.Set(key, message);
  return map;
}

}  // namespace admin
