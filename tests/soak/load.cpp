/*
 * Generates HTTP load and turns the recorded outcomes into latency figures. Each thread of Clients
 * asks `next` for a request and passes it to SendAndRecord, which reuses or reopens that thread's
 * connection and adds one Outcome to the shared Log. Log::Latency later picks outcomes by kind and
 * time and has Summarise reduce them to percentiles. The Log is guarded by its mutex, while a
 * connection belongs to one thread and needs no lock.
 */
#include "load.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "fmt/format.h"

namespace soak {

Summary Summarise(std::vector<double> milliseconds) {
  Summary summary;
  summary.count = milliseconds.size();
  // An empty set keeps its zeros; back() and size() - 1 below need at least one value.
  if (milliseconds.empty()) return summary;
  std::sort(milliseconds.begin(), milliseconds.end());
  const auto at = [&](double fraction) {
    // The nearest-rank percentile: with 10 values p50 takes index ceil(5.0) - 1 = 4, the fifth
    // smallest, and p99 takes ceil(9.9) - 1 = 9, the largest.
    const auto index = static_cast<std::size_t>(std::ceil(fraction * milliseconds.size())) - 1;
    return milliseconds[std::min(index, milliseconds.size() - 1)];
  };
  summary.p50 = at(0.50);
  summary.p99 = at(0.99);
  summary.max = milliseconds.back();
  return summary;
}

std::string Describe(const Summary& s) {
  return fmt::format("n={} p50={:.1f}ms p99={:.1f}ms max={:.1f}ms", s.count, s.p50, s.p99, s.max);
}

void Log::Add(Outcome outcome) {
  std::lock_guard lock(mutex_);
  outcomes_.push_back(std::move(outcome));
}

std::vector<Outcome> Log::Snapshot() const {
  // The copy is made under the lock, so a caller can walk through it while clients go on
  // recording.
  std::lock_guard lock(mutex_);
  return outcomes_;
}

Summary Log::Latency(const std::string& kind, Clock::time_point from, Clock::time_point to) const {
  std::vector<double> values;
  std::lock_guard lock(mutex_);
  for (const Outcome& o : outcomes_) {
    // Requests without an answer are left out, so a time-out does not show in the percentiles;
    // look for those in Snapshot. With `to` exclusive, adjacent windows count no request twice.
    if (o.kind == kind && o.sent >= from && o.sent < to && o.status != 0) {
      values.push_back(o.milliseconds);
    }
  }
  return Summarise(std::move(values));
}

void SendAndRecord(std::optional<http::testing::RawConnection>& connection, std::uint16_t port,
                   const Request& request, Log& log, int timeout_ms,
                   const std::string& source_address) {
  Outcome outcome;
  outcome.kind = request.kind;
  // Taken before any reconnecting, so the latency includes the time to connect.
  outcome.sent = Clock::now();
  if (!connection || !connection->Connected()) {
    connection.emplace(port, timeout_ms, 0, source_address);
  }
  std::optional<http::testing::Response> response;
  if (connection->Connected() && connection->Send(request.bytes)) {
    response = connection->Read(request.head);
  }
  outcome.milliseconds =
      std::chrono::duration<double, std::milli>(Clock::now() - outcome.sent).count();
  if (response) {
    outcome.status = response->status;
    outcome.expected = request.expect ? request.expect(*response)
                                      : response->status >= 200 && response->status < 400;
    const auto close = response->Header("Connection");
    if (close && *close == "close") connection.reset();
  } else {
    outcome.expected = false;
    // After a time-out the old answer could still arrive; a new connection keeps it from being
    // read as the answer to the next request.
    connection.reset();
  }
  log.Add(std::move(outcome));
}

Clients::Clients(std::uint16_t port, std::size_t count, Next next, Log& log,
                 std::chrono::milliseconds pause,
                 std::function<std::string(std::size_t client)> source_address) {
  for (std::size_t i = 0; i < count; ++i) {
    // Every thread has its own copy of `next`, but whatever that refers to is shared and must
    // stand concurrent calls. `log` is held by reference and must outlive the threads.
    threads_.emplace_back([this, port, i, next, &log, pause, source_address] {
      std::optional<http::testing::RawConnection> connection;
      const std::string source = source_address ? source_address(i) : std::string();
      for (std::uint64_t n = 0; !stop_; ++n) {
        SendAndRecord(connection, port, next(i, n), log, 60000, source);
        if (pause.count() > 0) SleepUntil(Clock::now() + pause, &stop_);
      }
    });
  }
}

Clients::~Clients() { Stop(); }

void Clients::Stop() {
  // Set before joining, or the loops would never end. A request under way is finished first, so
  // this can wait for its time-out. A second call finds nothing joinable, so the destructor may
  // follow an explicit Stop.
  stop_ = true;
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::string GetRequest(const std::string& path, const std::string& headers) {
  // Each line in `headers` must bring its own "\r\n"; the final one here is the blank line that
  // ends the head.
  return "GET " + path + " HTTP/1.1\r\nHost: soak\r\n" + headers + "\r\n";
}

std::string PostForm(const std::string& path, const std::string& body, const std::string& headers) {
  return "POST " + path +
         " HTTP/1.1\r\nHost: soak\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
}

std::int64_t ResidentKilobytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      // Skips the six characters of "VmRSS:"; from "VmRSS:   5120 kB" the stream reads 5120 and
      // leaves the unit.
      std::istringstream in(line.substr(6));
      std::int64_t kilobytes = 0;
      in >> kilobytes;
      return kilobytes;
    }
  }
  return 0;
}

void SleepUntil(Clock::time_point when, const std::atomic<bool>* stop) {
  while (Clock::now() < when) {
    if (stop != nullptr && stop->load()) return;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(when - Clock::now(), std::chrono::milliseconds(50)));
  }
}

}  // namespace soak
