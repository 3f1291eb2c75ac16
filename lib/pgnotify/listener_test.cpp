/*
 * Exercises a listener against a scratch PostgreSQL database: one test sends notifications, ends
 * the listener's session and expects it to come back, the other points it at a port where no
 * database should answer. The callbacks store their reports in a Recorder under a mutex, and the
 * test thread blocks on its condition variable until the wanted state is reached, so no step
 * sleeps for a fixed time. A Recorder must outlive the listener that calls it and is therefore
 * declared first.
 */
#include "pgnotify/listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sql/testing/scratch_pool.h"
#include "support/postgres.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// What the listener reported, with a wait for the next report.
class Recorder {
 public:
  // The lambdas hold a pointer to this Recorder and take the lock through Record, since reports
  // may arrive on the listener's thread while the test reads.
  pgnotify::Callbacks Callbacks() {
    return {
        [this](std::string_view payload) { Record([&] { payloads_.emplace_back(payload); }); },
        [this] { Record([&] { ++listening_; }); },
        [this](std::string_view text) { Record([&] { problems_.emplace_back(text); }); },
    };
  }

  // Waits up to 20 s for the condition over (payloads, times listening, problems).
  bool WaitFor(const std::function<bool(const Strings&, int, const Strings&)>& done) {
    // The condition is tested before the first sleep, so a report that came before the call still
    // counts; false means the 20 s ran out.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return done(payloads_, listening_, problems_); });
  }
  Strings Problems() {
    std::lock_guard lock(mutex_);
    return problems_;
  }

 private:
  void Record(const std::function<void()>& change) {
    std::lock_guard lock(mutex_);
    change();
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  Strings payloads_;
  int listening_ = 0;
  Strings problems_;
};

pgnotify::Settings SettingsFor(const support::pg::ScratchDatabase& db) {
  pgnotify::Settings settings;
  settings.connect = sql::testing::ParamsFor(db.Name());
  settings.channel = "page cache";  // a blank, so the name must be quoted to work
  // Built from the database name, so that the termination query in the test picks this listener's
  // session and not one on another database.
  settings.application_name = "listener of " + db.Name();
  settings.first_retry = 20ms;
  return settings;
}

TEST(Listener, DeliversItsChannelAndListensAgainAfterLosingItsConnection) {
  support::pg::ScratchDatabase db(false);
  auto pool = sql::testing::OpenPool(db);
  Recorder recorder;
  pgnotify::Settings settings = SettingsFor(db);
  pgnotify::Listener listener(settings, recorder.Callbacks());
  // A notification sent before LISTEN is lost, so nothing is sent until the first report.
  ASSERT_TRUE(recorder.WaitFor([](auto&, int listening, auto&) { return listening == 1; }));

  // Goes out first: if the listener let other channels through, this payload would precede "first"
  // and break the comparison below.
  ASSERT_TRUE(pool->Exec("SELECT pg_notify($1, $2)", {"another channel", "not ours"}));
  ASSERT_TRUE(pool->Exec("SELECT pg_notify($1, $2)", {settings.channel, "first"}));
  ASSERT_TRUE(
      recorder.WaitFor([](const Strings& payloads, int, auto&) { return !payloads.empty(); }));

  // The database ends the listener's session, as a restart or an operator would.
  ASSERT_TRUE(
      pool->Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                 "WHERE application_name = $1",
                 {settings.application_name}));
  ASSERT_TRUE(recorder.WaitFor([](auto&, int listening, auto&) { return listening == 2; }))
      << "listening again after the connection was lost, and saying so";

  ASSERT_TRUE(pool->Exec("SELECT pg_notify($1, $2)", {settings.channel, "second"}));
  ASSERT_TRUE(
      recorder.WaitFor([](const Strings& payloads, int, auto&) { return payloads.size() == 2; }));
  // Waits for both lists at once, as the second problem report, the one for the recovery, may come
  // after the payload.
  EXPECT_TRUE(recorder.WaitFor([](const Strings& payloads, int, const Strings& problems) {
    return payloads == Strings{"first", "second"} && problems.size() == 2;
  }));
  Strings problems = recorder.Problems();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("failed"), std::string::npos) << problems[0];
  // The server's last words come with the report, which stays one line.
  EXPECT_NE(problems[0].find("FATAL:  terminating connection due to administrator command"),
            std::string::npos)
      << problems[0];
  EXPECT_EQ(problems[0].find('\n'), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("again"), std::string::npos) << problems[1];
}

TEST(Listener, AnUnreachableDatabaseIsReportedOnceAndDoesNotHoldUpTheStop) {
  support::pg::ScratchDatabase db(false);
  pgnotify::Settings settings = SettingsFor(db);
  settings.connect.port = std::to_string(support::process::FreePort());
  Recorder recorder;
  {
    // The inner scope ends the listener's thread before the problems are counted, so no later
    // report can change the result.
    pgnotify::Listener listener(settings, recorder.Callbacks());
    ASSERT_TRUE(
        recorder.WaitFor([](auto&, auto, const Strings& problems) { return !problems.empty(); }));
  }
  Strings problems = recorder.Problems();
  ASSERT_EQ(problems.size(), 1u) << "retries are not reported one by one";
  EXPECT_NE(problems[0].find("failed"), std::string::npos);
}

}  // namespace
