#include "dotenv/dotenv.h"

#include <cstdlib>
#include <utility>
#include "errors/propagate.h"

namespace dotenv {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\v\f\r\n";
constexpr std::string_view kExport = "export";
// Every reference may copy a whole earlier value, so a file that doubles a value line by line
// grows exponentially: 30 short lines would ask for gigabytes. No real setting comes near this.
constexpr std::size_t kSubstitutionLimit = 1024 * 1024;

bool IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

std::string_view TrimLeft(std::string_view s) {
  std::size_t start = s.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string_view TrimRight(std::string_view s) {
  std::size_t end = s.find_last_not_of(kBlanks);
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsKeyChar(char c) {
  char lower = LowerAscii(c);
  return (lower >= 'a' && lower <= 'z') || IsDigit(c) || c == '_' || c == '.';
}

// Names that $NAME and ${NAME} may refer to.
bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_'; }

bool IsKey(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsKeyChar(c)) return false;
  }
  return true;
}

std::string DoesNotMatch(std::string_view line) {
  return "line `" + std::string(line) + "` doesn't match format";
}

// The lines of a text one at a time, without their line ends (LF, CRLF or CR).
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}

  std::optional<std::string_view> Next() {
    if (done_) return std::nullopt;
    std::size_t end = rest_.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      done_ = true;
      return rest_;
    }
    std::string_view line = rest_.substr(0, end);
    bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
    rest_.remove_prefix(end + (crlf ? 2 : 1));
    return line;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The start of a setting: its key and the text after the separator.
struct Setting {
  std::string_view key;
  std::string_view value;
};

std::optional<Setting> MatchSetting(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsKeyChar(line[i])) ++i;
  if (i == 0) return std::nullopt;
  std::string_view key = line.substr(0, i);
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '=') {
    ++i;
  } else if (i + 1 < line.size() && line[i] == ':' && IsBlank(line[i + 1])) {
    ++i;
  } else {
    return std::nullopt;
  }
  return Setting{key, TrimLeft(line.substr(i))};
}

// The rest of a line that begins with "export" and white space.
std::optional<std::string_view> AfterExport(std::string_view line) {
  if (!line.starts_with(kExport) || line.size() == kExport.size() ||
      !IsBlank(line[kExport.size()])) {
    return std::nullopt;
  }
  return TrimLeft(line.substr(kExport.size()));
}

// A quote that could close a quoted value within one line: the first unescaped quote character
// that only blanks or a comment follow. A quote followed by anything else is "stray": it cannot
// close the value, and on a line that has no closing quote it makes the line malformed rather
// than silently running the value on into the following lines.
struct ClosingQuote {
  std::optional<std::size_t> at;
  bool stray = false;
};

ClosingQuote FindClosingQuote(std::string_view segment, char quote) {
  ClosingQuote found;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (quote == '"' && c == '\\') {
      ++i;  // the escaped character never closes the value
      continue;
    }
    if (c != quote) continue;
    std::string_view after = TrimLeft(segment.substr(i + 1));
    if (after.empty() || after.front() == '#') {
      found.at = i;
      return found;
    }
    found.stray = true;
  }
  return found;
}

// A $NAME or ${NAME} reference at the start of text.
struct Reference {
  std::string name;
  std::size_t length;
};

std::optional<Reference> MatchReference(std::string_view text) {
  if (text.size() > 1 && text[1] == '{') {
    std::size_t close = text.find('}', 2);
    if (close == std::string_view::npos || close == 2) return std::nullopt;
    std::string_view name = text.substr(2, close - 2);
    for (char c : name) {
      if (!IsNameChar(c)) return std::nullopt;
    }
    return Reference{std::string(name), close + 1};
  }
  std::size_t end = 1;
  while (end < text.size() && IsNameChar(text[end])) ++end;
  if (end == 1) return std::nullopt;
  return Reference{std::string(text.substr(1, end - 1)), end};
}

class Parser {
 public:
  Parser(std::string_view text, const Lookup& environment)
      : lines_(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text),
        environment_(environment) {}

