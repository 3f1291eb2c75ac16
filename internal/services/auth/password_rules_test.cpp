/*
 * Runs the password rules over a table of new passwords and a handful of sign-in offers. The
 * limits are tried from both sides: nine and ten characters, 72 and 73 bytes.
 */
#include "internal/services/auth/password_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using auth::PasswordProblem;

TEST(PasswordRules, ANewPasswordIsTextOfTenCharactersWithinBcryptsBytes) {
  std::string letters;  // 36 Cyrillic letters: 72 bytes
  for (int i = 0; i < 36; ++i) letters += "ж";
  const struct {
    const char* name;
    // A std::string carries its own length, so a row can hold a NUL in the middle; a C string
    // would end there.
    std::string password;
    std::optional<PasswordProblem> problem;
  } cases[] = {
      {"ten characters", "0123456789", std::nullopt},
      {"nine", "012345678", PasswordProblem::kTooShort},
      {"empty", "", PasswordProblem::kTooShort},
      {"ten Cyrillic letters are ten characters", "абвгдежзий", std::nullopt},
      {"nine Cyrillic letters are 18 bytes but nine characters", "абвгдежзи",
       PasswordProblem::kTooShort},
      {"72 bytes", std::string(72, 'a'), std::nullopt},
      {"73 bytes", std::string(73, 'a'), PasswordProblem::kTooLong},
      {"36 Cyrillic letters: 72 bytes", letters, std::nullopt},
      {"37 Cyrillic letters: 74 bytes", letters + "ж", PasswordProblem::kTooLong},
      {"a NUL", std::string("0123456789\0x", 12), PasswordProblem::kNotText},
      {"invalid UTF-8", "0123456789\xff", PasswordProblem::kNotText},
      {"a lone continuation byte",
       "\x80"
       "123456789012",
       PasswordProblem::kNotText},
      {"an overlong form",
       "\xc0\xaf"
       "123456789012",
       PasswordProblem::kNotText},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ goes on to the next row after a mismatch, so the row's name is needed to tell
    // which one failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auth::NewPasswordProblem(c.password), c.problem);
  }
}

TEST(PasswordRules, SignInOffersOnlyWhatCouldHaveBeenSet) {
  EXPECT_TRUE(auth::MayBeAPassword("short"));  // set before the length rule: still checked
  EXPECT_TRUE(auth::MayBeAPassword(std::string(72, 'a')));
  EXPECT_FALSE(auth::MayBeAPassword(std::string(73, 'a')));
  // The explicit length 4 keeps the NUL and the c behind it; the bare literal would end at the
  // NUL, arrive as "ab" and be accepted.
  EXPECT_FALSE(auth::MayBeAPassword(std::string("ab\0c", 4)));
  EXPECT_FALSE(auth::MayBeAPassword("\xff"));
  EXPECT_TRUE(auth::IsStorableText("автор"));
  EXPECT_FALSE(auth::IsStorableText(std::string("ad\0min", 6)));
  EXPECT_FALSE(auth::IsStorableText("\xff"));
}

}  // namespace
