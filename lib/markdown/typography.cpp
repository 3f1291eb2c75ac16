#include "markdown/typography.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unicode/utf8.h"

namespace markdown {
namespace {

// What the rules see in place of finished HTML: a word-like piece (code, an entity, a URL) and a
// space-like one (a hard break). Both lie outside Unicode, so no real character is taken for them.
constexpr char32_t kWordMark = 0x110000;
constexpr char32_t kSpaceMark = 0x110001;
constexpr char32_t kNoBreakSpace = 0x00A0;

constexpr std::string_view kNoBreakSpaceText = "\u00A0";
constexpr std::string_view kEmDashText = "\u2014";
constexpr std::string_view kOuterOpenText = "\u00AB";   // «
constexpr std::string_view kOuterCloseText = "\u00BB";  // »
constexpr std::string_view kInnerOpenText = "\u201E";   // „
constexpr std::string_view kInnerCloseText = "\u201C";  // “

// One character of the block as the rules see it; piece < 0 for a mark standing for finished
// HTML. A prose piece's characters are contiguous and cover all its bytes.
struct Glyph {
  char32_t code_point;
  std::int32_t piece;
  std::uint32_t offset;
  std::uint8_t length;
};

bool IsSpace(char32_t c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == kNoBreakSpace || c == kSpaceMark;
}
bool IsLatinLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsCyrillicLetter(char32_t c) { return c >= 0x0400 && c <= 0x04FF; }
bool IsLetter(char32_t c) { return IsLatinLetter(c) || IsCyrillicLetter(c); }

// After these an opening quote may stand: "(" in «(„цитата“)», a dash, an opening quote.
bool IsOpeningPunctuation(char32_t c) {
  return c == '(' || c == '[' || c == '{' || c == '/' || c == '-' || c == 0x2014 || c == 0x2013 ||
         c == 0x00AB || c == 0x201E;
}

std::vector<Glyph> GlyphsOf(const InlineRun& run) {
  std::vector<Glyph> glyphs;
  for (std::size_t p = 0; p < run.size(); ++p) {
    const InlinePiece& piece = run[p];
    switch (piece.kind) {
      case InlinePiece::Kind::kMarkup:
        break;
      case InlinePiece::Kind::kWord:
        glyphs.push_back({kWordMark, -1, 0, 0});
        break;
      case InlinePiece::Kind::kSpace:
        glyphs.push_back({kSpaceMark, -1, 0, 0});
        break;
      case InlinePiece::Kind::kProse: {
        const std::string_view text = piece.text;
        std::size_t offset = 0;
        while (offset < text.size()) {
          const auto byte = static_cast<unsigned char>(text[offset]);
          char32_t code_point = byte;
          std::size_t length = 1;
          if (byte >= 0x80) {
            const auto decoded = unicode::DecodeFirst(text.substr(offset));
            code_point = decoded ? decoded->code_point : 0xFFFD;
            length = decoded ? decoded->length : 1;
          }
          glyphs.push_back({code_point, static_cast<std::int32_t>(p),
                            static_cast<std::uint32_t>(offset), static_cast<std::uint8_t>(length)});
          offset += length;
        }
        break;
      }
    }
  }
  return glyphs;
}

class Rules {
 public:
  explicit Rules(const std::vector<Glyph>& glyphs) : glyphs_(glyphs), replacement_(glyphs.size()) {}

  void Apply() {
    PairQuotes();
    DashesAndShortWords();
  }

  std::string_view ReplacementOf(std::size_t i) const { return replacement_[i]; }

 private:
  char32_t At(std::size_t i) const { return i < glyphs_.size() ? glyphs_[i].code_point : ' '; }
  char32_t Before(std::size_t i) const { return i == 0 ? ' ' : glyphs_[i - 1].code_point; }
  bool IsProseSpace(std::size_t i) const {
    return i < glyphs_.size() && glyphs_[i].piece >= 0 &&
           (glyphs_[i].code_point == ' ' || glyphs_[i].code_point == '\n');
  }

