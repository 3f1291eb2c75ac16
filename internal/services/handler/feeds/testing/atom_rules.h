#pragma once

#include <string>

#include "internal/services/handler/feeds/testing/xml_document.h"

// Test support: what RFC 4287 requires of an Atom feed document and its entries, checked on a
// parsed document, and the schemas of Atom and of the sitemap protocol.
namespace feeds::testing {

// One line per broken rule; empty when the feed keeps them all: exactly one id, title and
// updated in the feed and in every entry; an author for the feed or for every entry; ids that
// are absolute IRIs; dates in RFC 3339 form; an alternate link in an entry without content; at
// most one alternate link per type; every link with an href, every category with a term.
std::string AtomViolations(const XmlDocument& doc);

// The texts of testing/sitemap.xsd and testing/atom.rng (RELAX NG) from the source tree
// (BLOG_SOURCE_DIR).
std::string SitemapSchema();
std::string AtomSchema();

// Both checks of a feed: the schema's and the rules it cannot say; empty when it keeps them all.
std::string AtomFeedViolations(const XmlDocument& doc);

}  // namespace feeds::testing
