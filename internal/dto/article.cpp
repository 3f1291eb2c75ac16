#include "internal/dto/article.h"

#include <utility>
#include <vector>

namespace dto {
namespace {

// The fields are built in place, the texts of a record go into one block (one allocation, not
// one each), and the texts of a record handed over as an rvalue are moved there rather than
// copied: a list page makes thousands of these records on a cache miss.
template <class A>
tmpl::Value ArticleRecord(A&& article) {
  auto [url, title, publish_time, text, image, keywords, description] =
      tmpl::Value::Texts<7>({std::forward<A>(article).URL, std::forward<A>(article).Title,
                             std::forward<A>(article).PublishTime, std::forward<A>(article).Text,
                             std::forward<A>(article).Image, std::forward<A>(article).MetaKeywords,
                             std::forward<A>(article).MetaDescription});
  std::vector<tmpl::Record::Field> fields;
  fields.reserve(8);
  fields.emplace_back("ID", article.ID);
  fields.emplace_back("URL", std::move(url));
  fields.emplace_back("Title", std::move(title));
  fields.emplace_back("PublishTime", std::move(publish_time));
  fields.emplace_back("Text", std::move(text));
  fields.emplace_back("Image", std::move(image));
  fields.emplace_back("MetaKeywords", std::move(keywords));
  fields.emplace_back("MetaDescription", std::move(description));
  return tmpl::Record(std::move(fields));
}

template <class P>
tmpl::Value PreviewRecord(P&& preview) {
  auto [url, title, publish_time, preview_text, image] =
      tmpl::Value::Texts<5>({std::forward<P>(preview).URL, std::forward<P>(preview).Title,
                             std::forward<P>(preview).PublishTime,
                             std::forward<P>(preview).PreviewText, std::forward<P>(preview).Image});
  std::vector<tmpl::Record::Field> fields;
  fields.reserve(6);
  fields.emplace_back("ID", preview.ID);
  fields.emplace_back("URL", std::move(url));
  fields.emplace_back("Title", std::move(title));
  fields.emplace_back("PublishTime", std::move(publish_time));
  fields.emplace_back("PreviewText", std::move(preview_text));
  fields.emplace_back("Image", std::move(image));
  return tmpl::Record(std::move(fields));
}

}  // namespace

tmpl::Value ToTemplateValue(const Article& article) { return ArticleRecord(article); }
tmpl::Value ToTemplateValue(Article&& article) { return ArticleRecord(std::move(article)); }
tmpl::Value ToTemplateValue(const ArticlePreview& preview) { return PreviewRecord(preview); }
tmpl::Value ToTemplateValue(ArticlePreview&& preview) { return PreviewRecord(std::move(preview)); }

}  // namespace dto
