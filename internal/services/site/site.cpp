/*
 * Turns the optional settings into the site's identity. Resolve starts from Defaults and
 * overwrites only what was given; a url goes through ParseOrigin, which takes it apart piece by
 * piece (scheme, one final slash, host, port) and refuses what does not fit. Origin and host come
 * out of the same parse, so they name the same place. An unusable url fails the whole call instead
 * of falling back to the default.
 */
#include "internal/services/site/site.h"

#include <algorithm>
#include <cctype>

#include "internal/server/site.h"

namespace site {
namespace {

constexpr std::string_view kDefaultDescription = "список статей";

bool IsHostCharacter(char c) {
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // bytes beyond ASCII.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
}

errors::Error BadURL(std::string_view url, std::string_view why) {
  return errors::Error(
      "SITE_URL \"" + std::string(url) + "\" " + std::string(why) +
      ": give the public address as scheme and host, e.g. https://blog.example.ru");
}

struct Origin {
  std::string origin;
  std::string host;
};

errors::Result<Origin> ParseOrigin(std::string_view url) {
  std::string_view rest = url;
  std::string scheme;
  for (std::string_view candidate : {"https://", "http://"}) {
    if (rest.size() >= candidate.size() &&
        std::equal(candidate.begin(), candidate.end(), rest.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      scheme = std::string(candidate);
      rest.remove_prefix(candidate.size());
      break;
    }
  }
  if (scheme.empty()) return errors::Fail(BadURL(url, "is not an http or https address"));
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  const std::size_t colon = rest.find(':');
  // Without a colon this is all of `rest`, so a path, a query or an "@" lands in the host and
  // fails the character check.
  std::string_view host = rest.substr(0, colon);
  if (host.empty()) return errors::Fail(BadURL(url, "has no host"));
  if (!std::all_of(host.begin(), host.end(), IsHostCharacter) || host.front() == '.' ||
      host.front() == '-') {
    return errors::Fail(BadURL(url, "has a path, a query or characters a host name cannot have"));
  }
  if (colon != std::string_view::npos) {
    std::string_view port = rest.substr(colon + 1);
    // Five digits at most also keep std::stoi from overflowing: 99999 is the largest value it
    // sees.
    const bool digits =
        !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
    if (!digits || std::stoi(std::string(port)) > 65535) {
      return errors::Fail(BadURL(url, "has a port that is not a number up to 65535"));
    }
  }
  std::string lower_host(host);
  std::transform(lower_host.begin(), lower_host.end(), lower_host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string authority = lower_host + std::string(rest.substr(host.size()));
  return Origin{scheme + authority, lower_host};
}

}  // namespace

Settings Defaults() {
  return Settings{
      .origin = "https://" + std::string(kDomain),
      .host = std::string(kDomain),
      .title = std::string(kTitle),
      .description = std::string(kDefaultDescription),
      .keywords = std::string(kDefaultKeywords),
  };
}

errors::Result<Settings> Resolve(std::string_view url, std::string_view title,
                                 std::string_view description, std::string_view keywords) {
  Settings settings = Defaults();
  if (!url.empty()) {
    errors::Result<Origin> origin = ParseOrigin(url);
    if (!origin) return errors::Fail(std::move(origin.error()));
    settings.origin = std::move(origin->origin);
    settings.host = std::move(origin->host);
  }
  if (!title.empty()) settings.title = std::string(title);
  if (!description.empty()) settings.description = std::string(description);
  if (!keywords.empty()) settings.keywords = std::string(keywords);
  return settings;
}

}  // namespace site
