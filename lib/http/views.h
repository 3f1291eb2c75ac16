#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"

namespace tmpl {
class ViewData;
}

namespace http {

// What the framework needs from a template engine: render a named template, inside a layout
// when one is named, into text. The application plugs its engine in through the settings.
class Views {
 public:
  virtual ~Views() = default;
  virtual errors::Result<std::string> Render(std::string_view name, const tmpl::ViewData& data,
                                             std::string_view layout) const = 0;
};

}  // namespace http
