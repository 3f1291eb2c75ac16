#pragma once

#include "markdown/inline_piece.h"

// Russian typography in the prose of one block: straight double quotes become «ёлочки» (nested
// „лапки“), a hyphen between spaces an em dash with a non-breaking space before it, and the space
// after a one- or two-letter Cyrillic word or a one-letter Latin word a non-breaking one. Only
// prose pieces change; code, URLs and markup only give the context (a word, a space, nothing).
namespace markdown {

void Typeset(InlineRun& run);

}  // namespace markdown
