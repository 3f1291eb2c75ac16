#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/app.h"
#include "http/testing/raw_client.h"
#include "http/views.h"
#include "internal/repositories/article.h"
#include "internal/repositories/article_source.h"
#include "internal/repositories/article_tag.h"
#include "internal/repositories/tag.h"
#include "internal/repositories/user.h"
#include "internal/services/auth/auth.h"
#include "internal/services/cache/cache.h"
#include "internal/services/handler/admin/collaborators.h"
#include "internal/services/sign_in/throttle.h"
#include "internal/services/token_revocation/token_revocation.h"
#include "sql/pool.h"
#include "sql/testing/statement_log.h"
#include "support/postgres.h"
#include "tmpl/value.h"
#include "tmpl/views.h"

// Test support: the administration area as the server runs it, on 127.0.0.1 with a port of its
// own, over a fresh database with the real repositories, authentication service, page cache and
// access gate. Only the templates are replaced, by views that record what each page was given.
namespace admin::testing {

// One page the handlers rendered.
struct Rendering {
  std::string name;
  std::string layout;
  tmpl::ViewData data;
};

// Records every rendering and answers with a canonical text of the page's data, so that two
// responses are equal exactly when their pages would be.
class RecordingViews final : public http::Views {
 public:
  // With an engine, the pages are rendered by it (the site's templates) and its text is the
  // answer; a page that fails to render is an error, as it is in the server.
  explicit RecordingViews(std::shared_ptr<const tmpl::Views> engine = nullptr)
      : engine_(std::move(engine)) {}

  errors::Result<std::string> Render(std::string_view name, const tmpl::ViewData& data,
                                     std::string_view layout) const override;
  // The renderings since the last call.
  std::vector<Rendering> Take() const;

 private:
  std::shared_ptr<const tmpl::Views> engine_;
  mutable std::mutex mu_;
  mutable std::vector<Rendering> renderings_;
};

// The errors handed to the error handler, which answers with the framework error's status (500
// for every other error) and the error's text.
class ErrorLog {
 public:
  void Add(errors::Error error);
  // The errors since the last call.
  std::vector<errors::Error> Take();

 private:
  std::mutex mu_;
  std::vector<errors::Error> errors_;
};

// A canonical text of a template value, for comparisons and failure messages.
std::string Describe(const tmpl::Value& value);
std::string Describe(const tmpl::ViewData& data);

// A form body: name/value pairs in the order given.
using Fields = std::vector<std::pair<std::string, std::string>>;

struct Body {
  std::string content_type;
  std::string bytes;
};
Body UrlEncoded(const Fields& fields);
Body Multipart(const Fields& fields);

inline constexpr const char* kCookieName = "blog_token";
inline constexpr const char* kSecretKey = "a test key that signs the access tokens";
inline constexpr const char* kAuthor = "author";
inline constexpr const char* kAuthorPassword = "correct horse";
inline constexpr std::int64_t kLifetime = 3600;

class Site {
 public:
  struct Options {
    // Receives the authentication service the handlers would get and returns the one they get
    // instead, so that a test can watch the calls made to it.
    std::function<std::shared_ptr<admin::AuthService>(std::shared_ptr<admin::AuthService>)>
        wrapAuth;
    // Render with the site's own templates instead of answering with the page's data.
    bool siteTemplates = false;
    // Serve the readers' pages too ("/", "/article/:article", ...), through the same page cache.
    bool publicPages = false;
    // The media routes over this directory (upload, list, delete, and "/media/:name"); empty:
    // none.
    std::filesystem::path mediaDir = {};
  };
  // For the tests of signing in: how the throttle counts and which peers forward for clients.
  struct SignInOptions {
    sign_in::ThrottleSettings throttle;
    std::vector<std::string> trustedProxies;
  };
  Site() : Site(Options{}) {}
  explicit Site(Options options) : Site(std::move(options), SignInOptions{}) {}
  Site(Options options, SignInOptions signIn);
  ~Site();

  // Sends one request and reads its answer. `cookie` is the Cookie header's value, if any.
  http::testing::Response Send(const std::string& method, const std::string& target,
                               const std::optional<Body>& body = std::nullopt,
                               const std::optional<std::string>& cookie = std::nullopt,
                               const std::string& headers = "") const;
  // As the signed-in author (a valid token in the cookie).
  http::testing::Response Get(const std::string& target) const;
  http::testing::Response Post(const std::string& target, const Body& body) const;

  // The only rendering since the last call; fails the test when there is not exactly one.
  Rendering Rendered() const;
  // Whether the page cache was emptied since the last Prime.
  bool Flushed() const;
  // Puts an entry into the page cache, to tell later whether a request emptied it.
  void Prime() const;

  std::string AuthorCookie() const { return authorCookie_; }
  std::int64_t AuthorID() const { return authorID_; }

  support::pg::ScratchDatabase db;
  std::shared_ptr<sql::Pool> pool;
  // Every statement the repositories sent, in order.
  std::unique_ptr<sql::testing::StatementLog> statements;
  std::shared_ptr<repositories::ArticleRepository> articles;
  std::shared_ptr<repositories::TagRepository> tags;
  std::shared_ptr<repositories::ArticleTagRepository> articleTags;
  std::shared_ptr<repositories::ArticleSourceRepository> articleSources;
  std::shared_ptr<repositories::UserRepository> users;
  std::shared_ptr<auth::Service> auth;
  std::shared_ptr<token_revocation::Service> revocations;
  std::shared_ptr<sign_in::Throttle> throttle;
  std::shared_ptr<cache::Service> cache;
  std::shared_ptr<RecordingViews> views;
  // The errors the handlers returned, as the central error handler received them.
  std::shared_ptr<ErrorLog> errors;

 private:
  std::unique_ptr<http::Server> server_;
  std::string authorCookie_;
  std::int64_t authorID_ = 0;
};

}  // namespace admin::testing
