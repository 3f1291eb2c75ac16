/*
 * Measures how the blog server behaves under faults and load. A scenario starts a Site, checks
 * that it runs, and launches Clients whose callbacks build each request together with the test its
 * answer must pass; the outcomes go into a shared Log. Afterwards the scenario cuts the log into
 * time windows by the moment a request was sent, counts failures and latencies in them, and adds
 * lines to a Figure, where one missed bound fails the whole. The callbacks hold references to the
 * scenario's locals, so the data and the Log are declared before the Clients that use them.
 * StopGracefully comes near the end, since it checks the server's log against the number of
 * internal errors the scenario caused.
 */
#include "scenarios.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "fmt/format.h"
#include "load.h"
#include "support/smtp_server.h"

namespace soak {
namespace {

using namespace std::chrono_literals;
using http::testing::RawConnection;
using http::testing::Response;

// These texts are searched for byte by byte in the answer's body, so they must keep the wording
// and encoding of the server's own pages.
constexpr const char* kErrorText = "Внутренняя ошибка сервера, идем исправлять...";
constexpr const char* kNotFoundText = "Запрашиваемая вами страница не найдена";

// The status alone is not enough: a 500 with some other body, or an empty one, counts as an
// unexpected answer.
bool IsErrorPage(const Response& r) {
  return r.status == 500 && r.body.find(kErrorText) != std::string::npos;
}
bool IsNotFoundPage(const Response& r) {
  return r.status == 404 && r.body.find(kNotFoundText) != std::string::npos;
}
// The number is captured by value, so the returned test can outlive this call inside a Request.
auto Status(int status) {
  return [status](const Response& r) { return r.status == status; };
}

// Goes through a double, so fractions of a second survive: 1500 ms gives 1.5.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One NAME=value setting per line, each ended by a newline. The port is that of the scenario's own
// SMTP server, so the error mails stay on this machine.
std::string MailSettings(const std::string& port) {
  return "ERRORS_EMAIL=operator@blog.test\nSMTP_HOST=127.0.0.1\nSMTP_PORT=" + port +
         "\nSMTP_USER=robot@blog.test\nSMTP_PASSWORD=secret\n";
}

// What the seeded database holds that the scenarios address.
struct Seeded {
  // The ids stay text because they are only pasted into paths, form bodies and SQL.
  std::string tag_id;
  std::string tag_url;
  std::string article_id;
  std::string article_url;
};

// The id and the url come from separate queries with the same order and limit, so they describe
// one row only while nobody changes the tables. Call it before any admin client starts.
Seeded Lookup(Site& site) {
  auto& db = site.Database();
  Seeded seeded;
  seeded.tag_id = db.QueryValue("SELECT id FROM tag ORDER BY id LIMIT 1");
  seeded.tag_url = db.QueryValue("SELECT url FROM tag ORDER BY id LIMIT 1");
  // Only an active article will do, because PublicPage expects a 200 for its address.
  seeded.article_id = db.QueryValue("SELECT id FROM article WHERE is_active ORDER BY id LIMIT 1");
  seeded.article_url = db.QueryValue("SELECT url FROM article WHERE is_active ORDER BY id LIMIT 1");
  return seeded;
}

// The public pages a reader asks for, in turn; the last one never exists.
Request PublicPage(const Seeded& seeded, std::uint64_t n, const std::string& salt) {
  // Callers pass n plus the client's number, so clients that start together begin on different
  // pages: client 0 with the main page, client 3 with the HEAD request.
  switch (n % 5) {
    case 0:
      return {"public", GetRequest("/"), Status(200)};
    case 1:
      return {"public", GetRequest("/tag/" + seeded.tag_url), Status(200)};
    case 2:
      return {"public", GetRequest("/article/" + seeded.article_url), Status(200)};
    case 3:
      // The trailing true is set for this request alone: the answer to a HEAD has headers but no
      // body, even when a Content-Length is given.
      return {"public", "HEAD / HTTP/1.1\r\nHost: soak\r\n\r\n", Status(200), true};
    default:
      // The salt is the client's number, so no two requests of a run share an address: client 2
      // with n = 4 asks for missing-2-4. A page remembered from an earlier miss therefore cannot
      // answer it.
      return {"public", GetRequest("/article/missing-" + salt + "-" + std::to_string(n)),
              IsNotFoundPage};
  }
}

// An empty author cookie is taken as a failed sign-in. The server's output goes into the failed
// bound, as the scenario returns at once and nothing else would show the cause.
bool Started(Figure& figure, const Site& site) {
  if (site.Running() && !site.AuthorCookie().empty()) return true;
  figure.Bound(false, "the server did not start or the author could not sign in: " + site.Output());
  return false;
}

// The graceful stop at the end of a scenario, while its clients may still be sending; then the
// server's log, which holds one entry per internal error and the notification listeners' entries
// (the page cache's and the token revocations') when their database connections go and come
// back, and nothing else (a crash or a sanitizer report, say).
void StopGracefully(Figure& figure, Site& site, std::size_t internal_errors = 0) {
  // Terminate gets 15 seconds and reports the time really taken through the pointer; any exit
  // status but 0 misses the bound.
  std::chrono::milliseconds took{0};
  const int status = site.Terminate(15s, &took);
  figure.Bound(status == 0,
               fmt::format("graceful stop: exit status {} after {} ms", status, took.count()));
  // Read after the stop, so that entries written while shutting down are counted too.
  const std::string log = site.Output();
  std::size_t entries = 0;
  std::size_t listener = 0;
  // The limit keeps the index at + 19 below inside the string; a remainder shorter than 20
  // characters cannot hold a stamp.
  for (std::size_t at = 0; at + 20 <= log.size();) {
    // A last line without a newline makes find return npos, which min turns into the end of the
    // log.
    const std::size_t end = std::min(log.find('\n', at), log.size());
    // An entry starts "YYYY/MM/DD HH:MM:SS "; lines without the stamp continue an entry.
    if (log[at + 4] == '/' && log[at + 7] == '/' && log[at + 19] == ' ') {
      ++entries;
      // The stamp takes 20 characters: 10 for the date, 8 for the time and two spaces. The entry's
      // own text starts right behind it.
      const std::string_view text = std::string_view(log).substr(at + 20);
      if (text.starts_with("listening on blog_page_cache") ||
          text.starts_with("listening on blog_token_revocation")) {
        ++listener;
      }
    }
    at = end + 1;
  }
  // Such reports carry no stamp and would pass as continuation lines in the count above, so they
  // are searched for by their words.
  const bool only_entries = log.find("Sanitizer") == std::string::npos &&
                            log.find("terminate called") == std::string::npos;
  // The match is exact, so a missing entry fails as much as an extra one: 23 entries of which 3
  // are the listeners' leave 20, which fits 20 internal errors and no other number. On a crash the
  // first 2000 characters of the log are shown.
  figure.Bound(entries - listener == internal_errors && only_entries,
               fmt::format("server log: {} entries for {} internal errors, {} of the notification "
                           "listeners{}",
                           entries - listener, internal_errors, listener,
                           only_entries ? "" : ": " + log.substr(0, 2000)));
}

// Status 0 in the map stands for a request that got no answer.
struct Counts {
  std::size_t total = 0;
  std::size_t unexpected = 0;
  std::map<int, std::size_t> by_status;
};

// An empty kind matches every outcome. The window includes its start and excludes its end, so a
// request sent on the border of two neighbouring windows counts once. Only the time of sending
// matters: an answer may arrive after the window has closed.
Counts CountOutcomes(const std::vector<Outcome>& outcomes, const std::string& kind,
                     Clock::time_point from, Clock::time_point to) {
  Counts counts;
  for (const Outcome& o : outcomes) {
    if ((!kind.empty() && o.kind != kind) || o.sent < from || o.sent >= to) continue;
    ++counts.total;
    if (!o.expected) ++counts.unexpected;
    ++counts.by_status[o.status];
  }
  return counts;
}

// The map is sorted by status, so requests without an answer come first: 3 of them and 10
// redirects give "no answer: 3, 302: 10".
std::string StatusText(const Counts& counts) {
  std::string text;
  for (const auto& [status, n] : counts.by_status) {
    text += fmt::format("{}{}: {}", text.empty() ? "" : ", ",
                        status == 0 ? std::string("no answer") : std::to_string(status), n);
  }
  return text;
}

// The main page, requested again and again: the load whose latency the scenarios watch.
Clients::Next MainPage(std::string kind) {
  // The closure owns its copy of the kind, because it is called long after this function has
  // returned.
  return [kind = std::move(kind)](std::size_t, std::uint64_t) {
    return Request{kind, GetRequest("/"), Status(200)};
  };
}

// The main page's figures around a disturbance in [from, to): its latency before, its latency
// during (bounded: p99 under 50 ms), and that none of its requests failed.
void ReportMainPage(Figure& figure, const Log& log, Clock::time_point warm, Clock::time_point from,
                    Clock::time_point to, const std::string& during) {
  // The quiet period is reported for comparison and has no bound of its own.
  figure.Add("GET / before: " + Describe(log.Latency("page", warm, from)));
  const Summary latency = log.Latency("page", from, to);
  // The count is checked too, or a window without a single answer could pass on an empty summary.
  figure.Bound(latency.count > 0 && latency.p99 < 50, "GET / " + during + ": " + Describe(latency));
  // Failures are counted from the warm-up on, so one before the disturbance also misses the bound.
  // The load must have been recorded under the kind "page".
  const Counts counts = CountOutcomes(log.Snapshot(), "page", warm, to);
  figure.Bound(counts.unexpected == 0,
               fmt::format("GET /: {} requests, {} failed", counts.total, counts.unexpected));
}

}  // namespace

// The flag can only go from true to false: a later bound that holds does not make up for an
// earlier miss.
void Figure::Bound(bool holds, const std::string& line) {
  lines.push_back((holds ? "[ok]   " : "[FAIL] ") + line);
  met = met && holds;
}

// Runs 10 s with the database, about 10 s without it and 20 s after its return, under constant
// reading and one admin edit a second. Judging starts when both kinds of client have stopped, so
// every count below sees the same finished log.
Figure DatabaseOutage(Cluster& cluster, const Options&) {
  Figure figure{"database outage", {}, true};
  support::smtp::Server smtp;
  Site site(MailSettings(smtp.Port()));
  if (!Started(figure, site)) return figure;
  const Seeded seeded = Lookup(site);
  // None of the clients here adds or deletes an article, so the count must be the same at the end.
  const std::string articles_before = site.Database().QueryValue("SELECT count(*) FROM article");
  const std::string cookie = site.AuthorCookie();

  Log log;
  Clients readers(
      site.Port(), 8,
      [&](std::size_t client, std::uint64_t n) {
        return PublicPage(seeded, n + client, std::to_string(client));
      },
      log, 5ms);
  // An admin change every second renames the tag (and empties the page cache); the last one
  // acknowledged must be what the database holds at the end.
  std::atomic<std::int64_t> acknowledged{-1};
  // A single client keeps the edits in order. With several, the change acknowledged last need not
  // be the one stored last, and the comparison at the end would mean nothing.
  Clients admin(
      site.Port(), 1,
      [&](std::size_t, std::uint64_t n) {
        // The test is filled in below, as it has to know this request's n.
        Request request{
            "admin",
            PostForm("/admin/tag/edit/" + seeded.tag_id,
                     "tag=Soak+" + std::to_string(n) + "&url=" + seeded.tag_url, cookie),
            nullptr};
        // The test doubles as the recorder: only a 302 moves the number on. If edits 10 to 19
        // fail, it stays at 9 until a later edit succeeds.
        request.expect = [&acknowledged, n](const Response& r) {
          if (r.status != 302) return false;
          acknowledged = static_cast<std::int64_t>(n);
          return true;
        };
        return request;
      },
      log, 1000ms);

  const auto start = Clock::now();
  SleepUntil(start + 10s);
  // Taken before the stop begins, so requests that meet a database on its way down belong to the
  // outage.
  const auto down = Clock::now();
  const bool stopped = cluster.Stop();
  // Counted from the moment the stop was ordered, so the time the stop itself takes is part of the
  // 10 seconds.
  SleepUntil(down + 10s);
  const bool restarted = cluster.Start();
  // Taken after Start returns; the recovery time is measured from here.
  const auto up = Clock::now();
  SleepUntil(up + 20s);
  const auto end = Clock::now();
  readers.Stop();
  admin.Stop();

  const auto outcomes = log.Snapshot();
  figure.Bound(stopped && restarted,
               fmt::format("PostgreSQL stopped for {:.1f} s and started", Seconds(up - down)));
  const Counts before = CountOutcomes(outcomes, "", start, down);
  figure.Bound(before.unexpected == 0,
               fmt::format("before: {} requests, {} failed", before.total, before.unexpected));
  const Counts during = CountOutcomes(outcomes, "", down, up);
  const Counts during_public = CountOutcomes(outcomes, "public", down, up);
  // Failures are expected without a database, so these numbers are only reported. Public pages are
  // shown apart, as some may still be answered.
  figure.Add(fmt::format("during: {} requests ({}); {} failed, of them public pages: {}",
                         during.total, StatusText(during), during.unexpected,
                         during_public.unexpected));
  std::size_t error_pages = 0;
  for (const Outcome& o : outcomes) {
    if (o.sent >= down && o.sent < up && o.status == 500) ++error_pages;
  }
  // Recovery: from the database's return to the end of the last request that still failed.
  Clock::time_point last_failure = up;
  for (const Outcome& o : outcomes) {
    if (o.sent >= up && !o.expected) {
      // A failure ends when its answer arrives, not when it was sent: a request sent 0.4 s after
      // the return that fails after 1200 ms puts the recovery at 1.6 s. Without any failure
      // last_failure stays at up and the recovery is 0.
      last_failure = std::max(
          last_failure, o.sent + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double, std::milli>(o.milliseconds)));
    }
  }
  const double recovery = Seconds(last_failure - up);
  figure.Bound(recovery <= 5.0, fmt::format("recovery: every request succeeds {:.2f} s after "
                                            "PostgreSQL is back",
                                            recovery));
  // Not the same as the recovery bound: a request sent 4.9 s after the return that fails at 5.1 s
  // misses that one but is outside this window.
  const Counts after = CountOutcomes(outcomes, "", up + 5s, end);
  figure.Bound(after.unexpected == 0, fmt::format("from 5 s after: {} requests, {} failed",
                                                  after.total, after.unexpected));
  figure.Bound(site.Running(), "the server never stopped");
  const std::string name =
      site.Database().QueryValue("SELECT tag FROM tag WHERE id = " + seeded.tag_id);
  // The plus sign in the form decodes to a space, hence "Soak 7" for edit 7. If no edit was ever
  // acknowledged the number is still -1, and the name cannot match. The 20 seconds after the
  // outage give later edits time to overwrite one that was stored but whose answer was lost.
  figure.Bound(name == "Soak " + std::to_string(acknowledged.load()) &&
                   site.Database().QueryValue("SELECT count(*) FROM article") == articles_before,
               fmt::format("data: the last acknowledged change (\"Soak {}\") is stored (\"{}\"), "
                           "{} articles as before",
                           acknowledged.load(), name, articles_before));
  // One mail per distinct error text and window: the texts of an outage are a handful.
  const int mails = smtp.Snapshot().connections;
  // Connections to the SMTP server stand for mails here. The limit does not grow with the number
  // of error pages, so it fails if repeated errors are mailed one by one.
  figure.Bound(mails <= 20, fmt::format("error mails: {} for {} error pages during the outage",
                                        mails, error_pages));
  std::size_t internal_errors = 0;
  // Counts every 500 of the run, not only those inside the outage, since the server's log is also
  // compared as a whole.
  for (const Outcome& o : outcomes) internal_errors += o.status == 500 ? 1 : 0;
  StopGracefully(figure, site, internal_errors);
  // The stop mails the counts of the repeats that were not mailed yet.
  const auto after_stop = smtp.Snapshot();
  // The earlier count is subtracted, so the second number is what arrived since then, during the
  // stop.
  figure.Add(fmt::format("error mails after the stop: {} in all, {} of them summaries",
                         after_stop.connections, after_stop.connections - mails));
  return figure;
}

