#include "internal/repositories/search.h"

namespace repositories {

std::shared_ptr<SearchRepository> InitSearchRepository(std::shared_ptr<sql::Pool> pool) {
  return std::make_shared<SearchRepository>(std::move(pool));
}

// The found words between the two private-use marks of models::kMatchStart and kMatchEnd.
#define BLOG_SEARCH_MARKS "StartSel=\"\xEE\x80\x80\", StopSel=\"\xEE\x80\x81\""

// The best `limit` rows are chosen first and only they get snippets: ts_headline parses all the
// text it is given, the ranking only reads the stored document (db/schema.sql says how it is
// made). Snippets come from the first 40,000 characters of a body, so that a page of hits costs
// the same whatever the length of the articles; a word found only further on gets a snippet of
// the body's start. A tag cut off at that end is blanked out like the whole ones. The snippet is
// made of HTML text throughout (the teaser is plain text, so its ampersands are written as
// entities), which the page decodes once. Ties keep the newest article first.
constexpr const char* kSearch =
    "WITH q AS (SELECT websearch_to_tsquery('russian'::regconfig, $1) AS query), "
    "best AS (SELECT id, url, publish_time, title, preview_text, text, "
    "ts_rank(search_document, q.query) AS rank FROM article, q "
    "WHERE is_active = true AND search_document @@ q.query "
    "ORDER BY rank DESC, publish_time DESC, id DESC LIMIT $2) "
    "SELECT best.id, best.url, best.publish_time, best.title, "
    "ts_headline('russian'::regconfig, best.title, q.query, 'HighlightAll=true, " BLOG_SEARCH_MARKS
    "'), "
    "ts_headline('russian'::regconfig, "
    "replace(left(coalesce(best.preview_text, ''), 10000), '&', '&amp;') || ' ' || "
    "regexp_replace(left(best.text, 40000), '<[^>]*(>|$)', ' ', 'g'), q.query, "
    "'MaxFragments=2, MaxWords=30, MinWords=12, FragmentDelimiter=\" … \", " BLOG_SEARCH_MARKS
    "') "
    "FROM best, q ORDER BY best.rank DESC, best.publish_time DESC, best.id DESC";

const char* const kSearchStatement = kSearch;

#undef BLOG_SEARCH_MARKS

errors::Result<std::vector<models::SearchHit>> SearchRepository::Search(const std::string& query,
                                                                        std::int64_t limit) const {
  return pool_->QueryAll<models::SearchHit>(
      kSearch, {query, limit}, [](const sql::Row& row, models::SearchHit& hit) {
        return row.Scan(hit.ID, hit.URL, hit.PublishTime, hit.Title, hit.MarkedTitle,
                        hit.MarkedSnippet);
      });
}

}  // namespace repositories
