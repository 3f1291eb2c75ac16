#include "markdown/typography.h"

#include <array>
#include <string>
#include <string_view>

namespace markdown {
namespace {

// What the rules see in place of finished HTML: a word-like piece (code, an entity, a URL) and a
// space-like one (a hard break). Both lie outside Unicode, so no real character is taken for them.
constexpr char32_t kWordMark = 0x110000;
constexpr char32_t kSpaceMark = 0x110001;
constexpr char32_t kNoBreakSpace = 0x00A0;
constexpr char32_t kOpenGuillemet = 0x00AB;
constexpr char32_t kCloseGuillemet = 0x00BB;
constexpr char32_t kLowQuote = 0x201E;

enum Action : std::uint8_t {
  kKeep,
  kNoBreak,
  kEmDash,
  kOuterOpen,
  kOuterClose,
  kInnerOpen,
  kInnerClose,
};

constexpr std::array<std::string_view, 7> kReplacement = {"",       "\u00A0", "\u2014", "\u00AB",
                                                          "\u00BB", "\u201E", "\u201C"};

bool IsSpace(char32_t c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == kNoBreakSpace || c == kSpaceMark;
}
bool IsLatinLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsCyrillicLetter(char32_t c) { return c >= 0x0400 && c <= 0x04FF; }
bool IsLetter(char32_t c) { return IsLatinLetter(c) || IsCyrillicLetter(c); }

// After these an opening quote may stand: "(" in «(„цитата“)», a dash, an opening quote.
bool IsOpeningPunctuation(char32_t c) {
  return c == '(' || c == '[' || c == '{' || c == '/' || c == '-' || c == 0x2014 || c == 0x2013 ||
         c == kOpenGuillemet || c == kLowQuote;
}

// A word starts after a space or opening punctuation, not inside "из-за", "e.g" or "C#".
bool StartsWord(char32_t before) {
  return IsSpace(before) || before == '(' || before == '[' || before == '{' || before == '"' ||
         before == kOpenGuillemet || before == kLowQuote;
}

// The code point at the start of valid UTF-8 text and its length; a sequence cut short counts as
// one byte of U+FFFD.
Typesetter::Glyph DecodeAt(std::string_view text, std::size_t offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  if (length == 1) return {byte, 0, 0, 1};
  if (offset + length > text.size()) return {0xFFFD, 0, 0, 1};
  char32_t code_point = byte & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[offset + i]) & 0x3F);
  }
  return {code_point, 0, 0, static_cast<std::uint32_t>(length)};
}

}  // namespace

void Typesetter::Collect(const InlineRun& run) {
  glyphs_.clear();
  for (std::size_t p = 0; p < run.size(); ++p) {
    const InlinePiece& piece = run[p];
    switch (piece.kind) {
      case InlinePiece::Kind::kMarkup:
        break;
      case InlinePiece::Kind::kWord:
        glyphs_.push_back({kWordMark, -1, 0, 0});
        break;
      case InlinePiece::Kind::kSpace:
        glyphs_.push_back({kSpaceMark, -1, 0, 0});
        break;
      case InlinePiece::Kind::kProse: {
        const std::string_view text = piece.text;
        for (std::size_t offset = 0; offset < text.size();) {
          Glyph glyph = DecodeAt(text, offset);
          glyph.piece = static_cast<std::int32_t>(p);
          glyph.offset = static_cast<std::uint32_t>(offset);
          glyphs_.push_back(glyph);
          offset += glyph.length;
        }
        break;
      }
    }
  }
  actions_.assign(glyphs_.size(), kKeep);
}

