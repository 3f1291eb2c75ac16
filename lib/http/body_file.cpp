/*
 * Copies a body into a sealed memfd and counts the open ones against a process-wide limit. A place
 * is taken before the descriptor is made and given back when it is closed or cannot be made, so
 * the count covers files in the making too. LazyBodyFile adds a one-time creation that threads can
 * race for without blocking.
 */
#include "http/body_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace http {
namespace {

std::atomic<std::size_t> open_files{0};
// 0 until the first file is made, which reads it from the process's descriptor limit.
std::atomic<std::size_t> limit{0};
std::atomic<std::size_t> test_limit{0};

// A soft limit of 1024 gives 128 files, and 8192 or more gives 1024. On failure the result is 0,
// which allows no file and makes Limit() read again next time.
std::size_t LimitFromDescriptors() {
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return 0;
  const rlim_t allowed = descriptors.rlim_cur == RLIM_INFINITY ? 8 * 1024 : descriptors.rlim_cur;
  return std::min<std::size_t>(1024, static_cast<std::size_t>(allowed / 8));
}

// Takes one of the limited places, if one is free.
bool TakePlace() {
  const std::size_t most = BodyFile::Limit();
  std::size_t taken = open_files.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads taken, so the limit is checked again before each try; a separate
    // check and add could let two threads share the last place.
    if (taken >= most) return false;
  } while (!open_files.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed));
  return true;
}

void GivePlace() { open_files.fetch_sub(1, std::memory_order_relaxed); }

// Writes all of bytes at the start of the new file; false on any failure.
bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// The source is left at -1, so its destructor neither closes the descriptor nor gives the place
// back a second time.
BodyFile::BodyFile(BodyFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

BodyFile& BodyFile::operator=(BodyFile&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

BodyFile::~BodyFile() { Close(); }

void BodyFile::Close() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
  GivePlace();
}

BodyFile BodyFile::Of(std::string_view bytes) {
  if (bytes.size() < kMinimumBytes || !TakePlace()) return BodyFile();
  const int descriptor = ::memfd_create("body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (descriptor < 0) {
    GivePlace();
    return BodyFile();
  }
  BodyFile file(descriptor);  // from here on, closing gives the place back
  // Seals come after the writing, since F_SEAL_WRITE would refuse it; F_SEAL_SEAL then fixes the
  // set of seals. On failure, file's destructor closes the descriptor.
  if (!WriteAll(descriptor, bytes) ||
      ::fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
          0) {
    return BodyFile();
  }
  return file;
}

std::size_t BodyFile::Limit() {
  if (const std::size_t forced = test_limit.load(std::memory_order_relaxed)) return forced;
  std::size_t known = limit.load(std::memory_order_relaxed);
  if (known == 0) {
    known = LimitFromDescriptors();
    limit.store(known, std::memory_order_relaxed);
  }
  return known;
}

std::size_t BodyFile::InUse() { return open_files.load(std::memory_order_relaxed); }

void BodyFile::SetLimitForTesting(std::size_t forced) {
  test_limit.store(forced, std::memory_order_relaxed);
}

int LazyBodyFile::For(std::string_view bytes) const {
  int state = state_.load(std::memory_order_acquire);
  // Only the thread that moves the state from kUntried to kMaking touches file_ before kDone. The
  // release store of kDone pairs with the acquire loads, so whoever sees kDone also sees the
  // finished file_. A failed attempt ends in kDone as well, with descriptor -1.
  if (state == kUntried &&
      state_.compare_exchange_strong(state, kMaking, std::memory_order_acquire)) {
    file_ = BodyFile::Of(bytes);
    state_.store(kDone, std::memory_order_release);
    return file_.Descriptor();
  }
  // A lost exchange has put the current state into state, so this also serves a caller that lost
  // the race.
  return state == kDone ? file_.Descriptor() : -1;
}

}  // namespace http
