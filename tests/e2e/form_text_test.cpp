// Bytes no author types, against the real server with error mails on: text that is not UTF-8, or
// that holds a NUL byte, in every field of the article and tag forms and in the public pages'
// slugs, and image addresses that would run or carry content. Each is a message on the form or a
// not-found page; none is an internal error (no log line, no mail), and nothing reaches the
// database. An image address stored before the image rule is not printed in the meta tags.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "http/testing/raw_client.h"
#include "server_fixture.h"
#include "support/smtp_server.h"

namespace {

using http::testing::Response;

constexpr const char* kPassword = "author-password";
constexpr const char* kNotText = "содержит недопустимые символы";
constexpr const char* kNotImage = "Картинка должен быть адресом http:// или https://";
constexpr const char* kNotFoundText = "Запрашиваемая вами страница не найдена";

class FormTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    smtp_ = new support::smtp::Server();
    db_ = new support::pg::ScratchDatabase();
    port_ = support::process::FreePort();
    config_ = new e2e::ConfigFile(
        *db_, port_,
        "ERRORS_EMAIL=operator@blog.test\nSMTP_HOST=127.0.0.1\nSMTP_PORT=" + smtp_->Port() +
            "\nSMTP_USER=robot@blog.test\nSMTP_PASSWORD=secret\n");
    auto seeded = e2e::RunBlogctl(BLOGCTL_PATH, config_->Path(), {"seed"});
    ASSERT_EQ(seeded.exit_status, 0) << seeded.err;
    auto created = e2e::RunBlogctl(BLOGCTL_PATH, config_->Path(), {"create-user", "author"},
                                   std::string(kPassword) + "\n");
    ASSERT_EQ(created.exit_status, 0) << created.err;
    server_ = e2e::StartServer(config_->Path()).release();
    ASSERT_TRUE(e2e::WaitUntilServing(*server_, port_)) << server_->Output();

    const auto signed_in = Post("/admin/login", "application/x-www-form-urlencoded",
                                std::string("username=author&password=") + kPassword, "");
    ASSERT_EQ(signed_in.status, 302);
    const std::string cookie = signed_in.Header("Set-Cookie").value_or("");
    ASSERT_TRUE(cookie.starts_with("token=")) << cookie;
    cookie_ = new std::string("Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n");
  }

  static void TearDownTestSuite() {
    delete server_;
    delete config_;
    delete db_;
    delete cookie_;
    delete smtp_;
  }

  void TearDown() override {
    ASSERT_FALSE(server_->Exited()) << server_->Output();
    // No log line, hence no error reported to the mail outbox; and no mail at all.
    EXPECT_EQ(server_->Output(), "");
    EXPECT_EQ(smtp_->Snapshot().connections, 0);
  }

  static Response Send(const std::string& request) {
    return http::testing::RoundTrip(static_cast<std::uint16_t>(port_), request)
        .value_or(Response{});
  }
  static Response Get(const std::string& path) {
    return Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  static Response Post(const std::string& path, const std::string& type, const std::string& body,
                       const std::string& headers) {
    return Send("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + type +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" +
                body);
  }

  // Everything the site stores, as one text: equal before and after means nothing was written.
  static std::string Stored() {
    return db_->QueryValue(
        "SELECT md5(concat_ws('|', (SELECT string_agg(a::text, ',' ORDER BY id) FROM article a),"
        " (SELECT string_agg(t::text, ',' ORDER BY id) FROM tag t),"
        " (SELECT string_agg(l::text, ',' ORDER BY article_id, tag_id) FROM article_tag l)))");
  }

  struct Case {
    std::string name;
    std::string path;
    std::string body;   // URL-encoded unless the name says multipart
    std::string shows;  // a text the form page must show
  };

  // Every case keeps the author on the form with the message and changes nothing.
  static void ExpectRefused(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string before = Stored();
      const bool multipart = c.name.find("multipart") != std::string::npos;
      const Response response =
          Post(c.path,
               multipart ? "multipart/form-data; boundary=B" : "application/x-www-form-urlencoded",
               c.body, *cookie_);
      EXPECT_EQ(response.status, 200) << response.body;
      EXPECT_NE(response.body.find(c.shows), std::string::npos) << response.body;
      EXPECT_EQ(Stored(), before);
    }
  }

  static support::smtp::Server* smtp_;
  static support::pg::ScratchDatabase* db_;
  static int port_;
  static e2e::ConfigFile* config_;
  static support::process::Child* server_;
  static std::string* cookie_;
};

support::smtp::Server* FormTextTest::smtp_ = nullptr;
support::pg::ScratchDatabase* FormTextTest::db_ = nullptr;
int FormTextTest::port_ = 0;
e2e::ConfigFile* FormTextTest::config_ = nullptr;
support::process::Child* FormTextTest::server_ = nullptr;
std::string* FormTextTest::cookie_ = nullptr;

// An article form that passes every rule, with one field replaced (or added).
std::string ArticleWith(const std::string& field, const std::string& value) {
  const std::vector<std::pair<std::string, std::string>> valid = {{"title", "T"},
                                                                  {"image", "/img/a.png"},
                                                                  {"url", "fresh-article"},
                                                                  {"text", "Body"},
                                                                  {"publish_time", "2024-01-02"}};
  std::string body;
  bool replaced = false;
  for (const auto& [name, v] : valid) {
    body += (body.empty() ? "" : "&") + name + "=" + (name == field ? value : v);
    replaced = replaced || name == field;
  }
  if (!replaced) body += "&" + field + "=" + value;
  return body;
}

