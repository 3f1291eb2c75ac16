#pragma once

#include "internal/helpers/validate.h"
#include "internal/models/forms.h"
#include "tmpl/value.h"

// The form records and the message map as the administration templates see them: records whose
// fields carry the records' own names (form.Title, form.ActiveTags), so that the templates and
// the validation keys ("ArticleForm.Title") speak of the same fields. ActiveTags is a map from
// tag id to true, so a template can ask whether a tag is chosen with index form.ActiveTags .ID.
namespace models {

tmpl::Value ToTemplateValue(const LoginForm& form);
tmpl::Value ToTemplateValue(const ChangePasswordForm& form);
tmpl::Value ToTemplateValue(const ArticleForm& form);
tmpl::Value ToTemplateValue(const TagForm& form);

}  // namespace models

namespace admin {

// The messages of a form page, keyed by record-qualified field name.
tmpl::Value MessagesValue(const helpers::MessageMap& messages);

}  // namespace admin
