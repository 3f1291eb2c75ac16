#pragma once

#include <cstdint>
#include <string>

#include "tmpl/value.h"

// View records: what page templates see of the stored rows. Every field is plain text apart from
// the id; nullable columns arrive here as texts (empty for NULL) and the publish time as its
// Russian date text. Templates read the fields by these names, so they are part of the page
// contract.
namespace dto {

// One article page.
struct Article {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;  // "5 марта 2023"
  std::string Text;
  std::string Image;
  std::string MetaKeywords;
  std::string MetaDescription;

  friend bool operator==(const Article&, const Article&) = default;
};

// One entry of an article list.
struct ArticlePreview {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::string PreviewText;
  std::string Image;

  friend bool operator==(const ArticlePreview&, const ArticlePreview&) = default;
};

// The template values, found by tmpl::ValueOf and tmpl::ListOf: records with the fields above
// under the same names, in the same order. The rvalue forms move the texts into the values.
tmpl::Value ToTemplateValue(const Article& article);
tmpl::Value ToTemplateValue(Article&& article);
tmpl::Value ToTemplateValue(const ArticlePreview& preview);
tmpl::Value ToTemplateValue(ArticlePreview&& preview);

}  // namespace dto
