#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "validate/validate.h"

// Turns field failures into messages of one language. Each rule tag gets a message template in
// which "{0}" stands for the field's label and "{1}" for the rule's parameter; a rule whose
// parameter is a count can also get the counted word in every plural form of the language, so that
// "max=255" reads as "255 символов" rather than "255".
namespace validate {

// The plural categories of the Unicode CLDR.
enum class PluralCategory { kZero, kOne, kTwo, kFew, kMany, kOther };

// How one language writes and pluralises numbers. Numbers are decimal texts: digits with an
// optional "." and fraction digits, as rule parameters are written.
struct Locale {
  std::string_view name;                       // "ru"
  std::span<const PluralCategory> categories;  // the cardinal categories the language uses
  PluralCategory (*cardinal)(std::string_view number);
  std::string (*format_number)(std::string_view number);
};

// The counted word with "{0}" for the number, one entry per category of the locale.
using PluralForms = std::map<PluralCategory, std::string>;

class Translator {
 public:
  explicit Translator(const Locale& locale) : locale_(&locale) {}

  const Locale& GetLocale() const { return *locale_; }

  // Registers the message of one rule tag. Fails when the tag already has one or the text holds a
  // placeholder ("{N}", one digit) other than {0} and {1}.
  errors::Status Add(std::string_view tag, std::string text);
  // Registers how the parameter of one rule tag is written. Fails when the tag already has forms,
  // a category of the locale has no form, a form names a category the locale does not use, or a
  // form lacks "{0}" or holds any other placeholder.
  errors::Status AddCardinal(std::string_view tag, PluralForms forms);

  // The failure's message. A tag without a message gives the failure's plain Text(); a parameter
  // that is not a number, or whose tag has no plural forms, is inserted as written.
  std::string Translate(const FieldError& failure) const;

 private:
  std::string ParamText(const FieldError& failure) const;

  const Locale* locale_;
  std::map<std::string, std::string, std::less<>> messages_;
  std::map<std::string, PluralForms, std::less<>> cardinals_;
};

// Whether text is a number in the form rule parameters use: digits, optionally "." and digits.
bool IsDecimalNumber(std::string_view text);

}  // namespace validate
