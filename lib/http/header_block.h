#pragma once

// Internal to the framework: the header block of a response as it goes to the socket.
#include <utility>  // before Asio: its headers use std::exchange without including it

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// The status line, every field in its order, then the body's length when one is given, and the
// empty line: byte for byte what Beast's serializer writes for a response whose Content-Length was
// set last. Every answer's header is made here, so that all of them are written alike.
//
// The bytes are made in place: an answer's header is written from the frame of the coroutine that
// sends it, so that a page kept in memory costs no allocation for it. A block too long for the
// space within spills to the heap, in one allocation. The space holds a page's answer (513 bytes
// with the security policy, CORS, Vary, the entity tag and the common fields; more in a coding)
// and stays small enough that the sending frame is a size glibc's per-thread cache recycles
// (blocks up to 1,032 bytes).
class HeaderBlock {
 public:
  // With a date, the fields every answer of the server carries follow the header's own, unless
  // it set them itself: Date, and two that cost nothing and keep browsers from guessing a type or
  // leaking our addresses to other sites (X-Content-Type-Options: nosniff, Referrer-Policy:
  // strict-origin-when-cross-origin). Without one, the header exactly as it is.
  //
  // Made for the framework's own fields (an exchange's) and for Beast's default ones.
  template <class Fields>
  HeaderBlock(const boost::beast::http::response_header<Fields>& header,
              std::optional<std::uint64_t> content_length, std::string_view date = {});
  HeaderBlock(const HeaderBlock&) = delete;
  HeaderBlock& operator=(const HeaderBlock&) = delete;

  std::string_view Text() const;
  boost::asio::const_buffer Buffer() const {
    const std::string_view text = Text();
    return {text.data(), text.size()};
  }

 private:
  // Room for the block's `size` bytes: in place when they fit, else on the heap at once.
  char* Room(std::size_t size);

  std::array<char, 704> inline_;
  std::size_t size_ = 0;
  // Holds everything instead of inline_ when the block is longer.
  std::string spilled_;
};

}  // namespace http
