/*
 * Decodes and encodes percent-escaped text and splits form data into pairs. Both form readers take
 * raw pieces from NextPiece, cut them with SplitPiece and only then decode, so an escaped
 * separator stays data: "a=1%262" gives the value "1&2". ParseUrlEncoded stores the whole list,
 * while VisitUrlEncoded hands over one pair at a time.
 */
#include "http/url_encoding.h"

#include "http/error.h"

namespace http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the decoding of `text` to `out`.
void AppendDecoded(std::string& out, std::string_view text, bool plus_as_space) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Two more characters must exist: in "%4" the test is 2 < 2, so the '%' is copied as it
    // stands.
    if (c == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%4a" gives 4 * 16 + 10 = 74, 'J'. Skipping both digits means output is not decoded
        // again: "%2541" becomes "%41".
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
}

// The next non-empty piece between '&'s, taken off the front of `text`; empty when none is left.
// Every call moves forward, so walking all pieces is one pass over the text.
std::string_view NextPiece(std::string_view& text) {
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (!piece.empty()) return piece;
  }
  return {};
}

std::pair<std::string_view, std::string_view> SplitPiece(std::string_view piece) {
  // Only the first '=' separates, so "a=b=c" is the name "a" with the value "b=c".
  const std::size_t eq = piece.find('=');
  if (eq == std::string_view::npos) return {piece, {}};
  return {piece.substr(0, eq), piece.substr(eq + 1)};
}

}  // namespace

std::string PercentEncodeSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char c : segment) {
    // Unsigned, because a negative char shifted right would index before the start of kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string PercentDecode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  AppendDecoded(out, text, plus_as_space);
  return out;
}

errors::Result<Values> ParseUrlEncoded(std::string_view text, std::size_t max_fields) {
  std::size_t count = 0;
  for (std::string_view rest = text; !NextPiece(rest).empty();) {
    // Exactly max_fields pieces pass; the next one stops the count at once. Empty pieces do not
    // count, so "a=1&&b=2" has two.
    if (++count > max_fields) {
      return errors::Fail(
          FrameworkError(413, "form with more than " + std::to_string(max_fields) + " fields"));
    }
  }
  Values values;
  values.reserve(count);
  for (std::string_view rest = text, piece; !(piece = NextPiece(rest)).empty();) {
    const auto [name, value] = SplitPiece(piece);
    values.emplace_back(PercentDecode(name, true), PercentDecode(value, true));
  }
  return values;
}

void VisitUrlEncoded(std::string_view text,
                     const std::function<bool(std::string_view, std::string_view)>& visit) {
  std::string name;
  std::string value;
  for (std::string_view piece; !(piece = NextPiece(text)).empty();) {
    const auto [raw_name, raw_value] = SplitPiece(piece);
    // AppendDecoded adds to what is there, so the previous pair must be cleared first.
    name.clear();
    value.clear();
    AppendDecoded(name, raw_name, true);
    AppendDecoded(value, raw_value, true);
    if (!visit(name, value)) return;
  }
}

}  // namespace http
