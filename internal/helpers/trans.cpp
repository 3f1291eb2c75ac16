/*
 * Sets up Russian validation: a translator filled with the built-in messages, and a validator that
 * names fields through a label lookup with the field's own name as fallback.
 */
#include "internal/helpers/trans.h"

#include "errors/propagate.h"
#include "validate/russian.h"

namespace helpers {

std::string FieldLabel(std::string_view field) {
  for (const auto& [name, label] : fieldLabels) {
    if (name == field) return std::string(label);
  }
  return std::string(field);
}

errors::Result<validate::Translator> GetDefaultTranslator(validate::Validator& validator) {
  validate::Translator translator(validate::RussianLocale());
  // Registration comes first, so a failure returns before the validator is changed.
  RETURN_IF_ERROR(validate::RegisterRussianMessages(translator));
  validator.RegisterFieldNameFunc(FieldLabel);
  return translator;
}

}  // namespace helpers
