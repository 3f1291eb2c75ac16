/*
 * Prepares what an end-to-end test needs to run the real programs: a private directory, a
 * configuration file, and the child processes that read it. A test builds ConfigFile from its
 * scratch database and port, hands the path to RunBlogctl or StartServer, then calls
 * WaitUntilServing before it sends requests. The file is deleted with its ConfigFile object, so
 * that object has to outlive the programs' use of the path.
 */
#include "server_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace e2e {

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string that ends in
  // them.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

ConfigFile::ConfigFile(const support::pg::ScratchDatabase& db, int port, const std::string& extra) {
  char path[] = "/tmp/blog-e2e-env-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  path_ = path;
  const auto& server = support::pg::TestServer();
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before a program is started on it.
  std::ofstream(path_) << "APP_PORT=" << port << "\nDB_HOST=" << server.host
                       << "\nDB_PORT=" << server.port << "\nDB_NAME=" << db.Name()
                       << "\nDB_USER=" << server.user << "\nDB_PASSWORD='" << server.password
                       << "'\nDB_MAX_OPEN_CONNS=10\nDB_MAX_IDLE_CONNS=2\n"
                       << "DB_MAX_CONN_LIFETIME=0\nDB_MAX_IDLE_CONN_LIFETIME=0\n"
                       << "CORS_ALLOW_ORIGING=\nCORS_ALLOW_METHODS=\n"
                       << "JWT_SECRET_KEY=test-secret-key-of-some-length\nJWT_LIFETIME=3600\n"
                       << "JWT_COOKIE=token\nBASIC_AUTH_USER=operator\n"
                       << "BASIC_AUTH_PASSWORD=operator-password\n"
                       << "SMTP_HOST=\nSMTP_PORT=\nSMTP_USER=\nSMTP_PASSWORD=\nERRORS_EMAIL=\n"
                       << "GA_KEY=\nSTATIC_VERSION=1\n"
                       << extra;
}

ConfigFile::~ConfigFile() { std::remove(path_.c_str()); }

void ConfigFile::Append(const std::string& lines) const {
  // No line break is added: the text before must end in one, and so must `lines` if more is to
  // follow.
  std::ofstream(path_, std::ios::app) << lines;
}

std::string WorkingDirectory() {
  const char* root = std::getenv("BLOG_SOURCE_DIR");
  return std::string(root ? root : ".") + "/cmd/app";
}

std::unique_ptr<support::process::Child> StartServer(const std::string& config_path) {
  support::process::Options options;
  // A relative config_path would be looked up from this directory; ConfigFile gives an absolute
  // one.
  options.cwd = WorkingDirectory();
  return std::make_unique<support::process::Child>(
      std::vector<std::string>{APP_PATH, "-config", config_path}, options);
}

bool WaitUntilServing(support::process::Child& child, int port) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before the port, so a failed start returns at once instead of after 30 seconds.
    if (child.Exited()) return false;
    if (support::process::PortAccepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

support::process::Outcome RunBlogctl(const std::string& blogctl, const std::string& config_path,
                                     std::vector<std::string> args, const std::string& input) {
  std::vector<std::string> command = {blogctl, "-config", config_path};
  command.insert(command.end(), args.begin(), args.end());
  support::process::Options options;
  options.input = input;
  return support::process::Run(command, options);
}

}  // namespace e2e
