#include "http/error.h"

#include "http/handler.h"

#include <string>

namespace http {
namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "http"; }
  std::string message(int status) const override { return "HTTP status " + std::to_string(status); }
};

class OffloadCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "http.offload"; }
  std::string message(int) const override { return "the handler must run on the worker pool"; }
};

}  // namespace

// Only ever seen by the error handler when a handler offloads while already on the pool: a
// programming error, shown as an internal one.
errors::Error Offload() {
  static const OffloadCategory category;
  return errors::Error(std::error_code(1, category),
                       "the handler asked to run on the worker pool, where it already was");
}

const std::error_category& FrameworkCategory() {
  static const Category category;
  return category;
}

errors::Error FrameworkError(int status, std::string text) {
  return errors::Error(std::error_code(status, FrameworkCategory()), std::move(text));
}

std::optional<int> StatusOf(const errors::Error& error) {
  if (error.Code().category() != FrameworkCategory()) return std::nullopt;
  return error.Code().value();
}

}  // namespace http
