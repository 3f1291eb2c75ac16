/*
 * Queues error mails under one mutex and sends them from one thread. Report and the destructor put
 * mails into waiting_ through Enqueue; Run takes them out in order and, when idle, sleeps until
 * the throttle's next expiry.
 */
#include "internal/services/mailer/report_outbox.h"

#include <algorithm>
#include <utility>

namespace mailer {

ReportOutbox::ReportOutbox(Send send, OutboxSettings settings)
    : send_(std::move(send)),
      settings_(settings),
      throttle_(settings.limits),
      thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

ReportOutbox::~ReportOutbox() {
  {
    std::unique_lock lock(mu_);
    closing_ = true;
    for (ThrottledMail& mail : throttle_.Flush()) Enqueue(std::move(mail));
    work_.notify_all();
    // The wait releases the mutex so that Run can go on; sending_ is tested too, because the queue
    // is already empty while the last mail is under way.
    idle_.wait_for(lock, settings_.stop_grace, [this] { return waiting_.empty() && !sending_; });
  }
  // Whatever is still under way is cut off now; the jthread's destructor then joins.
  thread_.request_stop();
}

void ReportOutbox::Report(std::string_view text) {
  std::lock_guard lock(mu_);
  if (closing_) return;
  if (auto mail = throttle_.Note(text, ReportThrottle::Clock::now())) {
    Enqueue(std::move(*mail));
    work_.notify_one();
  }
}

void ReportOutbox::Enqueue(ThrottledMail mail) {
  // A summary joins the summary of the same entry that has not gone yet (a first mail stays as
  // it is: its body is the bare text).
  auto same = std::ranges::find_if(waiting_, [&mail](const ThrottledMail& queued) {
    return queued.repeats > 0 && queued.overflow == mail.overflow && queued.text == mail.text;
  });
  // Merging comes before the size check, so counts still add up when the queue is full: 4 repeats
  // and 3 more become 7.
  if (mail.repeats > 0 && same != waiting_.end()) {
    same->repeats += mail.repeats;
    return;
  }
  if (waiting_.size() >= settings_.max_waiting) return;
  waiting_.push_back(std::move(mail));
}

void ReportOutbox::Run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (!waiting_.empty()) {
      ThrottledMail mail = std::move(waiting_.front());
      waiting_.pop_front();
      const std::string body = throttle_.Body(mail);
      sending_ = true;
      // The body is built before this, as throttle_ needs the mutex; during the send Report can
      // take it.
      lock.unlock();
      (void)send_(body, stop);
      lock.lock();
      sending_ = false;
      if (waiting_.empty()) idle_.notify_all();
      continue;
    }
    if (closing_) {
      idle_.notify_all();
      // The predicate is never true, so only the stop request ends this wait.
      work_.wait(lock, stop, [] { return false; });
      break;
    }
    for (ThrottledMail& mail : throttle_.Expire(ReportThrottle::Clock::now())) {
      Enqueue(std::move(mail));
    }
    if (!waiting_.empty()) continue;
    auto wake = [this] { return closing_ || !waiting_.empty(); };
    if (auto next = throttle_.NextExpiry()) {
      work_.wait_until(lock, stop, *next, wake);
    } else {
      work_.wait(lock, stop, wake);
    }
  }
}

}  // namespace mailer
