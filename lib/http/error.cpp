/*
 * Packs an HTTP status into a std::error_code under one private category and reads it back, the
 * category telling such errors from all others.
 */
#include "http/error.h"

#include <string>

namespace http {
namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "http"; }
  std::string message(int status) const override { return "HTTP status " + std::to_string(status); }
};

}  // namespace

const std::error_category& FrameworkCategory() {
  static const Category category;
  return category;
}

errors::Error FrameworkError(int status, std::string text) {
  return errors::Error(std::error_code(status, FrameworkCategory()), std::move(text));
}

std::optional<int> StatusOf(const errors::Error& error) {
  // Categories compare by address, so this relies on FrameworkCategory returning the same static
  // object each time.
  if (error.Code().category() != FrameworkCategory()) return std::nullopt;
  return error.Code().value();
}

}  // namespace http
