#include "http/header_block.h"

#include <charconv>
#include <cstring>

#include "http/field_arena.h"

namespace http {
namespace {

constexpr std::string_view kSeparator = ": ";
constexpr std::string_view kLineEnd = "\r\n";

// The fields every answer of the server carries, unless it set them itself.
struct CommonField {
  std::string_view name;
  std::string_view value;  // empty: the date given
};
constexpr CommonField kCommonFields[] = {
    {"Date", {}},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "strict-origin-when-cross-origin"},
};

std::string_view Digits(char (&number)[24], std::uint64_t value) {
  const auto end = std::to_chars(number, number + sizeof number, value).ptr;
  return {number, static_cast<std::size_t>(end - number)};
}

std::string_view View(boost::beast::string_view text) { return {text.data(), text.size()}; }

}  // namespace

template <class Fields>
HeaderBlock::HeaderBlock(const boost::beast::http::response_header<Fields>& header,
                         std::optional<std::uint64_t> content_length, std::string_view date) {
  constexpr std::string_view kContentLength = "Content-Length: ";
  char status[24];
  const std::string_view status_digits = Digits(status, header.result_int());
  const std::string_view reason = View(header.reason());
  char length[24];
  const std::string_view length_digits =
      content_length ? Digits(length, *content_length) : std::string_view();
  // Which common fields the header lacks, found once: the size below and the writing need it.
  bool missing[std::size(kCommonFields)] = {};
  // The whole size first, so that a block too long for the space within is one allocation.
  std::size_t size = std::string_view("HTTP/1.1 ").size() + status_digits.size() + 1 +
                     reason.size() + kLineEnd.size();
  for (const auto& field : header) {
    size += field.name_string().size() + kSeparator.size() + field.value().size() + kLineEnd.size();
  }
  if (!date.empty()) {
    for (std::size_t i = 0; i < std::size(kCommonFields); ++i) {
      const std::string_view name = kCommonFields[i].name;
      missing[i] = header.find(boost::beast::string_view(name.data(), name.size())) == header.end();
      if (!missing[i]) continue;
      const std::string_view value = kCommonFields[i].value.empty() ? date : kCommonFields[i].value;
      size += name.size() + kSeparator.size() + value.size() + kLineEnd.size();
    }
  }
  if (content_length) size += kContentLength.size() + length_digits.size() + kLineEnd.size();
  size += kLineEnd.size();
  // Written through one pointer: the size is exact, so no piece checks for room.
  char* out = Room(size);
  const auto put = [&out](std::string_view text) {
    if (text.empty()) return;  // an empty value's data may be null, which memcpy may not take
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  put(header.version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  put(status_digits);
  put(" ");
  put(reason);
  put(kLineEnd);
  for (const auto& field : header) {
    put(View(field.name_string()));
    put(kSeparator);
    put(View(field.value()));
    put(kLineEnd);
  }
  for (std::size_t i = 0; i < std::size(kCommonFields); ++i) {
    if (!missing[i]) continue;
    put(kCommonFields[i].name);
    put(kSeparator);
    put(kCommonFields[i].value.empty() ? date : kCommonFields[i].value);
    put(kLineEnd);
  }
  if (content_length) {
    put(kContentLength);
    put(length_digits);
    put(kLineEnd);
  }
  put(kLineEnd);
}

template HeaderBlock::HeaderBlock(const boost::beast::http::response_header<>&,
                                  std::optional<std::uint64_t>, std::string_view);
template HeaderBlock::HeaderBlock(const boost::beast::http::response_header<http::Fields>&,
                                  std::optional<std::uint64_t>, std::string_view);

std::string_view HeaderBlock::Text() const {
  if (!spilled_.empty()) return spilled_;
  return {inline_.data(), size_};
}

char* HeaderBlock::Room(std::size_t size) {
  size_ = size;
  if (size <= inline_.size()) return inline_.data();
  spilled_.resize(size);
  return spilled_.data();
}

}  // namespace http
