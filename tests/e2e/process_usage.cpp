#include "process_usage.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace e2e {
namespace {

std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A "Name:   1234 kB" line of /proc/PID/status, in bytes; 0 when absent.
std::size_t StatusKilobytes(pid_t pid, const std::string& name) {
  std::istringstream lines(ProcFile(pid, "status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace

std::chrono::milliseconds CpuTime(pid_t pid) {
  const std::string stat = ProcFile(pid, "stat");
  // The command name in parentheses may hold blanks; the fields after it are numbered from 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoll(field);
    if (number == 15) stime = std::stoll(field);
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((utime + stime) * 1000 / ticks);
}

std::size_t ResidentBytes(pid_t pid) { return StatusKilobytes(pid, "VmRSS"); }
std::size_t PeakResidentBytes(pid_t pid) { return StatusKilobytes(pid, "VmHWM"); }

bool ResetPeak(pid_t pid) {
  // "5" resets the peak resident set size to the current one (Linux 4.0 and later).
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace e2e
