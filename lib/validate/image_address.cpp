#include "validate/image_address.h"

#include <cctype>

namespace validate {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// After "//": a host must follow, not the path, the query or the fragment at once.
bool HasHost(std::string_view rest) {
  return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#' &&
         rest.front() != '\\';
}

}  // namespace

bool IsImageAddress(std::string_view text) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (StartsWithNoCase(text, scheme)) return HasHost(text.substr(scheme.size()));
  }
  // Browsers read a backslash as a slash, so "/\host" is as much another host as "//host".
  return text.size() >= 1 && text[0] == '/' &&
         (text.size() == 1 || (text[1] != '/' && text[1] != '\\'));
}

}  // namespace validate
