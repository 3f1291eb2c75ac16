#include "validate/translator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "validate/russian.h"

namespace {

using validate::PluralCategory;

validate::FieldError Failure(std::string label, std::string tag, std::string param = "") {
  return {"ArticleForm", "Title", std::move(label), std::move(tag), std::move(param)};
}

validate::Translator Russian() {
  validate::Translator translator(validate::RussianLocale());
  EXPECT_TRUE(validate::RegisterRussianMessages(translator));
  return translator;
}

TEST(RussianTest, MaxParameterTakesTheCardinalPluralForm) {
  struct Case {
    std::string number;
    std::string text;
  };
  const Case cases[] = {
      {"1", "1 символ"},
      {"2", "2 символа"},
      {"5", "5 символов"},
      {"11", "11 символов"},
      {"12", "12 символов"},
      {"14", "14 символов"},
      {"21", "21 символ"},
      {"22", "22 символа"},
      {"25", "25 символов"},
      {"0", "0 символов"},
      {"100", "100 символов"},
      {"101", "101 символ"},
      {"111", "111 символов"},
      {"112", "112 символов"},
      {"255", "255 символов"},
      {"1000", "1\u00A0000 символов"},
      {"1234567", "1\u00A0234\u00A0567 символов"},
      {"1.5", "1,5 символы"},
  };
  auto translator = Russian();
  for (const auto& c : cases) {
    EXPECT_EQ(translator.Translate(Failure("Название", "max", c.number)),
              "Название должен содержать максимум " + c.text)
        << c.number;
  }
}

TEST(RussianTest, CardinalCategories) {
  struct Case {
    std::string number;
    PluralCategory category;
  };
  const Case cases[] = {
      {"1", PluralCategory::kOne},     {"21", PluralCategory::kOne},
      {"1001", PluralCategory::kOne},  {"11", PluralCategory::kMany},
      {"2", PluralCategory::kFew},     {"4", PluralCategory::kFew},
      {"34", PluralCategory::kFew},    {"13", PluralCategory::kMany},
      {"0", PluralCategory::kMany},    {"5", PluralCategory::kMany},
      {"20", PluralCategory::kMany},   {"99999999999999999999999", PluralCategory::kMany},
      {"0.0", PluralCategory::kOther}, {"2.5", PluralCategory::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate::RussianCardinal(c.number), c.category) << c.number;
  }
}

TEST(RussianTest, MessagesOfTheRulesWithoutParameter) {
  auto translator = Russian();
  EXPECT_EQ(translator.Translate(Failure("Тег", "required")), "Тег обязательное поле");
  EXPECT_EQ(translator.Translate(Failure("Картинка", "uri")), "Картинка должен быть URI");
}

TEST(TranslatorTest, FillsPlaceholdersOnce) {
  auto translator = Russian();
  // A label that reads like a placeholder is text, not a second substitution.
  EXPECT_EQ(translator.Translate(Failure("{1}", "max", "3")),
            "{1} должен содержать максимум 3 символа");
  // A parameter that is not a number is written as it is.
  EXPECT_EQ(translator.Translate(Failure("Поле", "max", "n")), "Поле должен содержать максимум n");
  // A rule without a message falls back to the plain failure text.
  EXPECT_EQ(translator.Translate(Failure("Поле", "email")),
            "ArticleForm.Title failed on the email rule");
}

TEST(TranslatorTest, RefusesBrokenRegistrations) {
  using Register = std::function<errors::Status(validate::Translator&)>;
  const validate::PluralForms complete{{PluralCategory::kOne, "{0} a"},
                                       {PluralCategory::kFew, "{0} b"},
                                       {PluralCategory::kMany, "{0} c"},
                                       {PluralCategory::kOther, "{0} d"}};
  auto with = [&](PluralCategory category, std::string form) {
    auto forms = complete;
    forms[category] = std::move(form);
    return forms;
  };
  auto without = [&](PluralCategory category) {
    auto forms = complete;
    forms.erase(category);
    return forms;
  };
  struct Case {
    std::string name;
    Register steps;
  };
  const Case cases[] = {
      {"second message for a rule",
       [](auto& t) {
         (void)t.Add("max", "{0}");
         return t.Add("max", "{0} {1}");
       }},
      {"unknown placeholder", [](auto& t) { return t.Add("max", "{0} {2}"); }},
      {"second set of forms",
       [&](auto& t) {
         (void)t.AddCardinal("max", complete);
         return t.AddCardinal("max", complete);
       }},
      {"missing category",
       [&](auto& t) { return t.AddCardinal("max", without(PluralCategory::kFew)); }},
      {"category the language lacks",
       [&](auto& t) { return t.AddCardinal("max", with(PluralCategory::kTwo, "{0} e")); }},
      {"form without the number",
       [&](auto& t) { return t.AddCardinal("max", with(PluralCategory::kMany, "символов")); }},
      {"form with a second placeholder",
       [&](auto& t) { return t.AddCardinal("max", with(PluralCategory::kMany, "{0} {1}")); }},
  };
  for (const auto& c : cases) {
    validate::Translator translator(validate::RussianLocale());
    auto status = c.steps(translator);
    EXPECT_FALSE(status) << c.name;
  }
  validate::Translator translator(validate::RussianLocale());
  EXPECT_TRUE(translator.AddCardinal("max", complete));
  EXPECT_TRUE(translator.Add("max", "{0}: {1}, {1}"));
  EXPECT_EQ(translator.Translate(Failure("Поле", "max", "2")), "Поле: 2 b, 2 b");
}

}  // namespace
