#pragma once

#include <string>
#include <vector>

// The inline content of one block (a paragraph, a heading, a table cell, the text of a list item),
// held back until the block ends so that typography can look at a whole sentence across the
// markup inside it, then written out.
namespace markdown {

struct InlinePiece {
  enum class Kind {
    kProse,   // text as the author typed it, not yet escaped: typography may change it
    kWord,    // finished HTML that reads as part of a word (a code span, an entity, a URL)
    kSpace,   // finished HTML that reads as a space (a hard line break)
    kMarkup,  // finished HTML that does not count as text at all (tags, inline raw HTML)
  };
  Kind kind;
  std::string text;
};

using InlineRun = std::vector<InlinePiece>;

}  // namespace markdown
