#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/handler.h"
#include "internal/services/handler/collaborators.h"
#include "internal/services/site/site.h"

namespace handler {

// A query longer than this (in characters) is refused: no reader's question needs more, and the
// database's cost of parsing and matching grows with it.
inline constexpr std::size_t kMaxSearchQueryCharacters = 200;
// The best this many articles are shown; a blog's reader refines the query rather than paging.
inline constexpr std::int64_t kMaxSearchResults = 20;

// What the "q" parameter asks for.
struct SearchQuery {
  enum class Kind {
    kNone,     // absent or only blanks: the page with the search form alone
    kWords,    // text: the words to look for, blanks around them removed
    kTooLong,  // more than kMaxSearchQueryCharacters characters
    kNotText,  // not UTF-8, or holding a NUL: nothing the database could search for
  };
  Kind kind = Kind::kNone;
  std::string text;  // for kWords only
};

SearchQuery ReadSearchQuery(const std::optional<std::string>& q);

// "/search?q=...": template "search". Never cached: every query reads the database, so that
// distinct queries cannot fill the page cache. A refused query is answered with 400 and the page
// saying why; nothing is queried for it.
// site gives the name in the page's title.
http::AsyncHandler SearchHandler(std::shared_ptr<const SearchRepository> search,
                                 site::Settings site = site::Defaults());

}  // namespace handler
