/*
 * Turns a stream of error texts into few mails by keeping a count and a window end for each
 * followed text. Note looks a clipped text up in entries_ and either lets a mail go or raises a
 * count; once entries_ is full, new texts share overflow_. Nothing here runs on a timer: counts
 * become mails only when the owner calls Expire, for which NextExpiry gives the time, or Flush.
 * Body then words a mail that Note, Expire or Flush returned.
 */
#include "internal/services/mailer/report_throttle.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace mailer {
namespace {

// "10 minutes", "1 minute", "30 seconds", "250 ms": the window as the summary lines name it.
std::string WindowText(std::chrono::steady_clock::duration window) {
  using namespace std::chrono;
  auto plural = [](std::int64_t n, const char* unit) {
    return fmt::format("{} {}{}", n, unit, n == 1 ? "" : "s");
  };
  // The largest unit that divides the window exactly names it: 600 s gives "10 minutes", 90 s
  // gives "90 seconds" and 1500 ms stays "1500 ms".
  if (window >= minutes(1) && window % minutes(1) == steady_clock::duration::zero()) {
    return plural(duration_cast<minutes>(window).count(), "minute");
  }
  if (window >= seconds(1) && window % seconds(1) == steady_clock::duration::zero()) {
    return plural(duration_cast<seconds>(window).count(), "second");
  }
  return fmt::format("{} ms", duration_cast<milliseconds>(window).count());
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

ReportThrottle::ReportThrottle(ThrottleLimits limits) : limits_(limits) {}

std::string ReportThrottle::Clip(std::string_view text) const {
  // This return also keeps text[cut] below in range, since past it the text is longer than the
  // limit.
  if (text.size() <= limits_.text_bytes) return std::string(text);
  // Cut before a character, never inside one, so that a clipped text stays the UTF-8 it was.
  std::size_t cut = limits_.text_bytes;
  while (cut > 0 && IsContinuationByte(text[cut])) --cut;
  return std::string(text.substr(0, cut));
}

std::optional<ThrottledMail> ReportThrottle::Note(std::string_view text, Clock::time_point now) {
  std::string key = Clip(text);
  // The window's end is not checked here: a repeat that comes after it but before Expire still
  // joins the count.
  if (auto found = entries_.find(key); found != entries_.end()) {
    ++found->second.repeats;
    return std::nullopt;
  }
  if (entries_.size() < limits_.texts) {
    // The key is copied into the map because the mail on the next line takes the string itself.
    entries_.emplace(key, Entry{now + limits_.window, 0});
    return ThrottledMail{std::move(key), 0, false};
  }
  // Later texts are counted but not stored, so a repeat of one of them counts just like a new one.
  if (overflow_) {
    ++overflow_->second.repeats;
    return std::nullopt;
  }
  overflow_.emplace(key, Entry{now + limits_.window, 0});
  return ThrottledMail{std::move(key), 0, true};
}

std::vector<ThrottledMail> ReportThrottle::Expire(Clock::time_point now) {
  std::vector<ThrottledMail> mails;
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& entry = it->second;
    if (entry.window_end > now) {
      ++it;
    } else if (entry.repeats == 0) {
      it = entries_.erase(it);
    } else {
      mails.push_back({it->first, std::exchange(entry.repeats, 0), false});
      // Counted from now rather than from the old end, so a late call gives one summary and a full
      // new window, not several to catch up.
      entry.window_end = now + limits_.window;
      ++it;
    }
  }
  if (overflow_ && overflow_->second.window_end <= now) {
    if (overflow_->second.repeats == 0) {
      overflow_.reset();
    } else {
      mails.push_back({overflow_->first, std::exchange(overflow_->second.repeats, 0), true});
      overflow_->second.window_end = now + limits_.window;
    }
  }
  return mails;
}

std::vector<ThrottledMail> ReportThrottle::Flush() {
  std::vector<ThrottledMail> mails;
  for (const auto& [text, entry] : entries_) {
    // A zero count means the text's last mail already covered it, so nothing is lost by dropping
    // it.
    if (entry.repeats > 0) mails.push_back({text, entry.repeats, false});
  }
  if (overflow_ && overflow_->second.repeats > 0) {
    mails.push_back({overflow_->first, overflow_->second.repeats, true});
  }
  entries_.clear();
  overflow_.reset();
  return mails;
}

std::optional<ReportThrottle::Clock::time_point> ReportThrottle::NextExpiry() const {
  std::optional<Clock::time_point> next;
  auto consider = [&next](Clock::time_point end) {
    if (!next || end < *next) next = end;
  };
  for (const auto& [text, entry] : entries_) consider(entry.window_end);
  if (overflow_) consider(overflow_->second.window_end);
  return next;
}

std::string ReportThrottle::Body(const ThrottledMail& mail) const {
  const std::string window = WindowText(limits_.window);
  if (!mail.overflow) {
    if (mail.repeats == 0) return mail.text;
    return fmt::format(
        "{}\n\n(The same error occurred {} more time{} within {} of the previous mail of it; "
        "{} counted, not mailed.)",
        mail.text, mail.repeats, mail.repeats == 1 ? "" : "s", window,
        mail.repeats == 1 ? "it was" : "they were");
  }
  if (mail.repeats == 0) {
    return fmt::format(
        "{}\n\n(Errors of more than {} different texts within {}: this one and every further "
        "new text are counted together, not mailed one by one, until the window ends.)",
        mail.text, limits_.texts, window);
  }
  return fmt::format(
      "{}\n\n({} more error{} with texts beyond the {} followed within {} occurred; {} counted, "
      "not mailed. The text above is the first of them.)",
      mail.text, mail.repeats, mail.repeats == 1 ? "" : "s", limits_.texts, window,
      mail.repeats == 1 ? "it was" : "they were");
}

}  // namespace mailer
