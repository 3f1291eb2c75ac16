#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "errors/errors.h"
#include "errors/propagate.h"
#include "internal/helpers/trans.h"
#include "internal/helpers/validate.h"
#include "validate/translator.h"
#include "validate/validate.h"

namespace admin {

// A validator that speaks Russian, made anew for each request that shows a form with messages.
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

}  // namespace admin
