#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "http/handler.h"
#include "http/proc_stats.h"

// The monitoring page. One background task samples the process and host figures every
// `refresh` and publishes them under a readers-writer lock; requests only read the last
// sample. A GET whose Accept header is exactly "application/json" gets the figures as JSON:
// {"pid":{"cpu","ram","conns"},"os":{"cpu","ram","total_ram","load_avg","conns"}}; every other
// GET gets an HTML page with the title that polls that JSON and draws it as charts, with its own
// inline script and styles (nothing is loaded from elsewhere). Other methods are the
// method-not-allowed error.
namespace http {

struct MonitorSettings {
  std::string title = "metrics";
  std::chrono::milliseconds refresh = std::chrono::seconds(3);
};

class Monitor {
 public:
  // Starts the background task; it runs until the monitor is destroyed.
  explicit Monitor(MonitorSettings settings);
  Monitor(const Monitor&) = delete;
  ~Monitor();

  // The page's handler; it keeps the figures alive on its own.
  Handler Page() const;

  Figures Latest() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The JSON form of the figures.
std::string FiguresJson(const Figures& figures);

// The HTML page, with the title escaped.
std::string MonitorPage(std::string_view title, std::chrono::milliseconds refresh);

// The Content-Security-Policy of that page: its own inline style and script (by their digests),
// its polls to itself, and nothing else, so that the site's stricter policy need not bend for it.
std::string MonitorPagePolicy(std::chrono::milliseconds refresh);

}  // namespace http
