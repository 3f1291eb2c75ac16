#pragma once

#include <span>

#include "errors/errors.h"
#include "tmpl/ast.h"
#include "tmpl/held.h"

// The built-in functions with eager arguments ("and" and "or" evaluate theirs lazily and live in
// the executor). Results that are parts of an argument ("index") are borrowed from it.
namespace tmpl::detail {

errors::Result<Held> CallBuiltin(Builtin builtin, std::span<Held> args);

}  // namespace tmpl::detail
