/*
 * Renders Markdown to HTML by letting md4c parse the source and call back for each block, span and
 * piece of text. Block tags go straight into the output, while inline content is held as a run of
 * pieces until its block ends or a child block starts, so that typography can work on the whole
 * run. Code blocks and images are gathered in buffers of their own until they close. The callbacks
 * share this state, so one renderer serves one document; an exception or a text from outside the
 * document stops the parse and becomes an error result.
 */
#include "markdown/html_renderer.h"

#include <md4c.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "escape/markup.h"
#include "markdown/code_block.h"
#include "markdown/highlight.h"
#include "markdown/inline_piece.h"
#include "markdown/typography.h"

namespace markdown {
namespace {

std::string_view View(const MD_CHAR* text, MD_SIZE size) { return {text, size}; }

// Each substring of an attribute (a link's address or title, a code block's info) in turn; the
// offsets only grow, up to the attribute's size.
template <class Visit>
void ForEachSubstring(const MD_ATTRIBUTE& attribute, Visit visit) {
  // The offsets have one more entry than there are substrings, the last being the size, so entry i
  // + 1 can be read while entry i is below the size. For "a&amp;b" they are 0, 1, 6 and 7: text,
  // entity, text.
  for (std::size_t i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    const MD_OFFSET begin = attribute.substr_offsets[i];
    const MD_OFFSET end = attribute.substr_offsets[i + 1];
    if (end <= begin || end > attribute.size) return;
    visit(attribute.substr_types[i], View(attribute.text + begin, end - begin));
  }
}

std::string RawText(const MD_ATTRIBUTE& attribute) { return {attribute.text, attribute.size}; }

// Characters an address keeps as they are inside a quoted attribute; every other byte is
// percent-encoded, and "&" and "'" become entities.
bool IsUrlSafe(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // "%" is among the kept characters, so an address that is already encoded is not encoded twice:
  // "%20" stays "%20".
  return std::string_view("-_.~:/?#[]@!$()*+,;=%").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

void AppendUrlEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUrlSafe(c)) {
      out += ch;
    } else if (ch == '&') {
      out += "&amp;";
    } else if (ch == '\'') {
      out += "&#39;";
    } else {
      // Works byte by byte, so a character of several UTF-8 bytes gives several groups: "é" (C3
      // A9) becomes "%C3%A9", and a blank becomes "%20".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

// md4c hands an entity over as it was written ("&amp;", "&#123;"), after checking its form, so it
// can stand in the HTML as it is: the browser decodes it, in text and in attributes alike.
void AppendUrlAttribute(std::string& out, const MD_ATTRIBUTE& attribute) {
  ForEachSubstring(attribute, [&](MD_TEXTTYPE type, std::string_view text) {
    if (type == MD_TEXT_ENTITY) {
      out += text;
    } else if (type == MD_TEXT_NULLCHAR) {
      out += "%EF%BF%BD";
    } else {
      AppendUrlEscaped(out, text);
    }
  });
}

void AppendTextAttribute(std::string& out, const MD_ATTRIBUTE& attribute) {
  ForEachSubstring(attribute, [&](MD_TEXTTYPE type, std::string_view text) {
    if (type == MD_TEXT_ENTITY) {
      out += text;
    } else if (type == MD_TEXT_NULLCHAR) {
      out += "\xEF\xBF\xBD";
    } else {
      escape::AppendHtml(out, text);
    }
  });
}

const char* AlignAttribute(MD_ALIGN align) {
  switch (align) {
    case MD_ALIGN_LEFT:
      return " align=\"left\"";
    case MD_ALIGN_CENTER:
      return " align=\"center\"";
    case MD_ALIGN_RIGHT:
      return " align=\"right\"";
    default:
      return "";
  }
}

// The text of an autolink is its address (or the address without the "mailto:" or "http://"
// md4c puts before an e-mail or a "www." link): it reads as a URL, never as prose.
bool IsAddressText(std::string_view href, std::string_view text) {
  // An empty text has to be refused first, since every address ends with it. For "/docs/page" the
  // text "page" leaves "/docs/", which is none of the schemes, so such a link remains prose.
  if (text.empty() || !href.ends_with(text)) return false;
  const std::string_view scheme = href.substr(0, href.size() - text.size());
  return scheme.empty() || scheme == "mailto:" || scheme == "http://" || scheme == "https://";
}

class Renderer {
 public:
  Renderer(const Options& options, const ImageMarkup& image_markup, std::size_t source_size)
      : options_(options), image_markup_(image_markup) {
    out_.reserve(source_size + source_size / 4 + 64);
  }

  errors::Result<std::string> Render(std::string_view source) {
    // md4c 0.4.8 reads a byte past the end of some documents (a raw HTML tag cut short by the end
    // of a quoted paragraph), so it gets a copy followed by NUL bytes, which a source never holds.
    padded_.reserve(source.size() + kPadding);
    padded_.assign(source);
    padded_.append(kPadding, '\0');
    // The view leaves out the padding and is taken after the last change to padded_, which must
    // stay untouched during the parse: IsDocumentText compares addresses with it.
    document_ = std::string_view(padded_.data(), source.size());

    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = &Renderer::EnterBlock;
    parser.leave_block = &Renderer::LeaveBlock;
    parser.enter_span = &Renderer::EnterSpan;
    parser.leave_span = &Renderer::LeaveSpan;
    parser.text = &Renderer::Text;
    const int status =
        md_parse(document_.data(), static_cast<MD_SIZE>(document_.size()), &parser, this);
    // Has to be looked at first: the text callback that sets this flag also returns 1, so status
    // is non-zero as well and the other message would hide the cause.
    if (inconsistent_) return errors::Fail("markdown: the parser lost its place in this source");
    if (status != 0 || failed_) return errors::Fail("markdown: out of memory while rendering");
    return std::move(out_);
  }

 private:
  // md4c is C: nothing may unwind through it, so a failed allocation stops the parse instead.
  template <class Body>
  static int Guarded(void* self, Body body) {
    auto* renderer = static_cast<Renderer*>(self);
    try {
      body(*renderer);
      return 0;
    } catch (...) {
      // Any exception from the body ends up here, one from the caller's image markup too; the 1
      // returned makes md4c stop, and Render then answers with an error instead of the partial
      // output.
      renderer->failed_ = true;
      return 1;
    }
  }

  static int EnterBlock(MD_BLOCKTYPE type, void* detail, void* self) {
    return Guarded(self, [&](Renderer& r) { r.OnEnterBlock(type, detail); });
  }
  static int LeaveBlock(MD_BLOCKTYPE type, void* detail, void* self) {
    return Guarded(self, [&](Renderer& r) { r.OnLeaveBlock(type, detail); });
  }
  static int EnterSpan(MD_SPANTYPE type, void* detail, void* self) {
    return Guarded(self, [&](Renderer& r) { r.OnEnterSpan(type, detail); });
  }
  static int LeaveSpan(MD_SPANTYPE type, void* detail, void* self) {
    return Guarded(self, [&](Renderer& r) { r.OnLeaveSpan(type, detail); });
  }
  static int Text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
    auto* renderer = static_cast<Renderer*>(self);
    if (!renderer->IsDocumentText(text, size)) {
      renderer->inconsistent_ = true;
      return 1;
    }
    return Guarded(self, [&](Renderer& r) { r.OnText(type, View(text, size)); });
  }

  // Text md4c hands over lies in the document, or is a little whitespace of its own (the line
  // ends and the indentation of code lines, at most 16 spaces at a time). Anything else would be
  // a fault of the parser: the rendering stops rather than copy memory that is not the
  // document's.
  bool IsDocumentText(const MD_CHAR* text, MD_SIZE size) const {
    const auto begin = reinterpret_cast<std::uintptr_t>(document_.data());
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    // Written with subtractions so that nothing overflows; the size is compared first, which keeps
    // the last difference from wrapping. In a document of 100 bytes, a text of 10 may start at
    // offset 90 but not at 91.
    if (at >= begin && size <= document_.size() && at - begin <= document_.size() - size) {
      return true;
    }
    if (size > 16) return false;
    const std::string_view own(text, size);
    return own.find_first_not_of(" \n") == std::string_view::npos;
  }

  // Whether the next code block may be highlighted, within the document's budget.
  bool HighlightNext(std::size_t code_bytes) {
    // A block over the remaining budget is refused without using any of it, so a smaller one can
    // still fit later: of 262,144 bytes a block of 200,000 leaves 62,144; one of 100,000 is then
    // refused and one of 50,000 accepted.
    if (!options_.highlight || code_bytes > highlight_budget_) return false;
    highlight_budget_ -= code_bytes;
    return true;
  }

  // Writes the held inline content of the block that ends or is interrupted by a child block.
  void FlushInline() {
    if (run_.empty()) return;
    if (options_.typography) typesetter_.Typeset(run_);
    for (const InlinePiece& piece : run_) {
      if (piece.kind == InlinePiece::Kind::kProse) {
        escape::AppendHtml(out_, piece.text);
      } else {
        // The other kinds are HTML already; escaping them again would show their tags as text.
        out_ += piece.text;
      }
    }
    run_.clear();
  }

  void Add(InlinePiece::Kind kind, std::string_view text) {
    // Prose that follows prose is joined: "one", a soft line break and "two" become a single
    // piece. MarkAddressText relies on this, since a link's text may arrive in several calls.
    // Pieces of the other kinds are never joined.
    if (kind == InlinePiece::Kind::kProse && !run_.empty() && run_.back().kind == kind) {
      run_.back().text += text;
    } else {
      run_.push_back({kind, std::string(text)});
    }
  }

  void OnEnterBlock(MD_BLOCKTYPE type, void* detail) {
    // Must come before any tag is written: in a tight list the item's text is still held when a
    // nested list starts, and would otherwise end up behind the opening tag of that list.
    FlushInline();
    switch (type) {
      case MD_BLOCK_QUOTE:
        out_ += "<blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out_ += "<ul>\n";
        break;
      case MD_BLOCK_OL: {
        const unsigned start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
        out_ +=
            start == 1 ? std::string("<ol>\n") : "<ol start=\"" + std::to_string(start) + "\">\n";
        break;
      }
      case MD_BLOCK_LI: {
        const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
        if (li->is_task) {
          out_ +=
              "<li class=\"task-list-item\"><input type=\"checkbox\" "
              "class=\"task-list-item-checkbox\" disabled";
          out_ += li->task_mark == ' ' ? ">" : " checked>";
        } else {
          out_ += "<li>";
        }
        break;
      }
      case MD_BLOCK_HR:
        out_ += "<hr>\n";
        break;
      case MD_BLOCK_H:
        out_ += "<h";
        out_ += static_cast<char>('0' + static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        out_ += '>';
        break;
      case MD_BLOCK_CODE: {
        const auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
        in_code_ = true;
        code_.clear();
        // An indented block has no fence and thus no info string; its empty language makes
        // AppendCodeBlock leave out the class.
        code_language_ =
            code->fence_char == 0 ? std::string() : LanguageOfInfo(RawText(code->lang));
        break;
      }
      case MD_BLOCK_HTML:
        in_html_block_ = true;
        break;
      case MD_BLOCK_P:
        out_ += "<p>";
        break;
      case MD_BLOCK_TABLE:
        out_ += "<table>\n";
        break;
      case MD_BLOCK_THEAD:
        out_ += "<thead>\n";
        break;
      case MD_BLOCK_TBODY:
        out_ += "<tbody>\n";
        break;
      case MD_BLOCK_TR:
        out_ += "<tr>\n";
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        out_ += type == MD_BLOCK_TH ? "<th" : "<td";
        out_ += AlignAttribute(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
        out_ += '>';
        break;
      default:
        break;
    }
  }

  void OnLeaveBlock(MD_BLOCKTYPE type, void* detail) {
    FlushInline();
    switch (type) {
      case MD_BLOCK_QUOTE:
        out_ += "</blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out_ += "</ul>\n";
        break;
      case MD_BLOCK_OL:
        out_ += "</ol>\n";
        break;
      case MD_BLOCK_LI:
        out_ += "</li>\n";
        break;
      case MD_BLOCK_H:
        out_ += "</h";
        out_ += static_cast<char>('0' + static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        out_ += ">\n";
        break;
      case MD_BLOCK_CODE:
        in_code_ = false;
        AppendCodeBlock(out_, code_language_, code_, HighlightNext(code_.size()));
        break;
      case MD_BLOCK_HTML:
        in_html_block_ = false;
        break;
      case MD_BLOCK_P:
        out_ += "</p>\n";
        break;
      case MD_BLOCK_TABLE:
        out_ += "</table>\n";
        break;
      case MD_BLOCK_THEAD:
        out_ += "</thead>\n";
        break;
      case MD_BLOCK_TBODY:
        out_ += "</tbody>\n";
        break;
      case MD_BLOCK_TR:
        out_ += "</tr>\n";
        break;
      case MD_BLOCK_TH:
        out_ += "</th>\n";
        break;
      case MD_BLOCK_TD:
        out_ += "</td>\n";
        break;
      default:
        break;
    }
  }

  void OnEnterSpan(MD_SPANTYPE type, void* detail) {
    // Inside an image everything is its alternative text: no markup.
    if (image_depth_ > 0) {
      // Counts images nested in the alternative text, so that only the end of the outermost one
      // finishes the tag.
      if (type == MD_SPAN_IMG) ++image_depth_;
      return;
    }
    switch (type) {
      case MD_SPAN_EM:
        Add(InlinePiece::Kind::kMarkup, "<em>");
        break;
      case MD_SPAN_STRONG:
        Add(InlinePiece::Kind::kMarkup, "<strong>");
        break;
      case MD_SPAN_DEL:
        Add(InlinePiece::Kind::kMarkup, "<del>");
        break;
      case MD_SPAN_CODE:
        ++code_span_depth_;
        Add(InlinePiece::Kind::kMarkup, "<code>");
        break;
      case MD_SPAN_A: {
        const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
        std::string tag = "<a href=\"";
        AppendUrlAttribute(tag, a->href);
        tag += '"';
        if (a->title.size > 0) {
          tag += " title=\"";
          AppendTextAttribute(tag, a->title);
          tag += '"';
        }
        tag += '>';
        Add(InlinePiece::Kind::kMarkup, tag);
        // Taken after the tag was added, so the index is that of the first piece inside the link:
        // with "see " at 0 and the tag at 1 it is 2.
        links_.push_back({run_.size(), RawText(a->href)});
        break;
      }
      case MD_SPAN_IMG: {
        const auto* img = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
        ++image_depth_;
        image_src_ = RawText(img->src);
        image_.assign("<img src=\"");
        AppendUrlAttribute(image_, img->src);
        // The tag stays open from here on: the alternative text comes through OnText and is
        // appended to image_, so the title has to wait in image_title_.
        image_ += "\" alt=\"";
        image_alt_start_ = image_.size();
        image_title_.clear();
        if (img->title.size > 0) {
          // Begins with the quote that closes the alternative text: "a" as that text and "t" as
          // the title end up as alt="a" title="t". Without a title, the quote OnLeaveSpan adds
          // closes the alternative text instead.
          image_title_ = "\" title=\"";
          AppendTextAttribute(image_title_, img->title);
        }
        break;
      }
      default:
        break;
    }
  }

  void OnLeaveSpan(MD_SPANTYPE type, void*) {
    if (image_depth_ > 0) {
      if (type == MD_SPAN_IMG && --image_depth_ == 0) {
        if (auto own = OwnImageMarkup()) {
          Add(InlinePiece::Kind::kWord, *own);
        } else {
          image_ += image_title_;
          image_ += "\">";
          Add(InlinePiece::Kind::kWord, image_);
        }
      }
      return;
    }
    switch (type) {
      case MD_SPAN_EM:
        Add(InlinePiece::Kind::kMarkup, "</em>");
        break;
      case MD_SPAN_STRONG:
        Add(InlinePiece::Kind::kMarkup, "</strong>");
        break;
      case MD_SPAN_DEL:
        Add(InlinePiece::Kind::kMarkup, "</del>");
        break;
      case MD_SPAN_CODE:
        --code_span_depth_;
        Add(InlinePiece::Kind::kMarkup, "</code>");
        break;
      case MD_SPAN_A:
        if (!links_.empty()) {
          // Must come before the end tag is added, since it expects the link's text to be the last
          // piece of the run.
          MarkAddressText(links_.back());
          links_.pop_back();
        }
        Add(InlinePiece::Kind::kMarkup, "</a>");
        break;
      default:
        break;
    }
  }

  // Where a link's content starts in run_, and the link's address without escaping, because it is
  // compared with prose that is not escaped yet.
  struct LinkStart {
    std::size_t first_piece;
    std::string href;
  };

  // An autolink's text is one prose piece equal to its address: it is written as it is.
  void MarkAddressText(const LinkStart& link) {
    if (run_.size() != link.first_piece + 1) return;
    InlinePiece& piece = run_.back();
    if (piece.kind != InlinePiece::Kind::kProse || !IsAddressText(link.href, piece.text)) return;
    piece.kind = InlinePiece::Kind::kWord;
    // FlushInline escapes only prose, so the change of kind means the text has to be escaped here.
    piece.text = escape::Html(piece.text);
  }

  void OnText(MD_TEXTTYPE type, std::string_view text) {
    // The image is checked first because spans inside it were never entered: even the text of a
    // code span there belongs to the alternative text and must not reach the run.
    if (image_depth_ > 0) {
      if (type == MD_TEXT_ENTITY) {
        image_ += text;
      } else if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) {
        image_ += ' ';
      } else {
        escape::AppendHtml(image_, text);
      }
      return;
    }
    if (in_code_) {
      code_ += text;
      return;
    }
    if (in_html_block_) {
      // Markup already, so it is not escaped. It can bypass the run without getting out of order,
      // because OnEnterBlock has just emptied it.
      out_ += text;
      return;
    }
    if (code_span_depth_ > 0) {
      Add(InlinePiece::Kind::kWord, type == MD_TEXT_SOFTBR ? std::string(" ") : escape::Html(text));
      return;
    }
    switch (type) {
      case MD_TEXT_SOFTBR:
        Add(InlinePiece::Kind::kProse, "\n");
        break;
      case MD_TEXT_BR:
        Add(InlinePiece::Kind::kSpace, "<br>\n");
        break;
      case MD_TEXT_ENTITY:
        // Kept as md4c gave it; as prose it would be escaped once more and "&amp;" would become
        // "&amp;amp;".
        Add(InlinePiece::Kind::kWord, text);
        break;
      case MD_TEXT_CODE:
        Add(InlinePiece::Kind::kWord, escape::Html(text));
        break;
      case MD_TEXT_HTML:
        Add(InlinePiece::Kind::kMarkup, text);
        break;
      case MD_TEXT_NULLCHAR:
        Add(InlinePiece::Kind::kProse, "\xEF\xBF\xBD");
        break;
      default:
        Add(InlinePiece::Kind::kProse, text);
        break;
    }
  }

  static constexpr std::size_t kPadding = 16;

  // Both are held by reference, so the caller's objects must outlive the renderer; RenderHtml
  // keeps to this with a temporary that is gone before it returns.
  const Options& options_;
  const ImageMarkup& image_markup_;
  std::string padded_;
  std::string_view document_;
  bool inconsistent_ = false;
  std::string out_;
  InlineRun run_;
  Typesetter typesetter_;
  std::vector<LinkStart> links_;
  bool in_code_ = false;
  bool in_html_block_ = false;
  std::string code_;
  std::string code_language_;
  int code_span_depth_ = 0;
  // The caller's markup for the image just closed, when it has one.
  std::optional<std::string> OwnImageMarkup() const {
    if (!image_markup_) return std::nullopt;
    constexpr std::string_view kTitleLead = "\" title=\"";
    std::string_view title = image_title_;
    if (title.starts_with(kTitleLead)) title.remove_prefix(kTitleLead.size());
    // The address is passed unescaped, while the alternative text and the title are already
    // escaped for HTML. All three are views into buffers that the renderer goes on changing after
    // the call.
    return image_markup_({image_src_, std::string_view(image_).substr(image_alt_start_), title});
  }

  int image_depth_ = 0;
  std::string image_;
  std::string image_src_;
  std::size_t image_alt_start_ = 0;
  std::string image_title_;
  std::size_t highlight_budget_ = kMaxHighlightedBytesPerDocument;
  bool failed_ = false;
};

}  // namespace

errors::Result<std::string> RenderHtml(std::string_view source, const Options& options,
                                       const ImageMarkup& image) {
  // Has to be checked before Render, whose cast to MD_SIZE would drop the high bits without
  // notice: with 32 bits, a source of 4,294,967,301 bytes would be parsed as one of 5.
  if (source.size() > std::numeric_limits<MD_SIZE>::max()) {
    return errors::Fail("markdown: the source is too large");
  }
  return Renderer(options, image, source.size()).Render(source);
}

}  // namespace markdown
