#pragma once

#include <string>

// A text column value that may be SQL NULL. An invalid value stands for NULL and its text is
// empty; a valid one is bound and read as its text (which may itself be empty). The domain
// records use it as models::NullableText.
namespace sql {

struct NullableText {
  std::string Text;
  bool Valid = false;

  friend bool operator==(const NullableText&, const NullableText&) = default;
};

}  // namespace sql
