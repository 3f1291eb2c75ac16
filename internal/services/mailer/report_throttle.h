#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// How often one error text may be mailed. The first occurrence of a text is mailed at once and
// opens a window; further occurrences within the window are only counted. When the window ends
// with a count, one summary mail of that text carries it and opens the next window; a window that
// ends without one forgets the text, so that its next occurrence is mailed at once again. A storm
// of one error thus costs one mail per window, however many requests fail.
//
// Memory stays bounded: at most `texts` distinct texts are followed at a time, each kept to at
// most `text_bytes`. A text beyond that many is counted with every other one in a single overflow
// entry, which is mailed like a text of its own (its body is the first such text).
//
// Times are given by the caller, so the class is plain bookkeeping; it is not thread-safe.
namespace mailer {

struct ThrottleLimits {
  std::chrono::steady_clock::duration window = std::chrono::minutes(10);
  std::size_t texts = 256;
  std::size_t text_bytes = 16 * 1024;
};

// One mail the throttle lets go.
struct ThrottledMail {
  std::string text;           // the error's text, cut to text_bytes
  std::uint64_t repeats = 0;  // occurrences counted since the previous mail of this entry
  bool overflow = false;      // the entry of the texts beyond the limit

  friend bool operator==(const ThrottledMail&, const ThrottledMail&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ThrottledMail& mail) {
    return out << (mail.overflow ? "overflow " : "") << '"' << mail.text << "\" +" << mail.repeats;
  }
};

class ReportThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReportThrottle(ThrottleLimits limits = {});

  const ThrottleLimits& Limits() const { return limits_; }

  // One occurrence of text at now: the mail to send at once, or nothing when it was counted.
  std::optional<ThrottledMail> Note(std::string_view text, Clock::time_point now);

  // The summary mails of the windows that have ended by now, each of which opens a new window;
  // entries whose window ended without a count are forgotten.
  std::vector<ThrottledMail> Expire(Clock::time_point now);

  // The summary mails of every count not mailed yet, as when the process stops; forgets all.
  std::vector<ThrottledMail> Flush();

  // When the earliest window ends; nothing when no text is followed.
  std::optional<Clock::time_point> NextExpiry() const;

  // The mail's body: the text unchanged for a first mail, the text and a summary line after it
  // for a count (and for the first mail of the overflow entry, which says what it stands for).
  std::string Body(const ThrottledMail& mail) const;

 private:
  struct Entry {
    Clock::time_point window_end;
    std::uint64_t repeats = 0;
  };

  std::string Clip(std::string_view text) const;

  ThrottleLimits limits_;
  std::unordered_map<std::string, Entry> entries_;
  std::optional<std::pair<std::string, Entry>> overflow_;
};

}  // namespace mailer
