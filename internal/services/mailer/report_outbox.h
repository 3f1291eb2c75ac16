#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "errors/errors.h"
#include "internal/services/mailer/report_throttle.h"

// Error reports mailed off the reporting thread. Report only takes note (under a lock, no I/O)
// and returns; one thread of the outbox's own sends the mails that the throttle lets go, one at a
// time, so a silent or slow mail server delays nothing but the next mail. The mails waiting to go
// are bounded: a count whose entry already has a summary waiting is added to that summary, and
// beyond `max_waiting` mails further ones are dropped, as a failed mail is.
//
// Destroying the outbox stops it: the counts not mailed yet become summary mails, and everything
// waiting gets `stop_grace` to go out; then the mail under way is cut off and the thread joined.
namespace mailer {

struct OutboxSettings {
  ThrottleLimits limits;
  std::size_t max_waiting = 512;
  std::chrono::milliseconds stop_grace = std::chrono::seconds(3);
};

class ReportOutbox {
 public:
  // Sends one mail's body; its error is not looked at (a failed mail is lost). It is called on the
  // outbox's thread only, and must end soon once stop is requested.
  using Send = std::function<errors::Status(std::string_view body, std::stop_token stop)>;

  ReportOutbox(Send send, OutboxSettings settings = {});
  ~ReportOutbox();
  ReportOutbox(const ReportOutbox&) = delete;
  ReportOutbox& operator=(const ReportOutbox&) = delete;

  // One occurrence of an error with this text. Never waits for the mail server.
  void Report(std::string_view text);

 private:
  void Run(std::stop_token stop);
  void Enqueue(ThrottledMail mail);  // with mu_ held

  const Send send_;
  const OutboxSettings settings_;
  std::mutex mu_;
  std::condition_variable_any work_;  // a mail to send, or closing
  std::condition_variable idle_;      // nothing waiting and nothing under way
  ReportThrottle throttle_;
  std::deque<ThrottledMail> waiting_;
  bool sending_ = false;
  bool closing_ = false;
  // Last: its thread uses everything above, so it starts after and stops before them.
  std::jthread thread_;
};

}  // namespace mailer
