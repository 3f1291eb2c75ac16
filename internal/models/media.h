#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace models {

// One file of a stored picture: the original or one of its variants, named as in the media
// directory and served at "/media/" followed by the name.
struct MediaFile {
  std::string Name;
  int Width = 0;
  int Height = 0;
  std::string Type;  // "image/webp", "image/jpeg", ...

  friend bool operator==(const MediaFile&, const MediaFile&) = default;
};

// A stored picture: its original (whose address articles use) and its variants, narrowest first.
struct MediaPicture {
  MediaFile Original;
  std::uint64_t Bytes = 0;    // the original's size on disk
  std::int64_t StoredAt = 0;  // seconds since the Unix epoch, when its original was written
  std::vector<MediaFile> Variants;

  friend bool operator==(const MediaPicture&, const MediaPicture&) = default;
};

}  // namespace models
