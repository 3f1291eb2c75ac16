// The notice after a saved change, over real sockets behind the real access gate: the change
// leaves it in a short-lived cookie without changing its redirect, the next page of the area shows
// it once and clears the cookie.
#include "internal/services/handler/admin/flash.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/text.h"
#include "internal/services/handler/admin/testing/site.h"

namespace {

using admin::testing::Describe;
using admin::testing::Fields;
using admin::testing::UrlEncoded;

// The Set-Cookie value that names the notice cookie, if the response has one.
std::optional<std::string> FlashCookie(const http::testing::Response& response) {
  // Header names compare without regard to case, as HTTP requires. One response can set several
  // cookies (the password change also sets the token), so the value's prefix picks out the notice.
  for (const auto& [name, value] : response.headers) {
    if (http::text::EqualsNoCase(name, "Set-Cookie") && value.starts_with("flash=")) return value;
  }
  return std::nullopt;
}

// The caller chooses the url: "new" for an added article, "first" to edit row 1 without renaming
// it.
Fields Article(const std::string& url) {
  return {{"title", "Заметка"}, {"image", "/img/a.png"}, {"url", url},
          {"text", "Текст"},    {"is_active", "on"},     {"publish_time", "2024-03-05"},
          {"format", "html"}};
}

class FlashTest : public ::testing::Test {
 protected:
  // Rows inserted with explicit ids don't advance PostgreSQL's sequences. Setting both to 10 makes
  // the next generated id 11, so an article or tag added by a test can't collide with row 1.
  FlashTest() {
    site_.db.Exec(
        "INSERT INTO tag (id, tag, url) VALUES (1, 'Си', 'c');"
        "INSERT INTO article (id, url, publish_time, title, image, text, is_active) "
        "VALUES (1, 'first', '2024-01-02', 'Первая', '/1.png', 'Один', true);"
        "SELECT setval(pg_get_serial_sequence('article', 'id'), 10);"
        "SELECT setval(pg_get_serial_sequence('tag', 'id'), 10)");
  }

  // A page of the area as the browser asks for it with the cookie the change left.
  http::testing::Response Visit(const std::string& target, const std::string& flash,
                                const std::string& token) const {
    // The token is already a name=value pair, so both cookies fit into one header value, for
    // example "<token pair>; flash=tag_saved".
    return site_.Send("GET", target, std::nullopt, token + "; flash=" + flash);
  }

