#pragma once

#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "tmpl/ast.h"

namespace tmpl::detail {

// Parses one file: its text outside any {{define}} becomes the template `name`, and each
// {{define}} and {{block}} a template of its own (the file's own template comes first). Errors
// read "<file>:<line>: <what went wrong>; expected <what would have been right>".
errors::Result<std::vector<Tree>> ParseFile(std::string_view name, std::string_view file,
                                            std::string_view text, const FunctionTable& functions);

}  // namespace tmpl::detail
