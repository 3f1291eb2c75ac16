#include "http/header_block.h"

#include <charconv>
#include <cstring>

namespace http {

HeaderBlock::HeaderBlock(const boost::beast::http::response_header<>& header,
                         std::optional<std::uint64_t> content_length) {
  Append(header.version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  char number[24];
  const auto status = std::to_chars(number, number + sizeof number, header.result_int()).ptr;
  Append({number, static_cast<std::size_t>(status - number)});
  Append(" ");
  const auto reason = header.reason();
  Append({reason.data(), reason.size()});
  Append("\r\n");
  for (const auto& field : header) {
    const auto name = field.name_string();
    const auto value = field.value();
    Append({name.data(), name.size()});
    Append(": ");
    Append({value.data(), value.size()});
    Append("\r\n");
  }
  if (content_length) {
    Append("Content-Length: ");
    const auto length = std::to_chars(number, number + sizeof number, *content_length).ptr;
    Append({number, static_cast<std::size_t>(length - number)});
    Append("\r\n");
  }
  Append("\r\n");
}

std::string_view HeaderBlock::Text() const {
  if (!spilled_.empty()) return spilled_;
  return {inline_.data(), size_};
}

void HeaderBlock::Append(std::string_view text) {
  if (spilled_.empty() && size_ + text.size() <= inline_.size()) {
    std::memcpy(inline_.data() + size_, text.data(), text.size());
    size_ += text.size();
    return;
  }
  if (spilled_.empty()) spilled_.assign(inline_.data(), size_);
  spilled_.append(text);
}

}  // namespace http
