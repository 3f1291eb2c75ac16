#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.h"

// The body of an article as readers get it, from what the author wrote in the format chosen on
// the form. Saving and both previews make it here, so that a preview shows what saving stores.
namespace helpers {

enum class ArticleFormat { kHtml, kMarkdown };

// "html" or "markdown", the values of the form field "format"; nullopt for anything else.
std::optional<ArticleFormat> ParseArticleFormat(std::string_view name);
std::string_view ArticleFormatName(ArticleFormat format);

// HTML as it was written; Markdown rendered (see markdown::ToHtml), with typography and its code
// blocks highlighted. Fails only for a Markdown
// text that cannot be rendered, with the renderer's reason.
errors::Result<std::string> ArticleBodyHtml(ArticleFormat format, std::string_view text);

// The SHA-256 digest of text in lower-case hexadecimal, to tell later whether a stored body is
// still the one rendered from a source.
std::string Sha256Hex(std::string_view text);

}  // namespace helpers
