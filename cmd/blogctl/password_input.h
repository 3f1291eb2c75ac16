#pragma once

#include <string>

#include "errors/errors.h"

namespace blogctl {

// Reads one line from standard input as a password. On a terminal the prompt goes to standard
// error and the typed characters are not echoed. The line end is not part of the password; an
// empty password is an error.
errors::Result<std::string> ReadPassword(const char* prompt);

}  // namespace blogctl
