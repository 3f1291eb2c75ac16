/*
 * Renders a page on demand, keeps the result while its validity holds, and compresses it only when
 * a coding is asked for. Memo::At looks at the kept rendering without the mutex first; on a miss
 * it takes the mutex, looks again and renders.
 */
#include "internal/services/cache/memo.h"

#include "errors/propagate.h"
#include "http/etag.h"

namespace cache {
namespace {

errors::Result<std::shared_ptr<const Rendering>> Make(const timeutil::ZonedTime& now,
                                                      const Memo::Render& render) {
  ASSIGN_OR_RETURN(http::TimedRendering made, render(now));
  return std::make_shared<const Rendering>(std::move(made.text), Validity::Of(now, made.clock));
}

}  // namespace

Rendering::Rendering(std::string bytes, Validity validity) : validity_(validity) {
  // The tag must be taken before the next line moves the bytes away.
  identity_.etag = http::StrongETag(bytes);
  identity_.bytes = std::move(bytes);
}

const Encoded& Rendering::In(compress::Coding coding) const {
  if (coding == compress::Coding::kIdentity || identity_.bytes.size() < compress::kMinimumBytes) {
    return identity_;
  }
  Lazy& lazy = codings_[coding == compress::Coding::kGzip ? 0 : 1];
  std::call_once(lazy.made, [&] {
    auto coded = compress::Compress(coding, identity_.bytes);
    if (!coded) return;  // left empty: the identity body is sent
    lazy.encoded.coding = coding;
    lazy.encoded.etag = http::StrongETag(*coded);
    lazy.encoded.bytes = std::move(*coded);
  });
  // After a failed compression the slot's coding is still kIdentity, which differs from the one
  // asked for, so the identity body is returned.
  return lazy.encoded.coding == coding ? lazy.encoded : identity_;
}

Memo::Memo(std::string finished)
    : current_(std::make_shared<const Rendering>(std::move(finished), Validity::Forever())) {}

errors::Result<std::shared_ptr<const Rendering>> Memo::At(const timeutil::ZonedTime& now,
                                                          const Render& render) const {
  std::shared_ptr<const Rendering> current = current_.load(std::memory_order_acquire);
  if (current != nullptr && current->validity().Holds(now)) return current;
  if (never_kept_.load(std::memory_order_relaxed)) return Make(now, render);
  std::lock_guard lock(rendering_);
  // Another thread may have stored a rendering while this one waited for the mutex.
  current = current_.load(std::memory_order_acquire);
  if (current != nullptr && current->validity().Holds(now)) return current;
  ASSIGN_OR_RETURN(std::shared_ptr<const Rendering> made, Make(now, render));
  if (made->validity().Keepable()) {
    current_.store(made, std::memory_order_release);
  } else {
    // Nothing resets this flag: from now on a call without a valid kept rendering skips the mutex
    // and renders for itself.
    never_kept_.store(true, std::memory_order_relaxed);
  }
  return made;
}

}  // namespace cache
