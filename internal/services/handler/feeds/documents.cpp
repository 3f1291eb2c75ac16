/*
 * Writes the Atom feed and the sitemap as XML text, appending piece by piece to one string. Both
 * functions work only on the settings and lists they are given and query nothing. Links are built
 * in two steps that must keep their order: the slug is percent-encoded for the address first, then
 * the whole address is escaped for XML where it is written out.
 */
#include "internal/services/handler/feeds/documents.h"

#include <fmt/format.h>

#include "escape/markup.h"
#include "http/url_encoding.h"
#include "timeutil/rfc3339.h"

namespace feeds {
namespace {

// The result is not yet escaped for XML; each caller does that.
std::string ArticleLink(std::string_view base, std::string_view slug) {
  return std::string(base) + "/article/" + http::PercentEncodeSegment(slug);
}

std::string TagLink(std::string_view base, std::string_view slug) {
  return std::string(base) + "/tag/" + http::PercentEncodeSegment(slug);
}

// Appends one article to the feed. The link is escaped once and serves both as the alternate link
// and as the base of the content. The body is HTML carried as text, so its markup is escaped: <p>
// is written as &lt;p&gt;, and a feed reader turns it back.
void AppendEntry(std::string& out, const site::Settings& site, std::string_view minted_on,
                 const models::FeedEntry& entry) {
  const std::string link = escape::Xml(ArticleLink(site.origin, entry.URL));
  const std::string tag_scheme = escape::Xml(site.origin + "/tag/");
  out += "  <entry>\n";
  out += "    <id>" + escape::Xml(EntryId(site.host, minted_on, entry.ID)) + "</id>\n";
  out += "    <title>" + escape::Xml(entry.Title) + "</title>\n";
  out += "    <link rel=\"alternate\" type=\"text/html\" href=\"" + link + "\"/>\n";
  out += "    <published>" + timeutil::Rfc3339(entry.PublishTime) + "</published>\n";
  out += "    <updated>" + timeutil::Rfc3339(entry.UpdateTime) + "</updated>\n";
  for (const auto& tag : entry.Tags) {
    // The term is the slug without percent-encoding, escaped for XML only.
    out += "    <category term=\"" + escape::Xml(tag.URL) + "\" scheme=\"" + tag_scheme +
           "\" label=\"" + escape::Xml(tag.Tag) + "\"/>\n";
  }
  // A preview that is null and one that is empty are treated alike: the summary is left out.
  if (entry.PreviewText.Valid && !entry.PreviewText.Text.empty()) {
    out += "    <summary type=\"text\">" + escape::Xml(entry.PreviewText.Text) + "</summary>\n";
  }
  // Relative addresses in the body (pictures under /media/) resolve against the article's page.
  out += "    <content type=\"html\" xml:base=\"" + link + "\">" + escape::Xml(entry.Text) +
         "</content>\n";
  out += "  </entry>\n";
}

}  // namespace

// Built from the article's id and not its slug, so a renamed article keeps its entry id. A change
// of host or minted_on would make feed readers take the old entries for new ones.
std::string EntryId(std::string_view host, std::string_view minted_on, std::int64_t article_id) {
  return fmt::format("tag:{},{}:article-{}", host, minted_on, article_id);
}

std::string AtomFeed(const site::Settings& site, std::string_view minted_on,
                     const std::vector<models::FeedEntry>& entries) {
  // A feed without entries still needs an update time; the epoch says "never".
  timeutil::ZonedTime updated;
  // The latest update can belong to any entry, as a list ordered by publication says nothing about
  // edits: update times 10, 30 and 20 give 30.
  for (const auto& entry : entries) {
    if (entry.UpdateTime.instant > updated.instant) updated = entry.UpdateTime;
  }
  const std::string home = escape::Xml(site.origin + "/");
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out += "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"ru\">\n";
  out += "  <id>" + home + "</id>\n";
  out += "  <title>" + escape::Xml(site.title) + "</title>\n";
  if (!site.description.empty()) {
    out += "  <subtitle>" + escape::Xml(site.description) + "</subtitle>\n";
  }
  out += "  <link rel=\"self\" type=\"application/atom+xml\" href=\"" +
         escape::Xml(site.origin + "/feed.xml") + "\"/>\n";
  out += "  <link rel=\"alternate\" type=\"text/html\" href=\"" + home + "\"/>\n";
  out += "  <updated>" + timeutil::Rfc3339(updated) + "</updated>\n";
  // Atom wants an author on each entry unless the feed names one; the entries carry none, so this
  // line covers them.
  out += "  <author><name>" + escape::Xml(site.title) + "</name></author>\n";
  for (const auto& entry : entries) AppendEntry(out, site, minted_on, entry);
  out += "</feed>\n";
  return out;
}

std::string Sitemap(std::string_view base, const std::vector<models::Tag>& tags,
                    const std::vector<models::SitemapEntry>& articles) {
  // Counts the addresses that may still be added. With a limit of 5 it starts at 4, and three tags
  // then leave room for one article.
  std::size_t room = kSitemapAddresses - 1;  // the main page's
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out += "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  out += "  <url><loc>" + escape::Xml(std::string(base) + "/") + "</loc>";
  // The main page lists the articles: it changed when the newest of them did.
  const models::SitemapEntry* newest = nullptr;
  // Looks through all the articles, including those that may not fit below.
  for (const auto& article : articles) {
    if (newest == nullptr || article.UpdateTime.instant > newest->UpdateTime.instant) {
      newest = &article;
    }
  }
  if (newest != nullptr) out += "<lastmod>" + timeutil::Rfc3339(newest->UpdateTime) + "</lastmod>";
  out += "</url>\n";
  for (const auto& tag : tags) {
    if (room == 0) break;
    --room;
    out += "  <url><loc>" + escape::Xml(TagLink(base, tag.URL)) + "</loc></url>\n";
  }
  // Tags have taken their share by now, so when room runs out it is the articles at the end of the
  // list that are dropped.
  for (const auto& article : articles) {
    if (room == 0) break;
    --room;
    out += "  <url><loc>" + escape::Xml(ArticleLink(base, article.URL)) + "</loc><lastmod>" +
           timeutil::Rfc3339(article.UpdateTime) + "</lastmod></url>\n";
  }
  out += "</urlset>\n";
  return out;
}

}  // namespace feeds
