#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"
#include "validate/translator.h"

// Russian for the validator: the CLDR cardinal plural rule and number format, and the built-in
// messages of every rule.
namespace validate {

// The CLDR cardinal rule for Russian on a decimal number (IsDecimalNumber): for integers, one when
// the number ends in 1 but not in 11, few when it ends in 2 to 4 but not in 12 to 14, many
// otherwise; numbers with a fraction are other.
PluralCategory RussianCardinal(std::string_view number);

// The number in Russian format: a decimal comma, and a no-break space between groups of three
// digits from 1000 on ("1 000", "2,5").
std::string FormatRussianNumber(std::string_view number);

const Locale& RussianLocale();

// Registers the Russian message of each rule (required, max, uri), and the word "символ" in the
// plural form that the max parameter takes.
errors::Status RegisterRussianMessages(Translator& translator);

}  // namespace validate
