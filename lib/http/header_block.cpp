#include "http/header_block.h"

#include <charconv>
#include <cstring>

namespace http {

HeaderBlock::HeaderBlock(const boost::beast::http::response_header<>& header,
                         std::optional<std::uint64_t> content_length, std::string_view date) {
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
  if (!date.empty()) {
    AppendMissing(header, "Date", date);
    AppendMissing(header, "X-Content-Type-Options", "nosniff");
    AppendMissing(header, "Referrer-Policy", "strict-origin-when-cross-origin");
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

void HeaderBlock::AppendMissing(const boost::beast::http::response_header<>& header,
                                std::string_view name, std::string_view value) {
  if (header.find(boost::beast::string_view(name.data(), name.size())) != header.end()) return;
  Append(name);
  Append(": ");
  Append(value);
  Append("\r\n");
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
