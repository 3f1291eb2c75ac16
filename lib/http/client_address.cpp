/*
 * Reads address text into one 16-byte form, in which an IPv4 address and its IPv4-mapped IPv6
 * spelling are equal, and compares and prints addresses from those bytes. The proxy list is parsed
 * once and then searched by bytes. Both questions about forwarding headers look the peer up in
 * that list before they read any header, so an unlisted peer's headers have no effect. Text that
 * does not parse never matches a proxy.
 */
#include "http/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "http/text.h"

namespace http {
namespace {

// INET6_ADDRSTRLEN less its NUL: no address text is longer.
constexpr std::size_t kLongestAddressText = 45;
// The first 12 bytes of ::ffff:a.b.c.d; the four IPv4 bytes follow at offset 12.
constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

struct Parsed {
  std::array<unsigned char, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
  bool v4 = false;
};

std::optional<Parsed> ParseAddress(std::string_view text) {
  if (text.empty() || text.size() > kLongestAddressText) return std::nullopt;
  // inet_pton needs a terminated string, which a view does not promise. The length check above
  // leaves at least one zero byte after the copy.
  char terminated[kLongestAddressText + 1] = {};
  std::memcpy(terminated, text.data(), text.size());
  Parsed parsed;
  if (inet_pton(AF_INET, terminated, parsed.bytes.data() + 12) == 1) {
    std::memcpy(parsed.bytes.data(), kMappedPrefix, sizeof kMappedPrefix);
    parsed.v4 = true;
    return parsed;
  }
  if (inet_pton(AF_INET6, terminated, parsed.bytes.data()) != 1) return std::nullopt;
  parsed.v4 = std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), parsed.bytes.begin());
  return parsed;
}

std::string Text(const Parsed& parsed) {
  char out[INET6_ADDRSTRLEN] = {};
  if (parsed.v4) {
    inet_ntop(AF_INET, parsed.bytes.data() + 12, out, sizeof out);
  } else {
    inet_ntop(AF_INET6, parsed.bytes.data(), out, sizeof out);
  }
  return out;
}

// The entries of comma-separated header fields, from the last one backwards.
std::vector<std::string_view> EntriesRightToLeft(const std::vector<std::string_view>& fields) {
  // The views point into the header text and must not outlive it. Fields "a" and "b, c" give c, b,
  // a.
  std::vector<std::string_view> entries;
  for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
    std::string_view rest = *field;
    for (;;) {
      const std::size_t comma = rest.rfind(',');
      const std::string_view entry =
          text::TrimBlanks(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
      if (!entry.empty()) entries.push_back(entry);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(0, comma);
    }
  }
  return entries;
}

}  // namespace

std::optional<std::string> CanonicalAddress(std::string_view text) {
  const auto parsed = ParseAddress(text);
  if (!parsed) return std::nullopt;
  return Text(*parsed);
}

errors::Result<TrustedProxies> TrustedProxies::Parse(const std::vector<std::string>& entries) {
  TrustedProxies proxies;
  for (const std::string& entry : entries) {
    const std::string_view address = text::TrimBlanks(entry);
    if (address.empty()) continue;
    const auto bytes = BytesOf(address);
    if (!bytes) {
      return errors::Fail("trusted proxy \"" + std::string(address) + "\" is not an IP address");
    }
    proxies.addresses_.push_back(*bytes);
  }
  return proxies;
}

std::optional<TrustedProxies::Bytes> TrustedProxies::BytesOf(std::string_view address) {
  const auto parsed = ParseAddress(address);
  if (!parsed) return std::nullopt;
  return parsed->bytes;
}

bool TrustedProxies::Contains(std::string_view address) const {
  if (addresses_.empty()) return false;
  const auto bytes = BytesOf(address);
  return bytes && std::find(addresses_.begin(), addresses_.end(), *bytes) != addresses_.end();
}

std::string ClientAddressOf(std::string_view peer, const ForwardingHeaders& headers,
                            const TrustedProxies& proxies) {
  if (!proxies.Contains(peer)) return std::string(peer);
  const std::vector<std::string_view> hops = EntriesRightToLeft(headers.forwarded_for);
  std::string leftmost;
  for (std::string_view hop : hops) {
    auto address = CanonicalAddress(hop);
    // Nothing left of an unreadable entry is considered, since the chain of trusted hops breaks
    // there.
    if (!address) return std::string(peer);
    if (!proxies.Contains(*address)) return std::move(*address);
    // Overwritten at each trusted hop, so after the loop it holds the leftmost entry. It stays
    // empty only when there were no entries, and only then is X-Real-IP read.
    leftmost = std::move(*address);
  }
  if (!leftmost.empty()) return leftmost;
  const std::string_view real_ip = text::TrimBlanks(headers.real_ip);
  if (!real_ip.empty()) {
    if (auto address = CanonicalAddress(real_ip)) return std::move(*address);
  }
  return std::string(peer);
}

bool ForwardedOverTls(std::string_view peer, const ForwardingHeaders& headers,
                      const TrustedProxies& proxies) {
  if (!proxies.Contains(peer)) return false;
  // With no comma, find gives npos and substr takes the whole value.
  const std::string_view first =
      text::TrimBlanks(headers.forwarded_proto.substr(0, headers.forwarded_proto.find(',')));
  return text::EqualsNoCase(first, "https");
}

std::string LimitKey(std::string_view address) {
  auto parsed = ParseAddress(address);
  if (!parsed) return std::string(address);
  if (parsed->v4) return Text(*parsed);
  // Clears the low 64 bits: 2001:db8:1:2:aaaa::1 becomes 2001:db8:1:2::.
  std::fill(parsed->bytes.begin() + 8, parsed->bytes.end(), 0);
  return Text(*parsed) + "/64";
}

}  // namespace http
