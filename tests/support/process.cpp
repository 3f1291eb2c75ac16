#include "support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace support::process {
namespace {

std::string ReadAll(int fd) {
  std::string data;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  return data;
}

[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const Options& options) {
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
  for (const auto& [key, value] : options.env) setenv(key.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// Whether a listening socket could take the port on every address right now.
bool CanBind(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

Outcome RunInChild(const std::function<void()>& fn) {
  int err[2];
  if (pipe(err) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    fn();
    _exit(0);
  }
  close(err[1]);
  Outcome outcome;
  outcome.err = ReadAll(err[0]);
  close(err[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  outcome.exit_status = StatusOf(raw);
  return outcome;
}

Outcome Run(const std::vector<std::string>& argv, const Options& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    ExecChild(argv, options);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::thread writer([fd = in[1], input = options.input] {
    // A child may exit without reading its input (a command that fails early): the write then
    // raises SIGPIPE, which would end the whole test binary. Blocked in this thread, it makes the
    // write fail with EPIPE instead, and the signal left pending is taken back before the thread
    // ends.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    const timespec no_wait{};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
    }
    close(fd);
  });
  Outcome outcome;
  std::thread err_reader([&] { outcome.err = ReadAll(err[0]); });
  outcome.out = ReadAll(out[0]);
  err_reader.join();
  writer.join();
  close(out[0]);
  close(err[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  outcome.exit_status = StatusOf(raw);
  return outcome;
}

Child::Child(const std::vector<std::string>& argv, const Options& options) {
  char path[] = "/tmp/blog-child-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) std::abort();
  log_path_ = path;
  pid_ = fork();
  if (pid_ == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    close(null_fd);
    ExecChild(argv, options);
  }
  close(fd);
}

Child::~Child() {
  if (!Exited()) {
    kill(pid_, SIGKILL);
    int raw;
    waitpid(pid_, &raw, 0);
  }
  unlink(log_path_.c_str());
}

bool Child::Exited(int* exit_status) {
  if (!reaped_) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = StatusOf(raw);
    }
  }
  if (reaped_ && exit_status != nullptr) *exit_status = status_;
  return reaped_;
}

int Child::WaitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = -1;
  while (!Exited(&status)) {
    if (std::chrono::steady_clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

std::string Child::Output() const {
  std::ifstream in(log_path_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PortAccepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

int FreePort() {
  // The kernel's own choice (bind to port 0) comes from the ephemeral range, the same range
  // every outgoing connection of the machine takes its local port from: under a parallel suite a
  // client somewhere could take the port before the server binds it. So ports come from below
  // that range (and below the test clusters' range), and each is held by a lock file for the
  // life of this process, so that two test processes never pick the same one.
  static std::mutex mutex;
  static std::vector<int> held_locks;  // descriptors kept open: the locks end with the process
  static std::mt19937 random(std::random_device{}());
  constexpr int kFirst = 10000;
  constexpr int kCount = 10000;
  std::lock_guard lock(mutex);
  ::mkdir("/tmp/blog-test-ports", 01777);
  ::chmod("/tmp/blog-test-ports", 01777);
  const int start = static_cast<int>(random() % kCount);
  for (int i = 0; i < kCount; ++i) {
    const int port = kFirst + (start + i) % kCount;
    const std::string path = "/tmp/blog-test-ports/" + std::to_string(port);
    const int lock_fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd < 0) continue;
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(lock_fd);
      continue;
    }
    if (!CanBind(port)) {
      ::close(lock_fd);
      continue;
    }
    held_locks.push_back(lock_fd);
    return port;
  }
  return 0;
}

}  // namespace support::process
