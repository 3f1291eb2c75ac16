#include "markdown/typography.h"

namespace markdown {

void Typeset(InlineRun&) {}

}  // namespace markdown
