/*
 * Runs form records through validation and Russian translation and compares the resulting message
 * maps whole, so an unexpected extra message fails a case just as a missing one does. Most cases
 * go through Messages, which builds its own validator and translator, so no state passes from one
 * case to the next. Article cases start from a form that passes and change one thing, which ties
 * the message to that change. Other tests call the formatter with hand-made failures, look up
 * labels directly, or read the validator's failures without translating them.
 */
#include "internal/helpers/validate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/helpers/trans.h"
#include "internal/models/forms.h"

namespace {

using helpers::MessageMap;

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// One character over the limit of 255. It is plain ASCII, so in the URL field it breaks the length
// rule and no other.
const std::string kLong = std::string(256, 'a');
// The explicit length is needed: built from the literal alone, the string would end at the NUL and
// hold just "a".
const std::string kNul("a\0b", 3);  // a NUL byte inside a text

// The way every form handler does it: a new validator per request, the translator made before the
// first validation, messages formatted only when validation failed.
template <class Form>
MessageMap Messages(const Form& form) {
  validate::Validator validator;
  // A failure record carries a label beside its field name, so the function that supplies labels
  // has to be in place before Struct runs.
  auto translator = helpers::GetDefaultTranslator(validator);
  // ASSERT_TRUE returns without a value, so it cannot be used in a function that returns a
  // MessageMap.
  EXPECT_TRUE(translator) << translator.error().Text();
  auto result = validator.Struct(form);
  if (result.empty()) return {};
  return helpers::FormatValidateErrors(result, *translator);
}

// The smallest form that passes: PreviewText, MetaKeywords and MetaDescription stay empty because
// they are optional. Image has to be set, since an empty one fails the uri rule.
models::ArticleForm ValidArticle() {
  models::ArticleForm form;
  form.Title = "Заметка";
  form.Image = "/img/a.png";
  form.URL = "zametka";
  form.Text = "Текст заметки";
  form.PublishTime = "2024-03-05";
  return form;
}

// Applies the change to a new valid form on each call, so cases cannot affect one another.
models::ArticleForm Article(std::function<void(models::ArticleForm&)> change) {
  auto form = ValidArticle();
  change(form);
  return form;
}

// The members are filled by position: ID, Tag, URL. The ID plays no part in the expected messages.
models::TagForm Tag(std::string tag, std::string url) {
  return {0, std::move(tag), std::move(url)};
}

// Pairs each field with the rules it can break and pins the exact Russian text. A new rule or a
// reworded message needs its row here.
TEST(FormatValidateErrorsTest, EveryMessageOfTheFormRecords) {
  using F = models::ArticleForm;
  // The tail of the text rule's message, the same for each field; a case puts the field's label in
  // front of it.
  const std::string kNotText =
      " содержит недопустимые символы: нужен текст в UTF-8 без нулевых байтов";
  const std::string kNotImage =
      "Картинка должен быть адресом http:// или https:// либо путём от корня сайта, начинающимся "
      "с /";
  struct Case {
    std::string key;
    // Appears only in the failure output. The map holds no rule names, so the message text is what
    // shows which rule fired.
    std::string rule;
    MessageMap messages;
    std::string message;
  };
  // The messages are computed while this table is built, before the loop starts. Each input is
  // chosen to reach one rule: "/" + kLong is a valid path and so gets as far as the length check,
  // and "javascript:alert(1)" passes as a URI and is stopped by the image rule. The broken texts
  // differ on purpose: a NUL byte, a byte that UTF-8 never uses, an overlong sequence and an
  // encoded surrogate.
  const Case cases[] = {
      {"ArticleForm.Title", "required", Messages(Article([](F& f) { f.Title = ""; })),
       "Название обязательное поле"},
      {"ArticleForm.Title", "max", Messages(Article([](F& f) { f.Title = kLong; })),
       "Название должен содержать максимум 255 символов"},
      {"ArticleForm.Image", "uri", Messages(Article([](F& f) { f.Image = "img/a.png"; })),
       "Картинка должен быть URI"},
      {"ArticleForm.Image", "max", Messages(Article([](F& f) { f.Image = "/" + kLong; })),
       "Картинка должен содержать максимум 255 символов"},
      {"ArticleForm.URL", "required", Messages(Article([](F& f) { f.URL = ""; })),
       "URL обязательное поле"},
      {"ArticleForm.URL", "max", Messages(Article([](F& f) { f.URL = kLong; })),
       "URL должен содержать максимум 255 символов"},
      {"ArticleForm.Text", "required", Messages(Article([](F& f) { f.Text = ""; })),
       "Текст обязательное поле"},
      {"ArticleForm.PreviewText", "max", Messages(Article([](F& f) { f.PreviewText = kLong; })),
       "PreviewText должен содержать максимум 255 символов"},
      {"ArticleForm.MetaKeywords", "max", Messages(Article([](F& f) { f.MetaKeywords = kLong; })),
       "MetaKeywords должен содержать максимум 255 символов"},
      {"ArticleForm.MetaDescription", "max",
       Messages(Article([](F& f) { f.MetaDescription = kLong; })),
       "MetaDescription должен содержать максимум 255 символов"},
      {"ArticleForm.PublishTime", "required", Messages(Article([](F& f) { f.PublishTime = ""; })),
       "Дата публикации обязательное поле"},
      {"TagForm.Tag", "required", Messages(Tag("", "news")), "Тег обязательное поле"},
      {"TagForm.Tag", "max", Messages(Tag(kLong, "news")),
       "Тег должен содержать максимум 255 символов"},
      {"TagForm.URL", "required", Messages(Tag("Новости", "")), "URL обязательное поле"},
      {"TagForm.URL", "max", Messages(Tag("Новости", kLong)),
       "URL должен содержать максимум 255 символов"},
      {"ArticleForm.Title", "text", Messages(Article([](F& f) { f.Title = kNul; })),
       "Название" + kNotText},
      {"ArticleForm.Image", "text", Messages(Article([](F& f) { f.Image = "/img/\xFF.png"; })),
       "Картинка" + kNotText},
      {"ArticleForm.Image", "image",
       Messages(Article([](F& f) { f.Image = "javascript:alert(1)"; })), kNotImage},
      {"ArticleForm.URL", "text", Messages(Article([](F& f) { f.URL = "a\xC0\xAF"; })),
       "URL" + kNotText},
      {"ArticleForm.Text", "text", Messages(Article([](F& f) { f.Text = kNul; })),
       "Текст" + kNotText},
      {"ArticleForm.PreviewText", "text", Messages(Article([](F& f) { f.PreviewText = "\xFF"; })),
       "PreviewText" + kNotText},
      {"ArticleForm.MetaKeywords", "text", Messages(Article([](F& f) { f.MetaKeywords = kNul; })),
       "MetaKeywords" + kNotText},
      {"ArticleForm.MetaDescription", "text",
       Messages(Article([](F& f) { f.MetaDescription = "\xED\xA0\x80"; })),
       "MetaDescription" + kNotText},
      {"ArticleForm.PublishTime", "text", Messages(Article([](F& f) { f.PublishTime = kNul; })),
       "Дата публикации" + kNotText},
      {"TagForm.Tag", "text", Messages(Tag(kNul, "news")), "Тег" + kNotText},
      {"TagForm.URL", "text", Messages(Tag("Новости", "news\xFF")), "URL" + kNotText},
      {"ChangePasswordForm.OldPassword", "required",
       Messages(models::ChangePasswordForm{"", "new"}), "OldPassword обязательное поле"},
      {"ChangePasswordForm.NewPassword", "required",
       Messages(models::ChangePasswordForm{"old", ""}), "NewPassword обязательное поле"},
  };
  for (const auto& c : cases) {
    // The parentheses around MessageMap keep the commas inside its braces from being read as
    // separators of macro arguments.
    EXPECT_EQ(c.messages, (MessageMap{{c.key, c.message}})) << c.key << " " << c.rule;
  }
}

TEST(FormatValidateErrorsTest, ArticleFieldEdgeCases) {
  using F = models::ArticleForm;
  struct Case {
    std::string name;
    // Holds the form and not its messages, so validation runs inside the loop, unlike in the table
    // of the test above.
    models::ArticleForm form;
    MessageMap messages;
  };
  const MessageMap kTitleTooLong{
      {"ArticleForm.Title", "Название должен содержать максимум 255 символов"}};
  const MessageMap kImageNotUri{{"ArticleForm.Image", "Картинка должен быть URI"}};
  const MessageMap kTitleNotText{
      {"ArticleForm.Title",
       "Название содержит недопустимые символы: нужен текст в UTF-8 без нулевых байтов"}};
  // Length is counted in characters and not bytes: 255 letters "ж" take 510 bytes and pass, one
  // more letter fails. "abc\xD0" ends in a lead byte with nothing after it, so it is not UTF-8. A
  // fragment is accepted after a path but not alone, and blanks satisfy required because texts are
  // not trimmed before the check.
  const Case cases[] = {
      {"valid form", ValidArticle(), {}},
      {"255 Cyrillic letters (510 bytes)", Article([](F& f) { f.Title = Repeat("ж", 255); }), {}},
      {"256 Cyrillic letters", Article([](F& f) { f.Title = Repeat("ж", 256); }), kTitleTooLong},
      {"title that is not UTF-8", Article([](F& f) { f.Title = "abc\xD0"; }), kTitleNotText},
      {"three spaces pass required", Article([](F& f) { f.Title = "   "; }), {}},
      {"empty image fails uri, not required", Article([](F& f) { f.Image = ""; }), kImageNotUri},
      {"absolute path", Article([](F& f) { f.Image = "/img/a.png"; }), {}},
      {"absolute address", Article([](F& f) { f.Image = "https://cdn.example.org/a.png"; }), {}},
      {"path with fragment", Article([](F& f) { f.Image = "/img/a.png#top"; }), {}},
      {"relative path", Article([](F& f) { f.Image = "img/a.png"; }), kImageNotUri},
      {"bare fragment", Article([](F& f) { f.Image = "#top"; }), kImageNotUri},
      {"empty optional texts", Article([](F& f) { f.PreviewText = f.MetaKeywords = ""; }), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Messages(c.form), c.messages) << c.name;
  }
}

TEST(FormatValidateErrorsTest, OneEntryPerFailingFieldWithItsFirstFailingRule) {
  // Every field of the article fails at once; an over-long invalid image still gets only the uri
  // message, the first rule it fails.
  models::ArticleForm form;
  form.Title = kLong;
  // The blanks make it an invalid URI, and at 266 characters it is also too long, so two rules
  // compete for the single entry.
  form.Image = "bad image " + kLong;
  form.MetaDescription = kLong;
  // URL, Text and PublishTime were left empty and fail required. PreviewText and MetaKeywords are
  // empty too but optional, so they have no entry.
  EXPECT_EQ(
      Messages(form),
      (MessageMap{
          {"ArticleForm.Title", "Название должен содержать максимум 255 символов"},
          {"ArticleForm.Image", "Картинка должен быть URI"},
          {"ArticleForm.URL", "URL обязательное поле"},
          {"ArticleForm.Text", "Текст обязательное поле"},
          {"ArticleForm.MetaDescription", "MetaDescription должен содержать максимум 255 символов"},
          {"ArticleForm.PublishTime", "Дата публикации обязательное поле"},
      }));
}

TEST(FormatValidateErrorsTest, EmptyResultGivesEmptyMap) {
  validate::Validator validator;
  auto translator = helpers::GetDefaultTranslator(validator);
  // Stops the test here, because the translator is dereferenced right after.
  ASSERT_TRUE(translator);
  EXPECT_TRUE(helpers::FormatValidateErrors({}, *translator).empty());
}

TEST(FormatValidateErrorsTest, FirstLetterIsUpperCased) {
  validate::Validator validator;
  auto translator = helpers::GetDefaultTranslator(validator);
  ASSERT_TRUE(translator);
  struct Case {
    std::string label;
    std::string message;
  };
  // The message begins with the label, so the label's first letter is the one raised. "ё" takes
  // two bytes, which a bytewise conversion would miss, and "url" becomes "Url" because the other
  // letters are left alone.
  const Case cases[] = {
      {"тег", "Тег обязательное поле"},
      {"ёмкость", "Ёмкость обязательное поле"},
      {"url", "Url обязательное поле"},
      {"URL", "URL обязательное поле"},
  };
  for (const auto& c : cases) {
    // The members are record, field, label and rule, then an empty text. The key is made from the
    // first two, so it stays "TagForm.Tag" whatever the label is.
    validate::FieldErrors result{{"TagForm", "Tag", c.label, "required", ""}};
    EXPECT_EQ(helpers::FormatValidateErrors(result, *translator),
              (MessageMap{{"TagForm.Tag", c.message}}))
        << c.label;
  }
}

TEST(FieldLabelTest, LabelsOrOwnNames) {
  struct Case {
    std::string field;
    std::string label;
  };
  // The first five have a label; the others fall through to their own name, among them "tag",
  // which differs from "Tag" only in case.
  const Case cases[] = {
      {"Tag", "Тег"},
      {"Title", "Название"},
      {"Image", "Картинка"},
      {"PublishTime", "Дата публикации"},
      {"Text", "Текст"},
      {"URL", "URL"},
      {"PreviewText", "PreviewText"},
      {"MetaKeywords", "MetaKeywords"},
      {"MetaDescription", "MetaDescription"},
      {"OldPassword", "OldPassword"},
      {"NewPassword", "NewPassword"},
      {"tag", "tag"},  // labels are looked up by the exact field name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helpers::FieldLabel(c.field), c.label) << c.field;
  }
}

// Needs no translator, since it looks at keys and rule names and not at messages.
TEST(LoginFormTest, BothFieldsAreRequiredAndBlanksCount) {
  validate::Validator validator;
  auto failures = validator.Struct(models::LoginForm{"", ""});
  // Both elements are indexed below, so a wrong size must end the test here. The failures come in
  // the order Username, Password.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].Key(), "LoginForm.Username");
  EXPECT_EQ(failures[0].tag, "required");
  EXPECT_EQ(failures[1].Key(), "LoginForm.Password");
  EXPECT_EQ(failures[1].tag, "required");
  // One blank is enough to satisfy required, for the password as well as the name.
  EXPECT_TRUE(validator.Struct(models::LoginForm{" ", " "}).empty());
}

}  // namespace
