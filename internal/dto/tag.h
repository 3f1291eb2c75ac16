#pragma once

#include <cstdint>
#include <string>

#include "tmpl/value.h"

namespace dto {

// One tag, as the tag lists of the pages show it.
struct Tag {
  std::int64_t ID = 0;
  std::string URL;  // the slug of "/tag/:tag"
  std::string Tag;  // the display name

  friend bool operator==(const dto::Tag&, const dto::Tag&) = default;
};

// A record with the fields ID, URL and Tag; the rvalue form moves the texts into the values.
tmpl::Value ToTemplateValue(const Tag& tag);
tmpl::Value ToTemplateValue(Tag&& tag);

}  // namespace dto
