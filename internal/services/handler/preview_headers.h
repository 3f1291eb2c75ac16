#pragma once

#include "http/context.h"

namespace handler {

// Whether the author's scripts in a preview run: in the preview of a stored article they do, as
// they will for readers, but in an origin of their own (a sandbox without allow-same-origin), so
// that they can never act as the signed-in author; in the live preview of a text being typed
// nothing runs at all.
enum class PreviewScripts { kRunSandboxed, kNone };

// Every answer of a preview: stored by no cache, indexed by no search engine, sandboxed even
// when opened directly rather than in the editor's frame, and, like every administration page,
// framed by no other page (the editor shows the live one from a blob, not by its address).
inline void SetPreviewHeaders(http::Context& ctx, PreviewScripts scripts) {
  ctx.SetHeader("Cache-Control", "no-store");
  ctx.SetHeader("X-Robots-Tag", "noindex");
  ctx.SetHeader("Content-Security-Policy", scripts == PreviewScripts::kRunSandboxed
                                               ? "sandbox allow-scripts allow-popups; "
                                                 "frame-ancestors 'none'"
                                               : "sandbox; frame-ancestors 'none'");
}

}  // namespace handler
