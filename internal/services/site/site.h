#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"

// The site's public identity: the address readers reach it at, its name, its description and its
// keywords. Read once at start-up from optional settings, each falling back to the text chosen
// when the server was built, and fixed from then on.
namespace site {

struct Settings {
  // Scheme and authority, never a slash at the end: "https://blog.example.ru". Every absolute
  // link the site hands out (canonical, link previews, feed, sitemap) starts with it.
  std::string origin;
  // The host name alone, lower case: "blog.example.ru". Names the site where a host is wanted
  // (the feed's permanent entry ids, the monitoring page, error mail subjects).
  std::string host;
  // The blog's name: "headTitle" of every public page, the feed's title.
  std::string title;
  // The main page's description ("headDescription"), the feed's subtitle.
  std::string description;
  // The main page's keywords ("headKeywords").
  std::string keywords;
};

// The texts chosen when the server was built: "https://" and the build's domain, its title and
// keywords, and the main page's description "список статей".
Settings Defaults();

// The configured texts, each empty one replaced by its default. url must be an absolute http or
// https address with a host and nothing after it but an optional "/": "https://blog.example.ru",
// "http://127.0.0.1:8080/". Anything else (a path, a query, user information, another scheme,
// spaces or control characters) is refused with a message naming SITE_URL, since the links built
// from it would lead nowhere.
errors::Result<Settings> Resolve(std::string_view url, std::string_view title,
                                 std::string_view description, std::string_view keywords);

}  // namespace site
