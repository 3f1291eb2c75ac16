#include "markdown/highlight.h"

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/sourcehighlighter.h>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "escape/markup.h"

#ifndef BLOG_SOURCE_HIGHLIGHT_DATA_DIR
#define BLOG_SOURCE_HIGHLIGHT_DATA_DIR "/usr/share/source-highlight"
#endif

namespace markdown {
namespace {

constexpr std::size_t kMaxCodeBytes = kMaxHighlightedBytesPerDocument;
constexpr std::size_t kMaxLineBytes = 2'000;

// The elements the stylesheet colours (web/css/style.css, ".hl-*"); every other element of a
// language definition comes out as plain escaped text.
constexpr std::array<const char*, 14> kStyledElements = {
    "keyword", "type",    "usertype", "string",   "regexp",    "specialchar", "comment",
    "number",  "preproc", "symbol",   "function", "classname", "variable",    "label"};

// Names authors give a code block that the language map of source-highlight does not have.
const std::map<std::string, std::string, std::less<>> kAliases = {
    {"c++", "cpp"}, {"cxx", "cpp"},    {"hpp", "cpp"},       {"python3", "python"},
    {"zsh", "sh"},  {"console", "sh"}, {"make", "makefile"}, {"golang", "go"}};

// Where the tokens of the block being highlighted go, shared by the formatters of all elements.
// Tokens of one element in a row share one span; the bytes are counted so that a token the
// library lost is noticed.
struct Sink {
  std::string* out = nullptr;
  std::size_t consumed = 0;
  const char* open_element = nullptr;  // the element whose span ends out, if one does
};

constexpr std::string_view kSpanEnd = "</span>";

// Writes each token it is handed, escaped, inside a span of the element's class when it has one.
class SpanFormatter : public srchilite::Formatter {
 public:
  SpanFormatter(Sink& sink, const char* element) : sink_(sink), element_(element) {}

  void format(const std::string& text, const srchilite::FormatterParams*) override {
    if (text.empty()) return;
    std::string& out = *sink_.out;
    sink_.consumed += text.size();
    if (element_ == nullptr) {
      sink_.open_element = nullptr;
      escape::AppendHtml(out, text);
      return;
    }
    if (sink_.open_element == element_) {
      out.resize(out.size() - kSpanEnd.size());
    } else {
      out += "<span class=\"hl-";
      out += element_;
      out += "\">";
    }
    escape::AppendHtml(out, text);
    out += kSpanEnd;
    sink_.open_element = element_;
  }

 private:
  Sink& sink_;
  const char* element_;
};

// The language definitions, parsed once per thread on first use (a few milliseconds each) and
// kept: the library's objects are not meant to be shared between threads.
class Highlighters {
 public:
  Highlighters() : definitions_(&rule_factory_) {
    srchilite::LangMap map(BLOG_SOURCE_HIGHLIGHT_DATA_DIR, "lang.map");
    map.open();
    for (const auto& [name, file] : map) files_.emplace(name, file);

    formatters_ = std::make_unique<srchilite::FormatterManager>(
        srchilite::FormatterPtr(new SpanFormatter(sink_, nullptr)));
    for (const char* element : kStyledElements) {
      formatters_->addFormatter(element,
                                srchilite::FormatterPtr(new SpanFormatter(sink_, element)));
    }
  }

  bool Append(std::string& out, std::string_view language, std::string_view code) {
    const srchilite::HighlightStatePtr state = StateOf(language);
    if (!state) return false;
    srchilite::SourceHighlighter highlighter(state);
    srchilite::FormatterParams params;
    highlighter.setFormatterManager(formatters_.get());
    highlighter.setFormatterParams(&params);
    highlighter.setOptimize(false);  // each token is written as it is found, in order

    sink_ = Sink{.out = &out};
    std::size_t begin = 0;
    std::string line;
    while (begin < code.size()) {
      std::size_t end = code.find('\n', begin);
      if (end == std::string_view::npos) end = code.size();
      line.assign(code.substr(begin, end - begin));
      params.start = static_cast<int>(begin);
      highlighter.highlightParagraph(line);
      if (end < code.size()) {
        out += '\n';
        sink_.open_element = nullptr;
        ++sink_.consumed;
      }
      begin = end + 1;
    }
    return sink_.consumed == code.size();
  }

 private:
  srchilite::HighlightStatePtr StateOf(std::string_view language) {
    std::string name(language);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (const auto alias = kAliases.find(name); alias != kAliases.end()) name = alias->second;
    const auto file = files_.find(name);
    if (file == files_.end()) return {};
    // The manager parses the definition file anew on every call: keep what it built.
    auto& state = states_[file->second];
    if (!state)
      state = definitions_.getHighlightState(BLOG_SOURCE_HIGHLIGHT_DATA_DIR, file->second);
    return state;
  }

  srchilite::RegexRuleFactory rule_factory_;
  srchilite::LangDefManager definitions_;
  std::map<std::string, std::string, std::less<>> files_;
  std::map<std::string, srchilite::HighlightStatePtr> states_;  // by definition file
  Sink sink_;
  std::unique_ptr<srchilite::FormatterManager> formatters_;
};

bool FitsLimits(std::string_view code) {
  if (code.size() > kMaxCodeBytes) return false;
  std::size_t begin = 0;
  while (begin < code.size()) {
    std::size_t end = code.find('\n', begin);
    if (end == std::string_view::npos) end = code.size();
    if (end - begin > kMaxLineBytes) return false;
    begin = end + 1;
  }
  return true;
}

// Null when the definitions cannot be read (the data files are missing): no highlighting then.
Highlighters* ThreadHighlighters() {
  thread_local std::optional<Highlighters> highlighters;
  thread_local bool tried = false;
  if (!tried) {
    tried = true;
    try {
      highlighters.emplace();
    } catch (...) {
      highlighters.reset();
    }
  }
  return highlighters ? &*highlighters : nullptr;
}

}  // namespace

// source-highlight's parser leaks a few kilobytes for each definition it reads: bounded, since
// each is read once per thread and kept; lib/sanitizers/leak_suppressions.cpp tells the leak
// checker.
bool AppendHighlighted(std::string& out, std::string_view language, std::string_view code) {
  if (language.empty() || !FitsLimits(code)) return false;
  Highlighters* highlighters = ThreadHighlighters();
  if (highlighters == nullptr) return false;
  const std::size_t mark = out.size();
  try {
    if (highlighters->Append(out, language, code)) return true;
  } catch (...) {
    // A definition the library cannot parse, a regular expression that gives up: plain code.
  }
  out.resize(mark);
  return false;
}

}  // namespace markdown