  errors::Result<Values> Run() {
    while (std::optional<std::string_view> raw = lines_.Next()) {
      std::string_view line = Trim(*raw);
      if (line.empty() || line.front() == '#') continue;
      RETURN_IF_ERROR(ParseLine(line));
    }
    return std::move(values_);
  }

 private:
  errors::Status ParseLine(std::string_view line) {
    std::optional<Setting> setting;
    if (std::optional<std::string_view> rest = AfterExport(line)) setting = MatchSetting(*rest);
    // A key may itself be spelled "export": "export = 1" is that key, not the prefix.
    if (!setting) setting = MatchSetting(line);
    if (!setting) {
      std::optional<std::string_view> exported = AfterExport(line);
      if (exported && IsKey(*exported)) {
        if (values_.Find(*exported) != nullptr) return {};
        return errors::Fail("line `" + std::string(line) + "` has an unset variable");
      }
      return errors::Fail(DoesNotMatch(line));
    }
    ASSIGN_OR_RETURN(std::string value, ReadValue(line, setting->value));
    if (substituted_ > kSubstitutionLimit) {
      return errors::Fail("line `" + std::string(line) + "` expands to more than " +
                          std::to_string(kSubstitutionLimit) + " bytes of variables");
    }
    values_.Set(std::string(setting->key), std::move(value));
    return {};
  }

  // value is the text after the separator; a quoted value may take further lines.
  errors::Result<std::string> ReadValue(std::string_view line, std::string_view value) {
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) {
      std::string_view unquoted = TrimRight(value.substr(0, value.find('#')));
      return Expand(unquoted, /*unescape=*/false);
    }
    char quote = value.front();
    std::string body;
    std::string whole(line);  // the setting as written, for the error text
    std::string_view segment = value.substr(1);
    for (;;) {
      ClosingQuote closing = FindClosingQuote(segment, quote);
      if (closing.at) {
        body.append(segment.substr(0, *closing.at));
        break;
      }
      if (closing.stray) return errors::Fail(DoesNotMatch(whole));
      std::optional<std::string_view> next = lines_.Next();
      if (!next) return errors::Fail("missing quotes");
      body.append(segment);
      body += '\n';
      whole += '\n';
      whole += *next;
      segment = *next;
    }
    if (quote == '\'') return body;
    return Expand(body, /*unescape=*/true);
  }

  // Resolves "\$", $NAME and ${NAME}; with unescape (double quotes) also \n, \r and the
  // backslash before any other character. One pass from left to right, so that a substituted
  // value is never scanned again.
  std::string Expand(std::string_view text, bool unescape) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\\' && i + 1 < text.size()) {
        char next = text[i + 1];
        if (next == '$' || unescape) {
          out += next == 'n' && unescape ? '\n' : next == 'r' && unescape ? '\r' : next;
          ++i;
          continue;
        }
      }
      if (c == '$') {
        if (std::optional<Reference> ref = MatchReference(text.substr(i))) {
          const std::string resolved = Resolve(ref->name);
          substituted_ += resolved.size();
          // Past the limit the value is refused anyway; stop before it grows further.
          if (substituted_ > kSubstitutionLimit) return out;
          out += resolved;
          i += ref->length - 1;
          continue;
        }
      }
      out += c;
    }
    return out;
  }

  std::string Resolve(const std::string& name) const {
    if (std::optional<std::string> value = environment_(name)) return *value;
    if (const std::string* earlier = values_.Find(name)) return *earlier;
    return {};
  }

  Lines lines_;
  const Lookup& environment_;
  Values values_;
  std::size_t substituted_ = 0;  // bytes that references have inserted so far, in all values
};

}  // namespace

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

const std::string* Values::Find(std::string_view key) const {
  auto it = index_.find(LowerAscii(key));
  return it == index_.end() ? nullptr : &entries_[it->second].value;
}

void Values::Set(std::string key, std::string value) {
  auto [it, inserted] = index_.try_emplace(LowerAscii(key), entries_.size());
  if (inserted) {
    entries_.push_back({std::move(key), std::move(value)});
  } else {
    entries_[it->second] = {std::move(key), std::move(value)};
  }
}

errors::Result<Values> Parse(std::string_view text, const Lookup& environment) {
  return Parser(text, environment).Run();
}

}  // namespace dotenv
