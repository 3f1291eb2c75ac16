#include "internal/server/views_adapter.h"

#include <atomic>
#include <string>
#include <unordered_map>

#include "errors/errors.h"
#include "http/body_buffers.h"
#include "internal/server/views.h"
#include "internal/services/env/env.h"
#include "tmpl/value.h"

namespace server {
namespace {

// The site's engine behind the framework's interface. It owns the configuration the template
// functions read, so the engine can never outlive it.
class SiteViews final : public http::Views {
 public:
  SiteViews(std::shared_ptr<const env::Service> env, Clock clock, std::filesystem::path directory,
            std::string site_origin)
      : env_(std::move(env)),
        clock_(clock),
        engine_(
            GetViewsEngine(*env_, std::move(directory), std::move(clock), std::move(site_origin))) {
    LoadViews(engine_);
    for (const std::string& name : engine_.templates().Names()) last_sizes_[name] = 0;
  }

  errors::Result<std::string> Render(std::string_view name, const tmpl::ViewData& data,
                                     std::string_view layout) const override {
    return RenderInto(name, data, layout, nullptr);
  }

  timeutil::ZonedTime Now() const override { return clock_(); }

  errors::Result<http::TimedRendering> RenderAt(std::string_view name, const tmpl::ViewData& data,
                                                std::string_view layout,
                                                timeutil::ZonedTime moment) const override {
    tmpl::ClockReads reads{.moment = moment};
    auto text = RenderInto(name, data, layout, &reads);
    if (!text) return std::unexpected(std::move(text.error()));
    return http::TimedRendering{std::move(*text), reads.finest};
  }

 private:
  errors::Result<std::string> RenderInto(std::string_view name, const tmpl::ViewData& data,
                                         std::string_view layout, tmpl::ClockReads* reads) const {
    // The buffer of a page sent earlier on this thread, when there is one; a page is about as long
    // as it was the last time: one allocation of that size (and a little more) instead of a dozen
    // that grow it and copy it again and again.
    std::string page = http::TakeBodyBuffer();
    const auto last = last_sizes_.find(name);
    if (last != last_sizes_.end()) {
      const std::size_t size = last->second.load(std::memory_order_relaxed);
      page.reserve(size + size / 8);
    }
    auto rendered = engine_.Render(page, name, data, layout, reads);
    if (!rendered) return errors::Fail(errors::Wrap("failed to render: ", rendered.error()));
    if (last != last_sizes_.end()) last->second.store(page.size(), std::memory_order_relaxed);
    return page;
  }

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };

  std::shared_ptr<const env::Service> env_;
  Clock clock_;
  tmpl::Views engine_;
  // Per template, the size of its last page. Filled once here; renderings only read the map.
  mutable std::unordered_map<std::string, std::atomic<std::size_t>, NameHash, std::equal_to<>>
      last_sizes_;
};

}  // namespace

std::shared_ptr<const http::Views> MakeViews(std::shared_ptr<const env::Service> env, Clock clock,
                                             std::filesystem::path directory,
                                             std::string site_origin) {
  return std::make_shared<SiteViews>(std::move(env), std::move(clock), std::move(directory),
                                     std::move(site_origin));
}

}  // namespace server
