#pragma once

#include <cstdint>
#include <optional>

// Figures of this process and of the host, read from /proc.
namespace http {

struct ProcessFigures {
  double cpu = 0;           // per cent of one core since the previous sample
  std::uint64_t ram = 0;    // resident memory, bytes
  std::uint64_t conns = 0;  // open TCP sockets
};

struct HostFigures {
  double cpu = 0;               // per cent of all cores since the previous sample
  std::uint64_t ram = 0;        // used memory, bytes
  std::uint64_t total_ram = 0;  // bytes
  double load_avg = 0;          // one-minute load average
  std::uint64_t conns = 0;      // open TCP sockets of the host
};

struct Figures {
  ProcessFigures pid;
  HostFigures os;
};

// Takes samples; the processor shares are computed against the previous sample, so the first
// one reports 0. Not thread-safe: one owner samples.
class ProcSampler {
 public:
  Figures Sample();

 private:
  struct Cpu {
    std::uint64_t process_ticks = 0;
    std::uint64_t host_busy = 0;
    std::uint64_t host_total = 0;
    double wall_seconds = 0;
  };
  std::optional<Cpu> previous_;
};

}  // namespace http
