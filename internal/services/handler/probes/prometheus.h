#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "http/handler.h"
#include "http/proc_stats.h"
#include "internal/services/handler/probes/status_counts.h"

// The operator's figures in the Prometheus text exposition format (version 0.0.4), for a scraper:
// the monitoring page's process and host figures, the responses by status class and the page
// cache's lookups with their hit ratio (NaN before the first lookup).
namespace probes {

struct Exposition {
  http::Figures figures;
  StatusCounts::ByClass responses{};
  std::uint64_t cache_hits = 0;
  std::uint64_t cache_misses = 0;
};

std::string PrometheusText(const Exposition& exposition);

// Answers GET with PrometheusText(collect()).
http::Handler PrometheusHandler(std::function<Exposition()> collect);

}  // namespace probes
