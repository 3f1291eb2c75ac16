#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "errors/errors.h"
#include "validate/translator.h"
#include "validate/validate.h"

namespace helpers {

// The Russian labels of form fields in validation messages. A field not listed here is named by
// its own field name ("URL", "PreviewText", "OldPassword"). Fixed at compile time, so it is safe to
// read from every request.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> fieldLabels{{
    {"Tag", "Тег"},
    {"Title", "Название"},
    {"Image", "Картинка"},
    {"PublishTime", "Дата публикации"},
    {"Text", "Текст"},
}};

// The field-name function of the validator: the field's label, or its own name.
std::string FieldLabel(std::string_view field);

// Makes a freshly created validator name fields by their Russian labels and returns the Russian
// translator to format its failures with. Fails when the built-in messages do not register.
errors::Result<validate::Translator> GetDefaultTranslator(validate::Validator& validator);

}  // namespace helpers
