/*
 * Maps method names to enumerators and back through one table, by linear search one way and by
 * index the other.
 */
#include "http/method.h"

namespace http {
namespace {

// The order must match the enumerators of Method: index 3 is "PUT" and kPut.
constexpr std::array<std::string_view, 9> kNames = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                    "CONNECT", "OPTIONS", "TRACE", "PATCH"};

}  // namespace

std::optional<Method> ParseMethod(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<Method>(i);
  }
  return std::nullopt;
}

std::string_view MethodName(Method method) { return kNames[static_cast<std::size_t>(method)]; }

}  // namespace http
