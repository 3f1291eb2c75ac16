#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/testing/raw_client.h"

// Load for the fault and load scenarios: clients that send requests over keep-alive connections
// to the server on 127.0.0.1 and record, for every request, when it was sent, how long the answer
// took and what it was.
namespace soak {

using Clock = std::chrono::steady_clock;

// The outcome of one request. status 0: no answer (refused, reset, timed out).
struct Outcome {
  Clock::time_point sent;
  double milliseconds = 0;
  int status = 0;
  std::string kind;      // which sort of request (the generator's label)
  bool expected = true;  // whether the answer is the one this request should get
};

// Percentiles of a set of latencies, in milliseconds.
struct Summary {
  std::size_t count = 0;
  double p50 = 0;
  double p99 = 0;
  double max = 0;
};
Summary Summarise(std::vector<double> milliseconds);
std::string Describe(const Summary& summary);  // "n=1234 p50=1.2ms p99=8.0ms max=20.1ms"

// Every outcome of a run, shared by the clients that record into it.
class Log {
 public:
  void Add(Outcome outcome);
  std::vector<Outcome> Snapshot() const;
  // The latencies of requests of this kind sent in [from, to).
  Summary Latency(const std::string& kind, Clock::time_point from, Clock::time_point to) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Outcome> outcomes_;
};

// One request to send: its bytes, a label, and how to judge the answer.
struct Request {
  std::string kind;
  std::string bytes;
  std::function<bool(const http::testing::Response&)> expect;  // empty: any 2xx or 3xx
  bool head = false;
};

// Sends `request` on `connection`, reconnecting it first if it is gone, and records the outcome.
// The connection is dropped after an answer that closes it (Connection: close) or a failure.
void SendAndRecord(std::optional<http::testing::RawConnection>& connection, std::uint16_t port,
                   const Request& request, Log& log, int timeout_ms = 10000,
                   const std::string& source_address = "");

// Clients on threads of their own, each sending the requests that `next` gives (called with
// the client's index and a running count) one after another, with `pause` between them, until
// Stop.
class Clients {
 public:
  using Next = std::function<Request(std::size_t client, std::uint64_t n)>;
  Clients(std::uint16_t port, std::size_t count, Next next, Log& log,
          std::chrono::milliseconds pause = std::chrono::milliseconds(0),
          std::function<std::string(std::size_t client)> source_address = {});
  ~Clients();
  Clients(const Clients&) = delete;
  Clients& operator=(const Clients&) = delete;
  void Stop();

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Requests as bytes: a GET, and a POST of a URL-encoded form.
std::string GetRequest(const std::string& path, const std::string& headers = "");
std::string PostForm(const std::string& path, const std::string& body,
                     const std::string& headers = "");

// The resident memory of a process, in kilobytes (VmRSS); 0 when it cannot be read.
std::int64_t ResidentKilobytes(int pid);

// Sleeps in small steps until the time or until `stop` is set.
void SleepUntil(Clock::time_point when, const std::atomic<bool>* stop = nullptr);

}  // namespace soak
