#include <algorithm>
#include <mutex>
#include <thread>

#include "images/images.h"
#include "images/vips_handle.h"

namespace images {
namespace {

// Threads libvips may use for one pipeline. Uploads are rare and the server's own workers run
// beside them, so a few are enough to keep the encoders busy without taking the machine.
constexpr unsigned kMaxVipsThreads = 4;

// The loaders of the accepted formats. libvips blocks a class and everything below it, so the
// whole load hierarchy is blocked first and these five are opened again.
constexpr const char* kAllowedLoaders[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",
                                           "VipsForeignLoadWebp", "VipsForeignLoadNsgif",
                                           "VipsForeignLoadHeif"};

void IgnoreLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool StartVips() {
  if (VIPS_INIT("blog") != 0) return false;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  vips_concurrency_set(static_cast<int>(std::clamp(cores / 2, 1u, kMaxVipsThreads)));
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  vips_cache_set_max_files(0);
  vips_block_untrusted_set(TRUE);
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const char* loader : kAllowedLoaders) vips_operation_block_set(loader, FALSE);
  // Decoders' warnings ("ignoring nclx profile") are about the author's file, not the server;
  // a file that matters is refused through the error values instead.
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, IgnoreLog, nullptr);
  return true;
}

}  // namespace

errors::Status EnsureVips() {
  static const bool started = StartVips();
  if (!started) {
    return errors::Fail(errors::Error(Errc::kStorage, "Обработка изображений недоступна"));
  }
  return {};
}

}  // namespace images
