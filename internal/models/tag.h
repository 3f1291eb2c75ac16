#pragma once

#include <cstdint>
#include <string>

namespace models {

// One row of table tag.
struct Tag {
  std::int64_t ID = 0;
  std::string Tag;  // the display name
  std::string URL;  // the slug of "/tag/:tag"

  friend bool operator==(const models::Tag&, const models::Tag&) = default;
};

}  // namespace models
