/*
 * Turns validation failures into a map of capitalised messages; if two failures share a key, the
 * later one replaces the earlier.
 */
#include "internal/helpers/validate.h"

#include "unicode/case.h"

namespace helpers {

MessageMap FormatValidateErrors(const validate::FieldErrors& result,
                                const validate::Translator& translator) {
  MessageMap messages;
  for (const auto& failure : result) {
    messages[failure.Key()] = unicode::UpperFirst(translator.Translate(failure));
  }
  return messages;
}

}  // namespace helpers
