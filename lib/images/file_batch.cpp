/*
 * Gives a file its final name only once its bytes are complete. Write fills a temporary through
 * WriteTemporary, links it to the final name and unlinks the temporary, noting in created_ what
 * this batch made. The destructor unlinks those files unless Keep has set kept_.
 * RemoveStaleTemporaries works apart from any batch and recognises leftovers by the shape of name
 * that WriteTemporary uses.
 */
#include "images/file_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "images/images.h"

namespace images {
namespace {

// Readable by the web server that may serve the directory directly.
constexpr mode_t kFileMode = 0644;

errors::Error StorageError() {
  return errors::Error(Errc::kStorage, "Не удалось сохранить изображение на диск");
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Forgets the number before closing, so the destructor cannot close it again after another
  // thread has been given the same one.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// write may take fewer bytes than asked, so the rest is offered again; an interrupted call is
// repeated. Empty input succeeds at once.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Temporary names: no media name can take one (media names never start with a dot).
constexpr std::string_view kTemporaryPrefix = ".upload-";
constexpr std::size_t kTemporarySuffix = 6;  // mkostemp's XXXXXX

// The whole file under a temporary name, flushed and readable.
bool WriteTemporary(const std::filesystem::path& dir, std::string_view bytes, std::string& path) {
  path = (dir / (std::string(kTemporaryPrefix) + std::string(kTemporarySuffix, 'X'))).string();
  // mkostemp replaces the X's inside path itself, so the caller receives the real name.
  Descriptor fd(::mkostemp(path.data(), O_CLOEXEC));
  if (fd.Get() < 0) return false;
  bool ok =
      ::fchmod(fd.Get(), kFileMode) == 0 && WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
  // Close stands first so that it runs even after a failed step; its own failure counts too.
  ok = fd.Close() && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// Eight characters of prefix and six of suffix: exactly 14.
bool IsTemporaryName(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + kTemporarySuffix &&
         name.starts_with(kTemporaryPrefix);
}

}  // namespace

std::size_t RemoveStaleTemporaries(const std::filesystem::path& dir,
                                   std::chrono::seconds older_than) {
  namespace fs = std::filesystem;
  const auto limit = fs::file_time_type::clock::now() - older_than;
  std::size_t removed = 0;
  std::error_code ec;
  // A directory that cannot be opened sets ec, the loop is skipped and the answer is 0.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsTemporaryName(it->path().filename().string())) continue;
    std::error_code file_ec;
    // symlink_status does not follow links, so a link with a temporary's name is left alone.
    if (!fs::is_regular_file(it->symlink_status(file_ec))) continue;
    const auto modified = it->last_write_time(file_ec);
    if (file_ec || modified >= limit) continue;
    if (fs::remove(it->path(), file_ec)) ++removed;
  }
  return removed;
}

FileBatch::~FileBatch() {
  if (kept_) return;
  for (const auto& path : created_) ::unlink(path.c_str());
}

bool FileBatch::Exists(std::string_view name) const {
  std::error_code ignored;
  return std::filesystem::exists(dir_ / name, ignored);
}

errors::Status FileBatch::Write(std::string_view name, std::string_view bytes) {
  std::string temporary;
  if (!WriteTemporary(dir_, bytes, temporary)) return errors::Fail(StorageError());
  std::filesystem::path final_path = dir_ / name;
  int linked = ::link(temporary.c_str(), final_path.c_str());
  // Saved now because the unlink below may overwrite errno.
  int link_errno = errno;
  ::unlink(temporary.c_str());
  if (linked == 0) {
    created_.push_back(std::move(final_path));
    return {};
  }
  // Another writer's file stays out of created_, so this batch's destructor never removes it.
  if (link_errno == EEXIST) return {};
  return errors::Fail(StorageError());
}

errors::Status FileBatch::Keep() {
  Descriptor fd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0 || ::fsync(fd.Get()) != 0) return errors::Fail(StorageError());
  kept_ = true;
  return {};
}

}  // namespace images
