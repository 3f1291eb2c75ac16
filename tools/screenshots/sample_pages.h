#pragma once

#include <string>
#include <vector>

#include "tmpl/value.h"

// Realistic data for every page of the site, shaped exactly as the handlers hand it to the
// templates (the same keys, the same record fields). The template tests render each of them, and
// the screenshot tool renders them to files.
namespace sample_pages {

struct Page {
  std::string name;    // a short identifier, also the file name of the rendered page
  std::string tmpl;    // template name, as the handlers use it
  std::string layout;  // layout name, empty for a page rendered on its own
  tmpl::ViewData data;
};

// The site title text of the sample pages.
inline constexpr const char* kSiteTitle = "Заметки разработчика: C++, PostgreSQL и веб";
// The address the sample site is published at, as the build's default settings give it.
inline constexpr const char* kSiteOrigin = "https://blog.example.org";

// One page per template and state worth seeing: the article list, a tag page, an article, both
// error pages, and every administration page (forms both fresh and with messages).
std::vector<Page> RealisticPages();

// The same pages with hostile texts in every field a visitor or a mistyped form can fill:
// quotes, markup, script end tags, javascript: and data: addresses. The author's own markup
// (the article body and the page titles the handlers compose) stays benign.
std::vector<Page> HostilePages();

}  // namespace sample_pages
