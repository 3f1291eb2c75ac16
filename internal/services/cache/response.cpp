#include "internal/services/cache/response.h"

#include <string>

#include "compress/compress.h"
#include "errors/propagate.h"
#include "http/exchange.h"
#include "http/revalidation.h"
#include "http/views.h"

namespace cache {

errors::Status ServePage(http::Context& ctx, const Page& page, std::string_view name,
                         std::string_view layout, std::string_view content_type) {
  const http::Views* views = ctx.Internal().views;
  if (views == nullptr) return errors::Fail("render: no views are configured");
  // The callback captures one reference, so that std::function holds it in place: a hit then
  // allocates nothing for it.
  const struct {
    const http::Views* views;
    const Page& page;
    std::string_view name;
    std::string_view layout;
  } request{views, page, name, layout};
  ASSIGN_OR_RETURN(
      auto rendering, page.memo().At(views->Now(), [&request](timeutil::ZonedTime moment) {
        return request.views->RenderAt(request.name, request.page.data(), request.layout, moment);
      }));
  ServeRendering(ctx, std::move(rendering), content_type);
  return {};
}

void ServeRendering(http::Context& ctx, std::shared_ptr<const Rendering> rendering,
                    std::string_view content_type) {
  // A rendering that is not kept is made for this request alone: coding it would be work per
  // request, so it goes out as it is.
  const compress::Coding wanted = rendering->validity().Keepable()
                                      ? compress::Negotiate(ctx.Header("Accept-Encoding"))
                                      : compress::Coding::kIdentity;
  const Encoded& body = rendering->In(wanted);
  ctx.AddVary("Accept-Encoding");
  if (body.coding != compress::Coding::kIdentity) {
    ctx.SetHeader("Content-Encoding", compress::Token(body.coding));
  }
  // A kept body is sent from its file when it has one; a rendering made for this request alone
  // is not worth one.
  const int file = rendering->validity().Keepable() ? body.file.For(body.bytes) : -1;
  // The bytes live as long as the rendering: the response holds it through them (and so keeps
  // `body`, and its file open, below).
  ctx.SetSharedBody(std::shared_ptr<const std::string>(std::move(rendering), &body.bytes),
                    content_type, file);
  http::AnswerRevalidated(ctx, body.etag);
}

}  // namespace cache
