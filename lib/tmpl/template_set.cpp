/*
 * Takes templates from text to output: AddFunction and Parse fill the set's shared SetData,
 * Compile turns its trees into entries, and Execute runs one entry. Compile closes the set to
 * Parse, and Lookup finds nothing before it, since the entries come from there.
 */
#include "tmpl/template_set.h"

#include <algorithm>

#include "errors/propagate.h"
#include "tmpl/escaper.h"
#include "tmpl/executor.h"
#include "tmpl/parser.h"
#include "tmpl/set_data.h"
#include "tmpl/value_access.h"

namespace tmpl {
namespace {

// A definition with nothing but blanks does not replace an earlier one, so a file may declare
// an empty placeholder for a template that another file fills.
bool IsBlank(const detail::Tree& tree) {
  // An empty body is blank too, as all_of holds for no nodes.
  return std::all_of(tree.body.begin(), tree.body.end(), [](const detail::Node& node) {
    const auto* text = std::get_if<detail::TextNode>(&node.v);
    return text != nullptr && text->text.find_first_not_of(" \t\r\n") == std::string::npos;
  });
}

}  // namespace

TemplateSet::TemplateSet() : data_(std::make_unique<detail::SetData>()) {}
// Defaulted here, not in the header, because destroying the unique_ptr needs the complete SetData.
TemplateSet::~TemplateSet() = default;
TemplateSet::TemplateSet(TemplateSet&&) noexcept = default;
TemplateSet& TemplateSet::operator=(TemplateSet&&) noexcept = default;

void TemplateSet::AddFunction(std::string name, Function fn, FunctionOptions options) {
  auto& entry = data_->functions[name];
  // A name registered again keeps its entry object; only the contents change.
  if (!entry) entry = std::make_unique<detail::FunctionEntry>();
  entry->name = std::move(name);
  entry->fn = std::move(fn);
  entry->options = options;
}

errors::Status TemplateSet::Parse(std::string_view name, std::string_view file,
                                  std::string_view text) {
  if (data_->compiled) {
    return errors::Fail("cannot add templates to a set after it is compiled");
  }
  // The whole text is parsed before the first tree is stored, so a failure leaves the set's trees
  // as they were.
  ASSIGN_OR_RETURN(auto trees, detail::ParseFile(name, file, text, data_->functions));
  for (detail::Tree& tree : trees) {
    auto it = data_->trees.find(tree.name);
    // Under a new name even a blank tree is stored, so calls to the placeholder find a template.
    if (it != data_->trees.end() && IsBlank(tree)) continue;
    std::string key = tree.name;
    data_->trees.insert_or_assign(std::move(key), std::move(tree));
  }
  return {};
}

errors::Status TemplateSet::Compile() {
  if (data_->compiled) return {};
  // Set before the work, so a set that fails to compile takes no more templates either.
  data_->compiled = true;
  detail::CompileEntries(data_->trees, data_->variants, data_->entries);
  for (const auto& [name, entry] : data_->entries) {
    if (entry.error && entry.reported) return std::unexpected(*entry.error);
  }
  return {};
}

const Template* TemplateSet::Lookup(std::string_view name) const {
  auto it = data_->entries.find(name);
  return it != data_->entries.end() ? &it->second : nullptr;
}

std::vector<std::string> TemplateSet::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, tree] : data_->trees) names.push_back(name);
  return names;
}

errors::Status TemplateSet::Execute(const Template& t, const Value& dot, std::string& out,
                                    const ExecOptions& options) const {
  // Remembers the length on entry, so a failure cuts off only what this call appended and keeps
  // the caller's earlier text.
  std::size_t mark = out.size();
  detail::Executor executor(out, options);
  auto status = executor.Run(t, dot);
  if (!status) out.resize(mark);
  return status;
}

errors::Status TemplateSet::Execute(const Template& t, const ViewData& data, std::string& out,
                                    const ExecOptions& options) const {
  return Execute(t, ValueAccess::BorrowMap(data.AsMap()), out, options);
}

}  // namespace tmpl