TEST_F(FormTextTest, BytesThatAreNoTextInAnyArticleOrTagFieldAreAMessage) {
  const std::string article = db_->QueryValue("SELECT min(id) FROM article");
  const std::string tag = db_->QueryValue("SELECT min(id) FROM tag");
  std::vector<Case> cases;
  // Each text field of the article form, with a NUL and with a byte that starts no character.
  for (const std::string field : {"title", "url", "text", "preview_text", "meta_keywords",
                                  "meta_description", "publish_time"}) {
    for (const std::string bad : {"a%00b", "a%FFb"}) {
      cases.push_back({field + " " + bad, "/admin/article/add", ArticleWith(field, bad), kNotText});
    }
  }
  cases.push_back(
      {"image not UTF-8", "/admin/article/add", ArticleWith("image", "/img/%C0%AF.png"), kNotText});
  // The uri rule refused a NUL before and keeps its own message for it.
  cases.push_back({"image with a NUL", "/admin/article/add", ArticleWith("image", "/img/%00.png"),
                   "Картинка должен быть URI"});
  // Fields that are not bound into texts: a check box and the chosen tags.
  cases.push_back({"is_active not UTF-8", "/admin/article/add", ArticleWith("is_active", "%FF"),
                   "IsActive " + std::string(kNotText)});
  cases.push_back({"tag id with a NUL", "/admin/article/add", ArticleWith("tag", tag + "%00"),
                   "Tags " + std::string(kNotText)});
  cases.push_back({"edited URL with a NUL", "/admin/article/edit/" + article,
                   ArticleWith("url", "%00"), kNotText});
  cases.push_back({"multipart title with raw bytes", "/admin/article/add",
                   "--B\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n\xFF\xFE\r\n"
                   "--B\r\nContent-Disposition: form-data; name=\"url\"\r\n\r\nraw\r\n--B--\r\n",
                   kNotText});
  cases.push_back({"tag name with a NUL", "/admin/tag/add", "tag=a%00&url=fresh-tag", kNotText});
  cases.push_back({"tag URL not UTF-8", "/admin/tag/add", "tag=Fresh&url=%ED%A0%80", kNotText});
  cases.push_back(
      {"edited tag URL not UTF-8", "/admin/tag/edit/" + tag, "tag=Fresh&url=x%C0", kNotText});
  ExpectRefused(cases);
}

TEST_F(FormTextTest, PublicSlugsThatCannotBeStoredAreNotFound) {
  const std::string article = db_->QueryValue("SELECT min(url) FROM article WHERE is_active");
  for (const std::string path : {"/tag/%00", "/tag/a%00b", "/tag/%FF", "/tag/\xFF\xFE",
                                 "/article/%00", "/article/a%C0%AF", "/article/%ED%A0%80"}) {
    SCOPED_TRACE(path);
    const Response response = Get(path);
    EXPECT_EQ(response.status, 404);
    EXPECT_NE(response.body.find(kNotFoundText), std::string::npos) << response.body;
  }
  // The query string of a public page reaches nothing.
  EXPECT_EQ(Get("/?page=%00%FF").status, 200);
  EXPECT_EQ(Get("/article/" + article + "?x=%00%FF").status, 200);
}

TEST_F(FormTextTest, ImagesComeOnlyFromHttpAddressesOrPathsFromTheRoot) {
  std::vector<Case> cases;
  for (const std::string image :
       {"javascript:alert(1)", "JavaScript:alert(1)", "data:image/svg+xml,%3Csvg%3E",
        "vbscript:msgbox", "//evil.example/a.png", "ftp://example.org/a.png"}) {
    cases.push_back({image, "/admin/article/add", ArticleWith("image", image), kNotImage});
  }
  ExpectRefused(cases);

  // Addresses stored before the rule: the meta tag falls back to the site's own picture.
  const std::string url = db_->QueryValue("SELECT min(url) FROM article WHERE is_active");
  const std::string default_image =
      R"(<meta property="og:image" content="https://blog.example.org/img/og-default.png">)";
  for (const std::string stored :
       {"javascript:alert(1)", "data:text/html,x", "//evil.example/a.png"}) {
    SCOPED_TRACE(stored);
    db_->Exec("UPDATE article SET image = '" + stored + "' WHERE url = '" + url + "'");
    // Written behind the server's back: a change of the author's (a new tag) empties the page
    // cache, so that the page is made from the stored address.
    const Response flushed = Post("/admin/tag/add", "application/x-www-form-urlencoded",
                                  "tag=Flush&url=flush-" + std::to_string(stored.size()), *cookie_);
    ASSERT_EQ(flushed.status, 302);
    const Response page = Get("/article/" + url);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(default_image), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("content=\"" + stored), std::string::npos);
  }
  db_->Exec("UPDATE article SET image = '/img/a.png' WHERE url = '" + url + "'");
  Post("/admin/tag/add", "application/x-www-form-urlencoded", "tag=Flush&url=flush-last", *cookie_);
  const Response page = Get("/article/" + url);
  EXPECT_NE(
      page.body.find(R"(<meta property="og:image" content="https://blog.example.org/img/a.png">)"),
      std::string::npos);
}

}  // namespace
