#pragma once

#include <string_view>

namespace validate {

// Whether text is a valid HTTP request target: "*", an absolute path ("/img/a.png?x=1"), or an
// absolute URI that starts with a scheme and a colon ("https://example.org/a", "mailto:a@b").
// The whole text must be free of control characters (C0, DEL and C1) and every "%" must start a
// two-hex-digit escape. Where "//" follows the scheme, the authority up to the next "/" must be a
// well-formed [userinfo "@"] host [":" port]: a registered name or IPv4 address, or an IPv6 (or
// IPvFuture) literal in brackets, and a port of decimal digits only. A fragment is not part of a
// request target, so any "#" fails; callers cut it off first.
bool IsRequestTarget(std::string_view text);

}  // namespace validate
