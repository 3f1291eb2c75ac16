// Feeds arbitrary bytes to images::Store with small limits: every input is either refused with one
// of the module's codes or stored, and a refusal leaves the directory empty.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "images/images.h"

namespace {

const std::filesystem::path& Directory() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("images_store_fuzz_" + std::to_string(::getpid()));
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Small enough that a hostile header cannot make one run slow: 1 MP, 2000 px a side.
  images::Limits limits{.max_bytes = 1u << 20, .max_pixels = 1'000'000, .max_side = 2000};
  const auto& dir = Directory();
  std::filesystem::remove_all(dir);
  auto stored = images::Store(bytes, dir, limits);
  if (stored) {
    if (images::Describe(stored->original) != *stored) std::abort();
  } else {
    if (stored.error().Code().category() != images::Category()) std::abort();
    std::error_code ignored;
    if (!std::filesystem::is_empty(dir, ignored) && std::filesystem::exists(dir)) std::abort();
  }
  std::filesystem::remove_all(dir);
  return 0;
}
