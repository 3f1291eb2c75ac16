#pragma once

#include <span>
#include <vector>

#include "internal/dto/tag.h"
#include "internal/models/forms.h"
#include "internal/models/tag.h"

namespace mapper {

std::vector<dto::Tag> ToTagDTOList(std::span<const models::Tag> tags);

// The row a submitted tag form describes, texts unchanged.
models::Tag ToTag(const models::TagForm& form);

}  // namespace mapper
