#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

// The error value every module returns across its boundary. An error is its text plus an optional
// code: modules that let callers tell one kind of failure from the others (the SQL layer's
// "no rows", the HTTP framework's status errors) give it a code in an error category of their own,
// and callers compare codes by value. Plain errors have an empty code.
namespace errors {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::error_code code, std::string text) : code_(code), text_(std::move(text)) {}

  const std::string& Text() const { return text_; }
  std::error_code Code() const { return code_; }
  bool Is(std::error_code code) const { return code_ == code; }

  friend bool operator==(const Error& a, const Error& b) {
    return a.code_ == b.code_ && a.text_ == b.text_;
  }

 private:
  std::error_code code_;
  std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(std::in_place, std::move(text));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// A new plain error whose text is prefix + inner text. The inner code is deliberately dropped: a
// wrapped error is no longer the kind of error it wraps.
inline Error Wrap(std::string_view prefix, const Error& inner) {
  std::string text(prefix);
  text += inner.Text();
  return Error(std::move(text));
}

}  // namespace errors
