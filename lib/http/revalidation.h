#pragma once

#include <string_view>

#include "http/context.h"

// Public answers that caches keep but check every time: a browser or a feed reader that already
// holds the bytes asks with If-None-Match and gets a 304 without them.
namespace http {

// What such an answer tells caches: anyone may keep it, nobody may use it unasked.
inline constexpr std::string_view kRevalidateEveryTime = "public, no-cache";
inline constexpr FixedField kRevalidateEveryTimeField{"Cache-Control", kRevalidateEveryTime};

// Marks the finished answer in `context` (its status and body set) with `etag` and
// kRevalidateEveryTime. When the request is a GET or HEAD whose If-None-Match fields match
// `etag` (see IfNoneMatchMatches) and the status is 200, the answer becomes a 304 without a
// body or Content-Type; every other field the answer has (Vary among them) stays, as a cache
// that keeps it needs them. The caller may pass a tag it computed once for bytes it keeps.
void AnswerRevalidated(Context& context, std::string_view etag);

}  // namespace http
