#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "compress/compress.h"
#include "errors/errors.h"
#include "http/body_file.h"
#include "http/views.h"
#include "internal/services/cache/validity.h"
#include "timeutil/zoned_time.h"

// The finished text of a cached page, kept beside its data: a rendering is made once and sent to
// every request for as long as a fresh one would be byte for byte the same (see Validity).
namespace cache {

// A body as it goes out: its bytes in one content coding and their entity tag (each coding has
// its own: the tag names the bytes sent, not the page they decode to), and the sealed file of the
// same bytes that a large body is sent from, made on its first answer (see http::BodyFile).
struct Encoded {
  compress::Coding coding = compress::Coding::kIdentity;
  std::string bytes;
  std::string etag;
  http::LazyBodyFile file;
};

// One rendering: its bytes, for how long they hold, and the same bytes in the codings clients
// asked for. Each coding is made on the first request that wants it, once (the requests that want
// it meanwhile wait for that one), and kept for the rendering's life; a page that only clients
// without compression ask for never pays for brotli and gzip. Bodies under
// compress::kMinimumBytes, and a coding that fails, go out as they are.
class Rendering {
 public:
  Rendering(std::string bytes, Validity validity);
  Rendering(const Rendering&) = delete;
  Rendering& operator=(const Rendering&) = delete;

  const std::string& bytes() const { return identity_.bytes; }
  const Validity& validity() const { return validity_; }

  // The body in coding (or as it is, see above), tagged.
  const Encoded& In(compress::Coding coding) const;

 private:
  struct Lazy {
    std::once_flag made;
    Encoded encoded;
  };

  Encoded identity_;
  Validity validity_;
  mutable std::array<Lazy, 2> codings_;  // gzip, brotli
};

// The current rendering of one page. Many threads ask at once; at most one of them renders while
// the others wait for its result, so a crowd that arrives when there is none (after a flush, at
// the turn of the year) costs one rendering. Only the newest rendering is kept: a page holds at
// most one text beside its data, and loses it with its data.
class Memo {
 public:
  using Render = std::function<errors::Result<http::TimedRendering>(timeutil::ZonedTime)>;

  Memo() = default;
  // A memo whose text was finished elsewhere (a feed) and holds until its data is dropped.
  explicit Memo(std::string finished);
  Memo(const Memo&) = delete;
  Memo& operator=(const Memo&) = delete;

  // The rendering that holds at now; when there is none, render(now) makes it. A rendering that
  // can never be kept (it showed the clock finer than a second, or its engine cannot tell) is
  // returned to this caller only; the page is then rendered for every request, without waiting
  // for one another. A failure of render is returned and keeps nothing.
  errors::Result<std::shared_ptr<const Rendering>> At(const timeutil::ZonedTime& now,
                                                      const Render& render) const;
  // The rendering kept now, whatever its validity; a finished memo's text. Null when none.
  std::shared_ptr<const Rendering> Current() const {
    return current_.load(std::memory_order_acquire);
  }

 private:
  mutable std::atomic<std::shared_ptr<const Rendering>> current_;
  mutable std::atomic<bool> never_kept_{false};
  mutable std::mutex rendering_;
};

}  // namespace cache
