// Every line the server writes carries the log's stamp, also when the database has the last word:
// an operator (or a restart) that ends the page cache listener's session makes the server's
// client library hear a FATAL notice and a closed connection, both of which used to reach
// standard error as lines of their own without the stamp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;

// The lines of a log, each with its line feed; a last line without one is kept as it is.
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    lines.push_back(log.substr(at, end - at));
    at = end;
  }
  return lines;
}

bool HasStamp(const std::string& line) {
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() <= shape.size() || line.back() != '\n') return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

TEST(LogLinesTest, ATerminatedListenerSessionIsReportedInStampedLinesOnly) {
  support::pg::ScratchDatabase db;
  const int port = support::process::FreePort();
  e2e::ConfigFile config(db, port);
  auto server = e2e::StartServer(config.Path());
  ASSERT_TRUE(e2e::WaitUntilServing(*server, port)) << server->Output();
  ASSERT_EQ(server->Output(), "");

  const std::string listener =
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'blog page cache listener' "
      "AND datname = '" +
      db.Name() + "'";
  ASSERT_EQ(db.QueryValue(listener), "1");
  db.QueryValue(
      "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = "
      "'blog page cache listener' AND datname = '" +
      db.Name() + "'");

  // The listener reports the loss and, once it has connected again, that it listens again.
  std::string log;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    log = server->Output();
    if (log.find(" again\n") != std::string::npos) break;
  }
  ASSERT_NE(log.find(" again\n"), std::string::npos) << log;
  EXPECT_NE(log.find("FATAL:  terminating connection due to administrator command"),
            std::string::npos)
      << log;
  for (const std::string& line : Lines(log)) EXPECT_TRUE(HasStamp(line)) << "[" << line << "]";
  EXPECT_EQ(db.QueryValue(listener), "1");
}

}  // namespace
