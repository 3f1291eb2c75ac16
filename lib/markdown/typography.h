#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "markdown/inline_piece.h"

// Russian typography in the prose of one block: straight double quotes become «ёлочки» (nested
// „лапки“), a hyphen between spaces an em dash with a non-breaking space before it, and the space
// after a one- or two-letter Cyrillic word or a one-letter Latin word a non-breaking one. Only
// prose pieces change; code, URLs and markup only give the context (a word, a space, nothing).
// Prose must be valid UTF-8. One typesetter serves a whole document, reusing its buffers.
namespace markdown {

class Typesetter {
 public:
  void Typeset(InlineRun& run);

  // One character of the block as the rules see it; piece < 0 for a mark standing for finished
  // HTML. A prose piece's characters are contiguous and cover all its bytes.
  struct Glyph {
    char32_t code_point;
    std::int32_t piece;
    std::uint32_t offset;
    std::uint32_t length;
  };

 private:
  void Collect(const InlineRun& run);
  void PairQuotes();
  void DashesAndShortWords();
  void Rewrite(InlineRun& run) const;

  std::vector<Glyph> glyphs_;
  std::vector<std::uint8_t> actions_;  // per glyph: what replaces it (0: nothing)
  struct Open {
    std::size_t glyph;
    bool typed;  // a « the author typed, not a straight quote
  };
  std::vector<Open> open_;
};

}  // namespace markdown
