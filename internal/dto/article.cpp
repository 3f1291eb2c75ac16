#include "internal/dto/article.h"

#include <utility>
#include <vector>

namespace dto {
namespace {

// The fields are built in place, and the texts of a record handed over as an rvalue are moved
// into the values rather than copied: a list page makes thousands of them on a cache miss.
template <class A>
tmpl::Value ArticleRecord(A&& article) {
  std::vector<tmpl::Record::Field> fields;
  fields.reserve(8);
  fields.emplace_back("ID", article.ID);
  fields.emplace_back("URL", std::forward<A>(article).URL);
  fields.emplace_back("Title", std::forward<A>(article).Title);
  fields.emplace_back("PublishTime", std::forward<A>(article).PublishTime);
  fields.emplace_back("Text", std::forward<A>(article).Text);
  fields.emplace_back("Image", std::forward<A>(article).Image);
  fields.emplace_back("MetaKeywords", std::forward<A>(article).MetaKeywords);
  fields.emplace_back("MetaDescription", std::forward<A>(article).MetaDescription);
  return tmpl::Record(std::move(fields));
}

template <class P>
tmpl::Value PreviewRecord(P&& preview) {
  std::vector<tmpl::Record::Field> fields;
  fields.reserve(6);
  fields.emplace_back("ID", preview.ID);
  fields.emplace_back("URL", std::forward<P>(preview).URL);
  fields.emplace_back("Title", std::forward<P>(preview).Title);
  fields.emplace_back("PublishTime", std::forward<P>(preview).PublishTime);
  fields.emplace_back("PreviewText", std::forward<P>(preview).PreviewText);
  fields.emplace_back("Image", std::forward<P>(preview).Image);
  return tmpl::Record(std::move(fields));
}

}  // namespace

tmpl::Value ToTemplateValue(const Article& article) { return ArticleRecord(article); }
tmpl::Value ToTemplateValue(Article&& article) { return ArticleRecord(std::move(article)); }
tmpl::Value ToTemplateValue(const ArticlePreview& preview) { return PreviewRecord(preview); }
tmpl::Value ToTemplateValue(ArticlePreview&& preview) { return PreviewRecord(std::move(preview)); }

}  // namespace dto
