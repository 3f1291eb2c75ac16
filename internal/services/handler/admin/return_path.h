#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/context.h"

// Where signing in may send the author back to: the page of the administration area that the
// author was on when the session ended (the editor asks for it with the field "next"). Only a
// path inside the area is ever followed, so that a link to the sign-in page cannot send anyone
// elsewhere after signing in.
namespace admin {

// The longest path followed, in bytes.
inline constexpr std::size_t kLongestReturnPath = 2048;

// Whether `path` is a path of the administration area to return to: it begins with "/admin/";
// it has no "//" and no backslash (which browsers read as a slash) anywhere, so it can never be
// read as another host; it has printable ASCII only, no dot segment ("/../", also escaped)
// that would step out of the area, and at most kLongestReturnPath bytes; and it is not the
// sign-in or sign-out page.
bool IsReturnPath(std::string_view path);

// The request's "next" (the posted field, or the query parameter of the sign-in page's address),
// when it is a path to return to.
std::optional<std::string> ReturnPath(http::Context& ctx);

}  // namespace admin
