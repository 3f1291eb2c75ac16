#pragma once

#include <cstdint>
#include <string>

#include "internal/models/nullable_text.h"
#include "timeutil/zoned_time.h"

namespace models {

// One row of table article, all columns. Page templates read these fields by name.
struct Article {
  std::int64_t ID = 0;
  std::string URL;  // the slug of "/article/:article"
  std::string Title;
  timeutil::ZonedTime PublishTime;  // as the database delivered it; lists are newest first
  std::string Text;                 // the body as the author typed it
  NullableText PreviewText;         // the teaser of article lists
  bool IsActive = false;            // published: only active articles reach public pages
  NullableText Image;               // address of the article's picture
  NullableText MetaKeywords;
  NullableText MetaDescription;  // column meta_desc

  friend bool operator==(const Article&, const Article&) = default;
};

// The list projection of an article row: no body, no meta texts, no flag.
struct ArticlePreview {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  timeutil::ZonedTime PublishTime;
  NullableText PreviewText;
  NullableText Image;

  friend bool operator==(const ArticlePreview&, const ArticlePreview&) = default;
};

}  // namespace models
