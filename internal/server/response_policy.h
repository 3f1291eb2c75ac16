#pragma once

#include <string_view>

#include "http/app.h"

// What the browser may do with our answers: where a page may load from, who may frame it, and
// (for the administration) that nothing of it is kept.
namespace server {

// The public pages: markup and our own stylesheet, no script at all; pictures from the site, from
// CSS data: addresses and from any https address (an article's picture may be given by address).
// Fetches to the site itself stay allowed: the pages make none, but auditing tools read
// robots.txt from inside the page they audit.
inline constexpr std::string_view kPublicPolicy =
    "default-src 'none'; img-src 'self' https: data:; style-src 'self'; connect-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'self'";

// The administration: our own scripts, fetches to ourselves, the editor's preview (a blob: page in
// a sandboxed frame, which inherits this policy, with the style element the editor adds to it and
// the article's pictures), and no framing by anyone.
inline constexpr std::string_view kAdminPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' https: data: blob:; frame-src blob:; object-src 'none'; base-uri 'self'; "
    "form-action 'self'; frame-ancestors 'none'";

// Adds the stages that set these: kPublicPolicy on every answer of the application, and for the
// administration's paths (the same prefix as its routes) kAdminPolicy with "Cache-Control:
// no-store" instead, so that a shared computer's cache or a proxy keeps no page of it, its
// redirects and error pages included. A handler may still set a policy of its own (the
// monitoring page does).
void AddResponsePolicies(http::App& app, std::string_view admin_prefix);

}  // namespace server
