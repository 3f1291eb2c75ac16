#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/server/provider.h"

// Built only with -DBLOG_BENCH_HOOKS=ON, for bench/run: nothing here exists in a normal build.
namespace server::bench_hooks {

// The request header that asks for an empty page cache before the page is served, so that a
// load test can measure what a cache miss costs on every request.
inline constexpr std::string_view kFlushHeader = "X-Bench-Flush-Cache";

// `page`, emptying `cache` first whenever the request carries kFlushHeader.
http::AsyncHandler FlushingWhenAsked(http::AsyncHandler page,
                                     std::shared_ptr<cache::Service> cache);

}  // namespace server::bench_hooks
