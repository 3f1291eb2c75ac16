#include "validate/validate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct RuleCase {
  std::string name;
  std::string value;
  bool accepted;
};

void ExpectRule(const validate::Rule& rule, const std::vector<RuleCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(rule.Accepts(c.value), c.accepted) << rule.Tag() << ": " << c.name;
  }
}

TEST(RuleTest, RequiredAcceptsAnyNonEmptyText) {
  ExpectRule(validate::Required(), {
                                       {"empty", "", false},
                                       {"one space", " ", true},
                                       {"three spaces", "   ", true},
                                       {"tab", "\t", true},
                                       {"NUL byte", std::string(1, '\0'), true},
                                       {"letter", "a", true},
                                   });
}

TEST(RuleTest, MaxCountsCodePointsAndRefusesInvalidUtf8) {
  ExpectRule(validate::Max(255), {
                                     {"empty", "", true},
                                     {"255 ascii", std::string(255, 'a'), true},
                                     {"256 ascii", std::string(256, 'a'), false},
                                     {"255 Cyrillic letters (510 bytes)", Repeat("я", 255), true},
                                     {"256 Cyrillic letters", Repeat("я", 256), false},
                                     {"255 four-byte characters", Repeat("😀", 255), true},
                                     {"short text with a stray byte", "abc\xFF", false},
                                     {"short text cut inside a letter", "аб\xD0", false},
                                     {"overlong form", "\xC0\xAF", false},
                                 });
  ExpectRule(validate::Max(0), {{"empty", "", true}, {"one letter", "ж", false}});
}

TEST(RuleTest, TextAcceptsWhatAUtf8DatabaseStores) {
  ExpectRule(validate::Text(), {
                                   {"empty", "", true},
                                   {"Cyrillic and emoji", "Привет 😀", true},
                                   {"control characters but NUL", "\t\x01\x7F", true},
                                   {"NUL byte", std::string("a\0b", 3), false},
                                   {"stray byte", "abc\xFF", false},
                                   {"cut inside a letter", "аб\xD0", false},
                                   {"overlong slash", "\xC0\xAF", false},
                                   {"surrogate", "\xED\xA0\x80", false},
                               });
}

TEST(RuleTest, ImageAcceptsHttpAddressesAndPathsFromTheRoot) {
  ExpectRule(validate::Image(),
             {
                 {"path from the root", "/img/a.png", true},
                 {"path with a fragment", "/img/a.png#top", true},
                 {"https address", "https://cdn.example.org/a.png", true},
                 {"http address, scheme in capitals", "HTTP://example.org/a", true},
                 {"javascript", "javascript:alert(1)", false},
                 {"javascript in mixed case", "JaVaScRiPt:alert(1)", false},
                 {"data", "data:image/svg+xml,<svg onload=alert(1)>", false},
                 {"vbscript", "vbscript:msgbox", false},
                 {"another scheme", "ftp://example.org/a.png", false},
                 {"scheme without a host", "https:/a.png", false},
                 {"empty host", "https:///a.png", false},
                 {"another host without scheme", "//evil.example/a.png", false},
                 {"backslash read as a slash", "/\\evil.example/a.png", false},
                 {"relative path", "img/a.png", false},
                 {"asterisk", "*", false},
                 {"empty", "", false},
             });
}

TEST(RuleTest, SlugAcceptsWhatABrowserSendsAsWritten) {
  ExpectRule(validate::Slug(), {
                                   {"latin, digits, hyphen", "cpp-20-modules", true},
                                   {"underscore, dot, capitals", "Read_Me.v2", true},
                                   {"empty (required refuses it)", "", true},
                                   {"cyrillic", "привет", false},
                                   {"latin with one cyrillic letter", "privÐµt", false},
                                   {"blank", "two words", false},
                                   {"slash", "a/b", false},
                                   {"percent escape", "a%20b", false},
                                   {"question mark", "a?b", false},
                                   {"hash", "a#b", false},
                                   {"plus", "c++", false},
                                   {"one dot", ".", false},
                                   {"two dots", "..", false},
                                   {"dots around a name", ".hidden.", true},
                                   {"NUL", std::string("a\0b", 3), false},
                               });
}

TEST(RuleTest, TagsAndParameters) {
  EXPECT_EQ(validate::Required().Tag(), "required");
  EXPECT_EQ(validate::Required().Param(), "");
  EXPECT_EQ(validate::Max(255).Tag(), "max");
  EXPECT_EQ(validate::Max(255).Param(), "255");
  EXPECT_EQ(validate::Uri().Tag(), "uri");
  EXPECT_EQ(validate::Uri().Param(), "");
  EXPECT_EQ(validate::Text().Tag(), "text");
  EXPECT_EQ(validate::Image().Tag(), "image");
}

struct Sample {
  long ID = 0;
  std::string Name;
  std::string Link;
  std::string Note;
  std::string Free;  // no rules
};

const validate::Schema<Sample>& ValidationSchema(const Sample&) {
  static const validate::Schema<Sample> schema{
      "Sample",
      {
          {"Name", &Sample::Name, {validate::Required(), validate::Max(3)}},
          {"Link", &Sample::Link, {validate::Uri(), validate::Max(5)}},
          {"Note", &Sample::Note, {validate::Max(2)}},
      }};
  return schema;
}

validate::FieldError Failure(std::string field, std::string label, std::string tag,
                             std::string param = "") {
  return {"Sample", std::move(field), std::move(label), std::move(tag), std::move(param)};
}

TEST(ValidatorTest, ReportsTheFirstFailingRuleOfEachFieldInFieldOrder) {
  struct Case {
    std::string name;
    Sample record;
    validate::FieldErrors failures;
  };
  const Case cases[] = {
      {"valid", {0, "abc", "/a", "", std::string(1000, 'x')}, {}},
      {"every field fails",
       {0, "", "", "abc", ""},
       {Failure("Name", "Name", "required"), Failure("Link", "Link", "uri"),
        Failure("Note", "Note", "max", "2")}},
      {"second rule of a field",
       {0, "abcd", "/abcdef", "", ""},
       {Failure("Name", "Name", "max", "3"), Failure("Link", "Link", "max", "5")}},
      // An empty link fails uri; max, which it would pass, is never reached.
      {"only one failure per field", {0, "a", "", "", ""}, {Failure("Link", "Link", "uri")}},
  };
  validate::Validator validator;
  for (const auto& c : cases) {
    EXPECT_EQ(validator.Struct(c.record), c.failures) << c.name;
  }
}

TEST(ValidatorTest, FieldNameFunctionGivesTheLabelButNotTheKey) {
  validate::Validator validator;
  validator.RegisterFieldNameFunc([](std::string_view field) {
    return field == "Name" ? std::string("Имя") : std::string(field);
  });
  auto failures = validator.Struct(Sample{0, "", "", "", ""});
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].label, "Имя");
  EXPECT_EQ(failures[0].Key(), "Sample.Name");
  EXPECT_EQ(failures[1].label, "Link");
  EXPECT_EQ(failures[1].Key(), "Sample.Link");
}

TEST(ValidatorTest, FailureTextNamesTheRuleButNotTheValue) {
  validate::Validator validator;
  auto failures = validator.Struct(Sample{0, "secret", "/", "", ""});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Text(), "Sample.Name failed on the max=3 rule");
}

}  // namespace
