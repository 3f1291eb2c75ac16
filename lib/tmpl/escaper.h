#pragma once

#include "tmpl/set_data.h"

namespace tmpl::detail {

// Makes, for every template of trees, the escaped copy that starts in element text, and the
// copies of the templates they call for the contexts they are called in (kept in variants). An
// entry gets an error when a value would stand where it cannot be escaped, when branches end in
// different contexts, or when the template does not end in element text.
void CompileEntries(const Trees& trees, Variants& variants,
                    std::map<std::string, Entry, std::less<>>& entries);

}  // namespace tmpl::detail
