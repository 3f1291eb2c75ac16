#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "errors/errors.h"
#include "tmpl/ast.h"
#include "tmpl/html_context.h"

namespace tmpl::detail {

// A template as the set hands it out: the copy escaped from element text, or why there is none.
struct Entry {
  std::string name;
  const Compiled* compiled = nullptr;
  std::optional<errors::Error> error;
  // Whether the error is one of the set's: a {{define}} that ends inside markup is a piece meant
  // for other templates, and only fails when executed on its own.
  bool reported = true;
};

// Every escaped copy, by template name and the context it starts in.
using Variants = std::map<std::pair<std::string, Context>, std::unique_ptr<Compiled>, std::less<>>;
using Trees = std::map<std::string, Tree, std::less<>>;

class SetData {
 public:
  FunctionTable functions;
  Trees trees;
  Variants variants;
  std::map<std::string, Entry, std::less<>> entries;
  bool compiled = false;
};

}  // namespace tmpl::detail
