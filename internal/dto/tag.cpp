/*
 * Turns a tag into a template record; both overloads share one function template that forwards the
 * texts as lvalues or rvalues.
 */
#include "internal/dto/tag.h"

#include <utility>
#include <vector>

namespace dto {
namespace {

template <class T>
tmpl::Value TagRecord(T&& tag) {
  auto [url, name] = tmpl::Value::Texts<2>({std::forward<T>(tag).URL, std::forward<T>(tag).Tag});
  std::vector<tmpl::Record::Field> fields;
  fields.reserve(3);
  // Still valid after the forwarding above, which hands over only the texts.
  fields.emplace_back("ID", tag.ID);
  fields.emplace_back("URL", std::move(url));
  fields.emplace_back("Tag", std::move(name));
  return tmpl::Record(std::move(fields));
}

}  // namespace

tmpl::Value ToTemplateValue(const Tag& tag) { return TagRecord(tag); }
tmpl::Value ToTemplateValue(Tag&& tag) { return TagRecord(std::move(tag)); }

}  // namespace dto
