#pragma once

#include <string_view>

namespace validate {

// Whether text may be printed as the address of an image: an absolute "http://" or "https://"
// address with a host, or a path from the site's root ("/img/a.png"). Every other scheme is
// refused ("javascript:", "data:", "vbscript:" and the like would run or carry content in a
// reader's context), and so are "//host/..." and "/\host/...", which a browser resolves to another
// host. The scheme compares without case. The text is otherwise taken as it is: this is a filter
// on top of the uri rule, not a replacement for it.
bool IsImageAddress(std::string_view text);

}  // namespace validate
