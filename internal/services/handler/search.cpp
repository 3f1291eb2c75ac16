/*
 * Answers the search page. The raw q parameter is first classified into a kind, and only kWords
 * goes on to the repository, through ctx.Blocking; the other kinds are rendered at once. All
 * states share the "search" template and one base set of keys, and the handler adds searchMessage
 * for a refusal or searched and results after a query.
 */
#include "internal/services/handler/search.h"

#include <utility>
#include <vector>

#include "errors/propagate.h"
#include "internal/helpers/datetime.h"
#include "internal/services/handler/page.h"
#include "internal/services/handler/search_marks.h"
#include "tmpl/value.h"
#include "unicode/utf8.h"
#include "validate/text.h"

namespace handler {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

// The two Html values go into the page as markup, which is sound only because MarkedToHtml escapes
// all but its own mark elements. The kinds differ on purpose: "&lt;" in a title shows as those
// four characters, in a snippet as "<".
tmpl::Value HitValue(const models::SearchHit& hit) {
  return tmpl::Record{
      {"URL", hit.URL},
      {"Title", hit.Title},
      {"PublishTime", helpers::FormatDateStr(hit.PublishTime)},
      {"TitleHtml", tmpl::Value::SafeHtml(MarkedToHtml(hit.MarkedTitle, MarkedText::kPlain))},
      {"SnippetHtml",
       tmpl::Value::SafeHtml(MarkedToHtml(hit.MarkedSnippet, MarkedText::kHtmlText))},
  };
}

// The keys every state of the page has.
tmpl::ViewData SearchPageData(const site::Settings& site, std::string description,
                              std::string query) {
  return tmpl::ViewData{
      {"headTitle", site.title},
      {"headDescription", std::move(description)},
      {"pageTitle", "Поиск по статьям"},
      {"searchQuery", std::move(query)},
      {"noindex", true},
  };
}

std::string RefusalMessage(SearchQuery::Kind kind) {
  if (kind == SearchQuery::Kind::kTooLong) {
    return "Запрос слишком длинный: в нём может быть не больше " +
           std::to_string(kMaxSearchQueryCharacters) + " символов. Сократите его.";
  }
  return "В запросе есть символы, по которым нельзя искать. Наберите его заново.";
}

}  // namespace

SearchQuery ReadSearchQuery(const std::optional<std::string>& q) {
  if (!q) return {};
  std::string_view text = *q;
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // A non-blank character exists here, so the backward search succeeds too. For "  a b " first is
  // 2 and the last is 4, which keeps 4 - 2 + 1 = 3 characters, the inner blank included.
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  if (!validate::IsStorableText(text)) return {SearchQuery::Kind::kNotText, {}};
  // Characters count, not bytes: 200 Cyrillic letters take 400 bytes and still pass, while 201 are
  // refused. The text check has to come first, since a failed count would read as 0 and pass as
  // short.
  if (unicode::CountCodePoints(text).value_or(0) > kMaxSearchQueryCharacters) {
    return {SearchQuery::Kind::kTooLong, {}};
  }
  return {SearchQuery::Kind::kWords, std::string(text)};
}

http::AsyncHandler SearchHandler(std::shared_ptr<const SearchRepository> search,
                                 site::Settings site) {
  return [search = std::move(search), site = std::move(site)](http::Context& ctx) -> http::Task {
    // Every state of the page is for this visitor only, never for a search engine's index.
    ctx.SetHeader("X-Robots-Tag", "noindex");
    SearchQuery query = ReadSearchQuery(ctx.Query("q"));
    switch (query.kind) {
      case SearchQuery::Kind::kNone:
        co_return ctx.Render("search", SearchPageData(site, "поиск по статьям", ""), kLayout);
      case SearchQuery::Kind::kTooLong:
      case SearchQuery::Kind::kNotText: {
        // The refused text is not shown back: ReadSearchQuery leaves it out of the result, so the
        // search box comes up empty.
        tmpl::ViewData data = SearchPageData(site, "поиск по статьям", "");
        data.Set("searchMessage", RefusalMessage(query.kind));
        ctx.SetStatus(400);
        co_return ctx.Render("search", data, kLayout);
      }
      case SearchQuery::Kind::kWords:
        break;
    }
    // The lambda may hold query by reference because query lives in the coroutine's frame, which
    // stays alive while this await is suspended. An error leaves the handler here, so a failed
    // search is not rendered as an empty result.
    CO_ASSIGN_OR_RETURN(auto hits, co_await ctx.Blocking([&] {
      return search->Search(query.text, kMaxSearchResults);
    }));
    tmpl::List results;
    results.reserve(hits.size());
    for (const auto& hit : hits) results.push_back(HitValue(hit));
    tmpl::ViewData data = SearchPageData(site, "поиск по статьям: " + query.text, query.text);
    data.Set("searched", true);
    if (!hits.empty()) {
      // The repository is asked for at most 20 hits, so a full list cannot tell exactly 20 matches
      // from more: 19 gives false, 20 gives true. With no hits the key is left unset.
      data.Set("resultsCapped", hits.size() >= static_cast<std::size_t>(kMaxSearchResults));
    }
    data.Set("results", tmpl::Value(std::move(results)));
    co_return ctx.Render("search", data, kLayout);
  };
}

}  // namespace handler