  // A straight quote opens after a space or opening punctuation when a non-space follows, and
  // closes after anything else; openings and closings pair like brackets, quotes the author
  // typed as «» count as a level, and what does not pair stays straight.
  void PairQuotes() {
    struct Open {
      std::size_t glyph;
      bool typed;  // a « the author typed, not a straight quote
    };
    std::vector<Open> open;
    bool previous_opened = false;  // the glyph before is a straight quote taken as an opening
    for (std::size_t i = 0; i < glyphs_.size(); ++i) {
      const bool after_opening = previous_opened;
      previous_opened = false;
      const char32_t c = glyphs_[i].code_point;
      if (c == 0x00AB) {
        open.push_back({i, true});
      } else if (c == 0x00BB) {
        if (!open.empty() && open.back().typed) open.pop_back();
      } else if (c == '"') {
        // Two quotes in a row open or close together: „«…“ is "\"\"…", and …“» is "…\"\"".
        const char32_t before = Before(i);
        const bool after_space =
            before == '"' ? after_opening : IsSpace(before) || IsOpeningPunctuation(before);
        if (after_space && !IsSpace(At(i + 1))) {
          open.push_back({i, false});
          previous_opened = true;
        } else if (!after_space && !open.empty() && !open.back().typed) {
          const bool inner = (open.size() - 1) % 2 == 1;
          replacement_[open.back().glyph] = inner ? kInnerOpenText : kOuterOpenText;
          replacement_[i] = inner ? kInnerCloseText : kOuterCloseText;
          open.pop_back();
        }
      }
    }
  }

  void DashesAndShortWords() {
    for (std::size_t i = 0; i < glyphs_.size(); ++i) {
      const char32_t c = glyphs_[i].code_point;
      // " - " between words: an em dash, bound to the word before it.
      if (c == '-' && i > 0 && IsSpace(Before(i)) && IsSpace(At(i + 1)) && i + 1 < glyphs_.size()) {
        replacement_[i] = kEmDashText;
        if (IsProseSpace(i - 1)) replacement_[i - 1] = kNoBreakSpaceText;
        continue;
      }
      if (!IsLetter(c) || (i > 0 && !StartsWord(Before(i)))) continue;
      std::size_t end = i;
      bool cyrillic = true;
      bool latin = true;
      while (end < glyphs_.size() && IsLetter(glyphs_[end].code_point)) {
        cyrillic = cyrillic && IsCyrillicLetter(glyphs_[end].code_point);
        latin = latin && IsLatinLetter(glyphs_[end].code_point);
        ++end;
      }
      const std::size_t length = end - i;
      const bool short_word = (cyrillic && length <= 2) || (latin && length == 1);
      // The space after a short word binds it to the next word ("в\u00A0доме"), unless nothing
      // follows or another space does.
      if (short_word && IsProseSpace(end) && end + 1 < glyphs_.size() && !IsSpace(At(end + 1))) {
        replacement_[end] = kNoBreakSpaceText;
      }
      i = end - 1;
    }
  }

  // A word starts after a space or opening punctuation, not inside "из-за", "e.g" or "C#".
  static bool StartsWord(char32_t before) {
    return IsSpace(before) || before == '(' || before == '[' || before == '{' || before == '"' ||
           before == 0x00AB || before == 0x201E;
  }

  const std::vector<Glyph>& glyphs_;
  std::vector<std::string_view> replacement_;
};

}  // namespace

void Typeset(InlineRun& run) {
  const std::vector<Glyph> glyphs = GlyphsOf(run);
  Rules rules(glyphs);
  rules.Apply();

  // Each prose piece with a replacement is written anew from its characters.
  std::size_t i = 0;
  while (i < glyphs.size()) {
    if (glyphs[i].piece < 0) {
      ++i;
      continue;
    }
    const std::int32_t piece = glyphs[i].piece;
    std::size_t end = i;
    bool changed = false;
    while (end < glyphs.size() && glyphs[end].piece == piece) {
      changed = changed || !rules.ReplacementOf(end).empty();
      ++end;
    }
    if (changed) {
      const std::string& old_text = run[piece].text;
      std::string text;
      text.reserve(old_text.size() + 16);
      for (std::size_t g = i; g < end; ++g) {
        const std::string_view replacement = rules.ReplacementOf(g);
        if (replacement.empty()) {
          text.append(old_text, glyphs[g].offset, glyphs[g].length);
        } else {
          text += replacement;
        }
      }
      run[piece].text = std::move(text);
    }
    i = end;
  }
}

}  // namespace markdown
