#pragma once

#include <string>

#include "errors/errors.h"

namespace env {

// The whole content of the file at path. Errors are the operating system's, naming the step and
// the path: "open ../../.env: no such file or directory", "read conf: is a directory".
errors::Result<std::string> ReadFile(const std::string& path);

}  // namespace env
