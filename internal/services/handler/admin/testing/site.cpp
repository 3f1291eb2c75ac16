/*
 * Builds a running site for tests and the means to look inside it. The constructor wires services
 * and routes over a scratch database, signs a token for a stored author and starts listening;
 * requests then reach that server through a socket. What the handlers did comes back through
 * recorders of renderings, errors and statements, each emptied when taken. Prime and Flushed work
 * as a pair around one cache entry, and Flushed tells nothing unless Prime ran first.
 */
#include "internal/services/handler/admin/testing/site.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "http/error.h"
#include "internal/repositories/search.h"
#include "internal/server/access_gate.h"
#include "internal/server/server.h"
#include "internal/server/views.h"
#include "internal/services/cache_sync/cache_sync.h"
#include "internal/services/media/library.h"
#include "sql/testing/scratch_pool.h"

namespace admin::testing {
namespace {

// The two settings the sign-in and sign-out handlers read.
class Env final : public admin::EnvService {
 public:
  const std::string& JWTCookie() const override { return cookie_; }
  std::int64_t JWTLifetime() const override { return kLifetime; }

 private:
  std::string cookie_ = kCookieName;
};

// Quotes text and puts a backslash before quotes and backslashes, so a value cannot run into the
// punctuation Describe writes around it: a"b becomes "a\"b".
std::string Escape(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string PercentEncode(std::string_view text) {
  std::string out;
  // Unsigned, because std::isalnum is undefined for the negative values a plain char can give the
  // bytes of Cyrillic text.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The site's template directory of this source tree, loaded by the site's engine.
std::shared_ptr<const tmpl::Views> SiteTemplates() {
  const char* source = std::getenv("BLOG_SOURCE_DIR");
  EXPECT_NE(source, nullptr) << "BLOG_SOURCE_DIR names the source tree";
  auto engine = std::make_shared<tmpl::Views>(
      server::NewViewsEngine({[] { return std::string(); }, [] { return std::int64_t{1}; }},
                             std::filesystem::path(source ? source : ".") / "internal/templates"));
  auto loaded = engine->Load();
  EXPECT_TRUE(loaded) << loaded.error().Text();
  return engine;
}

}  // namespace

errors::Result<std::string> RecordingViews::Render(std::string_view name,
                                                   const tmpl::ViewData& data,
                                                   std::string_view layout) const {
  {
    // Recorded before the engine runs, so a page that then fails to render is still in Take(). The
    // lock ends with this block and is not held while rendering.
    std::lock_guard lock(mu_);
    renderings_.push_back({std::string(name), std::string(layout), data});
  }
  if (engine_) {
    std::string page;
    if (auto rendered = engine_->Render(page, name, data, layout); !rendered) {
      return errors::Fail(errors::Wrap("failed to render: ", rendered.error()));
    }
    return page;
  }
  return std::string(name) + " in " + std::string(layout) + ": " + Describe(data);
}

std::vector<Rendering> RecordingViews::Take() const {
  std::lock_guard lock(mu_);
  // Returns the list and leaves an empty one in a single locked step, so a rendering added by a
  // server thread is neither lost nor returned twice.
  return std::exchange(renderings_, {});
}

void ErrorLog::Add(errors::Error error) {
  std::lock_guard lock(mu_);
  errors_.push_back(std::move(error));
}

std::vector<errors::Error> ErrorLog::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(errors_, {});
}

// Recurses into lists, maps and records, marked by [], {} and () respectively, so the three stay
// distinct. Plain text and safe HTML print alike, so a comparison cannot tell them apart.
std::string Describe(const tmpl::Value& value) {
  switch (value.kind()) {
    case tmpl::Kind::kNothing:
      return "nothing";
    case tmpl::Kind::kBool:
      return value.AsBool() ? "true" : "false";
    case tmpl::Kind::kInt:
      return std::to_string(value.AsInt());
    case tmpl::Kind::kText:
    case tmpl::Kind::kSafeHtml:
      return Escape(value.AsText());
    case tmpl::Kind::kTime:
      return "time " + std::to_string(value.AsTime().instant.time_since_epoch().count());
    case tmpl::Kind::kList: {
      std::string out = "[";
      for (const tmpl::Value& item : value.AsList()) {
        if (out.size() > 1) out += ", ";
        out += Describe(item);
      }
      return out + "]";
    }
    case tmpl::Kind::kMap: {
      std::string out = "{";
      for (const auto& [key, item] : value.AsMap()) {
        if (out.size() > 1) out += ", ";
        out += key.IsInt() ? std::to_string(key.AsInt()) : Escape(key.AsText());
        out += ": " + Describe(item);
      }
      return out + "}";
    }
    case tmpl::Kind::kRecord: {
      std::string out = "(";
      for (const auto& [name, item] : value.AsRecord().Fields()) {
        if (out.size() > 1) out += ", ";
        out += name + ": " + Describe(item);
      }
      return out + ")";
    }
  }
  return "?";
}

std::string Describe(const tmpl::ViewData& data) { return Describe(tmpl::Value(data.AsMap())); }

Body UrlEncoded(const Fields& fields) {
  std::string bytes;
  for (const auto& [name, value] : fields) {
    if (!bytes.empty()) bytes += '&';
    // A space becomes %20 rather than "+", and "GNU/Linux" becomes GNU%2FLinux.
    bytes += PercentEncode(name) + "=" + PercentEncode(value);
  }
  return {"application/x-www-form-urlencoded", bytes};
}

// Writes names and values unescaped, so a name must hold no quote and a value no line made of the
// boundary.
Body Multipart(const Fields& fields) {
  const std::string boundary = "----admin-test-boundary";
  std::string bytes;
  for (const auto& [name, value] : fields) {
    bytes += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
             value + "\r\n";
  }
  bytes += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, bytes};
}

// Members are initialised in the order the class declares them, which puts the database before the
// pool, and the pool and users before the revocation service that takes them.
Site::Site(Options options, SignInOptions signIn)
    : pool(sql::testing::OpenPool(db)),
      statements(std::make_unique<sql::testing::StatementLog>(*pool)),
      articles(repositories::InitArticleRepository(pool)),
      tags(repositories::InitTagRepository(pool)),
      articleTags(repositories::InitArticleTagRepository(pool)),
      articleSources(repositories::InitArticleSourceRepository(pool)),
      users(repositories::InitUserRepository(pool)),
      auth(auth::MakeService({kLifetime, kSecretKey})),
      revocations(
          token_revocation::Service::Start(users, pool, sql::testing::ParamsFor(db.Name()))),
      throttle(std::make_shared<sign_in::Throttle>(signIn.throttle)),
      cache(cache::Init()),
      views(std::make_shared<RecordingViews>(options.siteTemplates ? SiteTemplates() : nullptr)),
      errors(std::make_shared<ErrorLog>()) {
  auto hash = auth->GeneratePasswordHash(kAuthorPassword);
  EXPECT_TRUE(hash);
  auto id = users->Add(kAuthor, *hash);
  EXPECT_TRUE(id);
  authorID_ = *id;
  auto token = auth->GenerateTokenFor(kAuthor);
  EXPECT_TRUE(token);
  authorCookie_ = std::string(kCookieName) + "=" + *token;

  http::Settings settings;
  settings.trusted_proxies = signIn.trustedProxies;
  settings.views = views;
  // Captures the log itself, not the site, and returns success because the answer is already
  // written. An error without a framework status answers 500.
  settings.error_handler = [log = errors](http::Context& ctx, const errors::Error& error) {
    log->Add(error);
    ctx.SetStatus(http::StatusOf(error).value_or(500));
    ctx.SendText(error.Text());
    return errors::Status();
  };
  http::App app(std::move(settings));

  // The administration routes as the application registers them.
  server::AdminArea area;
  area.env = std::make_shared<const Env>();
  area.auth = auth;
  // Only the administration handlers get the wrapped service; the site's own auth member stays the
  // plain one, so calls through it go unseen.
  if (options.wrapAuth) area.auth = options.wrapAuth(area.auth);
  // Without a pool it empties this process's cache only: there are no other instances.
  area.cache = cache_sync::Service::Start(cache, nullptr, {});
  area.users = users;
  area.articles = articles;
  area.tags = tags;
  area.article_tags = articleTags;
  area.article_sources = articleSources;
  area.revocations = revocations;
  area.sign_in_throttle = throttle;
  area.previews = {articles, tags, articles};
  if (!options.mediaDir.empty()) {
    area.media = std::make_shared<media::Library>(options.mediaDir);
    server::AddMediaFiles(app, options.mediaDir);
  }
  // The gate is given the same cookie name, key and lifetime as the services above, so it accepts
  // the token made for the author.
  server::AddAdminRoutes(
      app,
      server::AccessGate(
          {kCookieName, kSecretKey, kLifetime},
          [revocations = revocations](const std::string& name) {
            return revocations->RevokedAt(name);
          },
          [revocations = revocations](const std::string& name) { return revocations->Kept(name); }),
      area);

  if (options.publicPages) {
    server::PublicPages pages;
    // The same cache the administration area empties, so a saved change also drops the readers'
    // cached pages.
    pages.cache = cache;
    pages.articles = articles;
    pages.tags = tags;
    pages.feeds = articles;
    pages.search = repositories::InitSearchRepository(pool);
    server::AddPublicRoutes(app, pages);
  }

  // Port 0 lets the system pick a free port, so sites in parallel test processes do not collide;
  // Send asks the server for the number.
  auto started = app.Start("127.0.0.1:0");
  if (!started) ADD_FAILURE() << started.error().Text();
  server_ = std::move(*started);
  // The gate's first look at the author's account, so that no test counts it among the
  // statements of its own request: later looks are answered from memory.
  EXPECT_TRUE(revocations->RevokedAt(kAuthor));
  statements->Take();
}

// Takes the server down while all other members still exist, so no handler can outlive the
// database it uses.
Site::~Site() { server_.reset(); }

http::testing::Response Site::Send(const std::string& method, const std::string& target,
                                   const std::optional<Body>& body,
                                   const std::optional<std::string>& cookie,
                                   const std::string& headers) const {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // The extra headers must each end in CRLF, or the next header would run into them.
  request += "Connection: close\r\n" + headers;
  if (cookie) request += "Cookie: " + *cookie + "\r\n";
  if (body) {
    request += "Content-Type: " + body->content_type + "\r\n";
    request += "Content-Length: " + std::to_string(body->bytes.size()) + "\r\n";
  }
  request += "\r\n";
  if (body) request += body->bytes;
  // A HEAD answer may announce a length but has no body, so the client must be told not to wait
  // for one.
  auto response = http::testing::RoundTrip(server_->Port(), request, method == "HEAD");
  if (!response) {
    ADD_FAILURE() << "no answer to " << method << " " << target;
    // The empty response lets the test run on to its own checks, already marked as failed.
    return {};
  }
  return *response;
}

http::testing::Response Site::Get(const std::string& target) const {
  return Send("GET", target, std::nullopt, authorCookie_);
}

http::testing::Response Site::Post(const std::string& target, const Body& body) const {
  return Send("POST", target, body, authorCookie_);
}

Rendering Site::Rendered() const {
  // Empties the record even when the count is wrong, so one failure does not spill into the next
  // case.
  std::vector<Rendering> all = views->Take();
  if (all.size() != 1) {
    ADD_FAILURE() << "expected one rendering, got " << all.size();
    return {};
  }
  return std::move(all.front());
}

void Site::Prime() const {
  cache->Set("all-preview-articles", std::make_shared<cache::Page>(tmpl::ViewData{}));
}

bool Site::Flushed() const { return cache->Get("all-preview-articles") == nullptr; }

}  // namespace admin::testing
