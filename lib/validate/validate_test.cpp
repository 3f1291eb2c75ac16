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

TEST(RuleTest, TagsAndParameters) {
  EXPECT_EQ(validate::Required().Tag(), "required");
  EXPECT_EQ(validate::Required().Param(), "");
  EXPECT_EQ(validate::Max(255).Tag(), "max");
  EXPECT_EQ(validate::Max(255).Param(), "255");
  EXPECT_EQ(validate::Uri().Tag(), "uri");
  EXPECT_EQ(validate::Uri().Param(), "");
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
