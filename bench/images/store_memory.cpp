// Peak resident memory of storing one large JPEG: the figure behind the promise that an upload of
// a phone or camera photograph does not take the server's memory.
//
//   bench_images_memory [MEGAPIXELS] [LIMIT_MB] [turned|progressive|avif]
//
// A child process makes a MEGAPIXELS (default 24, 6000 × 4000) JPEG of grain (noise compresses
// worse than a photograph, so the decoder and encoders get more than their usual work) into a
// temporary file; this process, which never held anything else, reads it and stores it with
// images::Store into a temporary directory. Prints the process's peak resident memory (the
// kernel's high-water mark) and the part of it above what it held before the store, and exits 1
// when the peak is over LIMIT_MB (default 200). "turned" gives the JPEG the EXIF orientation of a
// phone held upright (6), so that the store also turns the picture a quarter; "avif" makes the
// upload an AVIF instead (its decoder holds more than the others). Also prints the CPU time the
// store took, which a loaded machine hardly changes.
#include <vips/vips.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "images/images.h"

namespace {

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":"))
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

void WriteNoise(int width, int height, int orientation, bool progressive, bool avif,
                const std::filesystem::path& path) {
  VipsImage* noise = nullptr;
  VipsImage* bands[3] = {};
  for (auto*& band : bands)
    vips_gaussnoise(&band, width, height, "mean", 128.0, "sigma", 12.0, nullptr);
  VipsImage* joined = nullptr;
  vips_bandjoin(bands, &joined, 3, nullptr);
  for (auto* band : bands) g_object_unref(band);
  vips_cast_uchar(joined, &noise, nullptr);
  g_object_unref(joined);
  noise->Type = VIPS_INTERPRETATION_sRGB;
  vips_image_set_int(noise, VIPS_META_ORIENTATION, orientation);
  void* data = nullptr;
  std::size_t size = 0;
  const int failed =
      avif ? vips_heifsave_buffer(noise, &data, &size, "compression",
                                  VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "effort", 0, nullptr)
           : vips_jpegsave_buffer(noise, &data, &size, "Q", 85, "interlace", progressive, nullptr);
  if (failed != 0) {
    std::fprintf(stderr, "cannot make the JPEG: %s\n", vips_error_buffer());
    ::_exit(2);
  }
  g_object_unref(noise);
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
  g_free(data);
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  double megapixels = argc > 1 ? std::atof(argv[1]) : 24.0;
  long limit_mb = argc > 2 ? std::atol(argv[2]) : 200;
  std::string shape = argc > 3 ? argv[3] : "";
  int orientation = shape == "turned" ? 6 : 1;
  bool progressive = shape == "progressive";
  bool avif = shape == "avif";
  int height = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 2 / 3)));
  int width = height * 3 / 2;
  auto work =
      std::filesystem::temp_directory_path() / ("bench_images_" + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  std::filesystem::path source = work / "source.jpg";
  std::filesystem::path dir = work / "media";
  pid_t child = ::fork();
  if (child == 0) {
    if (VIPS_INIT(argv[0]) != 0) ::_exit(2);
    WriteNoise(width, height, orientation, progressive, avif, source);
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0) {
    std::fprintf(stderr, "cannot make the JPEG\n");
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) return 2;
  std::string jpeg = ReadFile(source);
  long before_kb = StatusKb("VmRSS");
  auto start = std::chrono::steady_clock::now();
  const double cpu_start = CpuSeconds();
  auto stored = images::Store(jpeg, dir);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu_start;
  long peak_kb = StatusKb("VmHWM");
  std::filesystem::remove_all(work);
  if (!stored) {
    std::fprintf(stderr, "store failed: %s\n", stored.error().Text().c_str());
    return 2;
  }
  long store_mb = (peak_kb - before_kb) / 1024;
  std::printf(
      "%d x %d %s of orientation %d (%.1f MB): stored as %d x %d with %zu variants in %.2f s "
      "(%.2f s of CPU); peak resident %ld MB (%ld MB above the %ld MB before the store; limit %ld "
      "MB)\n",
      width, height,
      avif          ? "AVIF"
      : progressive ? "progressive JPEG"
                    : "JPEG",
      orientation, static_cast<double>(jpeg.size()) / (1 << 20), stored->width, stored->height,
      stored->variants.size(), seconds, cpu, peak_kb / 1024, store_mb, before_kb / 1024, limit_mb);
  return peak_kb / 1024 <= limit_mb ? 0 : 1;
}
