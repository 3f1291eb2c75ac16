#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/services/handler/admin/collaborators.h"

// The uploaded pictures as files of the media directory (names in names.h). The directory is the
// only record of them: what it holds is what the media page lists, so several instances sharing
// it agree without telling each other anything, and an operator may copy it as it is.
namespace media {

class Library final : public admin::MediaLibrary {
 public:
  explicit Library(std::filesystem::path directory) : directory_(std::move(directory)) {}

  errors::Result<models::MediaPicture> Store(std::string_view bytes) const override;
  errors::Result<std::vector<models::MediaPicture>> List() const override;
  errors::Result<std::optional<models::MediaPicture>> Find(
      std::string_view original) const override;
  errors::Status Delete(std::string_view original) const override;

  const std::filesystem::path& Directory() const { return directory_; }

  // At start-up: the temporary files of uploads that a crash cut short (see
  // images::RemoveStaleTemporaries); answers how many were removed.
  std::size_t RemoveStaleTemporaries() const;

 private:
  std::filesystem::path directory_;
};

}  // namespace media
