/*
 * Accepts text by combining a NUL search with a strict UTF-8 count.
 */
#include "validate/text.h"

#include "unicode/utf8.h"

namespace validate {

bool IsStorableText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && unicode::CountCodePoints(text).has_value();
}

}  // namespace validate
