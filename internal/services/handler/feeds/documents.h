#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/models/feed.h"
#include "internal/models/tag.h"
#include "internal/services/site/site.h"

// The two documents for readers' programs. Links are absolute, from the site's origin: feed
// readers and search engines fetch them without a page to resolve them against.
namespace feeds {

// The newest articles a feed carries: enough for a reader who polls now and then, while the
// document (every entry has its whole body) stays small enough to fetch on every poll.
inline constexpr std::int64_t kFeedEntries = 50;

// The sitemap protocol's limit of addresses in one file.
inline constexpr std::size_t kSitemapAddresses = 50000;

// An entry's permanent id: "tag:blog.example.ru,2024-03-01:article-42", from the site's host,
// the date the ids were first minted for it and the article's id, none of which an edit of the
// article changes (its slug and publication date may change; readers must not see a new entry).
std::string EntryId(std::string_view host, std::string_view minted_on, std::int64_t article_id);

// An Atom feed (RFC 4287) in Russian of the entries in the order given (newest first): the
// permanent id, title, link, publication and modification times, the preview text as the
// summary when there is one, the whole body as HTML content, and a category per tag. The
// feed's own update time is the newest modification time (the epoch for an empty feed).
std::string AtomFeed(const site::Settings& site, std::string_view minted_on,
                     const std::vector<models::FeedEntry>& entries);

// A sitemap (sitemaps.org 0.9) of the main page, every tag page and every article, the articles
// with their modification time, the main page with the newest of them; at most
// kSitemapAddresses addresses.
std::string Sitemap(std::string_view base, const std::vector<models::Tag>& tags,
                    const std::vector<models::SitemapEntry>& articles);

}  // namespace feeds
