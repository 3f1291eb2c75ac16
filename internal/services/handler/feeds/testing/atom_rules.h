#pragma once

#include <string>

#include "internal/services/handler/feeds/testing/xml_document.h"

// Test support: what RFC 4287 requires of an Atom feed document and its entries, checked on a
// parsed document, and the sitemap protocol's schema.
namespace feeds::testing {

// One line per broken rule; empty when the feed keeps them all: exactly one id, title and
// updated in the feed and in every entry; an author for the feed or for every entry; ids that
// are absolute IRIs; dates in RFC 3339 form; an alternate link in an entry without content; at
// most one alternate link per type; every link with an href, every category with a term.
std::string AtomViolations(const XmlDocument& doc);

// The text of testing/sitemap.xsd from the source tree (BLOG_SOURCE_DIR).
std::string SitemapSchema();

}  // namespace feeds::testing
