#include "internal/services/media/library.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <system_error>

#include "http/error.h"
#include "http/static_files.h"
#include "images/images.h"
#include "internal/services/media/names.h"

namespace media {
namespace {

namespace fs = std::filesystem;

// The leading decimal number of `text`, which names.h already checked is one.
int LeadingNumber(std::string_view text) {
  int number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// What a stored name says of its file: the width (and an original's height) follow the hash.
models::MediaFile FileOf(std::string_view name) {
  models::MediaFile file;
  file.Name = std::string(name);
  std::string_view dimensions = name.substr(name.find('-') + 1);
  file.Width = LeadingNumber(dimensions);
  if (const std::size_t x = dimensions.find('x'); x != std::string_view::npos) {
    file.Height = LeadingNumber(dimensions.substr(x + 1));
  }
  file.Type = std::string(http::ContentTypeFor(name));
  return file;
}

std::int64_t SecondsSinceEpoch(fs::file_time_type time) {
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// A variant's height, which its name leaves out, follows the original's ratio.
void FillHeights(models::MediaPicture& picture) {
  for (models::MediaFile& variant : picture.Variants) {
    if (picture.Original.Width <= 0) continue;
    variant.Height = static_cast<int>(std::lround(
        static_cast<double>(variant.Width) * picture.Original.Height / picture.Original.Width));
  }
  std::sort(picture.Variants.begin(), picture.Variants.end(),
            [](const models::MediaFile& a, const models::MediaFile& b) {
              return a.Width != b.Width ? a.Width < b.Width : a.Name < b.Name;
            });
}

// The pictures of the directory by hash; only stored names count, so a temporary file or
// anything an operator left there is not listed.
errors::Result<std::map<std::string, models::MediaPicture>> Scan(const fs::path& directory,
                                                                 std::string_view only_hash) {
  std::map<std::string, models::MediaPicture> pictures;
  std::map<std::string, std::vector<models::MediaFile>> variants;
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  // Nothing was uploaded yet: the first upload creates the directory.
  if (ec == std::errc::no_such_file_or_directory) return pictures;
  if (ec) return errors::Fail("media directory " + directory.string() + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return errors::Fail("media directory " + directory.string() + ": " + ec.message());
    const std::string name = it->path().filename().string();
    const std::optional<std::string_view> hash = HashOf(name);
    if (!hash || (!only_hash.empty() && *hash != only_hash)) continue;
    // As served: a link is no stored file, whatever it points to.
    if (!fs::is_regular_file(it->symlink_status(ec))) continue;
    if (!IsOriginalName(name)) {
      variants[std::string(*hash)].push_back(FileOf(name));
      continue;
    }
    models::MediaPicture& picture = pictures[std::string(*hash)];
    picture.Original = FileOf(name);
    picture.Bytes = it->file_size(ec);
    picture.StoredAt = SecondsSinceEpoch(it->last_write_time(ec));
  }
  for (auto& [hash, picture] : pictures) {
    if (auto found = variants.find(hash); found != variants.end()) {
      picture.Variants = std::move(found->second);
    }
    FillHeights(picture);
  }
  return pictures;
}

// The picture library's refusals become answers for the author with their status; its failure
// to write the directory stays the server's own error.
errors::Error AsAnswer(const errors::Error& refusal) {
  constexpr std::pair<images::Errc, int> kStatuses[] = {
      {images::Errc::kNotAPicture, 415},
      {images::Errc::kTooLarge, 413},
      {images::Errc::kUndecodable, 422},
  };
  for (const auto& [code, status] : kStatuses) {
    if (refusal.Is(images::make_error_code(code))) {
      return http::FrameworkError(status, refusal.Text());
    }
  }
  return errors::Wrap("storing a picture: ", refusal);
}

models::MediaFile FileOf(const images::Variant& variant) {
  return {variant.name, variant.width, variant.height, variant.type};
}

}  // namespace

errors::Result<models::MediaPicture> Library::Store(std::string_view bytes) const {
  errors::Result<images::Stored> stored = images::Store(bytes, directory_);
  if (!stored) return errors::Fail(AsAnswer(stored.error()));
  models::MediaPicture picture;
  picture.Original = FileOf(stored->original);
  picture.Original.Width = stored->width;
  picture.Original.Height = stored->height;
  for (const images::Variant& variant : stored->variants) {
    picture.Variants.push_back(FileOf(variant));
  }
  std::error_code ec;
  const fs::path original = directory_ / stored->original;
  picture.Bytes = fs::file_size(original, ec);
  if (!ec) picture.StoredAt = SecondsSinceEpoch(fs::last_write_time(original, ec));
  return picture;
}

std::size_t Library::RemoveStaleTemporaries() const {
  return images::RemoveStaleTemporaries(directory_);
}

errors::Result<std::vector<models::MediaPicture>> Library::List() const {
  errors::Result<std::map<std::string, models::MediaPicture>> pictures = Scan(directory_, {});
  if (!pictures) return errors::Fail(pictures.error());
  std::vector<models::MediaPicture> list;
  list.reserve(pictures->size());
  for (auto& [hash, picture] : *pictures) list.push_back(std::move(picture));
  std::stable_sort(list.begin(), list.end(),
                   [](const models::MediaPicture& a, const models::MediaPicture& b) {
                     return a.StoredAt > b.StoredAt;
                   });
  return list;
}

errors::Result<std::optional<models::MediaPicture>> Library::Find(std::string_view original) const {
  if (!IsOriginalName(original)) return std::nullopt;
  errors::Result<std::map<std::string, models::MediaPicture>> pictures =
      Scan(directory_, *HashOf(original));
  if (!pictures) return errors::Fail(pictures.error());
  for (auto& [hash, picture] : *pictures) {
    if (picture.Original.Name == original) return std::move(picture);
  }
  return std::nullopt;
}

errors::Status Library::Delete(std::string_view original) const {
  const std::optional<std::string_view> hash = HashOf(original);
  if (!hash || !IsOriginalName(original))
    return errors::Fail("not a stored original: " + std::string(original));
  std::error_code ec;
  fs::directory_iterator it(directory_, ec);
  if (ec) return errors::Fail("media directory " + directory_.string() + ": " + ec.message());
  std::vector<fs::path> doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return errors::Fail("media directory " + directory_.string() + ": " + ec.message());
    const std::string name = it->path().filename().string();
    if (HashOf(name) == hash) doomed.push_back(it->path());
  }
  // The variants first, the original last: a deletion cut short leaves a picture that is still
  // listed, and can be deleted again, rather than variants nobody can reach.
  std::stable_partition(doomed.begin(), doomed.end(), [](const fs::path& path) {
    return !IsOriginalName(path.filename().string());
  });
  for (const fs::path& path : doomed) {
    if (!fs::remove(path, ec) && ec) {
      return errors::Fail("removing " + path.string() + ": " + ec.message());
    }
  }
  return {};
}

}  // namespace media
