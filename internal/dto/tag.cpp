#include "internal/dto/tag.h"

namespace dto {

tmpl::Value ToTemplateValue(const Tag& tag) {
  return tmpl::Record{{"ID", tag.ID}, {"URL", tag.URL}, {"Tag", tag.Tag}};
}

}  // namespace dto
