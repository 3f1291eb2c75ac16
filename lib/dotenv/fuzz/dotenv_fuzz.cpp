// Arbitrary bytes as a configuration file. Whatever parses must be a set of well-formed keys,
// unique without case, each found again by Find; and writing the result back out in single
// quotes (which are literal) must parse to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dotenv/dotenv.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::optional<std::string> Environment(const std::string& name) {
  static const std::map<std::string, std::string> variables = {
      {"HOME", "/home/blog"}, {"EMPTY", ""}, {"QUOTED", "it's \"here\""}, {"DOLLAR", "$HOME"}};
  auto it = variables.find(name);
  if (it == variables.end()) return std::nullopt;
  return it->second;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const char l = Lower(std::string_view(&c, 1))[0];
    if (!((l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) return false;
  }
  return true;
}

constexpr std::string_view kBlanks = " \t\v\f\r\n";

// Values that single quotes carry through unchanged: no quote of their own, no carriage return
// (line ends are read as LF) and no blank right before a line feed (lines are trimmed).
bool WritableInSingleQuotes(std::string_view value) {
  if (value.find_first_of("'\r") != std::string_view::npos) return false;
  for (std::size_t at = value.find('\n'); at != std::string_view::npos;
       at = value.find('\n', at + 1)) {
    if (at > 0 && kBlanks.find(value[at - 1]) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = dotenv::Parse(text, Environment);
  if (!parsed) {
    Check(!parsed.error().Text().empty());
    return 0;
  }
  std::map<std::string, std::string> seen;
  std::string written;
  bool writable = true;
  for (const dotenv::Entry& entry : parsed->Entries()) {
    Check(IsKey(entry.key));
    Check(seen.emplace(Lower(entry.key), entry.value).second);
    const std::string* found = parsed->Find(Lower(entry.key));
    Check(found != nullptr && *found == entry.value);
    writable = writable && WritableInSingleQuotes(entry.value);
    written += entry.key + "='" + entry.value + "'\n";
  }
  if (!writable) return 0;
  const auto reread = dotenv::Parse(written, Environment);
  Check(reread.has_value());
  Check(reread->Entries().size() == parsed->Entries().size());
  for (std::size_t i = 0; i < reread->Entries().size(); ++i) {
    Check(reread->Entries()[i].key == parsed->Entries()[i].key);
    Check(reread->Entries()[i].value == parsed->Entries()[i].value);
  }
  return 0;
}
