/*
 * Turns the text files under /proc into figures for this process and the host. The kernel's
 * processor counters are running totals, so Sample keeps the last readings in previous_ and
 * computes shares from the differences; the other figures describe the moment of the call. A file
 * that cannot be read yields empty text, which the parsers turn into zeros instead of an error.
 * The set of TCP inodes is read once per sample and serves both the host's count and the search
 * among this process's descriptors.
 */
#include "http/proc_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace http {
namespace {

// Copies until the end of the stream, since files under /proc report a size of 0 and cannot be
// read by size.
std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// utime + stime of this process, in clock ticks. The command name (field 2) may hold blanks,
// so the fields are counted after its closing parenthesis.
std::uint64_t ProcessTicks() {
  // Searches from the end because the command name may itself contain a closing parenthesis.
  const std::string stat = ReadFile("/proc/self/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Skips the parenthesis and the blank after it, so the first field read is number 3.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return utime + stime;
}

void HostTicks(std::uint64_t& busy, std::uint64_t& total) {
  std::istringstream line(ReadFile("/proc/stat"));
  std::string label;
  line >> label;  // "cpu"
  std::vector<std::uint64_t> values;
  std::uint64_t value = 0;
  // Stops after eight columns: the guest times that follow are already part of the user and nice
  // columns and would count twice.
  for (int i = 0; i < 8 && line >> value; ++i) values.push_back(value);
  total = 0;
  for (std::uint64_t v : values) total += v;
  // Columns 3 and 4, counted from 0, are idle and waiting for I/O; neither counts as busy. For "10
  // 0 5 80 5 0 0 0" the total is 100, idle is 85 and busy is 15.
  const std::uint64_t idle =
      (values.size() > 3 ? values[3] : 0) + (values.size() > 4 ? values[4] : 0);
  busy = total - idle;
}

// Returns bytes, or 0 for a missing key. The file counts in units of 1024 bytes, so "MemTotal:
// 2048 kB" gives 2097152.
std::uint64_t MemInfo(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key + ":");
  if (at == std::string::npos) return 0;
  std::istringstream value(text.substr(at + key.size() + 1));
  std::uint64_t kib = 0;
  value >> kib;
  return kib * 1024;
}

// Socket inodes of every TCP socket of the host (IPv4 and IPv6).
std::unordered_set<std::uint64_t> TcpInodes() {
  std::unordered_set<std::uint64_t> inodes;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream table(ReadFile(path));
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string field;
      for (int index = 0; fields >> field; ++index) {
        // The inode is the tenth column, index 9 here.
        if (index == 9) {
          inodes.insert(std::strtoull(field.c_str(), nullptr, 10));
          break;
        }
      }
    }
  }
  return inodes;
}

// Sockets of other kinds have links of the same form, so an inode counts only if the TCP tables
// list it.
std::uint64_t OwnTcpSockets(const std::unordered_set<std::uint64_t>& tcp) {
  std::uint64_t count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[64];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // The "." and ".." entries are not links and fail here, as does a descriptor closed since the
    // listing.
    if (n <= 0) continue;
    const std::string_view text(target, static_cast<std::size_t>(n));
    if (!text.starts_with("socket:[")) continue;
    // Starts after the eight characters of "socket:[" and stops at the closing bracket, so it does
    // not matter that readlink adds no terminator.
    const std::uint64_t inode = std::strtoull(target + 8, nullptr, 10);
    if (tcp.contains(inode)) ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace

Figures ProcSampler::Sample() {
  Figures figures;
  Cpu now;
  now.process_ticks = ProcessTicks();
  HostTicks(now.host_busy, now.host_total);
  // A steady clock, so setting the wall clock does not distort the interval.
  now.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (previous_) {
    const double wall = now.wall_seconds - previous_->wall_seconds;
    const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
    if (wall > 0 && ticks_per_second > 0) {
      // With 100 ticks per second, 50 ticks over 2 seconds are 25 per cent. Several busy threads
      // can take this above 100.
      figures.pid.cpu = static_cast<double>(now.process_ticks - previous_->process_ticks) /
                        ticks_per_second / wall * 100.0;
    }
    const std::uint64_t total = now.host_total - previous_->host_total;
    if (total > 0) {
      figures.os.cpu = static_cast<double>(now.host_busy - previous_->host_busy) /
                       static_cast<double>(total) * 100.0;
    }
  }
  previous_ = now;

  std::istringstream statm(ReadFile("/proc/self/statm"));
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  // The file counts in pages; its second field is the resident part.
  figures.pid.ram = resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));

  const std::string meminfo = ReadFile("/proc/meminfo");
  figures.os.total_ram = MemInfo(meminfo, "MemTotal");
  const std::uint64_t available = MemInfo(meminfo, "MemAvailable");
  // The values are unsigned, so a plain subtraction would wrap around if available were the
  // larger.
  figures.os.ram = figures.os.total_ram > available ? figures.os.total_ram - available : 0;

  std::istringstream loadavg(ReadFile("/proc/loadavg"));
  loadavg >> figures.os.load_avg;

  const auto tcp = TcpInodes();
  figures.os.conns = tcp.size();
  figures.pid.conns = OwnTcpSockets(tcp);
  return figures;
}

}  // namespace http