// Holds 10,000 idle and 2,000 slow connections open at once, records when the server closes each,
// and checks that one ordinary client is still served quickly. The set-up, the byte sending and
// the watching share this one thread, so none of their calls may block for long.
Figure SlowClients(const Options&) {
  Figure figure{"slow clients", {}, true};
  Site site;
  if (!Started(figure, site)) return figure;
  const std::uint16_t port = site.Port();
  Log log;
  Clients normal(port, 1, MainPage("normal"), log, 20ms);

  struct Watched {
    RawConnection connection;
    Clock::time_point since;  // first byte (slow) or answer (idle)
    // Empty while the connection is open.
    std::optional<Clock::time_point> closed;
    bool answered = false;  // the server sent something before closing
  };
  std::vector<Watched> idle;
  idle.reserve(10000);
  std::size_t idle_failed = 0;
  const auto opening = Clock::now();
  for (int i = 0; i < 10000; ++i) {
    // The connections are spread over 250 loopback addresses, 40 to each: number 0 and number 250
    // both come from 127.0.1.1.
    RawConnection c(port, 10000, 0, fmt::format("127.0.1.{}", 1 + i % 250));
    // Reading the whole answer first is what makes the connection idle: the server has then
    // nothing left to send and waits for a next request.
    if (!c.Connected() || !c.Send(GetRequest("/")) || !c.Read()) {
      ++idle_failed;
      continue;
    }
    // The connection is moved into the set and stays open there; the clock starts once its answer
    // has been read.
    idle.push_back({std::move(c), Clock::now(), std::nullopt, false});
  }
  const auto idle_open = Clock::now();
  std::vector<Watched> slow;
  slow.reserve(2000);
  std::size_t slow_failed = 0;
  for (int i = 0; i < 2000; ++i) {
    RawConnection c(port, 10000, 0, fmt::format("127.0.2.{}", 1 + i % 250));
    // One byte starts a request without finishing it; the rest follows from the drip below.
    if (!c.Connected() || !c.Send("G")) {
      ++slow_failed;
      continue;
    }
    slow.push_back({std::move(c), Clock::now(), std::nullopt, false});
  }
  const auto all_open = Clock::now();
  // Failed connections are not in the sets, and the bounds on closing compare against the sets'
  // sizes, so this is the bound that notices them.
  figure.Bound(idle_failed == 0 && slow_failed == 0,
               fmt::format("opened {} idle keep-alive connections in {:.1f} s and {} slow ones "
                           "in {:.1f} s ({} and {} failed)",
                           idle.size(), Seconds(idle_open - opening), slow.size(),
                           Seconds(all_open - idle_open), idle_failed, slow_failed));

  // One byte a second on every slow connection (a header that never ends); every second, see
  // which connections the server has closed.
  const std::string drip = "ET / HTTP/1.1\r\nHost: soak\r\nX-Slow: ";
  // Later than the longest wait allowed below (125 s), so a connection closed too late is still
  // timed and reported with its real figure.
  const auto deadline = all_open + 150s;
  std::size_t step = 0;
  // Marks the connections the server has closed since the last call and returns how many are still
  // open. The pointers in owners are good only within a call, while the set does not change.
  const auto watch = [](std::vector<Watched>& set) {
    std::vector<pollfd> fds;
    std::vector<Watched*> owners;
    for (Watched& w : set) {
      if (w.closed) continue;
      // POLLRDHUP reports a peer that has finished sending, even if nothing is left to read.
      fds.push_back({w.connection.Descriptor(), POLLIN | POLLRDHUP, 0});
      owners.push_back(&w);
    }
    if (fds.empty()) return std::size_t{0};
    ::poll(fds.data(), fds.size(), 0);
    std::size_t open = fds.size();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      // Reads until nothing is waiting, because an answer and the close may arrive together: the
      // bytes set answered, then a 0 or an error marks the close. EAGAIN means the connection is
      // still open.
      for (;;) {
        const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          owners[i]->answered = true;
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The time of noticing, not of closing: with one look per round it can be a second or more
        // late.
        owners[i]->closed = Clock::now();
        --open;
        break;
      }
    }
    return open;
  };
  for (;;) {
    for (Watched& w : slow) {
      if (w.closed) continue;
      // MSG_NOSIGNAL is needed because the server may have closed the connection since the last
      // look, and the write would otherwise raise SIGPIPE and end the suite. The result is
      // ignored, as watch finds the close.
      const char byte = step < drip.size() ? drip[step] : 'a';
      ::send(w.connection.Descriptor(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ++step;
    const std::size_t slow_open = watch(slow);
    const std::size_t idle_open_now = watch(idle);
    if ((slow_open == 0 && idle_open_now == 0) || Clock::now() > deadline) break;
    // The pause comes on top of the round's own work, so the bytes go out slightly slower than one
    // a second.
    SleepUntil(Clock::now() + 1s);
  }
  normal.Stop();

  // The times cover only connections that were closed, so a caller must also compare the closed
  // count with the set's size. The answered counter is added to and has to start at 0.
  const auto closing = [](const std::vector<Watched>& set, std::size_t* closed,
                          std::size_t* answered) {
    std::vector<double> seconds;
    for (const Watched& w : set) {
      if (!w.closed) continue;
      seconds.push_back(Seconds(*w.closed - w.since));
      if (w.answered) ++*answered;
    }
    *closed = seconds.size();
    return Summarise(seconds);
  };
  std::size_t slow_closed = 0, slow_answered = 0, idle_closed = 0, idle_answered = 0;
  const Summary slow_times = closing(slow, &slow_closed, &slow_answered);
  const Summary idle_times = closing(idle, &idle_closed, &idle_answered);
  figure.Bound(
      slow_closed == slow.size() && slow_times.max < 65,
      fmt::format("slow: {} of {} closed ({} with an answer) {:.1f} s (p50) to {:.1f} s "
                  "(max) after their first byte",
                  slow_closed, slow.size(), slow_answered, slow_times.p50, slow_times.max));
  figure.Bound(idle_closed == idle.size() && idle_times.max < 125,
               fmt::format("idle: {} of {} closed {:.1f} s (p50) to {:.1f} s (max) after their "
                           "answer",
                           idle_closed, idle.size(), idle_times.p50, idle_times.max));
  // The window in which all 12,000 connections were open: until the first time-outs.
  const Summary held = log.Latency("normal", all_open, all_open + 55s);
  figure.Bound(held.count > 0 && held.p99 < 50,
               "normal client while all were open: GET / " + Describe(held));
  const Counts normal_counts = CountOutcomes(log.Snapshot(), "normal", opening, Clock::now());
  figure.Bound(normal_counts.unexpected == 0,
               fmt::format("normal client over the whole run: {} requests, {} failed; {}",
                           normal_counts.total, normal_counts.unexpected,
                           Describe(log.Latency("normal", opening, Clock::now()))));
  StopGracefully(figure, site);
  return figure;
}

// Lets 100 clients sign in at the same moment, 500 sign-ins in all, while four others keep asking
// for the main page. It shows whether the work of a sign-in holds up requests that have nothing to
// do with it.
Figure BlockingWork(const Options&) {
  Figure figure{"blocking work", {}, true};
  Site site;
  if (!Started(figure, site)) return figure;
  const std::uint16_t port = site.Port();
  Log log;
  Clients pages(port, 4, MainPage("page"), log, 10ms);
  const auto warm = Clock::now();
  SleepUntil(warm + 3s);

  constexpr int kClients = 100;
  constexpr int kRounds = 5;  // below the limiter's 10 per 30 s for each address
  // Holds the threads back until all exist; otherwise the first would be done before the last had
  // started and the load would be spread out.
  std::atomic<bool> go{false};
  std::vector<std::thread> signers;
  const std::string body =
      std::string("username=") + Site::kAuthor + "&password=" + Site::kPassword;
  for (int i = 0; i < kClients; ++i) {
    signers.emplace_back([&, i] {
      const std::string source = fmt::format("127.0.3.{}", i + 1);
      std::optional<RawConnection> connection;
      while (!go) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // The connection lives outside the loop and is handed to each round, so it can be used
        // again.
        SendAndRecord(connection, port, {"signin", PostForm("/admin/login", body), Status(302)},
                      log, 60000, source);
      }
    });
  }
  // Taken before the threads are released, so no sign-in falls in front of the window.
  const auto from = Clock::now();
  go = true;
  for (std::thread& t : signers) t.join();
  const auto to = Clock::now();
  SleepUntil(to + 2s);
  pages.Stop();

  const Counts signins = CountOutcomes(log.Snapshot(), "signin", from, to);
  figure.Bound(signins.unexpected == 0,
               fmt::format("{} sign-ins from {} addresses in {:.1f} s ({}); {}", signins.total,
                           kClients, Seconds(to - from), StatusText(signins),
                           Describe(log.Latency("signin", from, to))));
  ReportMainPage(figure, log, warm, from, to, "during the sign-ins");
  StopGracefully(figure, site);
  return figure;
}

// A stranger's flood of the sign-in route behind a trusted proxy (the server trusts 127.0.0.1 and
// reads X-Forwarded-For) while the author signs in every 4 s from an address used before: 10 s
// of wrong passwords from one address, 10 s of wrong passwords from a new address every time,
// 10 s of GETs of the sign-in page from new addresses; each by 8 clients as fast as they can.
Figure SignInFlood(const Options&) {
  Figure figure{"sign-in flood behind a proxy", {}, true};
  Site site("TRUSTED_PROXIES=127.0.0.1\n");
  if (!Started(figure, site)) return figure;
  const std::uint16_t port = site.Port();
  const std::string home = "X-Forwarded-For: 198.51.100.7\r\n";
  const std::string credentials =
      std::string("username=") + Site::kAuthor + "&password=" + Site::kPassword;
  Log log;
  std::optional<RawConnection> author;
  // Makes the home address one the account has used, which the bounds below rely on; so it must
  // come before the flood. It is sent before the first phase's window and is not counted there.
  SendAndRecord(author, port, {"author", PostForm("/admin/login", credentials, home), Status(302)},
                log);

  struct Phase {
    const char* name;
    std::function<Request(std::size_t, std::uint64_t)> next;
  };
  std::atomic<std::uint64_t> fresh{0};  // a new address for every request of the later phases
  // Spreads the counter over three bytes: request 300 comes from 10.0.1.44. Addresses repeat after
  // 16,777,216 requests. The counter is atomic because eight clients draw from it at once.
  auto address = [&] {
    const std::uint64_t n = ++fresh;
    return fmt::format("X-Forwarded-For: 10.{}.{}.{}\r\n", (n >> 16) & 255, (n >> 8) & 255,
                       n & 255);
  };
  const Phase phases[] = {
      {"wrong passwords from one address",
       [&](std::size_t, std::uint64_t n) {
         // There is no test on the answer: a stranger's requests are counted by status and
         // reported, and only the author's sign-ins are bounded.
         return Request{
             "stranger",
             PostForm("/admin/login", "username=author&password=guess" + std::to_string(n),
                      "X-Forwarded-For: 203.0.113.5\r\n"),
             nullptr};
       }},
      {"wrong passwords from a new address each",
       [&](std::size_t, std::uint64_t n) {
         return Request{"stranger",
                        PostForm("/admin/login",
                                 "username=author&password=guess" + std::to_string(n), address()),
                        nullptr};
       }},
      {"GETs of the sign-in page from a new address each",
       [&](std::size_t, std::uint64_t) {
         return Request{"stranger", GetRequest("/admin/login", address()), nullptr};
       }},
  };
  for (const Phase& phase : phases) {
    const auto from = Clock::now();
    {
      // The inner block limits these clients to their phase, so they are gone before its end is
      // taken and the next one starts.
      Clients strangers(port, 8, phase.next, log);
      // Gives two sign-ins per phase, at 2 s and 6 s; the next would fall on 10 s, where the phase
      // ends.
      for (auto at = from + 2s; at < from + 10s; at += 4s) {
        SleepUntil(at);
        SendAndRecord(author, port,
                      {"author", PostForm("/admin/login", credentials, home), Status(302)}, log);
      }
      SleepUntil(from + 10s);
    }
    const auto to = Clock::now();
    const Counts flood = CountOutcomes(log.Snapshot(), "stranger", from, to);
    const Counts signins = CountOutcomes(log.Snapshot(), "author", from, to);
    figure.Add(fmt::format("{}: {} requests, {:.0f}/s ({})", phase.name, flood.total,
                           flood.total / Seconds(to - from), StatusText(flood)));
    // A phase in which no sign-in was recorded must not pass as one without failures, hence the
    // check of the total.
    figure.Bound(signins.total > 0 && signins.unexpected == 0,
                 fmt::format("  the author meanwhile: {} sign-ins ({}); {}", signins.total,
                             StatusText(signins), Describe(log.Latency("author", from, to))));
  }
  // A first sign-in from an address the account does not know, right after the flood.
  std::optional<RawConnection> stranger_place;
  SendAndRecord(
      stranger_place, port,
      {"new address", PostForm("/admin/login", credentials, "X-Forwarded-For: 198.51.100.99\r\n"),
       nullptr},
      log);
  // The empty start is the clock's epoch, so the kind alone selects the request. The result is
  // reported without a bound, since either answer is accepted here.
  const Counts first = CountOutcomes(log.Snapshot(), "new address", {}, Clock::now());
  figure.Add(fmt::format("the author from a new address right after: {}", StatusText(first)));
  StopGracefully(figure, site);
  return figure;
}

// Causes 20 internal errors at once while the mail server is a silent one, and checks that the
// error pages still arrive and that the main page stays fast meanwhile.
Figure HangingMailServer(const Options&) {
  Figure figure{"hanging mail server", {}, true};
  support::smtp::Script script;
  script.silent = true;
  support::smtp::Server silent(script);
  Site site(MailSettings(silent.Port()));
  if (!Started(figure, site)) return figure;
  const std::uint16_t port = site.Port();
  const std::string cookie = site.AuthorCookie();
  Log log;
  Clients pages(port, 4, MainPage("page"), log, 10ms);
  const auto warm = Clock::now();
  SleepUntil(warm + 3s);

  // Internal errors: a publication date that does not exist fails the article's conversion,
  // which the error handler logs and mails.
  constexpr int kFailing = 20;
  const auto from = Clock::now();
  std::vector<std::thread> failing;
  for (int i = 0; i < kFailing; ++i) {
    failing.emplace_back([&, i] {
      std::optional<RawConnection> connection;
      // Only the url differs between the forms, so the invalid date is what makes each one fail.
      const std::string body =
          fmt::format("title=T&url=mail-{}&text=x&image=/img/a.png&publish_time=2023-02-30", i);
      SendAndRecord(connection, port,
                    {"failing", PostForm("/admin/article/add", body, cookie), IsErrorPage}, log,
                    120000);
    });
  }
  for (std::thread& t : failing) t.join();
  const auto to = Clock::now();
  pages.Stop();

  const Counts failed = CountOutcomes(log.Snapshot(), "failing", from, to);
  figure.Bound(failed.unexpected == 0,
               fmt::format("{} internal errors answered with the error page ({}): {}", failed.total,
                           StatusText(failed), Describe(log.Latency("failing", from, to))));
  figure.Add(
      fmt::format("the silent mail server was called {} times", silent.Snapshot().connections));
  ReportMainPage(figure, log, warm, from, to, "while the errors wait for the mail");
  // Exactly one entry per failed article is allowed, so anything more in the log, such as a
  // complaint about undelivered mail, would miss the bound. The stop must also end in time
  // although the mail server is silent.
  StopGracefully(figure, site, kFailing);
  return figure;
}

// Mixes readers, static files, admin edits, sign-ins and hostile requests for the chosen length
// and samples the server's memory. The server is stopped while the clients are still sending, and
// only requests sent before that are judged.
Figure Soak(const Options& options) {
  Figure figure{"soak", {}, true};
  support::smtp::Server smtp;
  Site site(MailSettings(smtp.Port()));
  if (!Started(figure, site)) return figure;
  const std::uint16_t port = site.Port();
  const Seeded seeded = Lookup(site);
  const std::string cookie = site.AuthorCookie();
  auto& db = site.Database();
  Log log;

  Clients readers(
      port, 4,
      [&](std::size_t client, std::uint64_t n) {
        return PublicPage(seeded, n + client, std::to_string(client));
      },
      log, 2ms);
  Clients statics(
      port, 1,
      [](std::size_t, std::uint64_t n) {
        switch (n % 4) {
          case 0:
            return Request{"static", GetRequest("/css/style.css"), Status(200)};
          case 1:
            return Request{"static", GetRequest("/js/admin.js"), Status(200)};
          case 2:
            return Request{"static", GetRequest("/favicon.svg"), Status(200)};
          default:
            // The date lies in the future, so no file can have changed since, and the answer must
            // be 304.
            return Request{"static",
                           GetRequest("/css/style.css",
                                      "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n"),
                           Status(304)};
        }
      },
      log, 5ms);
  // Admin edits: rename the tag, show and save the article, add a tag and delete it again.
  Clients admin(
      port, 1,
      [&](std::size_t, std::uint64_t n) {
        // The article keeps its url, as the tag does in its edit, because the readers go on asking
        // for both addresses. The text is percent-encoded and decodes to a paragraph with the word
        // "body".
        const std::string article_form =
            "title=Soak+article&url=" + seeded.article_url +
            "&text=%3Cp%3Ebody%3C%2Fp%3E&image=/img/og-default.png&publish_time=2024-01-02"
            "&is_active=true&tag=" +
            seeded.tag_id + "&preview_text=preview+" + std::to_string(n) + "&action=save";
        // The steps build on each other and need the single client: with n = 4 the tag temp-4 is
        // added, and n = 5 looks up temp-4 and deletes it. Several clients could ask for the
        // deletion before the tag exists.
        switch (n % 6) {
          case 0:
            return Request{
                "admin",
                PostForm("/admin/tag/edit/" + seeded.tag_id,
                         "tag=Soak+" + std::to_string(n) + "&url=" + seeded.tag_url, cookie),
                Status(302)};
          case 1:
            return Request{"admin", GetRequest("/admin/article/edit/" + seeded.article_id, cookie),
                           Status(200)};
          case 2:
            return Request{
                "admin", PostForm("/admin/article/edit/" + seeded.article_id, article_form, cookie),
                Status(302)};
          case 3:
            return Request{"admin", GetRequest("/admin/", cookie), Status(200)};
          case 4:
            return Request{
                "admin",
                PostForm("/admin/tag/add", "tag=Temp&url=temp-" + std::to_string(n), cookie),
                Status(302)};
          default: {
            // Runs on the admin client's thread; nothing else in this scenario queries the
            // database while the clients are running.
            const std::string id = db.QueryValue("SELECT id FROM tag WHERE url = 'temp-" +
                                                 std::to_string(n - 1) + "'");
            return Request{"admin", PostForm("/admin/tag/delete/" + id, "", cookie), Status(302)};
          }
        }
      },
      log, 300ms);
  // Sign-ins from ten addresses, each well below the limiter's 10 per 30 s.
  const std::string credentials =
      std::string("username=") + Site::kAuthor + "&password=" + Site::kPassword;
  // One sign-in every 4 s is at most 8 in 30 s for each address.
  Clients signins(
      port, 10,
      [&](std::size_t, std::uint64_t) {
        return Request{"signin", PostForm("/admin/login", credentials), Status(302)};
      },
      log, 4000ms, [](std::size_t client) { return fmt::format("127.0.4.{}", client + 1); });
  // Hostile requests, each with the answer it must get.
  const std::string smuggled =
      "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: "
      "chunked\r\n\r\n0\r\n\r\nGET /admin/ HTTP/1.1\r\n\r\n";
  Clients hostile(
      port, 1,
      [&](std::size_t, std::uint64_t n) {
        switch (n % 8) {
          case 0:
            // The request gives both a Content-Length and a chunked encoding, which disagree on
            // where the body ends, and hides a second request behind it. It must be refused as a
            // whole.
            return Request{"hostile", smuggled, IsErrorPage};
          case 1:
            return Request{"hostile", "FOO / HTTP/1.1\r\nHost: x\r\n\r\n", Status(400)};
          case 2:
            // The path decodes to two steps up from /css, out of the static files, and must look
            // like any missing page.
            return Request{"hostile", GetRequest("/css/%2e%2e/%2e%2e/README.md"), IsNotFoundPage};
          case 3:
            return Request{"hostile", GetRequest("/admin/", "Cookie: token=e30.e30.x\r\n"),
                           Status(302)};
          case 4:
            // Refused, and after the first few failures throttled as password guessing.
            return Request{"hostile", GetRequest("/metrics", "Authorization: Basic !!!!\r\n"),
                           [](const Response& r) { return r.status == 401 || r.status == 429; }};
          case 5:
            return Request{"hostile",
                           GetRequest("/", "Cookie: token=" + std::string(100000, 'a') + "\r\n"),
                           IsErrorPage};
          case 6:
            // The id is 2 to the power 63, one more than a signed 64-bit number can hold. It must
            // give the not-found page and not an internal error.
            return Request{"hostile", GetRequest("/admin/article/edit/9223372036854775808", cookie),
                           IsNotFoundPage};
          default:
            // Announces a body of almost 100 MB and sends none of it, so the answer has to come
            // from the header alone.
            return Request{
                "hostile",
                "POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n",
                IsErrorPage};
        }
      },
      log, 20ms);

  const auto start = Clock::now();
  const auto end = start + options.soak_length;
  std::int64_t rss_first_minute = 0;
  std::int64_t rss_max = 0;
  std::vector<std::string> trail;
  // Samples every 5 s by the clock and not by pauses, so delays do not add up. The last sample is
  // pulled forward to the end of the run.
  for (auto next = start + 5s; Clock::now() < end; next += 5s) {
    SleepUntil(std::min(next, end));
    const std::int64_t rss = ResidentKilobytes(site.Pid());
    rss_max = std::max(rss_max, rss);
    const auto elapsed = Clock::now() - start;
    // The first sample at or after 60 s becomes the base for the growth, so memory taken while the
    // server warms up is not counted as growth.
    if (rss_first_minute == 0 && elapsed >= 60s) rss_first_minute = rss;
    // Keeps about one sample a minute: 60 s leaves 0 and is kept, 65 s leaves 5 and is not.
    if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() % 60 < 5) {
      trail.push_back(fmt::format("{:.0f}s:{}MB", Seconds(elapsed), rss / 1024));
    }
    if (!site.Running()) break;
  }
  // Taken before the stop, as requests sent to a server that is going away may fail. Those sent
  // earlier and still unanswered must succeed, which tests the graceful stop.
  const auto stop = Clock::now();
  // Must come before StopGracefully, after which the process no longer exists.
  const std::int64_t rss_end = ResidentKilobytes(site.Pid());
  // No internal errors are passed, so the error pages given to hostile requests must leave no
  // entry in the server's log.
  StopGracefully(figure, site);
  for (Clients* clients : {&readers, &statics, &admin, &signins, &hostile}) clients->Stop();

  const auto outcomes = log.Snapshot();
  std::string per_kind;
  std::size_t unexpected = 0;
  for (const char* kind : {"public", "static", "admin", "signin", "hostile"}) {
    const Counts counts = CountOutcomes(outcomes, kind, start, stop);
    unexpected += counts.unexpected;
    per_kind += fmt::format("{}{} {}/{} failed", per_kind.empty() ? "" : "; ", kind,
                            counts.unexpected, counts.total);
  }
  figure.Add(fmt::format("{:.0f} s of mixed traffic", Seconds(stop - start)));
  figure.Bound(unexpected == 0, "requests: " + per_kind);
  figure.Add("GET of public pages: " + Describe(log.Latency("public", start, stop)));
  std::string trail_text;
  for (const std::string& point : trail) trail_text += point + " ";
  figure.Add("resident memory: " + trail_text);
  if (rss_first_minute > 0) {
    // From 50,000 KB, an end at 54,000 KB is 8 % and holds, while 56,000 KB is 12 % and misses.
    // Memory that shrank gives a negative number and holds.
    const double growth = 100.0 * static_cast<double>(rss_end - rss_first_minute) /
                          static_cast<double>(rss_first_minute);
    figure.Bound(growth <= 10.0,
                 fmt::format("resident memory after the first minute {} KB, at the end {} KB "
                             "({:+.1f} %), highest {} KB",
                             rss_first_minute, rss_end, growth, rss_max));
  } else {
    // Without a sample from the first minute's end there is nothing to compare with, so a short
    // run has no bound on memory.
    figure.Add(
        fmt::format("resident memory at the end {} KB (run shorter than a minute)", rss_end));
  }
  figure.Add(fmt::format("error mails: {}", smtp.Snapshot().connections));
  return figure;
}

}  // namespace soak
