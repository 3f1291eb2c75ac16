#include "internal/server/views.h"

#include <chrono>
#include <ctime>
#include <limits>
#include <utility>

#include "internal/server/media_address.h"
#include "internal/server/site.h"
#include "log/log.h"
#include "timeutil/zoned_time.h"
#include "validate/image_address.h"

namespace server {

timeutil::ZonedTime LocalNow() {
  using namespace std::chrono;
  const auto now = time_point_cast<microseconds>(system_clock::now());
  // A zone's offset changes only at a whole second, so the offset found for this second holds for
  // all of it: every page asks for the time, and the zone lookup costs far more than the clock.
  struct Known {
    std::time_t second = -1;
    long offset = 0;
  };
  thread_local Known known;
  const std::time_t second = system_clock::to_time_t(floor<seconds>(now));
  if (second != known.second) {
    std::tm local{};
    localtime_r(&second, &local);
    known = {second, local.tm_gmtoff};
  }
  return timeutil::ZonedTime{now, seconds(known.offset)};
}

std::string AbsoluteURL(std::string_view origin, std::string_view address) {
  if (!validate::IsImageAddress(address)) return {};
  if (address.front() == '/') return std::string(origin) + std::string(address);
  return std::string(address);
}

bool GridSeparator(std::int64_t i, std::int64_t n) {
  // i + 1 is a multiple of 3 exactly when i leaves 2 (or, below zero, -1) divided by 3; written
  // so that no sum can overflow.
  std::int64_t rest = i % 3;
  bool multiple = rest == 2 || rest == -1;
  bool last = i != std::numeric_limits<std::int64_t>::max() && n == i + 1;
  return multiple && !last;
}

tmpl::Views NewViewsEngine(ViewsEnv env, std::filesystem::path directory) {
  tmpl::Views views(std::move(directory), std::string(kViewsExtension));
  views.AddFunction("now",
                    tmpl::MakeFunction([clock = std::move(env.clock)](tmpl::CallContext& ctx) {
                      const timeutil::ZonedTime* moment = ctx.Moment();
                      return tmpl::Value::Now(moment != nullptr ? *moment : clock());
                    }));
  views.AddFunction("noescape", tmpl::MakeFunction([](std::string_view text) {
                      return tmpl::Value::SafeHtml(std::string(text));
                    }));
  views.AddFunction("gridsep", tmpl::MakeFunction(GridSeparator));
  // For attributes the escaper does not read as addresses (a meta tag's content): an image
  // address stored before the image rule refused other schemes comes back empty.
  views.AddFunction(
      "imageaddress", tmpl::MakeFunction([](std::string_view text) {
        return tmpl::Value(validate::IsImageAddress(text) ? std::string(text) : std::string());
      }));
  // Uploaded pictures: their widths and sizes come from the address alone.
  views.AddFunction("mediasrcset",
                    tmpl::MakeFunction([](std::string_view address, std::string_view type) {
                      return tmpl::Value(MediaSrcset(address, type));
                    }));
  views.AddFunction("mediawidth", tmpl::MakeFunction([](std::string_view address) {
                      return tmpl::Value(MediaWidth(address));
                    }));
  views.AddFunction("mediaheight", tmpl::MakeFunction([](std::string_view address) {
                      return tmpl::Value(MediaHeight(address));
                    }));
  views.AddFunction("medialargest", tmpl::MakeFunction([](std::string_view address) {
                      return tmpl::Value(MediaLargest(address));
                    }));
  // Social networks fetch a card's picture from elsewhere: it needs the site's full address.
  std::string origin = env.site_origin.empty() ? "https://" + std::string(site::kDomain)
                                               : std::move(env.site_origin);
  // A path from the site's root ("/img/a.png") becomes the site's full address; an absolute
  // address stays as it is; anything else comes back empty.
  views.AddFunction("absoluteurl", tmpl::MakeFunction([origin](std::string_view address) {
                      return tmpl::Value(AbsoluteURL(origin, address));
                    }));
  views.AddFunction("siteorigin", tmpl::MakeFunction([origin = std::move(origin)] {
                      return tmpl::Value(origin);
                    }));
  views.AddFunction("version", tmpl::MakeFunction([read = std::move(env.static_version)] {
                      return tmpl::Value(read());
                    }));
  views.AddFunction(
      "ga", tmpl::MakeFunction([read = std::move(env.ga_key)] { return tmpl::Value(read()); }));
  return views;
}

void LoadViews(tmpl::Views& views) {
  if (auto status = views.Load(); !status) {
    logging::Line("[Warning]: failed to load views: " + status.error().Text() + "\n");
  }
}

}  // namespace server
