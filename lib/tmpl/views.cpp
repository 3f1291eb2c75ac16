/*
 * Loads a directory tree of templates into one set and renders them by name, optionally inside a
 * layout. Loading walks the tree depth first, parses each matching file under its relative path,
 * then compiles the set once. Rendering looks up the page, and with a layout executes that
 * instead, passing the page along for "embed" to run at its place.
 */
#include "tmpl/views.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>
#include "errors/propagate.h"

namespace tmpl {
namespace {

namespace fs = std::filesystem;

errors::Result<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // errno is read right after the failed open, before another call can overwrite it.
  if (!in) return errors::Fail("open " + path.string() + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return errors::Fail("read " + path.string() + ": " + std::strerror(errno));
  return std::move(text).str();
}

}  // namespace

Views::Views(std::filesystem::path directory, std::string extension)
    : directory_(std::move(directory)), extension_(std::move(extension)) {
  set_.AddFunction("embed", MakeFunction([](CallContext& ctx) -> errors::Result<Value> {
                     // A page rendered without a layout has nothing embedded, so calling "embed"
                     // there fails the rendering.
                     if (!ctx.HasEmbedded()) return errors::Fail("layout called unexpectedly.");
                     RETURN_IF_ERROR(ctx.ExecuteEmbedded());
                     // The page has already written its own output; returning nothing adds no text
                     // after it.
                     return Value();
                   }),
                   FunctionOptions{.writes_markup = true});
}

void Views::AddFunction(std::string name, Function fn, FunctionOptions options) {
  set_.AddFunction(std::move(name), std::move(fn), options);
}

errors::Status Views::Load() {
  if (loaded_) return {};
  // Set before the walk, so a failed load is not retried: later calls return success without
  // reading again.
  loaded_ = true;
  std::error_code ec;
  fs::file_status root = fs::status(directory_, ec);
  errors::Status walked;
  if (ec || !fs::is_directory(root)) {
    std::string reason = ec ? ec.message() : std::string("not a directory");
    walked = errors::Fail("lstat " + directory_.string() + ": " + reason);
  } else {
    walked = Walk(directory_, "");
  }
  // Runs even after a failed walk, so the templates parsed up to then are compiled too; the walk's
  // error still takes precedence.
  errors::Status compiled = set_.Compile();
  return walked ? compiled : walked;
}

errors::Status Views::Walk(const fs::path& dir, const std::string& prefix) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return errors::Fail("open " + dir.string() + ": " + ec.message());
  // Directory iteration order is unspecified; sorting makes parse order, and so the first error
  // reported, repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    fs::path path = dir / name;
    // Does not follow links, so a linked directory is not descended into and a link cycle cannot
    // recurse.
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return errors::Fail("lstat " + path.string() + ": " + ec.message());
    if (fs::is_directory(status)) {
      RETURN_IF_ERROR(Walk(path, prefix + name + "/"));
      continue;
    }
    if (!name.ends_with(extension_)) continue;
    ASSIGN_OR_RETURN(auto text, ReadFile(path));
    std::string file = prefix + name;
    // With ".html", "blog/post.html" has 14 characters, and keeping 14 - 5 = 9 gives "blog/post".
    // The suffix check above keeps the subtraction from wrapping.
    std::string template_name = file.substr(0, file.size() - extension_.size());
    RETURN_IF_ERROR(set_.Parse(template_name, file, text));
  }
  return {};
}

errors::Status Views::Render(std::string& out, std::string_view name, const ViewData& data,
                             std::string_view layout, ClockReads* reads) const {
  const Template* page = set_.Lookup(name);
  if (page == nullptr) {
    return errors::Fail("render: template " + std::string(name) + " does not exist");
  }
  ExecOptions options;
  options.clock_reads = reads;
  if (layout.empty()) return set_.Execute(*page, data, out, options);
  const Template* frame = set_.Lookup(layout);
  if (frame == nullptr) {
    return errors::Fail("render: layout " + std::string(layout) + " does not exist");
  }
  // The layout is what gets executed; the page travels in the options, where "embed" finds it.
  options.embedded = page;
  return set_.Execute(*frame, data, out, options);
}

}  // namespace tmpl
