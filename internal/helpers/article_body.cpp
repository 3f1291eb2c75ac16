#include "internal/helpers/article_body.h"

#include <openssl/sha.h>

#include <array>

#include "internal/server/media_address.h"
#include "markdown/markdown.h"

namespace helpers {

std::optional<ArticleFormat> ParseArticleFormat(std::string_view name) {
  if (name == "html") return ArticleFormat::kHtml;
  if (name == "markdown") return ArticleFormat::kMarkdown;
  return std::nullopt;
}

std::string_view ArticleFormatName(ArticleFormat format) {
  return format == ArticleFormat::kMarkdown ? "markdown" : "html";
}

errors::Result<std::string> ArticleBodyHtml(ArticleFormat format, std::string_view text) {
  if (format == ArticleFormat::kHtml) return std::string(text);
  // Highlighting costs tens of milliseconds on a long article, but only when it is saved or
  // previewed: readers get the stored HTML.
  // An uploaded picture gets its size and widths, as the editor writes it into an HTML article.
  return markdown::ToHtml(text, {.typography = true, .highlight = true},
                          [](const markdown::Image& image) {
                            return server::MediaPictureMarkup(image.src, image.alt, image.title);
                          });
}

std::string Sha256Hex(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

}  // namespace helpers
