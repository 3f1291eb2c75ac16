// Form bodies: URL-encoded and multipart parsing, the binder, and binding over real sockets.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include <string>
#include <vector>

#include "http/app.h"
#include "http/error.h"
#include "http/form_binder.h"
#include "http/media_type.h"
#include "http/multipart.h"
#include "http/testing/raw_client.h"
#include "http/url_encoding.h"

namespace {

using http::Values;

// Pieces are split at '&' and '=' before escapes are decoded, so "k%3D=v%26w" stays one pair, "k="
// with "v&w". A broken escape such as "%zz" or a cut-off "%4" is kept as sent, and the empty piece
// in "flag&&x=" yields no pair.
TEST(UrlEncoded, DecodesPairsInOrder) {
  const struct {
    std::string text;
    Values values;
  } cases[] = {
      {"", {}},
      {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"q=a+b%20c%2B", {{"q", "a b c+"}}},
      {"flag&&x=", {{"flag", ""}, {"x", ""}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"k%3D=v%26w", {{"k=", "v&w"}}},
      {"utf=%D0%A2%D0%B5%D0%B3", {{"utf", "\xD0\xA2\xD0\xB5\xD0\xB3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(http::ParseUrlEncoded(c.text), c.values);
  }
}

// "; p=1" `count` times: parameters of a media type.
std::string Parameters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "; p=1";
  return text;
}

// "a&a&...": `count` fields without values, joined by `separator`.
std::string Fields(std::size_t count, const std::string& separator = "&") {
  std::string text;
  // The separator goes before each field but the first, so three fields give "a&a&a" with nothing
  // trailing.
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "a" : separator + "a");
  return text;
}

// With "&&&" as separator there are two empty pieces between neighbouring fields, so a parser that
// counted pieces instead of fields would fail at the bound. One real field more is refused with
// 413.
TEST(UrlEncoded, RefusesMoreFieldsThanTheBound) {
  const auto at_bound = http::ParseUrlEncoded(Fields(http::kMaxFormFields, "&&&"));
  ASSERT_TRUE(at_bound) << "empty pieces are no fields and do not count";
  EXPECT_EQ(at_bound->size(), http::kMaxFormFields);

  const auto over = http::ParseUrlEncoded(Fields(http::kMaxFormFields + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(http::StatusOf(over.error()), 413);
  EXPECT_EQ(over.error().Text(), "form with more than 1000 fields");
}

// Writes an opening delimiter, the headers, a blank line and the content. The final CRLF belongs
// to the delimiter that must follow, not to the content, so callers append another part or
// "--XyZ--".
std::string Part(const std::string& headers, const std::string& content) {
  return "--XyZ\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

// One part named "a" with content "1" whose header block is `size` bytes long, closed.
std::string PartWithHeaderBlockOf(std::size_t size) {
  // These headers take 43 bytes, so a block of 4096 gets 4053 bytes of padding in the X field.
  // `size` must not be less than 43, or the unsigned subtraction below wraps around. The blank
  // line that Part adds is not counted.
  const std::string headers = "Content-Disposition: form-data; name=a\r\nX: ";
  return Part(headers + std::string(size - headers.size(), 'x'), "1") + "--XyZ--";
}

// `count` parts named "f", closed.
std::string NamedParts(std::size_t count) {
  std::string body;
  for (std::size_t i = 0; i < count; ++i)
    body += Part("Content-Disposition: form-data; name=f", "v");
  return body + "--XyZ--\r\n";
}

// Covers what a valid body may vary: text before the first delimiter, header names in either case,
// quoted and unquoted names, a line break inside a value and a repeated field. The file content
// ends in a NUL, so its length of 5 is given explicitly; built from the bare literal, the string
// would stop before that byte.
TEST(Multipart, ParsesFieldsAndFiles) {
  const std::string body =
      "preamble\r\n" + Part("Content-Disposition: form-data; name=\"title\"", "Hello\r\nWorld") +
      Part("content-disposition: form-data; name=tag", "1") +
      Part("Content-Disposition: form-data; name=\"tag\"", "2") +
      Part(
          "Content-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n"
          "Content-Type: image/png",
          std::string("\x89PNG\0", 5)) +
      "--XyZ--\r\n";
  const auto form = http::ParseMultipart(body, "XyZ");
  ASSERT_TRUE(form) << form.error().Text();
  EXPECT_EQ(form->values, (Values{{"title", "Hello\r\nWorld"}, {"tag", "1"}, {"tag", "2"}}));
  ASSERT_EQ(form->files.size(), 1u);
  EXPECT_EQ(form->files[0].field, "image");
  EXPECT_EQ(form->files[0].filename, "a.png");
  EXPECT_EQ(form->files[0].content_type, "image/png");
  EXPECT_EQ(form->files[0].data, std::string("\x89PNG\0", 5));
}

// Each body breaks one rule and must give 400, unlike too many fields, which gives 413. In the
// last case name=a plus 32 repeated parameters makes 33, one over the bound, while the header is
// only 198 bytes long, well within the limit on part headers.
TEST(Multipart, RefusesMalformedBodies) {
  const struct {
    std::string name;
    std::string body;
  } cases[] = {
      {"no delimiter", "just text"},
      {"no closing delimiter", Part("Content-Disposition: form-data; name=a", "1")},
      {"unterminated headers", "--XyZ\r\nContent-Disposition: form-data; name=a"},
      {"not form-data", Part("Content-Disposition: attachment; name=a", "1") + "--XyZ--"},
      {"garbage after delimiter", "--XyZjunk\r\n\r\n\r\n1\r\n--XyZ--"},
      {"semicolons filling the part header",
       Part("Content-Disposition: form-data" + std::string(100000, ';') + "=x", "1") + "--XyZ--"},
      {"part headers one byte over the bound",
       PartWithHeaderBlockOf(http::kMaxPartHeaderBytes + 1)},
      {"disposition with too many parameters",
       Part("Content-Disposition: form-data; name=a" + Parameters(http::kMaxMediaTypeParameters),
            "1") +
           "--XyZ--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = http::ParseMultipart(c.body, "XyZ");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(http::StatusOf(parsed.error()), 400) << parsed.error().Text();
  }
  // The body does begin with this boundary, so a plain search would find it; the refusal has to
  // come from the line break in the boundary itself.
  EXPECT_FALSE(http::ParseMultipart("--a\r\nb\r\n", "a\r\nb")) << "a boundary never breaks a line";
}

TEST(Multipart, BoundsPartHeadersAndFields) {
  // A header block of exactly the bound, and as many named parts as a form may have.
  const auto at_header_bound =
      http::ParseMultipart(PartWithHeaderBlockOf(http::kMaxPartHeaderBytes), "XyZ");
  ASSERT_TRUE(at_header_bound) << at_header_bound.error().Text();
  EXPECT_EQ(at_header_bound->values, (Values{{"a", "1"}}));

  const auto at_field_bound = http::ParseMultipart(NamedParts(http::kMaxFormFields), "XyZ");
  ASSERT_TRUE(at_field_bound) << at_field_bound.error().Text();
  EXPECT_EQ(at_field_bound->values.size(), http::kMaxFormFields);

  // A single named part beyond the bound gives the same status and text as the URL-encoded parser,
  // so clients see one answer for both kinds of form.
  const auto over = http::ParseMultipart(NamedParts(http::kMaxFormFields + 1), "XyZ");
  ASSERT_FALSE(over);
  EXPECT_EQ(http::StatusOf(over.error()), 413);
  EXPECT_EQ(over.error().Text(), "form with more than 1000 fields");

  // Files count as fields; parts without a name are dropped and do not.
  const std::string file = Part("Content-Disposition: form-data; name=i; filename=a.png", "png");
  const std::string unnamed = Part("Content-Disposition: form-data", "dropped");
  std::string mixed = unnamed + file;
  mixed += NamedParts(http::kMaxFormFields - 1);
  // `mixed` holds one file and 999 named parts, which makes 1000 fields, so a second unnamed part
  // in front still fits. Putting another file there instead makes 1001 and is refused.
  EXPECT_TRUE(http::ParseMultipart(unnamed + mixed, "XyZ"));
  EXPECT_FALSE(http::ParseMultipart(file + mixed, "XyZ"));
}

// The defaults differ from zero values, apart from `id`, so a test can tell a member that was left
// alone from one that was set to zero by an empty value.
struct Record {
  std::int64_t id = 0;
  std::string title = "unchanged";
  std::int64_t count = 7;
  bool active = true;
  std::vector<std::string> tags = {"old"};
};

// The "id" field is both bound and ignored, the latter spelled "ID". Ignoring wins because the
// values of an ignored name are never looked up, so `id` keeps its default.
http::FormBinder<Record> Binder() {
  http::FormBinder<Record> binder;
  binder.Int("id", &Record::id)
      .Text("title", &Record::title)
      .Int("count", &Record::count)
      .Bool("is_active", &Record::active)
      .Texts("tag", &Record::tags)
      .Ignore("ID");
  return binder;
}

// An absent field and an empty one must end differently: without "count" the member stays 7, with
// "count=" it becomes 0. For the list, an empty "tag" replaces {"old"} with one empty text, not
// with an empty list.
TEST(FormBinder, BindsKnownFieldsOnly) {
  const struct {
    std::string name;
    Values values;
    std::string title;
    std::int64_t count;
    bool active;
    std::vector<std::string> tags;
  } cases[] = {
      {"nothing sent keeps every member", {}, "unchanged", 7, true, {"old"}},
      {"values bound",
       {{"title", "T"}, {"count", "-3"}, {"is_active", "on"}, {"tag", "1"}, {"tag", "2"}},
       "T",
       -3,
       true,
       {"1", "2"}},
      {"names without case", {{"Title", "T"}, {"COUNT", "+4"}}, "T", 4, true, {"old"}},
      {"empty values give zero values",
       {{"title", ""}, {"count", ""}, {"is_active", ""}, {"tag", ""}},
       "",
       0,
       false,
       {""}},
      {"last value wins for single members",
       {{"title", "a"}, {"title", "b"}},
       "b",
       7,
       true,
       {"old"}},
      {"unknown names ignored", {{"color", "red"}}, "unchanged", 7, true, {"old"}},
      {"false spelled out", {{"is_active", "False"}}, "unchanged", 7, false, {"old"}},
      {"ignored name in any case", {{"id", "5"}, {"Id", "6"}}, "unchanged", 7, true, {"old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, since binding leaves unsent members alone and values from an
    // earlier case would otherwise remain.
    Record record;
    ASSERT_TRUE(Binder().BindValues(c.values, record));
    // Holds for the last case too, where "id" and "Id" send 5 and 6 and both are ignored.
    EXPECT_EQ(record.id, 0);
    EXPECT_EQ(record.title, c.title);
    EXPECT_EQ(record.count, c.count);
    EXPECT_EQ(record.active, c.active);
    EXPECT_EQ(record.tags, c.tags);
  }
}

// "12x" has trailing text, the twenty nines do not fit in 64 bits, "yes" is not among the default
// truth values, and "ON" differs from the accepted "on" by case.
TEST(FormBinder, RefusesValuesOfTheWrongKind) {
  for (const Values& values : {Values{{"count", "12x"}}, Values{{"count", "99999999999999999999"}},
                               Values{{"is_active", "yes"}}, Values{{"is_active", "ON"}}}) {
    Record record;
    const errors::Status status = Binder().BindValues(values, record);
    ASSERT_FALSE(status) << values[0].second;
    // The error carries no HTTP status, so whoever handles it has to choose one; the socket test
    // below falls back to 500.
    EXPECT_FALSE(http::StatusOf(status.error())) << "a binding error is a plain error";
  }
}

TEST(FormBinder, TruthValuesCanBeReplaced) {
  http::FormBinder<Record> binder;
  // The first list holds the true texts and the second the false ones. They replace the defaults
  // instead of adding to them, which is why "on" is refused at the end.
  binder.Bool("is_active", &Record::active).Truths({{"yes"}, {"no"}});
  Record record;
  // The member starts as true, so reading false afterwards proves that "no" was recognised.
  ASSERT_TRUE(binder.BindValues({{"is_active", "no"}}, record));
  EXPECT_FALSE(record.active);
  EXPECT_FALSE(binder.BindValues({{"is_active", "on"}}, record));
}

TEST(FormBinding, OverSockets) {
  http::Settings settings;
  settings.error_handler = [](http::Context& c, const errors::Error& e) {
    // Errors that carry a status keep it, such as 413 or 422; a binding error has none and is
    // answered with 500.
    c.SetStatus(http::StatusOf(e).value_or(500));
    c.SendText(e.Text());
    return errors::Status();
  };
  http::App app(std::move(settings));
  app.Post("/bind", [](http::Context& c) -> errors::Status {
    Record record;
    // Returning the failed status passes it to the error handler above, which writes the answer;
    // the code below runs only when binding succeeded.
    if (auto bound = Binder().Bind(c, record); !bound) return bound;
    std::string tags;
    for (const auto& t : record.tags) tags += "[" + t + "]";
    c.SendText(record.title + " " + std::to_string(record.count) + " " + tags);
    return {};
  });
  // Port 0 lets the system pick a free port, so parallel runs do not collide; the requests below
  // ask the server which one it got.
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);

  const std::string multipart = Part("Content-Disposition: form-data; name=\"title\"", "Привет") +
                                Part("Content-Disposition: form-data; name=\"tag\"", "3") +
                                Part("Content-Disposition: form-data; name=\"tag\"", "1") +
                                "--XyZ--\r\n";
  // Answers have the form "title count [tag]...", with the record's defaults where nothing was
  // sent: the multipart body has no count and so shows 7, and "count=1" alone gives "unchanged 1
  // [old]".
  const struct {
    std::string name;
    std::string content_type;  // empty: no header
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"url-encoded", "application/x-www-form-urlencoded", "title=a+b&count=2&tag=x&tag=y", 200,
       "a b 2 [x][y]"},
      {"url-encoded with charset", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "count=1",
       200, "unchanged 1 [old]"},
      {"multipart", "multipart/form-data; boundary=XyZ", multipart, 200, "Привет 7 [3][1]"},
      {"multipart without boundary", "multipart/form-data", multipart, 400,
       "multipart body without boundary"},
      {"JSON cannot be bound", "application/json", "{\"title\":\"x\"}", 422,
       "Unprocessable Entity"},
      {"no content type cannot be bound", "", "title=x", 422, "Unprocessable Entity"},
      {"bad integer", "application/x-www-form-urlencoded", "count=many", 500,
       "form: field count: invalid integer \"many\""},
      {"too many fields", "application/x-www-form-urlencoded", Fields(1001), 413,
       "form with more than 1000 fields"},
      {"multipart part headers too long", "multipart/form-data; boundary=XyZ",
       Part("Content-Disposition: form-data; name=a" + std::string(5000, ';'), "1") + "--XyZ--",
       400, "multipart: part headers over 4096 bytes"},
      {"content type with too many parameters",
       "application/x-www-form-urlencoded" + Parameters(http::kMaxMediaTypeParameters + 1),
       "count=1", 400, "Content-Type: media type with more than 32 parameters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The length is in bytes, as Content-Length requires: size() counts the UTF-8 bytes of the
    // Cyrillic title, not its letters.
    std::string request =
        "POST /bind HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(c.body.size()) +
        "\r\n";
    if (!c.content_type.empty()) request += "Content-Type: " + c.content_type + "\r\n";
    // The "\r\n" added here is the blank line that ends the header, so optional fields must be
    // appended to `request` before this point.
    const auto response = http::testing::RoundTrip((*server)->Port(), request + "\r\n" + c.body);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.answer);
  }
}

}  // namespace

namespace {

// Both ends of the range are tried, and one past the upper end must fail rather than wrap. Empty
// text reads as 0, but a lone "+" is an error, as are a second sign, a trailing space and a
// hexadecimal prefix.
TEST(FormIntegerTest, OneOptionalSignThenDigitsWithinSixtyFourBits) {
  const struct {
    std::string text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"", 0},
      {"42", 42},
      {"+5", 5},
      {"-0", 0},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {"+", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = http::form_detail::ParseInt("n", c.text);
    // Tests whether a value is expected at all, not whether it is non-zero, so the cases expecting
    // 0 take this branch too.
    if (c.value) {
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(*parsed, *c.value) << c.text;
    } else {
      EXPECT_FALSE(parsed.has_value()) << c.text;
    }
  }
}

}  // namespace
