#pragma once

#include <memory>
#include <string>
#include <utility>

#include "internal/services/cache/memo.h"
#include "tmpl/value.h"

namespace cache {

// What the page cache holds under a key: the page's data, shared and never changed, and beside it
// the memo of its rendering, which goes when the data goes (a flush, a replacement), so that no
// text outlives the data it came from. A key is always rendered by the same template.
class Page {
 public:
  explicit Page(tmpl::ViewData data) : data_(std::move(data)) {}
  // A page whose text is made without templates (a feed, the sitemap): that text, kept as its
  // rendering until the page is dropped.
  static std::shared_ptr<const Page> Finished(std::string text) {
    return std::shared_ptr<const Page>(new Page(std::move(text), Finish{}));
  }

  const tmpl::ViewData& data() const { return data_; }
  const Memo& memo() const { return memo_; }

 private:
  struct Finish {};
  Page(std::string text, Finish) : memo_(std::move(text)) {}

  tmpl::ViewData data_;
  Memo memo_;
};

}  // namespace cache
