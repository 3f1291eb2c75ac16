/*
 * Copies tags field by field between record types, keeping their order and checking or changing
 * none of the values.
 */
#include "internal/mapper/tag.h"

namespace mapper {

std::vector<dto::Tag> ToTagDTOList(std::span<const models::Tag> tags) {
  std::vector<dto::Tag> out;
  out.reserve(tags.size());
  for (const auto& tag : tags)
    out.push_back(dto::Tag{.ID = tag.ID, .URL = tag.URL, .Tag = tag.Tag});
  return out;
}

models::Tag ToTag(const models::TagForm& form) {
  return models::Tag{.ID = form.ID, .Tag = form.Tag, .URL = form.URL};
}

}  // namespace mapper
