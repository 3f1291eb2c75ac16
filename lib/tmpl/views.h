#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "tmpl/function.h"
#include "tmpl/template_set.h"
#include "tmpl/value.h"

// The view engine: every template file below one directory, loaded once into one set, rendered
// by name, optionally inside a layout that places the page with "embed".
namespace tmpl {

class Views {
 public:
  static constexpr std::string_view kContentType = "text/html; charset=utf-8";

  // Templates are the files below directory whose names end in extension; the engine registers
  // "embed" itself.
  explicit Views(std::filesystem::path directory, std::string extension = ".html");

  // Registers a function for the templates; only before Load.
  void AddFunction(std::string name, Function fn, FunctionOptions options = {});

  // Reads the directory, at any depth, entries of each directory in lexical order; a file's
  // template name is its path below the directory with "/" between levels and without the
  // extension. The first failure (the directory missing or unreadable, a file unreadable, a
  // template that does not parse) ends the walk and is returned; what was parsed until then stays.
  // Escaping is then decided for every template; a template that cannot be escaped fails to
  // render, and the first such failure is returned when the walk itself succeeded. Only the first
  // call does anything: the engine never reloads.
  errors::Status Load();

  // Appends the page `name` rendered with data to out, inside `layout` when it is not empty: the
  // layout runs with the same data and "embed" writes the page at its place. Fails with
  // "render: template <name> does not exist" or "render: layout <layout> does not exist", or with
  // the failure of the execution; out is then left as it was. Thread-safe after Load. When reads
  // is set, what the rendering observed of the clock is added to it.
  errors::Status Render(std::string& out, std::string_view name, const ViewData& data,
                        std::string_view layout = {}, ClockReads* reads = nullptr) const;

  const TemplateSet& templates() const { return set_; }

 private:
  errors::Status Walk(const std::filesystem::path& dir, const std::string& prefix);

  std::filesystem::path directory_;
  std::string extension_;
  bool loaded_ = false;
  TemplateSet set_;
};

}  // namespace tmpl
