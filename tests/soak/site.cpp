/*
 * Sets up what a load scenario runs against: a PostgreSQL cluster driven through the pgcluster
 * script, and the server binary running as a child process over a scratch database. A started
 * cluster publishes its conninfo file in BLOG_TEST_PG, which the scratch databases connect
 * through, so the Cluster comes before the first Site. The Site constructor then seeds, creates
 * the account, starts the server and signs in, giving up at the first of the steps before sign-in
 * that fails.
 */
#include "site.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "http/testing/raw_client.h"
#include "load.h"

namespace soak {

Cluster::Cluster(std::string source_dir) : source_dir_(std::move(source_dir)) {
  char pattern[] = "/tmp/blog-soak-pg-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  state_dir_ = pattern;
  started_ = Run("start");
  // Run passes this port back as PGCLUSTER_PORT from now on, so a restarted cluster matches the
  // address that TestServer has cached.
  std::ifstream(state_dir_ + "/port") >> port_;
  if (started_) UseCluster(state_dir_ + "/conninfo");
}

Cluster::~Cluster() {
  // Also runs after a failed start; the directory name is empty only when mkdtemp failed.
  if (!state_dir_.empty()) Run("remove");
}

bool Cluster::Stop() { return Run("stop"); }

bool Cluster::Start() { return Run("start"); }

bool Cluster::Run(const std::string& command) {
  support::process::Options options;
  if (!port_.empty()) options.env["PGCLUSTER_PORT"] = port_;
  const auto outcome =
      support::process::Run({source_dir_ + "/scripts/pgcluster", command, state_dir_}, options);
  if (outcome.exit_status != 0) std::cerr << "pgcluster " << command << ": " << outcome.err;
  return outcome.exit_status == 0;
}

void UseCluster(const std::string& conninfo_file) {
  ::setenv("BLOG_TEST_PG", conninfo_file.c_str(), 1);
}

Site::Site(const std::string& extra) : port_(support::process::FreePort()) {
  config_ = std::make_unique<e2e::ConfigFile>(db_, port_, extra);
  const auto seeded = support::process::Run({BLOGCTL_PATH, "-config", config_->Path(), "seed"});
  if (seeded.exit_status != 0) {
    std::cerr << "seed: " << seeded.err;
    return;
  }
  support::process::Options with_password;
  with_password.input = std::string(kPassword) + "\n";
  const auto created = support::process::Run(
      {BLOGCTL_PATH, "-config", config_->Path(), "create-user", kAuthor}, with_password);
  if (created.exit_status != 0) {
    std::cerr << "create-user: " << created.err;
    return;
  }
  server_ = e2e::StartServer(config_->Path());
  if (!e2e::WaitUntilServing(*server_, port_)) {
    std::cerr << "the server did not start: " << server_->Output();
    // The output is printed first, because destroying the child deletes its log file.
    server_.reset();
    return;
  }
  cookie_ = SignIn();
}

Site::~Site() = default;

// Success is a 302 that sets the token cookie. "token=abc; Path=/" is cut at the semicolon and
// becomes the header line "Cookie: token=abc", ready to be put into a request.
std::string Site::SignIn(const std::string& source_address) const {
  http::testing::RawConnection connection(Port(), 10000, 0, source_address);
  const std::string body = std::string("username=") + kAuthor + "&password=" + kPassword;
  if (!connection.Send(PostForm("/admin/login", body))) return "";
  const auto response = connection.Read();
  if (!response || response->status != 302) return "";
  const std::string cookie = response->Header("Set-Cookie").value_or("");
  if (!cookie.starts_with("token=")) return "";
  return "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n";
}

int Site::Terminate(std::chrono::milliseconds limit, std::chrono::milliseconds* took) {
  if (!server_) return -2;
  const auto start = Clock::now();
  ::kill(server_->Pid(), SIGTERM);
  // WaitExit polls every 10 ms, so the measured time can overshoot by about that much.
  const int status = server_->WaitExit(limit);
  if (took != nullptr) {
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }
  return status;
}

}  // namespace soak
