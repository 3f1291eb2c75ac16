#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "errors/errors.h"
#include "timeutil/zoned_time.h"
#include "tmpl/clock_use.h"

namespace tmpl {
class ViewData;
}

namespace http {

// A page rendered at a fixed moment, with the finest part of that moment it showed.
struct TimedRendering {
  std::string text;
  tmpl::ClockUse clock = tmpl::ClockUse::kUnbounded;
};

// What the framework needs from a template engine: render a named template, inside a layout
// when one is named, into text. The application plugs its engine in through the settings.
class Views {
 public:
  virtual ~Views() = default;
  virtual errors::Result<std::string> Render(std::string_view name, const tmpl::ViewData& data,
                                             std::string_view layout) const = 0;

  // The time the templates see now, in the zone they see it in.
  virtual timeutil::ZonedTime Now() const {
    return {
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()),
        std::chrono::seconds(0)};
  }

  // Render as if at `moment`, and tell what the page showed of it, so that a caller may keep the
  // text for as long as that part stays the same. An engine that cannot tell renders as Render
  // does and says so (kUnbounded: never keep it).
  virtual errors::Result<TimedRendering> RenderAt(std::string_view name, const tmpl::ViewData& data,
                                                  std::string_view layout,
                                                  timeutil::ZonedTime moment) const {
    (void)moment;
    auto text = Render(name, data, layout);
    if (!text) return std::unexpected(std::move(text.error()));
    return TimedRendering{std::move(*text), tmpl::ClockUse::kUnbounded};
  }
};

}  // namespace http
