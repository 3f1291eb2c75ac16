#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "../e2e/server_fixture.h"

// What the scenarios run against: a PostgreSQL cluster of their own (so that it can be stopped
// and started again), and the real server binary over a seeded database with one account.
namespace soak {

// A cluster made by scripts/pgcluster in a directory of its own, removed again at the end. The
// suite's test support (support::pg) is pointed at it, so scratch databases land there.
class Cluster {
 public:
  explicit Cluster(std::string source_dir);
  ~Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  bool Started() const { return started_; }
  // Stops it (fast shutdown: sessions are ended, committed data stays) and starts it again on
  // the same port.
  bool Stop();
  bool Start();

 private:
  bool Run(const std::string& command);
  std::string source_dir_;
  std::string state_dir_;
  std::string port_;
  bool started_ = false;
};

// Makes the cluster the one that support::pg's scratch databases go to.
void UseCluster(const std::string& conninfo_file);

class Site {
 public:
  // extra: configuration lines added to the standard ones (later lines win).
  explicit Site(const std::string& extra = "");
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  bool Running() const { return server_ && !server_->Exited(); }
  std::uint16_t Port() const { return static_cast<std::uint16_t>(port_); }
  int Pid() const { return server_ ? server_->Pid() : -1; }
  std::string Output() const { return server_ ? server_->Output() : ""; }
  support::pg::ScratchDatabase& Database() { return db_; }

  // The access-token cookie header of the author, signed in through the sign-in page; empty
  // when signing in failed.
  const std::string& AuthorCookie() const { return cookie_; }
  std::string SignIn(const std::string& source_address = "") const;
  static constexpr const char* kAuthor = "author";
  static constexpr const char* kPassword = "soak-password";

  // SIGTERM, then waits for the exit: its status (-2 when it did not end within the limit) and
  // how long it took.
  int Terminate(std::chrono::milliseconds limit, std::chrono::milliseconds* took);

 private:
  support::pg::ScratchDatabase db_;
  int port_;
  std::unique_ptr<e2e::ConfigFile> config_;
  std::unique_ptr<support::process::Child> server_;
  std::string cookie_;
};

}  // namespace soak
