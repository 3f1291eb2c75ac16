#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "tmpl/clock_use.h"
#include "tmpl/function.h"
#include "tmpl/value.h"

// A set of named templates that can call one another. Use it in three steps: register the
// functions, parse the files, compile once; then execute from any number of threads.
namespace tmpl {

namespace detail {
struct Entry;
class SetData;
}  // namespace detail

// A template of a set, ready to execute.
using Template = detail::Entry;

// Bounds on one execution; zero means the default (no bound on output and steps, a depth of 1000
// nested templates and actions). They keep hostile templates from running away.
struct ExecLimits {
  std::size_t max_output = 0;
  std::size_t max_steps = 0;
  std::size_t max_depth = 0;
};

struct ExecOptions {
  // The template that CallContext::ExecuteEmbedded runs, with the same data, at the place of the
  // call: the page inside its layout.
  const Template* embedded = nullptr;
  ExecLimits limits;
  // When set, what the execution observed of the clock's values is added to it (see ClockReads).
  ClockReads* clock_reads = nullptr;
};

class TemplateSet {
 public:
  TemplateSet();
  ~TemplateSet();
  TemplateSet(TemplateSet&&) noexcept;
  TemplateSet& operator=(TemplateSet&&) noexcept;

  // Registers (or replaces) a function. Templates parsed afterwards may call it; a registered
  // function hides a built-in of the same name.
  void AddFunction(std::string name, Function fn, FunctionOptions options = {});

  // Parses text into the set: outside any {{define}} it is the template `name`, each {{define}}
  // and {{block}} a template of its own. A later definition of a name replaces an earlier one
  // unless its body is only blanks. `file` names the source in messages. On failure nothing of
  // the text is added.
  errors::Status Parse(std::string_view name, std::string_view file, std::string_view text);

  // Decides the escaping of every template, once. Returns the first failure in the order of the
  // names; each template that failed keeps its error and fails every execution with it. A
  // {{define}} that ends inside markup (a piece of a tag, say) is no failure of the set: it only
  // fails when executed on its own.
  errors::Status Compile();

  // The template of that name, or nullptr. Only after Compile.
  const Template* Lookup(std::string_view name) const;
  std::vector<std::string> Names() const;

  // Appends the output of t executed with dot (or with the data as dot) to out. On failure out
  // is left as it was. Thread-safe after Compile.
  errors::Status Execute(const Template& t, const Value& dot, std::string& out,
                         const ExecOptions& options = {}) const;
  errors::Status Execute(const Template& t, const ViewData& data, std::string& out,
                         const ExecOptions& options = {}) const;

 private:
  std::unique_ptr<detail::SetData> data_;
};

}  // namespace tmpl
