#include "internal/services/handler/feeds/documents.h"

#include "escape/markup.h"
#include "internal/services/handler/feeds/xml_text.h"

namespace feeds {
namespace {

std::string ArticleLink(std::string_view base, const models::ArticlePreview& article) {
  return std::string(base) + "/article/" + PathSegment(article.URL);
}

}  // namespace

std::string AtomFeed(std::string_view base, std::string_view title,
                     const std::vector<models::ArticlePreview>& articles) {
  // A feed without entries still needs an update time; the epoch says "never".
  timeutil::ZonedTime updated;
  for (const auto& article : articles) {
    if (article.PublishTime.instant > updated.instant) updated = article.PublishTime;
  }
  const std::string home = escape::Xml(std::string(base) + "/");
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out += "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
  out += "  <id>" + home + "</id>\n";
  out += "  <title>" + escape::Xml(title) + "</title>\n";
  out += "  <link rel=\"self\" type=\"application/atom+xml\" href=\"" +
         escape::Xml(std::string(base) + "/feed.xml") + "\"/>\n";
  out += "  <link rel=\"alternate\" type=\"text/html\" href=\"" + home + "\"/>\n";
  out += "  <updated>" + Rfc3339(updated) + "</updated>\n";
  out += "  <author><name>" + escape::Xml(title) + "</name></author>\n";
  for (const auto& article : articles) {
    const std::string link = escape::Xml(ArticleLink(base, article));
    const std::string published = Rfc3339(article.PublishTime);
    out += "  <entry>\n";
    out += "    <id>" + link + "</id>\n";
    out += "    <title>" + escape::Xml(article.Title) + "</title>\n";
    out += "    <link rel=\"alternate\" type=\"text/html\" href=\"" + link + "\"/>\n";
    out += "    <published>" + published + "</published>\n";
    out += "    <updated>" + published + "</updated>\n";
    if (article.PreviewText.Valid && !article.PreviewText.Text.empty()) {
      out += "    <summary type=\"text\">" + escape::Xml(article.PreviewText.Text) + "</summary>\n";
    }
    out += "  </entry>\n";
  }
  out += "</feed>\n";
  return out;
}

std::string Sitemap(std::string_view base, const std::vector<models::Tag>& tags,
                    const std::vector<models::ArticlePreview>& articles) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out += "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  out += "  <url><loc>" + escape::Xml(std::string(base) + "/") + "</loc></url>\n";
  for (const auto& tag : tags) {
    out += "  <url><loc>" + escape::Xml(std::string(base) + "/tag/" + PathSegment(tag.URL)) +
           "</loc></url>\n";
  }
  for (const auto& article : articles) {
    out += "  <url><loc>" + escape::Xml(ArticleLink(base, article)) + "</loc><lastmod>" +
           Rfc3339(article.PublishTime) + "</lastmod></url>\n";
  }
  out += "</urlset>\n";
  return out;
}

}  // namespace feeds
