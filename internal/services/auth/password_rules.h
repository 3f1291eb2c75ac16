#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// What a password must be. bcrypt reads at most 72 bytes and stops at a NUL, so a longer password
// would be cut without a word and one with a NUL cannot be hashed at all; form fields and the
// database carry UTF-8 text only. A new password is also long enough not to fall to guessing
// within what the sign-in throttle lets through.
namespace auth {

inline constexpr std::size_t kShortestPassword = 10;      // characters (code points)
inline constexpr std::size_t kLongestPasswordBytes = 72;  // bytes, as bcrypt reads them

enum class PasswordProblem {
  kNotText,   // not valid UTF-8, or holds a NUL
  kTooShort,  // fewer than kShortestPassword characters
  kTooLong,   // more than kLongestPasswordBytes bytes
};

// Why the password may not be set, in the order above; nullopt when it may.
std::optional<PasswordProblem> NewPasswordProblem(std::string_view password);

// Whether a password offered at sign-in can be one that was set under these rules: UTF-8 without
// NUL, at most kLongestPasswordBytes bytes. Anything else is a failed sign-in without any check.
bool MayBeAPassword(std::string_view password);

// Whether a text from a form (a user name) is UTF-8 without NUL, as the database stores text.
bool IsStorableText(std::string_view text);

}  // namespace auth
