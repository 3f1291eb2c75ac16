/*
 * Starts the real server on good and broken configurations and judges it from outside, by exit
 * status, captured output, open port and files left on disk. A failed start has to end with status
 * 1 and a single stamped log line, which ExpectOneFatalLine checks with the help of
 * StartsWithStamp. A good start has to reach the point of serving, and one test also requires that
 * it prints nothing.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;

// One log entry: a "YYYY/MM/DD HH:MM:SS " stamp, the error's text (a text that spans lines, as the
// database client's messages do, with its line breaks written as "\n") and a final line feed; no
// second entry and no line without the stamp.
bool StartsWithStamp(const std::string& text, std::size_t at) {
  // Each 'd' stands for one digit and other characters for themselves, 20 characters in all. Only
  // the shape counts: "9999/99/99 99:99:99 " would pass too.
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  // Without this check a short or empty output would be indexed past its end below.
  if (text.size() < at + shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    char c = text[at + i];
    if (shape[i] == 'd' ? !(c >= '0' && c <= '9') : c != shape[i]) return false;
  }
  return true;
}

void ExpectOneFatalLine(const std::string& output, const std::string& fragment) {
  // This has to come first and be fatal: it proves the output is not empty, which back() and
  // size() - 1 rely on.
  ASSERT_TRUE(StartsWithStamp(output, 0)) << output;
  EXPECT_EQ(output.back(), '\n') << output;
  // The first line feed must also be the last character. For "stamp a\nstamp b\n" the first one is
  // found in the middle, and the check fails.
  EXPECT_EQ(output.find('\n'), output.size() - 1) << "a second log line: " << output;
  EXPECT_NE(output.find(fragment), std::string::npos) << output;
}

// GoogleTest builds a new fixture object for each test, so the database object and the port number
// are obtained afresh every time.
class StartupTest : public ::testing::Test {
 protected:
  support::pg::ScratchDatabase db_;
  int port_ = support::process::FreePort();
};

TEST_F(StartupTest, EveryStartFailureIsOneFatalLineAndStatusOne) {
  // `extra` is written after a complete set of working settings, so each case breaks one thing. In
  // the bad integer case "\\n" means a backslash and an n, because line breaks inside an error's
  // text are logged in that form.
  struct Case {
    std::string name;
    std::string extra;
    std::string fragment;
  } cases[] = {
      {"database down", "DB_PORT=" + std::to_string(support::process::FreePort()) + "\n",
       "connection"},
      {"wrong database password", "DB_PASSWORD=wrong\n", "password authentication failed"},
      {"missing database", "DB_NAME=no_such_database\n", "no_such_database"},
      {"malformed line", "this line is not a setting\n",
       "While parsing config: line `this line is not a setting` doesn't match format"},
      {"bad integer", "DB_MAX_OPEN_CONNS=ten\n",
       "1 error(s) decoding:\\n\\n* cannot parse 'DB_MAX_OPEN_CONNS' as int"},
      {"unclosed quote", "GA_KEY=\"abc\n", "While parsing config: missing quotes"},
      {"empty token key", "JWT_SECRET_KEY=\n", "JWT_SECRET_KEY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ConfigFile config(db_, port_, c.extra);
    // Declared after `config`, so it is destroyed first and the file exists for as long as the
    // child object does.
    auto server = e2e::StartServer(config.Path());
    int status = server->WaitExit(60s);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(support::process::PortAccepts(port_)) << "the port must never open";
    std::string output = server->Output();
    ExpectOneFatalLine(output, c.fragment);
  }
}

TEST_F(StartupTest, MissingConfigurationFileNamesThePath) {
  auto server = e2e::StartServer("/nonexistent/blog.env");
  EXPECT_EQ(server->WaitExit(30s), 1);
  ExpectOneFatalLine(server->Output(), "open /nonexistent/blog.env: no such file or directory");
}

TEST_F(StartupTest, TakenPortEndsTheProcessAfterTheDatabaseAnswered) {
  // The test itself occupies a port that the server is then told to use.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  int taken = ntohs(addr.sin_port);

  e2e::ConfigFile config(db_, taken);
  auto server = e2e::StartServer(config.Path());
  EXPECT_EQ(server->WaitExit(30s), 1);
  ExpectOneFatalLine(server->Output(), "ddress");  // "Address already in use"
  // The socket stays open until the server has exited, otherwise the port would be free again and
  // the start could succeed.
  close(holder);
}

// An upload cut short by a crash leaves its temporary file in the media directory; the next start
// removes it, unless it is recent enough to be another instance's upload in flight.
TEST_F(StartupTest, AStartRemovesTheStaleTemporariesOfUploads) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path media =
      fs::temp_directory_path() / ("startup-media-" + std::to_string(::getpid()));
  fs::create_directories(media);
  const std::string stale = ".upload-Ab3xY9", fresh = ".upload-q1w2e3",
                    stored = "3f2a0b1c2d3e4f5061728394a5b6c7d8-480.webp";
  for (const std::string& name : {stale, fresh, stored}) std::ofstream(media / name) << "bytes";
  // The times are set after the writing, which would itself have made the files recent.
  fs::last_write_time(media / stale, fs::file_time_type::clock::now() - 1h);
  // As old as the stale temporary, so its survival shows that age alone does not get a file
  // removed.
  fs::last_write_time(media / stored, fs::file_time_type::clock::now() - 1h);

  e2e::ConfigFile config(db_, port_, "MEDIA_DIR=" + media.string() + "\n");
  auto server = e2e::StartServer(config.Path());
  // The files are looked at only once the port accepts, so the removal is expected to be finished
  // before the server serves.
  ASSERT_TRUE(e2e::WaitUntilServing(*server, port_)) << server->Output();
  EXPECT_FALSE(fs::exists(media / stale));
  EXPECT_TRUE(fs::exists(media / fresh));
  EXPECT_TRUE(fs::exists(media / stored));
  // The child object goes before the media directory that its server was given.
  server.reset();
  fs::remove_all(media);
}

TEST_F(StartupTest, SuccessfulStartPrintsNothingAndServes) {
  e2e::ConfigFile config(db_, port_);
  auto server = e2e::StartServer(config.Path());
  ASSERT_TRUE(e2e::WaitUntilServing(*server, port_)) << server->Output();
  EXPECT_EQ(server->Output(), "");
}

}  // namespace
