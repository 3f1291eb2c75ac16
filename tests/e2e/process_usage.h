#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>

// Test support: what the kernel counts for a running process (the server under test), so that a
// test can tell what one request cost it in processor time and memory.
namespace e2e {

// User plus system CPU time the process has used so far.
std::chrono::milliseconds CpuTime(pid_t pid);

// Resident memory now, and its peak since the process started or the last ResetPeak.
std::size_t ResidentBytes(pid_t pid);
std::size_t PeakResidentBytes(pid_t pid);

// Starts the peak afresh from the resident memory of now; false when the kernel refuses.
bool ResetPeak(pid_t pid);

}  // namespace e2e
