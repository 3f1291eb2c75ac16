#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace images {

// The files one upload writes into a directory. Each file appears whole or not at all: it is
// written under a temporary name in the same directory, flushed to the disk, and then linked to
// its final name, which fails rather than replaces when another writer got there first (the
// same name holds the same content, so the first one stays). Unless Keep() is called, the
// destructor removes the files this batch created, so a failure half-way leaves nothing behind.
class FileBatch {
 public:
  explicit FileBatch(std::filesystem::path dir) : dir_(std::move(dir)) {}
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;
  ~FileBatch();

  bool Exists(std::string_view name) const;
  errors::Status Write(std::string_view name, std::string_view bytes);
  // Makes the new names themselves durable, then keeps the files.
  errors::Status Keep();

 private:
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> created_;
  bool kept_ = false;
};

}  // namespace images
