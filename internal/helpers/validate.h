#pragma once

#include <map>
#include <string>

#include "validate/translator.h"
#include "validate/validate.h"

namespace helpers {

// Messages for a form page, keyed by record-qualified field name ("ArticleForm.URL"), one per
// field. Handlers add their own messages (a taken URL, a wrong password) under the same keys.
using MessageMap = std::map<std::string, std::string>;

// The message of each failure, with its first letter in upper case, under the failure's key. An
// empty result gives an empty map.
MessageMap FormatValidateErrors(const validate::FieldErrors& result,
                                const validate::Translator& translator);

}  // namespace helpers
