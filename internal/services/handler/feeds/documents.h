#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/models/article.h"
#include "internal/models/tag.h"

// The two documents for readers' programs, made from the rows the pages show. Links are absolute:
// feed readers and search engines fetch them without a page to resolve them against.
namespace feeds {

// base: the site's address without a trailing slash, "https://blog.example.org".

// An Atom feed (RFC 4287) of the articles in the order given (newest first): id, title, link,
// publication date and, when there is one, the preview text as the summary. The feed's own
// update time is the newest publication date.
std::string AtomFeed(std::string_view base, std::string_view title,
                     const std::vector<models::ArticlePreview>& articles);

// A sitemap (sitemaps.org 0.9) of the main page, every tag page and every article.
std::string Sitemap(std::string_view base, const std::vector<models::Tag>& tags,
                    const std::vector<models::ArticlePreview>& articles);

}  // namespace feeds
