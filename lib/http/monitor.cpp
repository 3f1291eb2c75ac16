/*
 * Samples process and host figures on a background thread and serves the last sample as JSON, or a
 * page built once in advance. The constructor builds the page, takes one sample and starts the
 * thread, which then replaces the figures after each refresh until the destructor stops and joins
 * it. Handlers share ownership of the state, so one that outlives the monitor still answers, with
 * figures that no longer change.
 */
#include "http/monitor.h"

#include <fmt/core.h>

#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "http/error.h"

namespace http {

// figures_mutex guards figures and stop_mutex guards stopping. The settings, page and policy are
// written before the thread starts and only read afterwards, so they need no lock.
struct Monitor::State {
  MonitorSettings settings;
  std::string page;
  std::string policy;
  mutable std::shared_mutex figures_mutex;
  Figures figures;

  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::thread task;
};

Monitor::Monitor(MonitorSettings settings) : state_(std::make_shared<State>()) {
  state_->settings = std::move(settings);
  state_->page = MonitorPage(state_->settings.title, state_->settings.refresh);
  state_->policy = MonitorPagePolicy(state_->settings.refresh);
  // The first sample is taken here, so that no request ever sees empty figures.
  auto sampler = std::make_shared<ProcSampler>();
  state_->figures = sampler->Sample();
  // A raw pointer is enough for the thread: the destructor joins it before state_ is released.
  State* state = state_.get();
  state->task = std::thread([state, sampler] {
    std::unique_lock stop_lock(state->stop_mutex);
    for (;;) {
      // The wait gives up stop_lock while it sleeps, and the predicate also catches a stop
      // requested before the wait began.
      state->stop_cv.wait_for(stop_lock, state->settings.refresh,
                              [state] { return state->stopping; });
      if (state->stopping) return;
      stop_lock.unlock();
      // Sampling holds neither lock, so readers wait only for the copy below.
      const Figures sample = sampler->Sample();
      {
        std::unique_lock write(state->figures_mutex);
        state->figures = sample;
      }
      stop_lock.lock();
    }
  });
}

Monitor::~Monitor() {
  {
    // Setting the flag under the mutex keeps it from slipping in between the thread's check and
    // its sleep, which would delay the join by up to a whole refresh.
    std::lock_guard lock(state_->stop_mutex);
    state_->stopping = true;
  }
  state_->stop_cv.notify_all();
  state_->task.join();
}

Figures Monitor::Latest() const {
  std::shared_lock read(state_->figures_mutex);
  return state_->figures;
}

Handler Monitor::Page() const {
  return [state = state_](Context& context) -> errors::Status {
    if (context.MethodName() != "GET") {
      context.SetHeader("Allow", "GET");
      return errors::Fail(FrameworkError(405, "Method Not Allowed"));
    }
    if (context.Header("Accept") == "application/json") {
      Figures figures;
      {
        std::shared_lock read(state->figures_mutex);
        figures = state->figures;
      }
      context.SetBody(FiguresJson(figures), "application/json");
      return {};
    }
    context.SetBody(state->page, "text/html; charset=utf-8");
    context.SetHeader("Content-Security-Policy", state->policy);
    return {};
  };
}

std::string FiguresJson(const Figures& f) {
  // Doubled braces are literal ones to fmt; the CPU and load figures are cut to two decimals.
  return fmt::format(
      R"({{"pid":{{"cpu":{:.2f},"ram":{},"conns":{}}},"os":{{"cpu":{:.2f},"ram":{},"total_ram":{},"load_avg":{:.2f},"conns":{}}}}})",
      f.pid.cpu, f.pid.ram, f.pid.conns, f.os.cpu, f.os.ram, f.os.total_ram, f.os.load_avg,
      f.os.conns);
}

}  // namespace http
