#pragma once

#include <cstdint>
#include <string>

namespace models {

// One row of table article_source: what the author wrote when the article's body is rendered from
// another format than HTML. The article's own text column keeps the HTML that readers get;
// html_sha256 is the digest of that HTML when it was rendered from this source, so that a body
// changed elsewhere afterwards (an HTML form, the database by hand) is told from a current one.
struct ArticleSource {
  std::int64_t ArticleID = 0;
  std::string Format;      // "markdown"
  std::string Source;      // the text as the author wrote it
  std::string HTMLSha256;  // lower-case hexadecimal

  friend bool operator==(const ArticleSource&, const ArticleSource&) = default;
};

}  // namespace models
