#include "internal/services/handler/probes/health.h"

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace probes {
namespace {

constexpr int kAttempts = 4;

class SharedPing {
 public:
  SharedPing(Ping ping, std::chrono::milliseconds deadline)
      : ping_(std::move(ping)), deadline_(deadline) {}

  // The running ping's answer, or a new ping's when none runs.
  std::shared_future<bool> Current() {
    std::lock_guard lock(mutex_);
    bool running =
        current_.valid() && current_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (!running) {
      std::promise<bool> answer;
      current_ = answer.get_future().share();
      // Detached: a ping that hangs must not hold up the request, nor the process at exit.
      std::thread([ping = ping_, deadline = deadline_, answer = std::move(answer)]() mutable {
        // The pool drops each connection that a ping finds broken, and after a database restart
        // every idle one is; a few more tries within the deadline reach a fresh connection, so a
        // database that is back is not reported as down.
        auto give_up = std::chrono::steady_clock::now() + deadline;
        errors::Status pinged = ping();
        for (int retry = 1;
             !pinged && retry < kAttempts && std::chrono::steady_clock::now() < give_up; ++retry) {
          pinged = ping();
        }
        answer.set_value(pinged.has_value());
      }).detach();
    }
    return current_;
  }

 private:
  Ping ping_;
  std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  std::shared_future<bool> current_;
};

}  // namespace

http::Handler HealthHandler(Ping ping, std::chrono::milliseconds deadline) {
  std::shared_ptr<SharedPing> shared =
      ping ? std::make_shared<SharedPing>(std::move(ping), deadline) : nullptr;
  return [shared, deadline](http::Context& ctx) -> errors::Status {
    bool healthy = false;
    if (shared) {
      std::shared_future<bool> answer = shared->Current();
      healthy = answer.wait_for(deadline) == std::future_status::ready && answer.get();
    }
    ctx.SetHeader("Cache-Control", "no-store");
    ctx.SetStatus(healthy ? 200 : 503);
    ctx.SendText(healthy ? "ok" : "unavailable");
    return {};
  };
}

}  // namespace probes
