#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/postgres.h"
#include "support/process.h"

namespace e2e {

// A configuration file for the real server: every key, pointing at a scratch database of the
// suite's cluster, a free port, and whatever the test adds (later lines win).
class ConfigFile {
 public:
  ConfigFile(const support::pg::ScratchDatabase& db, int port, const std::string& extra = "");
  ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  const std::string& Path() const { return path_; }
  void Append(const std::string& lines) const;

 private:
  std::string path_;
};

// A directory of its own in /tmp (named after `prefix`), removed with everything in it when the
// test ends, however it ends.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  // Empty when the directory could not be made.
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The repository's cmd/app directory: the server's working directory, so that its default
// paths reach the repository's web/ and internal/templates/.
std::string WorkingDirectory();

// Starts the server binary with "-config PATH" in WorkingDirectory().
std::unique_ptr<support::process::Child> StartServer(const std::string& config_path);

// Runs the operator's tool (at `blogctl`) on the configuration; with `input` on its standard input.
support::process::Outcome RunBlogctl(const std::string& blogctl, const std::string& config_path,
                                     std::vector<std::string> args, const std::string& input = "");

// Waits until the port accepts connections or the child exits; true when it accepts.
bool WaitUntilServing(support::process::Child& child, int port);

}  // namespace e2e
