#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Test support: running the project's own programs as child processes.
namespace support::process {

struct Outcome {
  int exit_status = -1;  // -1 when the child did not exit normally (a signal)
  std::string out;
  std::string err;
};

struct Options {
  std::string cwd;                         // empty: the test's own working directory
  std::map<std::string, std::string> env;  // added to (or replacing) the test's environment
  std::string input;                       // written to the child's standard input
};

// Runs fn in a forked copy of the test process with standard error on a pipe; returns what it
// wrote there (in err) and its exit status (0 when fn returns).
Outcome RunInChild(const std::function<void()>& fn);

// Runs argv[0] with the arguments, waits for it and returns what it printed.
Outcome Run(const std::vector<std::string>& argv, const Options& options = {});

// A child that keeps running (a server). Standard output and error go to a file; the child is
// killed (SIGKILL, by its pid) when the object goes away.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const Options& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Whether it has exited; fills the status once it has.
  bool Exited(int* exit_status = nullptr);
  // Waits up to the timeout for the child to exit; its status, or -2 on time-out.
  int WaitExit(std::chrono::milliseconds timeout);
  // What it has written to standard output and error so far.
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  std::string log_path_;
  bool reaped_ = false;
  int status_ = -1;
};

// Whether a TCP connection to 127.0.0.1:port is accepted.
bool PortAccepts(int port);
// A port that nothing listens on right now, outside the range outgoing connections take their
// local ports from, and given to no other test process while this one lives.
int FreePort();

}  // namespace support::process
