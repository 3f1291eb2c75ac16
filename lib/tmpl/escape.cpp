#include "tmpl/escape.h"

#include <array>
#include <cstdint>

#include "escape/markup.h"
#include "tmpl/print.h"

namespace tmpl::detail {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// What replaces a value that may not stand where it would land.
constexpr std::string_view kFilteredUrl = "#ZgotmplZ";
constexpr std::string_view kFiltered = "ZgotmplZ";

constexpr bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the valid UTF-8 sequence at s[i], or 0 when it is invalid; its code point in cp.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  cp = b0 & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

void AppendUnicodeEscape(std::string& out, std::uint32_t cp) {
  out += "\\u";
  out += kHexLower[(cp >> 12) & 15];
  out += kHexLower[(cp >> 8) & 15];
  out += kHexLower[(cp >> 4) & 15];
  out += kHexLower[cp & 15];
}

void AppendJsEscaped(std::string& out, std::string_view s, bool regexp) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::uint32_t cp = 0;
      std::size_t n = DecodeUtf8(s, i, cp);
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        if (cp == 0x2028 || cp == 0x2029) {
          AppendUnicodeEscape(out, cp);
        } else {
          out.append(s.substr(i, n));
        }
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '/':
        out += "\\/";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '"':
      case '\'':
      case '<':
      case '>':
      case '&':
      case '`':
        AppendUnicodeEscape(out, c);
        continue;
      case '$':
        if (regexp) {
          out += "\\$";
        } else {
          AppendUnicodeEscape(out, c);
        }
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      AppendUnicodeEscape(out, c);
    } else if (regexp && std::string_view(".*+?^|()[]{}-").find(static_cast<char>(c)) !=
                             std::string_view::npos) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

// An unquoted attribute value: the HTML escapes, and every character that would end the value as
// a numeric character reference.
void AppendUnquotedAttrEscaped(std::string& out, std::string_view s) {
  if (s.empty()) {
    // An empty unquoted value would make the next attribute this one's value.
    out += kFiltered;
    return;
  }
  constexpr std::string_view kEndsValue = "`= \t\n\f\r";
  while (true) {
    const std::size_t at = s.find_first_of(kEndsValue);
    escape::AppendHtml(out, s.substr(0, at));
    if (at == std::string_view::npos) return;
    out += "&#";
    out += std::to_string(static_cast<int>(s[at]));
    out += ';';
    s.remove_prefix(at + 1);
  }
}

// Percent-encoding of a URL. Normalizing keeps the reserved characters (and existing %XX) so an
// address keeps its meaning; query escaping encodes all but the unreserved ones.
// Which bytes stay as they are: [0] when encoding a query, [1] when normalizing.
constexpr auto kUrlKeep = [] {
  std::array<std::array<bool, 256>, 2> keep{};
  for (int c = 0; c < 256; ++c) {
    const bool unreserved =
        IsAlnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
    keep[0][c] = unreserved;
    keep[1][c] = unreserved;
  }
  for (unsigned char c : std::string_view("!#$&*+,/:;=?@[]%")) keep[1][c] = true;
  return keep;
}();

void AppendUrlEscaped(std::string& out, std::string_view s, bool normalize) {
  const std::array<bool, 256>& keep = kUrlKeep[normalize ? 1 : 0];
  const char* p = s.data();
  const char* end = p + s.size();
  while (p != end) {
    // Runs of bytes that stay are copied whole.
    const char* run = p;
    while (p != end && keep[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    const char encoded[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(encoded, 3);
  }
}

// A srcset list: each candidate's URL filtered and normalized (a comma inside it encoded, so it
// cannot start another candidate); a descriptor may only hold letters, digits and dots.
void AppendSrcsetEscaped(std::string& out, std::string_view s) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = s.find(',', start);
    std::string_view part =
        s.substr(start, comma == std::string_view::npos ? s.npos : comma - start);
    std::size_t b = 0;
    while (b < part.size() && IsHtmlSpace(part[b])) ++b;
    std::size_t u = b;
    while (u < part.size() && !IsHtmlSpace(part[u])) ++u;
    std::string_view url = part.substr(b, u - b);
    std::string_view descriptor = part.substr(u);
    bool descriptor_ok = true;
    for (char ch : descriptor) {
      if (!IsHtmlSpace(ch) && !IsAlnum(static_cast<unsigned char>(ch)) && ch != '.') {
        descriptor_ok = false;
      }
    }
    out.append(part.substr(0, b));
    if (!IsSafeUrl(url) || !descriptor_ok) {
      out += kFilteredUrl;
    } else {
      for (char ch : url) {
        if (ch == ',') {
          out += "%2C";
        } else {
          AppendUrlEscaped(out, std::string_view(&ch, 1), true);
        }
      }
      for (char ch : descriptor) out += IsHtmlSpace(ch) ? ' ' : ch;
    }
    if (comma == std::string_view::npos) break;
    out += ',';
    start = comma + 1;
  }
}

// A CSS value outside strings must be a plain token: names, numbers, colours, lengths and lists
// of them. Anything that could open a string, a comment, a block, a function (url(), expression())
// or end the declaration is refused.
bool IsSafeCss(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c) || c >= 0x80) continue;
    if (std::string_view(" #%.,-_+").find(ch) == std::string_view::npos) return false;
  }
  std::string lower;
  for (char ch : s) {
    if (ch != '-' && ch != '_') lower += Lower(ch);
  }
  return lower.find("expression") == std::string::npos &&
         lower.find("mozbinding") == std::string::npos;
}

