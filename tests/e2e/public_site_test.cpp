/*
 * Runs the real server on seeded data and checks what a visitor, a crawler and the operator get
 * from it: pages and not-found answers, absolute links built from the configured address, and the
 * report of a database failure. Each test must call StartWith before Get, because the fixture has
 * no SetUp: the settings differ from test to test and are written to the configuration file at
 * that point. Two of the tests also read the server's captured output, where an empty string means
 * that nothing was logged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/testing/raw_client.h"
#include "server_fixture.h"
#include "support/smtp_server.h"

namespace {

using namespace std::chrono_literals;

// The real server over a database seeded by the operator's tool, with the shipped templates.
class PublicSiteTest : public ::testing::Test {
 protected:
  // extra holds complete NAME=value lines for the configuration file. Seeding needs that file and
  // comes before the server starts, so the first page rendered already sees the articles. A failed
  // assertion leaves only this method; the test goes on with the failure recorded.
  void StartWith(const std::string& extra) {
    config_ = std::make_unique<e2e::ConfigFile>(db_, port_, extra);
    auto seeded = support::process::Run({BLOGCTL_PATH, "-config", config_->Path(), "seed"});
    ASSERT_EQ(seeded.exit_status, 0) << seeded.err;
    server_ = e2e::StartServer(config_->Path());
    ASSERT_TRUE(e2e::WaitUntilServing(*server_, port_)) << server_->Output();
  }

  http::testing::Response Get(const std::string& path) {
    auto response = http::testing::RoundTrip(static_cast<std::uint16_t>(port_),
                                             "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(response.has_value()) << path;
    return response.value_or(http::testing::Response{});
  }

  support::pg::ScratchDatabase db_;
  int port_ = support::process::FreePort();
  std::unique_ptr<e2e::ConfigFile> config_;
  std::unique_ptr<support::process::Child> server_;
};

TEST_F(PublicSiteTest, SeededSiteRendersItsPages) {
  StartWith("");
  struct Case {
    std::string path;
    int status;
    std::vector<std::string> contains;
  } cases[] = {
      {"/", 200, {"Список статей", "RAII для каждого ресурса", "/article/postgres-pool"}},
      {"/Article/RAII-everywhere/", 404, {"Страница не найдена"}},
      {"/article/raii-everywhere/",
       200,
       {"RAII для каждого ресурса", "<h2>Почему это важно</h2>", "/tag/cpp"}},
      {"/tag/databases", 200, {"Базы данных", "Пул соединений с PostgreSQL"}},
      {"/article/draft-notes", 404, {"Страница не найдена"}},
      {"/tag/nothing-here", 404, {"Страница не найдена"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = Get(c.path);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=utf-8");
    for (const auto& text : c.contains) {
      EXPECT_NE(response.body.find(text), std::string::npos) << text;
    }
  }
  // The drafts never show on public pages.
  EXPECT_EQ(Get("/").body.find("Черновик"), std::string::npos);
  // A not-found answer is normal traffic, so even after the three 404s above nothing may be
  // logged.
  EXPECT_EQ(server_->Output(), "");
}

// Link previews, feed readers and crawlers follow absolute links: each must lead to the address
// the operator configured, never to the build's placeholder domain.
TEST_F(PublicSiteTest, ConfiguredAddressIsInEveryAbsoluteLink) {
  // The address is given with a capital letter and a trailing slash, while the links must show the
  // host in lower case and no doubled slash before the path.
  StartWith("SITE_URL=https://Zametki.example.ru/\nSITE_TITLE=Записки о коде\n");
  const std::string origin = "https://zametki.example.ru";
  struct Case {
    std::string path;
    std::vector<std::string> contains;
  } cases[] = {
      {"/",
       {"<link rel=\"canonical\" href=\"" + origin + "/\">",
        "<meta property=\"og:url\" content=\"" + origin + "/\">",
        "<meta property=\"og:image\" content=\"" + origin + "/img/og-default.png\">",
        "href=\"" + origin + "/feed.xml\"", "<title>Записки о коде</title>"}},
      {"/article/raii-everywhere/",
       {"<link rel=\"canonical\" href=\"" + origin + "/article/raii-everywhere\">",
        "<meta property=\"og:url\" content=\"" + origin + "/article/raii-everywhere\">",
        "<meta property=\"og:type\" content=\"article\">",
        "<meta property=\"article:published_time\" content=\"20", "\"@type\":\"BlogPosting\"",
        "\"url\":\"https:\\/\\/zametki.example.ru\\/article",
        "<meta name=\"twitter:card\" content=\"summary_large_image\">"}},
      {"/tag/databases",
       {"<link rel=\"canonical\" href=\"" + origin + "/tag/databases\">",
        "<title>статьи с тегом Базы данных — Записки о коде</title>"}},
      {"/feed.xml", {"<title>Записки о коде</title>", "href=\"" + origin + "/article/"}},
      {"/sitemap.xml", {"<loc>" + origin + "/</loc>", "<loc>" + origin + "/tag/databases</loc>"}},
      {"/robots.txt", {"Sitemap: " + origin + "/sitemap.xml\n", "Disallow: /admin\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = Get(c.path);
    EXPECT_EQ(response.status, 200);
    for (const auto& text : c.contains) {
      EXPECT_NE(response.body.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(response.body.find("blog.example.org"), std::string::npos);
  }
  EXPECT_EQ(Get("/favicon.ico").Header("Content-Type"), "image/x-icon");
}

TEST_F(PublicSiteTest, DatabaseFailureGivesTheErrorPageOneLogLineAndOneMail) {
  // The mail server has to exist first, since its port goes into the configuration.
  support::smtp::Server smtp;
  StartWith("ERRORS_EMAIL=operator@blog.test\nSMTP_HOST=127.0.0.1\nSMTP_PORT=" + smtp.Port() +
            "\nSMTP_USER=robot@blog.test\nSMTP_PASSWORD=secret\n");
  // The table goes only after the server is up, so the failure happens while a page is being built
  // and not at start-up.
  db_.Exec("DROP TABLE article CASCADE");
  auto response = Get("/");
  EXPECT_EQ(response.status, 500);
  EXPECT_NE(response.body.find("Внутренняя ошибка сервера, идем исправлять..."), std::string::npos);
  EXPECT_EQ(response.body.find("does not exist"), std::string::npos) << "no internals shown";

  auto conversation = smtp.Wait(10s);
  EXPECT_EQ(conversation.connections, 1);
  std::string log = server_->Output();
  // One entry of one line: the stamp, then the database's own text (which spans lines: libpq adds
  // the statement's position, and the log writes its line breaks as "\n"), which is also the
  // mail's body, line ends sent as CRLF.
  ASSERT_GT(log.size(), 21u);
  // The stamp takes 20 characters, with its first slash at index 4, after the year; the text
  // starts at index 20.
  EXPECT_EQ(log[4], '/');
  // find gives the first line feed, so if that is the last character the log holds exactly one
  // line.
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "a second line: " << log;
  std::string text;
  // Undoes the log's escaping: a backslash followed by n becomes one line feed, and i skips the
  // second of the two. The bound i + 1 < log.size() leaves out the entry's own final line feed and
  // keeps log[i + 1] in range.
  for (std::size_t i = 20; i + 1 < log.size(); ++i) {
    const bool line_break = log[i] == '\\' && log[i + 1] == 'n';
    text += line_break ? '\n' : log[i];
    i += line_break ? 1 : 0;
  }
  EXPECT_NE(text.find("relation \"article\" does not exist"), std::string::npos) << text;
  std::string body;
  for (char c : text) body += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // An empty line separates a mail's header from its body, so the leading pair of CRLFs ties the
  // text to the start of the body.
  EXPECT_NE(conversation.data.find("\r\n\r\n" + body + "\r\n"), std::string::npos)
      << conversation.data;
}

}  // namespace
