#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "errors/errors.h"
#include "errors/propagate.h"
#include "http/form_binder.h"
#include "http/url_encoding.h"
#include "internal/helpers/trans.h"
#include "internal/helpers/validate.h"
#include "internal/models/forms.h"
#include "tmpl/value.h"
#include "validate/translator.h"
#include "validate/validate.h"

// The life of a posted administration form, in the order a handler meets it: the posted values
// bound into the form's record, the values binding cannot check, the record validated with Russian
// messages, and the record and messages handed to the form page's template.

namespace admin {

// Binding: how submitted administration forms are read into their records. Each form field fills
// the member of the same meaning: a field that was not sent keeps the member as it was, an empty
// one sets its zero value, names the record does not know are ignored. The ids (ID) and the set of
// chosen tags (ActiveTags) are the handler's alone and are never taken from a request, whatever
// letter case a submitted name uses. "is_active" accepts only the usual truth values; anything
// else is a binding error.
const http::FormBinder<models::LoginForm>& LoginFormBinder();
const http::FormBinder<models::ChangePasswordForm>& ChangePasswordFormBinder();
const http::FormBinder<models::ArticleForm>& ArticleFormBinder();
const http::FormBinder<models::TagForm>& TagFormBinder();

// Values that binding cannot check: the posted values of fields that are not bound into text
// members (a check box's truth value) cannot be checked by the records' text rule, and their
// binding would fail on bytes no author types. These helpers find such values so that the handler
// can show a message instead.

// Whether some value posted under `field` (the name compared without case, as binding does) is
// not storable text: not UTF-8, or holding a NUL byte.
bool HasUnstorableValue(const http::Values& values, std::string_view field);

// The values without any posted under `field` (the name compared without case).
http::Values WithoutField(const http::Values& values, std::string_view field);

// Validation: a validator that speaks Russian, made anew for each request that shows a form with
// messages.
class FormValidator {
 public:
  // Fails when the Russian messages cannot be registered.
  static errors::Result<FormValidator> Make() {
    validate::Validator validator;
    ASSIGN_OR_RETURN(auto translator, helpers::GetDefaultTranslator(validator));
    return FormValidator(std::move(validator), std::move(translator));
  }

  // The message of the "text" rule for a field that the schema cannot check because it is not
  // bound into a text member (a tag id, a check box): keyed as the rules' messages are.
  std::pair<std::string, std::string> UnstorableMessage(std::string_view record,
                                                        std::string_view field) const {
    const validate::FieldError failure{std::string(record), std::string(field),
                                       helpers::FieldLabel(field), "text", ""};
    return *helpers::FormatValidateErrors({failure}, translator_).begin();
  }

  // The messages of the form's failed fields; an empty map when the form is valid.
  template <class Form>
  helpers::MessageMap Messages(const Form& form) const {
    const validate::FieldErrors failures = validator_.Struct(form);
    if (failures.empty()) return {};
    return helpers::FormatValidateErrors(failures, translator_);
  }

 private:
  FormValidator(validate::Validator validator, validate::Translator translator)
      : validator_(std::move(validator)), translator_(std::move(translator)) {}

  validate::Validator validator_;
  validate::Translator translator_;
};

// What the form page's template sees: the messages of a form page, keyed by record-qualified field
// name.
tmpl::Value MessagesValue(const helpers::MessageMap& messages);

}  // namespace admin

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
