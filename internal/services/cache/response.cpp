#include "internal/services/cache/response.h"

#include <string>

#include "errors/propagate.h"
#include "http/body_buffers.h"
#include "http/exchange.h"
#include "http/views.h"

namespace cache {

errors::Status ServePage(http::Context& ctx, const Page& page, std::string_view name,
                         std::string_view layout, std::string_view content_type) {
  const http::Views* views = ctx.Internal().views;
  if (views == nullptr) return errors::Fail("render: no views are configured");
  ASSIGN_OR_RETURN(auto rendering, page.memo().At(views->Now(), [&](timeutil::ZonedTime moment) {
    return views->RenderAt(name, page.data(), layout, moment);
  }));
  ServeRendering(ctx, *rendering, content_type);
  return {};
}

void ServeRendering(http::Context& ctx, const Rendering& rendering, std::string_view content_type) {
  // The engine hands the body's buffer back after sending: the copy reuses a warm one.
  std::string body = http::TakeBodyBuffer();
  body.assign(rendering.bytes());
  ctx.SetBody(std::move(body), content_type);
}

}  // namespace cache
