/*
 * Turns an Exposition into Prometheus text and serves it over HTTP. PrometheusText appends to a
 * single string: first the gauges from a table, then the responses by class, and last the cache
 * counters and their ratio. For each family the header lines go out before the samples. The
 * handler collects fresh figures for each request and keeps no text between requests.
 */
#include "internal/services/handler/probes/prometheus.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace probes {
namespace {

// The help text is written as it stands, without escaping, so it must contain no line break or
// backslash.
void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

// Takes integers as well as values already turned into text. Floating-point values should pass
// through Float first, so that NaN is spelled as the format requires.
template <class Number>
void Sample(std::string& out, std::string_view name, Number value) {
  fmt::format_to(std::back_inserter(out), "{} {}\n", name, value);
}

// Prometheus spells the special float values its own way.
std::string Float(double value) {
  // fmt would write "nan" in lower case.
  if (std::isnan(value)) return "NaN";
  return fmt::format("{}", value);
}

}  // namespace

std::string PrometheusText(const Exposition& e) {
  std::string out;
  const http::Figures& f = e.figures;
  // Values are kept as text so that integer and floating-point gauges can share one table and one
  // loop.
  struct Gauge {
    std::string_view name;
    std::string_view help;
    std::string value;
  } gauges[] = {
      {"blog_process_cpu_percent", "Processor use of the server, per cent of one core.",
       Float(f.pid.cpu)},
      {"blog_process_resident_memory_bytes", "Resident memory of the server.",
       std::to_string(f.pid.ram)},
      {"blog_process_tcp_connections", "Open TCP sockets of the server.",
       std::to_string(f.pid.conns)},
      {"blog_host_cpu_percent", "Processor use of the host, per cent of all cores.",
       Float(f.os.cpu)},
      {"blog_host_memory_used_bytes", "Used memory of the host.", std::to_string(f.os.ram)},
      {"blog_host_memory_total_bytes", "Total memory of the host.", std::to_string(f.os.total_ram)},
      {"blog_host_load1", "One-minute load average of the host.", Float(f.os.load_avg)},
      {"blog_host_tcp_connections", "Open TCP sockets of the host.", std::to_string(f.os.conns)},
  };
  for (const auto& gauge : gauges) {
    Family(out, gauge.name, "gauge", gauge.help);
    Sample(out, gauge.name, gauge.value);
  }

  Family(out, "blog_http_responses_total", "counter",
         "Responses of the application by status class.");
  // Index 0 stands for 1xx, so index 1 is written as class "2xx". Doubled braces produce literal
  // ones. Classes with a count of zero are written too.
  for (std::size_t i = 0; i < e.responses.size(); ++i) {
    fmt::format_to(std::back_inserter(out), "blog_http_responses_total{{class=\"{}xx\"}} {}\n",
                   i + 1, e.responses[i]);
  }

  Family(out, "blog_page_cache_hits_total", "counter", "Page cache lookups that found the page.");
  Sample(out, "blog_page_cache_hits_total", e.cache_hits);
  Family(out, "blog_page_cache_misses_total", "counter", "Page cache lookups that missed.");
  Sample(out, "blog_page_cache_misses_total", e.cache_misses);
  std::uint64_t lookups = e.cache_hits + e.cache_misses;
  // Without lookups a ratio of 0 would look as if every lookup had missed. The cast matters: 3
  // hits in 4 lookups give 0.75, while integer division would give 0.
  double ratio = lookups == 0 ? std::numeric_limits<double>::quiet_NaN()
                              : static_cast<double>(e.cache_hits) / lookups;
  Family(out, "blog_page_cache_hit_ratio", "gauge", "Share of page cache lookups that hit.");
  Sample(out, "blog_page_cache_hit_ratio", Float(ratio));
  return out;
}

http::Handler PrometheusHandler(std::function<Exposition()> collect) {
  return [collect = std::move(collect)](http::Context& ctx) -> errors::Status {
    ctx.SetHeader("Cache-Control", "no-store");
    ctx.SetBody(PrometheusText(collect()), "text/plain; version=0.0.4; charset=utf-8");
    return {};
  };
}

}  // namespace probes
