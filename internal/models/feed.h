#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/models/nullable_text.h"
#include "internal/models/tag.h"
#include "timeutil/zoned_time.h"

namespace models {

// An article as a feed reader gets it: the whole body, its tags and when it last changed.
struct FeedEntry {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  timeutil::ZonedTime PublishTime;
  timeutil::ZonedTime UpdateTime;  // column updated_at: moves with every change of the article
  NullableText PreviewText;
  std::string Text;       // the HTML readers get
  std::vector<Tag> Tags;  // by display name

  friend bool operator==(const FeedEntry&, const FeedEntry&) = default;
};

// An article as a search engine's crawler needs it: its address and when it last changed.
struct SitemapEntry {
  std::string URL;
  timeutil::ZonedTime UpdateTime;

  friend bool operator==(const SitemapEntry&, const SitemapEntry&) = default;
};

}  // namespace models
