#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "site.h"

// The fault and load scenarios. Each starts its own server (and mail server), runs for a bounded
// time, and reports its figures and whether they met their bounds.
namespace soak {

struct Figure {
  std::string scenario;
  std::vector<std::string> lines;  // the figures, one per line
  bool met = true;                 // every bound held

  void Add(std::string line) { lines.push_back(std::move(line)); }
  // Adds the line, marked, and fails the figure unless `holds`.
  void Bound(bool holds, const std::string& line);
};

struct Options {
  std::chrono::seconds soak_length = std::chrono::minutes(10);
};

Figure DatabaseOutage(Cluster& cluster, const Options& options);
Figure SlowClients(const Options& options);
Figure BlockingWork(const Options& options);
Figure SignInFlood(const Options& options);
Figure HangingMailServer(const Options& options);
Figure Soak(const Options& options);

}  // namespace soak
