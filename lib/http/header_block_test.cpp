// The header block must be the bytes Beast's own serializer writes for the same response with its
// Content-Length set last, whatever the fields, the version, the status and the block's length.
#include "http/header_block.h"

#include <gtest/gtest.h>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace bh = boost::beast::http;
using Response = bh::response<bh::empty_body>;

// What Beast's serializer writes for the header of `response`.
std::string SerializedHeader(Response& response) {
  bh::response_serializer<bh::empty_body> serializer(response);
  serializer.split(true);
  std::string out;
  boost::system::error_code ec;
  while (!serializer.is_header_done() && !ec) {
    serializer.next(ec, [&](boost::system::error_code&, const auto& buffers) {
      out += boost::beast::buffers_to_string(buffers);
      serializer.consume(boost::beast::buffer_bytes(buffers));
    });
  }
  return out;
}

struct Case {
  const char* name;
  unsigned version;
  unsigned status;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::uint64_t> length;
  bool keep_alive = true;
  // Given, the block adds the common fields the response lacks, as if they followed its own.
  std::string_view date = {};
};

TEST(HeaderBlockTest, IsWhatTheSerializerWrites) {
  const std::string long_value(2000, 'v');  // past the space within: the block spills
  // "HTTP/1.1 200 OK\r\n", "X-Fill: " and a value, and two line ends: 29 bytes and the value,
  // against the 704 bytes within.
  const std::string filling(704 - 29, 'f');
  const std::string spilling(704 - 29 + 1, 'f');
  constexpr std::string_view kDate = "Mon, 21 Dec 2026 10:00:00 GMT";
  // With the three common fields (Date 37, nosniff 33 and Referrer-Policy 50 bytes) the block is
  // 120 bytes longer.
  const std::string filling_with_date(704 - 29 - 120, 'f');
  const std::vector<Case> cases = {
      {"a page", 11, 200, {{"Content-Type", "text/html; charset=utf-8"}}, 18634},
      {"HTTP/1.0 keeps alive", 10, 200, {{"Content-Type", "text/plain"}}, 4},
      {"closing", 11, 200, {{"Content-Type", "text/plain"}}, 0, false},
      {"no length", 11, 304, {{"Last-Modified", "Mon, 21 Dec 2026 10:00:00 GMT"}}, std::nullopt},
      {"repeated fields in order",
       11,
       302,
       {{"Set-Cookie", "a=1"}, {"Location", "/x"}, {"Set-Cookie", "b=2"}, {"X-Own", ""}},
       0},
      {"a status without a known reason", 11, 299, {}, 12},
      {"a long block", 11, 200, {{"X-Long", long_value}, {"Content-Type", "text/css"}}, 1 << 20},
      {"a block that fills the space within", 11, 200, {{"X-Fill", filling}}, std::nullopt},
      {"a block one byte past it", 11, 200, {{"X-Fill", spilling}}, std::nullopt},
      {"the common fields fill the space within",
       11,
       200,
       {{"X-Fill", filling_with_date}},
       std::nullopt,
       true,
       kDate},
      {"the common fields take it one byte past",
       11,
       200,
       {{"X-Fill", filling_with_date + "f"}},
       std::nullopt,
       true,
       kDate},
      {"common fields the response set itself are not added",
       11,
       200,
       {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Referrer-Policy", "no-referrer"}},
       7,
       true,
       kDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response response;
    response.version(c.version);
    response.result(c.status);
    for (const auto& [name, value] : c.fields) response.insert(name, value);
    response.keep_alive(c.keep_alive);
    const http::HeaderBlock block(response, c.length, c.date);
    if (!c.date.empty()) {
      const std::vector<std::pair<std::string, std::string>> common = {
          {"Date", std::string(c.date)},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "strict-origin-when-cross-origin"}};
      for (const auto& [name, value] : common) {
        if (response.find(name) == response.end()) response.insert(name, value);
      }
    }
    if (c.length) response.content_length(*c.length);
    EXPECT_EQ(block.Text(), SerializedHeader(response));
    EXPECT_EQ(block.Buffer().size(), block.Text().size());
  }
}

}  // namespace