// A straight quote opens after a space or opening punctuation when a non-space follows, and
// closes after anything else; openings and closings pair like brackets, quotes the author typed
// as «» count as a level, and what does not pair stays straight.
void Typesetter::PairQuotes() {
  open_.clear();
  bool previous_opened = false;  // the glyph before is a straight quote taken as an opening
  for (std::size_t i = 0; i < glyphs_.size(); ++i) {
    const bool after_opening = previous_opened;
    previous_opened = false;
    const char32_t c = glyphs_[i].code_point;
    if (c == kOpenGuillemet) {
      open_.push_back({i, true});
    } else if (c == kCloseGuillemet) {
      if (!open_.empty() && open_.back().typed) open_.pop_back();
    } else if (c == '"') {
      // Two quotes in a row open or close together: „«…“ is "\"\"…", and …“» is "…\"\"".
      const char32_t before = i == 0 ? ' ' : glyphs_[i - 1].code_point;
      const char32_t after = i + 1 < glyphs_.size() ? glyphs_[i + 1].code_point : ' ';
      const bool after_space =
          before == '"' ? after_opening : IsSpace(before) || IsOpeningPunctuation(before);
      if (after_space && !IsSpace(after)) {
        open_.push_back({i, false});
        previous_opened = true;
      } else if (!after_space && !open_.empty() && !open_.back().typed) {
        const bool inner = (open_.size() - 1) % 2 == 1;
        actions_[open_.back().glyph] = inner ? kInnerOpen : kOuterOpen;
        actions_[i] = inner ? kInnerClose : kOuterClose;
        open_.pop_back();
      }
    }
  }
}

void Typesetter::DashesAndShortWords() {
  const std::size_t size = glyphs_.size();
  const auto at = [&](std::size_t i) { return i < size ? glyphs_[i].code_point : U' '; };
  const auto is_prose_space = [&](std::size_t i) {
    return i < size && glyphs_[i].piece >= 0 &&
           (glyphs_[i].code_point == ' ' || glyphs_[i].code_point == '\n');
  };
  for (std::size_t i = 0; i < size; ++i) {
    const char32_t c = glyphs_[i].code_point;
    // " - " between words: an em dash, bound to the word before it.
    if (c == '-') {
      if (i > 0 && i + 1 < size && IsSpace(at(i - 1)) && IsSpace(at(i + 1))) {
        actions_[i] = kEmDash;
        if (is_prose_space(i - 1)) actions_[i - 1] = kNoBreak;
      }
      continue;
    }
    if (!IsLetter(c) || (i > 0 && !StartsWord(at(i - 1)))) continue;
    std::size_t end = i;
    bool cyrillic = true;
    bool latin = true;
    while (end < size && IsLetter(glyphs_[end].code_point)) {
      cyrillic = cyrillic && IsCyrillicLetter(glyphs_[end].code_point);
      latin = latin && IsLatinLetter(glyphs_[end].code_point);
      ++end;
    }
    const std::size_t length = end - i;
    const bool short_word = (cyrillic && length <= 2) || (latin && length == 1);
    // The space after a short word binds it to the next word ("в\u00A0доме"), unless nothing
    // follows or another space does.
    if (short_word && is_prose_space(end) && end + 1 < size && !IsSpace(at(end + 1))) {
      actions_[end] = kNoBreak;
    }
    i = end - 1;
  }
}

// Each prose piece with a replacement is written anew from its characters.
void Typesetter::Rewrite(InlineRun& run) const {
  std::size_t i = 0;
  while (i < glyphs_.size()) {
    const std::int32_t piece = glyphs_[i].piece;
    if (piece < 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool changed = false;
    while (end < glyphs_.size() && glyphs_[end].piece == piece) {
      changed = changed || actions_[end] != kKeep;
      ++end;
    }
    if (changed) {
      // The bytes between replacements are copied a run at a time.
      const std::string& old_text = run[piece].text;
      std::string text;
      text.reserve(old_text.size() + 16);
      std::size_t kept_from = 0;
      for (std::size_t g = i; g < end; ++g) {
        if (actions_[g] == kKeep) continue;
        text.append(old_text, kept_from, glyphs_[g].offset - kept_from);
        text += kReplacement[actions_[g]];
        kept_from = glyphs_[g].offset + glyphs_[g].length;
      }
      text.append(old_text, kept_from);
      run[piece].text = std::move(text);
    }
    i = end;
  }
}

void Typesetter::Typeset(InlineRun& run) {
  Collect(run);
  PairQuotes();
  DashesAndShortWords();
  Rewrite(run);
}

}  // namespace markdown
