/*
 * Judges a password on its bytes alone, by a full rule for setting one and a looser rule for
 * sign-in, both resting on the same text test.
 */
#include "internal/services/auth/password_rules.h"

#include "unicode/utf8.h"

namespace auth {

bool IsStorableText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && unicode::CountCodePoints(text).has_value();
}

std::optional<PasswordProblem> NewPasswordProblem(std::string_view password) {
  if (!IsStorableText(password)) return PasswordProblem::kNotText;
  // The dereference is sound because the line above has returned already when these bytes give no
  // count.
  if (*unicode::CountCodePoints(password) < kShortestPassword) return PasswordProblem::kTooShort;
  if (password.size() > kLongestPasswordBytes) return PasswordProblem::kTooLong;
  return std::nullopt;
}

bool MayBeAPassword(std::string_view password) {
  return password.size() <= kLongestPasswordBytes && IsStorableText(password);
}

}  // namespace auth