// CSS string escaping: everything but letters, digits and non-ASCII text as \XX followed by a
// blank (which ends the escape).
void AppendCssEscaped(std::string& out, std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c) || c >= 0x80) {
      out += ch;
      continue;
    }
    out += '\\';
    if (c >= 16) out += kHexLower[c >> 4];
    out += kHexLower[c & 15];
    out += ' ';
  }
}

void ApplyStep(std::string& out, Esc step, std::string_view s) {
  switch (step) {
    case Esc::kHtml:
    case Esc::kRcdata:
    case Esc::kAttr:
      escape::AppendHtml(out, s);
      return;
    case Esc::kAttrUnquoted:
      AppendUnquotedAttrEscaped(out, s);
      return;
    case Esc::kUrlFilter:
      out += IsSafeUrl(s) ? s : kFilteredUrl;
      return;
    case Esc::kUrlNormalize:
      AppendUrlEscaped(out, s, true);
      return;
    case Esc::kUrlQuery:
      AppendUrlEscaped(out, s, false);
      return;
    case Esc::kSrcset:
      AppendSrcsetEscaped(out, s);
      return;
    case Esc::kJsValue:
    case Esc::kJsString:
      AppendJsEscaped(out, s, false);
      return;
    case Esc::kJsRegexp:
      if (s.empty()) {
        // An empty pattern would make "//" and start a comment.
        out += "(?:)";
      } else {
        AppendJsEscaped(out, s, true);
      }
      return;
    case Esc::kCssValue:
      out += IsSafeCss(s) ? s : kFiltered;
      return;
    case Esc::kCssString:
      AppendCssEscaped(out, s);
      return;
    case Esc::kDrop:
      return;
  }
}

}  // namespace

void AppendJsStringEscaped(std::string& out, std::string_view s) { AppendJsEscaped(out, s, false); }

void AppendQueryEscaped(std::string& out, std::string_view s) {
  for (char ch : s) {
    if (ch == ' ') {
      out += '+';
    } else {
      AppendUrlEscaped(out, std::string_view(&ch, 1), false);
    }
  }
}

bool IsSafeUrl(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view scheme = url.substr(0, colon);
  // "/a:b", "?q=x:y" and "#x:y" are relative: the colon is not a scheme's.
  if (scheme.find_first_of("/?#") != std::string_view::npos) return true;
  std::string lower;
  for (char ch : scheme) lower += Lower(ch);
  return lower == "http" || lower == "https" || lower == "mailto";
}

void WriteEscaped(std::string& out, const Value& v, const Escaping& e) {
  if (e.count == 0) return AppendPrinted(out, v);
  Esc first = e.steps[0];
  if (first == Esc::kDrop) return;
  // Element text, the common case, straight into the output.
  if (first == Esc::kHtml && v.kind() == Kind::kSafeHtml) {
    if (e.count == 1) {
      out += v.AsText();
      return;
    }
  }
  thread_local std::string buffers[2];
  std::string_view cur;
  int where = -1;  // the buffer holding cur, or -1 for the value itself
  std::size_t k = 0;
  if (first == Esc::kJsValue) {
    std::string& dst = e.count == 1 ? out : buffers[0];
    if (e.count > 1) dst.clear();
    AppendJsValue(dst, v);
    if (e.count == 1) return;
    cur = dst;
    where = 0;
    k = 1;
  } else if (first == Esc::kHtml && v.kind() == Kind::kSafeHtml) {
    cur = v.AsText();
    k = 1;
  } else if (v.kind() == Kind::kText) {
    cur = v.AsText();
  } else {
    cur = PrintedView(v, buffers[0]);
    if (cur.data() == buffers[0].data()) where = 0;
  }
  for (; k < e.count; ++k) {
    if (k + 1 == e.count) return ApplyStep(out, e.steps[k], cur);
    int next = where == 0 ? 1 : 0;
    std::string& dst = buffers[next];
    dst.clear();
    ApplyStep(dst, e.steps[k], cur);
    cur = dst;
    where = next;
  }
  out += cur;
}

}  // namespace tmpl::detail
