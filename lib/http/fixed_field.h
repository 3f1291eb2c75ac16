#pragma once

#include <string_view>

namespace http {

// A response header field whose name and value are constants of the program (a security policy,
// a caching rule). Both are checked for CR, LF and NUL when the program is compiled, so setting
// one costs no scan of its bytes; a constant that holds one of them does not compile.
class FixedField {
 public:
  consteval FixedField(std::string_view name, std::string_view value) : name_(name), value_(value) {
    if (name.empty() || !Clean(name) || !Clean(value)) {
      throw "a header field needs a name, and neither may hold CR, LF or NUL";
    }
  }

  constexpr std::string_view Name() const { return name_; }
  constexpr std::string_view Value() const { return value_; }

 private:
  static consteval bool Clean(std::string_view text) {
    for (char c : text) {
      if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
  }

  std::string_view name_;
  std::string_view value_;
};

}  // namespace http
