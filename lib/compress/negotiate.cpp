#include <algorithm>
#include <cstddef>
#include <string_view>

#include "compress/compress.h"

namespace compress {
namespace {

// A q-value in thousandths; kUnset when the field did not name the coding.
constexpr int kUnset = -1;
constexpr int kDefaultWeight = 1000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The token characters of RFC 9110, section 5.6.2.
bool IsTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Takes the leading run of token characters off text.
std::string_view TakeToken(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && IsTokenChar(text[n])) ++n;
  const std::string_view token = text.substr(0, n);
  text.remove_prefix(n);
  return token;
}

// qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] ), in thousandths; kUnset when
// malformed.
int ParseWeight(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return kUnset;
  const bool one = text[0] == '1';
  if (text.size() == 1) return one ? 1000 : 0;
  if (text[1] != '.' || text.size() > 5) return kUnset;
  int value = 0;
  int scale = 100;
  for (const char c : text.substr(2)) {
    if (c < '0' || c > '9' || (one && c != '0')) return kUnset;
    value += (c - '0') * scale;
    scale /= 10;
  }
  return one ? 1000 : value;
}

struct Element {
  std::string_view coding;
  int weight = kDefaultWeight;
};

// One list element: a coding and at most one ";q=" weight. False when it does not follow the
// grammar (other parameters included: the field defines none).
bool ParseElement(std::string_view text, Element& element) {
  element.coding = TakeToken(text);
  if (element.coding.empty()) return false;
  text = TrimBlanks(text);
  if (text.empty()) return true;
  if (text.front() != ';') return false;
  text = TrimBlanks(text.substr(1));
  if (text.size() < 2 || (text[0] != 'q' && text[0] != 'Q') || text[1] != '=') return false;
  element.weight = ParseWeight(text.substr(2));
  return element.weight != kUnset;
}

struct Weights {
  int brotli = kUnset;
  int gzip = kUnset;
  int identity = kUnset;
  int any = kUnset;

  void Note(const Element& element) {
    int* slot = nullptr;
    if (EqualsNoCase(element.coding, "br")) {
      slot = &brotli;
    } else if (EqualsNoCase(element.coding, "gzip") || EqualsNoCase(element.coding, "x-gzip")) {
      slot = &gzip;
    } else if (EqualsNoCase(element.coding, "identity")) {
      slot = &identity;
    } else if (element.coding == "*") {
      slot = &any;
    }
    if (slot != nullptr && *slot == kUnset) *slot = element.weight;
  }

  // A coding the field does not name takes the weight of "*"; without "*" it is unacceptable,
  // and identity, acceptable whatever the field says, is then the least preferred.
  int Of(int named) const { return named != kUnset ? named : std::max(any, 0); }
};

}  // namespace

Coding Negotiate(std::string_view accept_encoding) {
  Weights weights;
  while (!accept_encoding.empty()) {
    const std::size_t comma = accept_encoding.find(',');
    const std::string_view item = TrimBlanks(accept_encoding.substr(0, comma));
    accept_encoding.remove_prefix(comma == std::string_view::npos ? accept_encoding.size()
                                                                  : comma + 1);
    Element element;
    if (!item.empty() && ParseElement(item, element)) weights.Note(element);
  }
  const int brotli = weights.Of(weights.brotli);
  const int gzip = weights.Of(weights.gzip);
  const int best = std::max(brotli, gzip);
  if (best == 0 || weights.Of(weights.identity) > best) return Coding::kIdentity;
  return brotli == best ? Coding::kBrotli : Coding::kGzip;
}

std::string_view Token(Coding coding) {
  switch (coding) {
    case Coding::kGzip:
      return "gzip";
    case Coding::kBrotli:
      return "br";
    case Coding::kIdentity:
      break;
  }
  return "";
}

}  // namespace compress
