#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "timeutil/zoned_time.h"

namespace models {

// One published article found by a search, with the found words marked. The marked texts hold
// the database's own text with kMatchStart and kMatchEnd around every found word; they are not
// markup and must be escaped before they reach a page (see handler::MarkedToHtml).
struct SearchHit {
  std::int64_t ID = 0;
  std::string URL;
  timeutil::ZonedTime PublishTime;
  std::string Title;
  std::string MarkedTitle;    // the whole title, plain text as the author typed it
  std::string MarkedSnippet;  // a few fragments of the teaser and the body, the body's tags gone

  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// Private-use characters: no keyboard types them, and a stray one in an article is harmless,
// since the page pairs them up itself.
inline constexpr std::string_view kMatchStart = "\xEE\x80\x80";  // U+E000
inline constexpr std::string_view kMatchEnd = "\xEE\x80\x81";    // U+E001

}  // namespace models
