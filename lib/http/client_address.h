#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

// Who sent a request. The TCP peer is the client, unless the peer is a proxy that the operator
// named as trusted: then the client is the address that proxy forwards. Forwarding headers are
// plain request headers that anybody can write, so they are believed only from such a peer, and
// of X-Forwarded-For only the part that trusted proxies wrote: each proxy appends the address it
// saw at the right end, so reading from the right the first address that is not itself a trusted
// proxy is the client, while anything further left may be the client's own invention.
namespace http {

// The canonical text of an IPv4 or IPv6 address ("192.0.2.1", "2001:db8::1"; an IPv4-mapped IPv6
// address gives its IPv4 form); nullopt for anything else: names, ports, brackets, zone indexes,
// leading zeros, blanks.
std::optional<std::string> CanonicalAddress(std::string_view text);

class TrustedProxies {
 public:
  // None: every peer is the client itself.
  TrustedProxies() = default;

  // Every entry an IPv4 or IPv6 address; blanks around an entry are ignored and empty entries
  // skipped. Fails naming the first entry that is not an address.
  static errors::Result<TrustedProxies> Parse(const std::vector<std::string>& entries);

  bool Empty() const { return addresses_.empty(); }
  // Whether the address (in any textual form CanonicalAddress reads) is one of the proxies.
  bool Contains(std::string_view address) const;

 private:
  using Bytes = std::array<unsigned char, 16>;  // IPv4 as IPv4-mapped IPv6
  static std::optional<Bytes> BytesOf(std::string_view address);
  std::vector<Bytes> addresses_;
};

// What a proxy may have told about the request, as the request carries it.
struct ForwardingHeaders {
  std::vector<std::string_view> forwarded_for;  // every X-Forwarded-For field, in order
  std::string_view real_ip;                     // X-Real-IP
  std::string_view forwarded_proto;             // X-Forwarded-Proto
};

// The client's address. For a peer that is not a trusted proxy: the peer. For a trusted one: the
// rightmost X-Forwarded-For entry that is not a trusted proxy (the leftmost when all of them
// are); without X-Forwarded-For, X-Real-IP; without either, the peer. An entry that is not an
// address where the client's should be makes the peer the answer: the chain cannot be read.
// Linear in the length of the headers.
std::string ClientAddressOf(std::string_view peer, const ForwardingHeaders& headers,
                            const TrustedProxies& proxies);

// Whether the client's own connection was encrypted, as far as a trusted peer says so: its
// X-Forwarded-Proto (the first entry, which the proxy facing the client wrote) is "https".
bool ForwardedOverTls(std::string_view peer, const ForwardingHeaders& headers,
                      const TrustedProxies& proxies);

// The key under which limits per client count an address: an IPv4 address itself, an IPv6
// address its /64 network ("2001:db8:1:2::/64"), which one subscriber usually holds whole, so
// that hopping between its addresses gains no fresh budget. Other text stays as it is.
std::string LimitKey(std::string_view address);

}  // namespace http
