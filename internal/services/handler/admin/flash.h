#pragma once

#include <string_view>

#include "errors/errors.h"
#include "http/context.h"
#include "tmpl/value.h"

// The short notice a page shows after a change succeeded ("Статья сохранена"). The change itself
// answers with a redirect, as it always has, and leaves a key in a cookie that lives a minute;
// the next page of the area shows the notice and clears the cookie. A page rendered right after
// the change (saving and staying on the form) is given the notice directly. Only the keys below
// mean anything: any other cookie value is dropped without a notice.
namespace admin {

enum class Flash { kArticleSaved, kPasswordChanged, kTagSaved, kMediaUploaded, kMediaDeleted };

// Template values: "flash" the notice, "flash_key" its key ("article_saved"), which the page
// hands to its scripts (the editor forgets its unsaved copy of an article that was saved).
inline constexpr const char* kFlashText = "flash";
inline constexpr const char* kFlashKey = "flash_key";

// For a response that redirects after the change: the cookie "flash" (path /admin, HttpOnly,
// SameSite Strict, Secure over TLS as the token cookie is, 60 seconds).
errors::Status LeaveFlash(http::Context& ctx, Flash flash);

// For the page rendered in answer to the change itself.
void PutFlash(tmpl::ViewData& data, Flash flash);

// For any page of the area: the notice that the request's cookie carries, if it names one, put
// into data; a cookie that is present is cleared whatever it holds.
errors::Status TakeFlash(http::Context& ctx, tmpl::ViewData& data);

}  // namespace admin
