/*
 * Supplies Russian to the translator: a locale that bundles the plural rule and number format, and
 * the message texts. Both number functions work on the decimal text itself, never on a converted
 * value, so length is no limit. Messages are keyed by the tags that Rule::Tag returns.
 */
#include "validate/russian.h"

#include <array>
#include "errors/propagate.h"

namespace validate {

PluralCategory RussianCardinal(std::string_view number) {
  auto dot = number.find('.');
  if (dot != std::string_view::npos) return PluralCategory::kOther;
  // Only the last two digits decide, so numbers of any length work without overflow.
  int last_two = 0;
  for (char c : number.substr(number.size() > 2 ? number.size() - 2 : 0)) {
    last_two = last_two * 10 + (c - '0');
  }
  int last = last_two % 10;
  // The teens are the exception: 21 is one, but 11 falls through to many; 22 is few, but 112 has
  // last_two 12 and is many.
  if (last == 1 && last_two != 11) return PluralCategory::kOne;
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return PluralCategory::kFew;
  return PluralCategory::kMany;
}

std::string FormatRussianNumber(std::string_view number) {
  constexpr std::string_view kGroupSeparator = "\u00A0";
  auto dot = number.find('.');
  auto whole = number.substr(0, dot);
  std::string out;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A separator goes wherever a multiple of three digits remains: "1234567" gets one before i =
    // 1 and i = 4, giving 1 234 567. The check on i keeps "123456" from starting with one.
    if (i > 0 && whole.size() >= 4 && (whole.size() - i) % 3 == 0) out += kGroupSeparator;
    out += whole[i];
  }
  if (dot != std::string_view::npos) {
    out += ',';
    out += number.substr(dot + 1);
  }
  return out;
}

const Locale& RussianLocale() {
  static constexpr std::array kCategories{PluralCategory::kOne, PluralCategory::kFew,
                                          PluralCategory::kMany, PluralCategory::kOther};
  static const Locale kRussian{"ru", kCategories, RussianCardinal, FormatRussianNumber};
  return kRussian;
}

// Stops at the first message that cannot be added and returns that error; messages added earlier
// are not taken back here.
errors::Status RegisterRussianMessages(Translator& translator) {
  RETURN_IF_ERROR(translator.Add("required", "{0} обязательное поле"));
  RETURN_IF_ERROR(translator.Add("max", "{0} должен содержать максимум {1}"));
  RETURN_IF_ERROR(translator.Add("uri", "{0} должен быть URI"));
  if (auto added = translator.Add("text",
                                  "{0} содержит недопустимые символы: нужен текст в "
                                  "UTF-8 без нулевых байтов");
      !added) {
    return added;
  }
  if (auto added = translator.Add("image",
                                  "{0} должен быть адресом http:// или https:// либо "
                                  "путём от корня сайта, начинающимся с /");
      !added) {
    return added;
  }
  if (auto added = translator.Add("slug",
                                  "{0} может содержать только латинские буквы, цифры, дефисы, "
                                  "подчёркивания и точки");
      !added) {
    return added;
  }
  // A limit of 255 is kMany by RussianCardinal, so its form is "255 символов".
  return translator.AddCardinal("max", {{PluralCategory::kOne, "{0} символ"},
                                        {PluralCategory::kFew, "{0} символа"},
                                        {PluralCategory::kMany, "{0} символов"},
                                        {PluralCategory::kOther, "{0} символы"}});
}

}  // namespace validate
