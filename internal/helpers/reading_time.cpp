#include "internal/helpers/reading_time.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "unicode/utf8.h"

namespace helpers {
namespace {

constexpr std::size_t kWordsPerMinute = 180;

// Elements that sit inside a line of text: their edges are not word boundaries.
constexpr std::array<std::string_view, 20> kInlineElements = {
    "a", "abbr", "b",    "bdi", "bdo", "cite", "code",  "data", "dfn",    "em",
    "i", "kbd",  "mark", "q",   "s",   "samp", "small", "span", "strong", "u"};

// Elements whose content no reader reads as text.
constexpr std::array<std::string_view, 4> kUnreadElements = {"script", "style", "template",
                                                             "noscript"};

bool Listed(std::span<const std::string_view> names, const xmlChar* name) {
  const std::string_view wanted(reinterpret_cast<const char*>(name));
  for (std::string_view n : names) {
    if (n == wanted) return true;
  }
  return false;
}

bool IsBlank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x00A0 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Letters and digits of any script; punctuation, symbols and arrows of the general blocks are not.
bool IsWordCharacter(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c < 0xC0) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  return true;
}

// Counts words across the text pieces of a document, a word may run on from one piece into the
// next.
class WordCounter {
 public:
  void Text(std::string_view text) {
    while (!text.empty()) {
      const auto rune = unicode::DecodeFirst(text);
      const std::size_t length = rune ? rune->length : 1;
      const char32_t c = rune ? rune->code_point : U' ';
      text.remove_prefix(length);
      if (IsBlank(c)) {
        Boundary();
      } else if (IsWordCharacter(c)) {
        in_word_has_letter_ = true;
      }
    }
  }
  void Boundary() {
    if (in_word_has_letter_) ++words_;
    in_word_has_letter_ = false;
  }
  std::size_t Words() {
    Boundary();
    return words_;
  }

 private:
  std::size_t words_ = 0;
  bool in_word_has_letter_ = false;
};

// Walks the tree without recursion: an author's deeply nested markup cannot exhaust the stack.
void CountTree(xmlNode* root, WordCounter& counter) {
  xmlNode* node = root;
  while (node != nullptr) {
    bool descend = false;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) counter.Text(reinterpret_cast<const char*>(node->content));
    } else if (node->type == XML_ELEMENT_NODE) {
      if (!Listed(kInlineElements, node->name)) counter.Boundary();
      descend = !Listed(kUnreadElements, node->name);
    } else if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
      descend = true;
    }
    if (descend && node->children != nullptr) {
      node = node->children;
      continue;
    }
    // Up until a node with a next sibling, closing the elements left on the way.
    while (node != nullptr && node != root && node->next == nullptr) {
      node = node->parent;
      if (node != nullptr && node->type == XML_ELEMENT_NODE && !Listed(kInlineElements, node->name))
        counter.Boundary();
    }
    if (node == nullptr || node == root) break;
    node = node->next;
  }
}

struct DocumentDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

std::size_t CountWords(std::string_view html) {
  // The parser takes an int for the size; no article body comes near it.
  if (html.empty() || html.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return 0;
  // The parser's global state is set up once, before any two threads can parse at the same time.
  static std::once_flag initialized;
  std::call_once(initialized, [] { xmlInitParser(); });
  // The parser adds the html, head and body elements a fragment lacks (without them it nests what
  // follows a style element inside it). Its default depth limit would stop reading at the 256th
  // level; the body is the author's own and already bounded in size, so the limit is lifted.
  const int options = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                      HTML_PARSE_COMPACT | XML_PARSE_HUGE;
  std::unique_ptr<xmlDoc, DocumentDeleter> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
  if (doc == nullptr) return 0;
  WordCounter counter;
  CountTree(reinterpret_cast<xmlNode*>(doc.get()), counter);
  return counter.Words();
}

std::size_t ReadingMinutes(std::size_t words) {
  const std::size_t minutes = (words + kWordsPerMinute - 1) / kWordsPerMinute;
  return minutes == 0 ? 1 : minutes;
}

std::string MinutesText(std::size_t minutes) {
  const std::size_t last_two = minutes % 100;
  const std::size_t last = minutes % 10;
  std::string_view noun = "минут";
  if (last_two < 11 || last_two > 14) {
    if (last == 1) noun = "минута";
    if (last >= 2 && last <= 4) noun = "минуты";
  }
  return std::to_string(minutes) + " " + std::string(noun);
}

}  // namespace helpers
