#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "timeutil/zoned_time.h"
#include "tmpl/views.h"

// The site's view engine: the template directory beside the program and the functions its
// templates call.
namespace server {

// The configuration the templates read, through "version" and "ga", on every call.
template <class E>
concept EnvService = requires(const E& env) {
  { env.GAKey() } -> std::convertible_to<std::string_view>;
  { env.StaticVersion() } -> std::convertible_to<std::int64_t>;
};

inline constexpr std::string_view kViewsDirectory = "./../../internal/templates";
inline constexpr std::string_view kViewsExtension = ".html";

// The current time in the server's local zone (the zone's offset at that instant).
timeutil::ZonedTime LocalNow();

// Where the templates' "now" reads the time: LocalNow, or a test's clock.
using Clock = std::function<timeutil::ZonedTime()>;

// The readers of the two settings the templates see, the clock, and the site's address for
// "siteorigin" (empty: "https://" and the build's domain).
struct ViewsEnv {
  std::function<std::string()> ga_key;
  std::function<std::int64_t()> static_version;
  Clock clock = LocalNow;
  std::string site_origin = {};
};

// The engine over directory with "now" (the rendering's fixed moment when its caller set one, else
// env.clock, as a reading of the clock: see tmpl::Value::Now), "noescape", "gridsep", "version" and
// "ga" registered, "imageaddress" beside them (one text: the text itself when
// validate::IsImageAddress accepts it, else the empty text), the uploaded pictures' "mediasrcset",
// "mediawidth", "mediaheight" and "medialargest" (see media_address.h), "siteorigin" (the site's
// public address, scheme and host, see ViewsEnv), "absoluteurl" (see AbsoluteURL), and "embed",
// which the engine adds itself. Not loaded yet: see LoadViews.
tmpl::Views NewViewsEngine(ViewsEnv env, std::filesystem::path directory);

// The site's engine over the template directory. env must outlive the engine: "version" and
// "ga" read it at every call.
template <EnvService E>
tmpl::Views GetViewsEngine(const E& env,
                           std::filesystem::path directory = std::filesystem::path(kViewsDirectory),
                           Clock clock = LocalNow, std::string site_origin = {}) {
  return NewViewsEngine(ViewsEnv{[&env] { return std::string(std::string_view(env.GAKey())); },
                                 [&env] { return static_cast<std::int64_t>(env.StaticVersion()); },
                                 std::move(clock), std::move(site_origin)},
                        std::move(directory));
}

// Loads the templates once. A failure is logged as "[Warning]: failed to load views: <error>"
// and start-up goes on with what was loaded: the pages that are missing fail when rendered.
void LoadViews(tmpl::Views& views);

// "absoluteurl": the address readers outside the site can follow (link previews, structured
// data): a path from the site's root is prefixed with origin, an absolute http(s) address kept;
// anything validate::IsImageAddress refuses comes back empty.
std::string AbsoluteURL(std::string_view origin, std::string_view address);

// "absoluteurl": the address readers outside the site can follow (link previews, structured
// data): a path from the site's root is prefixed with origin, an absolute http(s) address kept;
// anything validate::IsImageAddress refuses comes back empty.
std::string AbsoluteURL(std::string_view origin, std::string_view address);

// "gridsep": true exactly when i + 1 is a multiple of 3 and n is not i + 1 (negative i too).
bool GridSeparator(std::int64_t i, std::int64_t n);

}  // namespace server