  admin::testing::Site site_;
};

// All cases run in order against one site and database, so each one meets the rows and the
// password that earlier cases left behind. A new case must not reuse a url that is already taken.
TEST_F(FlashTest, ASavedChangeKeepsItsRedirectAndTheNextPageShowsItsNotice) {
  const struct Case {
    const char* name;
    std::string target;
    Fields fields;
    std::string location;
    std::string key;
    std::string text;
  } cases[] = {
      {"new article", "/admin/article/add", Article("new"), "/admin", "article_saved",
       "Статья сохранена"},
      {"edited article", "/admin/article/edit/1", Article("first"), "/admin", "article_saved",
       "Статья сохранена"},
      {"new tag",
       "/admin/tag/add",
       {{"tag", "Linux"}, {"url", "linux"}},
       "/admin/tag",
       "tag_saved",
       "Тег сохранён"},
      {"edited tag",
       "/admin/tag/edit/1",
       {{"tag", "C"}},
       "/admin/tag",
       "tag_saved",
       "Тег сохранён"},
      {"password",
       "/admin/user/change-password",
       {{"old_password", admin::testing::kAuthorPassword}, {"new_password", "a new password"}},
       "/admin",
       "password_changed",
       "Пароль изменён"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = site_.Post(c.target, UrlEncoded(c.fields));
    EXPECT_EQ(saved.status, 302) << saved.body;
    EXPECT_EQ(saved.Header("Location"), c.location);
    // Compares the whole header value, so a change in any attribute or in their order fails here.
    // No "secure" is expected because these requests are plain HTTP.
    EXPECT_EQ(FlashCookie(saved),
              "flash=" + c.key + "; path=/admin; max-age=60; HttpOnly; SameSite=Strict");
    // Discards what the POST may have rendered, so that Rendered() below speaks of the visited
    // page alone.
    site_.views->Take();

    // The password change gave this browser a new token; every other change kept it.
    std::string token = site_.AuthorCookie();
    for (const auto& [name, value] : saved.headers) {
      if (http::text::EqualsNoCase(name, "Set-Cookie") &&
          value.starts_with(std::string(admin::testing::kCookieName) + "=")) {
        // Keeps only the name=value pair: the attributes after the first ';' are meant for the
        // browser and are not sent back in a request.
        token = value.substr(0, value.find(';'));
      }
    }
    // Follows the redirect by hand, sending the key the case expects and the token that is valid
    // after the change.
    const auto next = Visit(c.location, c.key, token);
    EXPECT_EQ(next.status, 200);
    const auto page = site_.Rendered();
    // A missing value is described as "nothing", so a page without the notice fails this
    // comparison instead of passing unnoticed.
    EXPECT_EQ(Describe(page.data.Get("flash")), Describe(tmpl::Value(c.text)));
    EXPECT_EQ(Describe(page.data.Get("flash_key")), Describe(tmpl::Value(c.key)));
    // Max-age 0 makes the browser drop the cookie at once, so a reload no longer sends it.
    EXPECT_EQ(FlashCookie(next), "flash=; path=/admin; max-age=0; HttpOnly; SameSite=Strict")
        << "shown once";
  }
}

TEST_F(FlashTest, OnlyTheKnownKeysShowANoticeAndNothingElseLeavesOne) {
  // Among these are near misses of a real key: "Article_Saved" differs only in case and
  // "article_saved2" only by a suffix, so a lookup that ignored case or matched prefixes would
  // fail here.
  for (const std::string value : {"", "bogus", "Article_Saved", "article_saved2", "%3Cb%3E"}) {
    SCOPED_TRACE(value);
    const auto page = Visit("/admin/tag", value, site_.AuthorCookie());
    EXPECT_EQ(page.status, 200);
    const auto data = site_.Rendered().data;
    EXPECT_EQ(Describe(data.Get("flash")), "nothing");
    EXPECT_EQ(Describe(data.Get("flash_key")), "nothing");
    EXPECT_EQ(FlashCookie(page), "flash=; path=/admin; max-age=0; HttpOnly; SameSite=Strict");
  }

  // A page without the cookie clears nothing; a refused form and a deletion leave no notice.
  EXPECT_FALSE(FlashCookie(site_.Get("/admin/tag")));
  site_.views->Take();
  const auto refused = site_.Post("/admin/tag/add", UrlEncoded({{"tag", ""}, {"url", "x"}}));
  // Status 200 means the form was rendered again; a saved tag would have answered 302.
  EXPECT_EQ(refused.status, 200);
  EXPECT_FALSE(FlashCookie(refused));
  EXPECT_EQ(Describe(site_.Rendered().data.Get("flash")), "nothing");
  // A deleted article redirects just as a saved one does, so the 302 alone must not be taken as a
  // sign that a notice was left.
  const auto deleted = site_.Post("/admin/article/delete/1", UrlEncoded({}));
  EXPECT_EQ(deleted.status, 302);
  EXPECT_FALSE(FlashCookie(deleted));
}

// With action=apply the edit handler answers with the form itself instead of a redirect. The
// notice therefore has to reach the page's data within the same request, without passing through a
// cookie.
TEST_F(FlashTest, SavingAndStayingShowsTheNoticeOnTheFormItself) {
  Fields fields = Article("first");
  fields.emplace_back("action", "apply");
  const auto response = site_.Post("/admin/article/edit/1", UrlEncoded(fields));
  EXPECT_EQ(response.status, 200);
  EXPECT_FALSE(FlashCookie(response)) << "nothing is left for a later page";
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/article_edit");
  // Describe puts strings in quotes, hence the raw literals with the quotes inside.
  EXPECT_EQ(Describe(page.data.Get("flash")), R"("Статья сохранена")");
  EXPECT_EQ(Describe(page.data.Get("flash_key")), R"("article_saved")");
}

// The notice cookie travels as the token cookie does: only over TLS once the client used TLS.
TEST(FlashCookie, IsSecureExactlyWhenTheTokenCookieIs) {
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS at the trusted proxy" : "plain HTTP");
    admin::testing::Site::SignInOptions options;
    // The test's own client connects from the loopback address, so trusting it makes the server
    // believe X-Forwarded-Proto. The connection itself is plain HTTP in both rounds; only the
    // header differs.
    options.trustedProxies = {"127.0.0.1"};
    admin::testing::Site site(admin::testing::Site::Options{}, options);
    const std::string proto = tls ? "X-Forwarded-Proto: https\r\n" : "";
    const auto saved =
        site.Send("POST", "/admin/tag/add", UrlEncoded({{"tag", "Сети"}, {"url", "net"}}),
                  site.AuthorCookie(), proto);
    EXPECT_EQ(saved.status, 302);
    // Comparing the search result with tls checks both directions: the attribute must be there
    // over TLS and absent without it. It stands between two others, so it is searched for with its
    // separators.
    EXPECT_EQ(FlashCookie(saved).value_or("").find("; secure;") != std::string::npos, tls)
        << FlashCookie(saved).value_or("no notice cookie");
    // The clearing cookie needs the flag as well, since browsers may refuse to let a cookie
    // without Secure overwrite one that has it.
    const auto shown = site.Send("GET", "/admin/tag", std::nullopt,
                                 site.AuthorCookie() + "; flash=tag_saved", proto);
    EXPECT_EQ(FlashCookie(shown).value_or("").find("; secure;") != std::string::npos, tls)
        << "cleared alike";
  }
}

}  // namespace
