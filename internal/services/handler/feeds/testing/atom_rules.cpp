/*
 * Checks a parsed feed against Atom's rules by counting and matching what XPath selects, and
 * gathers one line of text per broken rule. The rules shared by feed and entry run on a path
 * prefix, first for the feed and then for each entry in turn; rules about entries alone follow.
 * Findings are appended to one string, so a single run reports them all. AtomFeedViolations puts
 * the schema's findings before these, with the schema read from the source tree.
 */
#include "internal/services/handler/feeds/testing/atom_rules.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace feeds::testing {
namespace {

// Used with regex_match, so the whole string must fit. It checks the form alone, not whether the
// month or hour is in range.
const std::regex kRfc3339(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2}))");
const std::regex kAbsoluteIri(R"([A-Za-z][A-Za-z0-9+.-]*:[^\s]+)");

// Reports both a missing and a repeated element, with the number found.
void CheckOne(const XmlDocument& doc, const std::string& parent, const std::string& name,
              std::string& out) {
  auto values = doc.Values(parent + "/atom:" + name);
  if (values.size() != 1) {
    out += parent + ": " + std::to_string(values.size()) + " atom:" + name + ", not one\n";
  }
}

// The parent is an XPath that selects one element, so that the counts belong to that element
// alone.
void CheckCommon(const XmlDocument& doc, const std::string& parent, std::string& out) {
  for (const char* name : {"id", "title", "updated"}) CheckOne(doc, parent, name, out);
  for (const auto& id : doc.Values(parent + "/atom:id")) {
    if (!std::regex_match(id, kAbsoluteIri)) out += parent + ": id not an IRI: " + id + "\n";
  }
  for (const char* name : {"updated", "published"}) {
    for (const auto& date : doc.Values(parent + "/atom:" + name)) {
      if (!std::regex_match(date, kRfc3339)) out += parent + ": bad date " + date + "\n";
    }
  }
  std::set<std::string> alternate_types;
  auto types = doc.Values(parent + "/atom:link[not(@rel) or @rel='alternate']/@type");
  for (const auto& type : types) {
    // The insert fails for a type already seen, which marks the second link of that type.
    if (!alternate_types.insert(type).second)
      out += parent + ": two alternate links " + type + "\n";
  }
  // An element without text still yields an empty string from Values, so an empty list really
  // means that no such link exists.
  if (!doc.Values(parent + "/atom:link[not(@href)]").empty())
    out += parent + ": link without href\n";
  if (!doc.Values(parent + "/atom:category[not(@term)]").empty()) {
    out += parent + ": category without term\n";
  }
  if (!doc.Values(parent + "/atom:author[not(atom:name)]").empty()) {
    out += parent + ": author without name\n";
  }
}

}  // namespace

// The parse is checked first because Values returns nothing for a failed one; a wrong root ends
// the check, as the paths below would match nothing.
std::string AtomViolations(const XmlDocument& doc) {
  if (!doc.Ok()) return "not well-formed: " + doc.Errors();
  std::string out;
  if (doc.Values("/atom:feed").size() != 1) return "the root is not atom:feed\n";
  CheckCommon(doc, "/atom:feed", out);
  const bool feed_author = !doc.Values("/atom:feed/atom:author").empty();
  const std::size_t entries = doc.Values("/atom:feed/atom:entry").size();
  for (std::size_t i = 1; i <= entries; ++i) {
    const std::string entry = "/atom:feed/atom:entry[" + std::to_string(i) + "]";
    CheckCommon(doc, entry, out);
    // An author in the feed covers every entry; otherwise each must name its own.
    if (!feed_author && doc.Values(entry + "/atom:author").empty()) {
      out += entry + ": no author here nor in the feed\n";
    }
    if (doc.Values(entry + "/atom:content").empty() &&
        doc.Values(entry + "/atom:link[not(@rel) or @rel='alternate']").empty()) {
      out += entry + ": neither content nor an alternate link\n";
    }
    if (doc.Values(entry + "/atom:content").size() > 1) out += entry + ": two contents\n";
    if (doc.Values(entry + "/atom:summary").size() > 1) out += entry + ": two summaries\n";
  }
  return out;
}

namespace {

// Falls back to the current directory when the variable is unset. A file that cannot be opened
// gives empty text, not an error at this point.
std::string TestingFile(const std::string& name) {
  const char* root = std::getenv("BLOG_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/internal/services/handler/feeds/testing/" +
                   name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string SitemapSchema() { return TestingFile("sitemap.xsd"); }
std::string AtomSchema() { return TestingFile("atom.rng"); }

// Both checks always run, so a malformed document is reported by each.
std::string AtomFeedViolations(const XmlDocument& doc) {
  return doc.RelaxNgViolations(AtomSchema()) + AtomViolations(doc);
}

}  // namespace feeds::testing
