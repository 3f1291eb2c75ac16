#include "escape/markup.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>

#include "unicode/utf8.h"

namespace escape {
namespace {

constexpr auto kHtmlSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("&<>\"'\0", 6)) t[c] = true;
  return t;
}();

#if defined(__SSE2__)
// One bit per byte of the sixteen at p that HTML escaping replaces.
unsigned HtmlSpecialMask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('"')))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// The first byte in [p, end) that HTML escaping replaces, or end; begin is where the text
// starts. Page texts are long runs of letters with a rare quote or ampersand, so the scan looks at
// sixteen bytes at a time, the last ones too: a text of sixteen bytes or more ends with one block
// that overlaps bytes already seen.
const char* FindHtmlSpecial(const char* begin, const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned mask = HtmlSpecialMask(p);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
  if (p == end) return end;
  if (end - begin >= 16) {
    const char* last = end - 16;
    const unsigned mask = HtmlSpecialMask(last) >> (p - last);
    return mask != 0 ? p + __builtin_ctz(mask) : end;
  }
  // A short text: byte by byte is cheapest.
  while (p != end && !kHtmlSpecial[static_cast<unsigned char>(*p)]) ++p;
  return p;
#else
  (void)begin;
  while (p != end && !kHtmlSpecial[static_cast<unsigned char>(*p)]) ++p;
  return p;
#endif
}

// XML 1.0's Char production beyond ASCII: every scalar value but U+FFFE and U+FFFF (surrogates
// never decode from valid UTF-8).
bool IsXmlChar(char32_t code_point) { return code_point != 0xFFFE && code_point != 0xFFFF; }

}  // namespace

void AppendHtml(std::string& out, std::string_view s) {
  // Runs of text without special characters are copied whole.
  const char* p = s.data();
  const char* end = p + s.size();
  while (p != end) {
    const char* run = p;
    p = FindHtmlSpecial(s.data(), p, end);
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    switch (*p++) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:  // NUL
        out += "\xEF\xBF\xBD";
        break;
    }
  }
}

std::string Html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendHtml(out, text);
  return out;
}

void AppendXml(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // A byte that starts no valid sequence is dropped alone, and decoding goes on after it.
      auto decoded = unicode::DecodeFirst(text.substr(i));
      if (!decoded) {
        ++i;
        continue;
      }
      if (IsXmlChar(decoded->code_point)) out.append(text.substr(i, decoded->length));
      i += decoded->length;
      continue;
    }
    ++i;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
}

std::string Xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendXml(out, text);
  return out;
}

}  // namespace escape
