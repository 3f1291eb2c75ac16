#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "errors/errors.h"

// Errors the framework itself raises (not found, method not allowed, a refused request, a body
// that cannot be bound) carry their HTTP status as an error code of the framework's category.
// Only such an error, unwrapped, has a status: errors::Wrap drops the code on purpose.
namespace http {

const std::error_category& FrameworkCategory();

// An error with the given HTTP status (400..599) and text.
errors::Error FrameworkError(int status, std::string text);

// The status of a framework error; nullopt for every other error, a wrapped one included.
std::optional<int> StatusOf(const errors::Error& error);

}  // namespace http
