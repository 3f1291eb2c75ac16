// The fault and load suite: runs the chosen scenarios (all by default) against the real server
// binary over a PostgreSQL cluster of its own, prints each scenario's figures, and exits 1 when
// any figure missed its bound.
//
//   blog_soak --source DIR [--soak-minutes N] [outage|slow|blocking|flood|mail|soak]...
#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "scenarios.h"

namespace {

// 12,000 client connections and as many on the server's side; the server inherits the limit.
void RaiseDescriptorLimit() {
  constexpr rlim_t kWanted = 65536;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  rlimit raised{kWanted, std::max<rlim_t>(kWanted, limit.rlim_max)};
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ::getrlimit(RLIMIT_NOFILE, &limit);
  std::cout << "descriptor limit: " << limit.rlim_cur << "\n";
}

int Usage() {
  std::cerr << "usage: blog_soak --source DIR [--soak-minutes N] "
               "[outage|slow|blocking|flood|mail|soak]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source;
  soak::Options options;
  std::vector<std::string> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--source" && i + 1 < argc) {
      source = argv[++i];
    } else if (arg == "--soak-minutes" && i + 1 < argc) {
      options.soak_length =
          std::chrono::seconds(static_cast<std::int64_t>(std::atof(argv[++i]) * 60));
    } else if (!arg.starts_with("-")) {
      chosen.push_back(arg);
    } else {
      return Usage();
    }
  }
  if (source.empty()) return Usage();
  ::setenv("BLOG_SOURCE_DIR", source.c_str(), 1);
  RaiseDescriptorLimit();

  soak::Cluster cluster(source);
  if (!cluster.Started()) {
    std::cerr << "could not start a PostgreSQL cluster\n";
    return 1;
  }
  const std::map<std::string, std::function<soak::Figure()>> scenarios = {
      {"outage", [&] { return soak::DatabaseOutage(cluster, options); }},
      {"slow", [&] { return soak::SlowClients(options); }},
      {"blocking", [&] { return soak::BlockingWork(options); }},
      {"flood", [&] { return soak::SignInFlood(options); }},
      {"mail", [&] { return soak::HangingMailServer(options); }},
      {"soak", [&] { return soak::Soak(options); }},
  };
  if (chosen.empty()) chosen = {"outage", "slow", "blocking", "flood", "mail", "soak"};
  bool met = true;
  for (const std::string& name : chosen) {
    const auto it = scenarios.find(name);
    if (it == scenarios.end()) return Usage();
    std::cout << "== " << name << std::endl;
    const soak::Figure figure = it->second();
    for (const std::string& line : figure.lines) std::cout << "  " << line << "\n";
    std::cout << (figure.met ? "  met its bounds" : "  MISSED A BOUND") << std::endl;
    met = met && figure.met;
  }
  return met ? 0 : 1;
}
