/*
 * Wraps a page handler: a request with the flush header empties the shared cache first, any other
 * goes straight to the page.
 */
#include "internal/server/bench_hooks.h"

#include "internal/services/cache/cache.h"

namespace server::bench_hooks {

http::AsyncHandler FlushingWhenAsked(http::AsyncHandler page,
                                     std::shared_ptr<cache::Service> cache) {
  return [page = std::move(page), cache = std::move(cache)](http::Context& ctx) {
    if (ctx.HasHeader(kFlushHeader)) cache->FlushAll();
    return page(ctx);
  };
}

}  // namespace server::bench_hooks
