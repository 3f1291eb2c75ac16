#pragma once

#include <cstdint>
#include <string>

#include "errors/errors.h"
#include "http/context.h"

namespace admin {

// The ":id<int>" parameter of the edit and delete routes. The route only matches integers, so a
// failure here means the handler was registered on a route without one.
inline errors::Result<std::int64_t> RouteID(const http::Context& ctx) {
  if (auto id = ctx.ParamInt("id")) return *id;
  return errors::Fail("route parameter id is not an integer: \"" + std::string(ctx.Param("id")) +
                      "\"");
}

}  // namespace admin
