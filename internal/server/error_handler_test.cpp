#include "internal/server/error_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "http/app.h"
#include "http/error.h"
#include "http/recovery.h"
#include "http/settings.h"
#include "http/testing/raw_client.h"
#include "internal/server/site.h"
#include "internal/server/views_adapter.h"
#include "internal/services/env/env.h"
#include "internal/services/mailer/mailer.h"
#include "smtp/client.h"
#include "support/smtp_server.h"

namespace {

// Only what the error handler asks the provider for: the configuration and the mailer.
class MailingProvider final : public server::ServiceProvider {
 public:
  MailingProvider(std::shared_ptr<const env::Service> env, std::shared_ptr<mailer::Service> mail)
      : env_(std::move(env)), mailer_(std::move(mail)) {}
  std::shared_ptr<repositories::ArticleRepository> ArticleRepository() const override {
    return nullptr;
  }
  std::shared_ptr<repositories::ArticleTagRepository> ArticleTagRepository() const override {
    return nullptr;
  }
  std::shared_ptr<repositories::ArticleSourceRepository> ArticleSourceRepository() const override {
    return nullptr;
  }
  std::shared_ptr<auth::Service> AuthService() const override { return nullptr; }
  std::shared_ptr<cache::Service> CacheService() const override { return nullptr; }
  std::shared_ptr<const env::Service> EnvService() const override { return env_; }
  std::shared_ptr<mailer::Service> MailerService() const override { return mailer_; }
  std::shared_ptr<repositories::TagRepository> TagRepository() const override { return nullptr; }
  std::shared_ptr<repositories::UserRepository> UserRepository() const override { return nullptr; }
  std::shared_ptr<cache_sync::Service> PageCacheSync() const override { return nullptr; }
  std::shared_ptr<token_revocation::Service> TokenRevocations() const override { return nullptr; }
  std::shared_ptr<sign_in::Throttle> SignInThrottle() const override { return nullptr; }
  std::shared_ptr<http::Monitor> Monitor() const override { return nullptr; }

 private:
  std::shared_ptr<const env::Service> env_;
  std::shared_ptr<mailer::Service> mailer_;
};

// Sends what the process writes to standard error into a file for the fixture's lifetime.
class StderrCapture {
 public:
  StderrCapture() {
    char path[] = "/tmp/blog-stderr-XXXXXX";
    int fd = mkstemp(path);
    path_ = path;
    saved_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    unlink(path_.c_str());
  }
  std::string Text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// An application whose routes fail in every way a request can fail, behind the real error
// handler and the real templates. The test runs in cmd/app, where the template directory is
// found at its default place.
class ErrorHandlerTest : public ::testing::Test {
 protected:
  // The outbox's stop grace is short here: a test that leaves a silent mail server behind must
  // not wait out the server's default.
  static mailer::OutboxSettings QuickStop() {
    mailer::OutboxSettings mails;
    mails.stop_grace = std::chrono::milliseconds(200);
    return mails;
  }

  void Start(const std::string& errors_email, const std::string& smtp_port,
             mailer::OutboxSettings mails = QuickStop(), smtp::Options transport = {}) {
    std::string config = "ERRORS_EMAIL=" + errors_email +
                         "\nSMTP_HOST=127.0.0.1\nSMTP_PORT=" + smtp_port +
                         "\nSMTP_USER=robot@blog.test\nSMTP_PASSWORD=secret\n";
    auto env = env::Decode(config, [](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(env.has_value()) << env.error().Text();
    auto mail = mailer::Init(**env, std::move(transport));
    ASSERT_TRUE(mail.has_value());
    auto provider = std::make_shared<MailingProvider>(*env, *mail);

    http::Settings settings;
    settings.views = server::MakeViews(*env);
    settings.error_handler = server::getErrorHandler(provider, mails);
    http::App app(std::move(settings));
    app.Use(http::Recover());
    app.Get("/db", [](http::Context&) -> errors::Status {
      return errors::Fail("pq: relation \"article\" does not exist");
    });
    app.Get("/wrapped-404", [](http::Context&) -> errors::Status {
      return errors::Fail(errors::Wrap("while reading: ", http::FrameworkError(404, "gone")));
    });
    app.Get("/own-404", [](http::Context&) -> errors::Status {
      return errors::Fail(http::FrameworkError(404, "no such article"));
    });
    app.Get("/unbindable", [](http::Context&) -> errors::Status {
      return errors::Fail(http::FrameworkError(422, "Unprocessable Entity"));
    });
    app.Get("/throws", [](http::Context&) -> errors::Status {
      throw std::runtime_error("template function failed");
    });
    app.WithBodyLimit(1000).Post("/admin/media", [](http::Context& ctx) -> errors::Status {
      ctx.SendText("stored");
      return {};
    });
    auto running = app.Start("127.0.0.1:0");
    ASSERT_TRUE(running.has_value()) << running.error().Text();
    server_ = std::move(*running);
  }

  http::testing::Response Get(const std::string& request) {
    auto response = http::testing::RoundTrip(server_->Port(), request);
    EXPECT_TRUE(response.has_value());
    return response.value_or(http::testing::Response{});
  }

  std::unique_ptr<http::Server> server_;
};

struct Expected {
  std::string name;
  std::string request;
  int status;
  bool internal_page;
  std::string mailed_text;  // empty: no log line and no mail
};

// The editor uploads with "Accept: application/json" and shows the reason of a refusal: a body
// over the upload's limit, refused before the route runs, gets one too. Everything else over a
// limit keeps the error page.
TEST_F(ErrorHandlerTest, AnUploadOverItsLimitAskedForJsonIsTold) {
  Start("", "2525");
  const std::string json = "Accept: application/json\r\n";
  const struct {
    std::string name;
    std::string request;
    bool told;
  } cases[] = {
      {"upload asked for JSON", "POST /admin/media HTTP/1.1\r\nHost: x\r\n" + json, true},
      {"upload of the media page", "POST /admin/media HTTP/1.1\r\nHost: x\r\n", false},
      {"another route asked for JSON", "POST /db HTTP/1.1\r\nHost: x\r\n" + json, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = Get(c.request + "Content-Length: 5242880\r\n\r\n");
    if (!c.told) {
      EXPECT_EQ(response.status, 500);
      EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=utf-8");
      continue;
    }
    EXPECT_EQ(response.status, 413);
    EXPECT_EQ(response.Header("Content-Type"), "application/json");
    EXPECT_EQ(response.body,
              R"({"error":"Загрузка больше 26 МБ: загрузите изображения поменьше или по одному"})");
  }
}

TEST_F(ErrorHandlerTest, PagesLogLinesAndMailsByKindOfError) {
  support::smtp::Server smtp;
  Start("operator@blog.test", smtp.Port());
  const Expected cases[] = {
      {"database error", "GET /db HTTP/1.1\r\nHost: x\r\n\r\n", 500, true,
       "pq: relation \"article\" does not exist"},
      {"failure caught by recovery", "GET /throws HTTP/1.1\r\nHost: x\r\n\r\n", 500, true,
       "template function failed"},
      {"wrapped framework 404", "GET /wrapped-404 HTTP/1.1\r\nHost: x\r\n\r\n", 500, true,
       "while reading: gone"},
      {"handler's own 404", "GET /own-404 HTTP/1.1\r\nHost: x\r\n\r\n", 404, false, ""},
      {"unknown path", "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n", 404, false, ""},
      {"method not allowed", "POST /db HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 500, true,
       ""},
      {"other framework error", "GET /unbindable HTTP/1.1\r\nHost: x\r\n\r\n", 500, true, ""},
      {"body over the limit", "POST /db HTTP/1.1\r\nHost: x\r\nContent-Length: 5242880\r\n\r\n",
       500, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture log;
    auto response = Get(c.request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=utf-8");
    if (c.internal_page) {
      EXPECT_NE(response.body.find("Внутренняя ошибка сервера, идем исправлять..."),
                std::string::npos);
    } else {
      EXPECT_NE(response.body.find("Запрашиваемая вами страница не найдена"), std::string::npos);
    }
    EXPECT_NE(response.body.find(std::string(site::kTitle)), std::string::npos);
    // The error's own text is for the operator only.
    if (!c.mailed_text.empty()) {
      EXPECT_EQ(response.body.find(c.mailed_text), std::string::npos);
      EXPECT_NE(log.Text().find(" " + c.mailed_text + "\n"), std::string::npos) << log.Text();
    } else {
      EXPECT_EQ(log.Text(), "");
    }
  }
  auto conversation = smtp.WaitFor(3, std::chrono::seconds(5));
  // Exactly the three internal errors were mailed, each with its own text as the body.
  EXPECT_EQ(conversation.connections, 3);
  // The recorder keeps the last message: the wrapped 404, mailed byte for byte.
  EXPECT_EQ(conversation.data,
            "To: operator@blog.test\r\nFrom: robot@blog.test\r\nSubject: AUTO - " +
                std::string(site::kDomain) +
                " error\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n\r\n"
                "while reading: gone\r\n");
  EXPECT_TRUE(conversation.Saw("RCPT TO:<operator@blog.test>"));
}

TEST_F(ErrorHandlerTest, MethodNotAllowedKeepsItsAllowHeader) {
  support::smtp::Server smtp;
  Start("", smtp.Port());
  auto response = Get("POST /db HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.Header("Allow"), "GET, HEAD");
}

TEST_F(ErrorHandlerTest, WithoutAnErrorAddressNothingIsLoggedOrMailed) {
  support::smtp::Server smtp;
  Start("", smtp.Port());
  StderrCapture log;
  auto response = Get("GET /db HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(response.status, 500);
  EXPECT_NE(response.body.find("Внутренняя ошибка"), std::string::npos);
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(smtp.Snapshot().connections, 0);
}

TEST_F(ErrorHandlerTest, MailServerDownStillGivesThePage) {
  // A port where nothing listens: the attempt fails at once.
  std::string closed_port;
  {
    support::smtp::Server gone;
    closed_port = gone.Port();
  }
  Start("operator@blog.test", closed_port);
  StderrCapture log;
  auto response = Get("GET /db HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(response.status, 500);
  EXPECT_NE(response.body.find("Внутренняя ошибка"), std::string::npos);
  // The log line is written; the failed mail itself leaves no trace.
  EXPECT_EQ(log.Text().find("failed"), std::string::npos) << log.Text();
}

TEST_F(ErrorHandlerTest, ASilentMailServerDoesNotHoldTheErrorPage) {
  // Accepts and never answers: a mailer waiting for its greeting would hold each page for the
  // whole reply time-out, which is made far longer than the bound below.
  support::smtp::Script silent;
  silent.silent = true;
  support::smtp::Server smtp(silent);
  smtp::Options patient;
  patient.replyTimeout = std::chrono::seconds(60);
  Start("operator@blog.test", smtp.Port(), QuickStop(), patient);
  const auto started = std::chrono::steady_clock::now();
  for (const char* path : {"/db", "/throws", "/db"}) {
    SCOPED_TRACE(path);
    StderrCapture log;
    auto response = Get(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(response.status, 500);
    EXPECT_NE(response.body.find("Внутренняя ошибка"), std::string::npos);
    EXPECT_NE(log.Text(), "") << "the log line is still written at once";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // Stopping cuts the silent exchange off after the grace instead of waiting for its time-out.
  const auto stopping = std::chrono::steady_clock::now();
  server_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(20));
}

// The number in a summary line, or 0 for a mail without one.
std::uint64_t CountedRepeats(const std::string& payload) {
  static const std::regex kSummary(R"(occurred (\d+) more times?)");
  std::smatch match;
  return std::regex_search(payload, match, kSummary) ? std::stoull(match[1]) : 0;
}

TEST_F(ErrorHandlerTest, AStormOfOneErrorSendsOneMailAndThenItsCount) {
  support::smtp::Server smtp;
  mailer::OutboxSettings mails = QuickStop();
  mails.limits.window = std::chrono::seconds(1);
  Start("operator@blog.test", smtp.Port(), mails);
  constexpr int kErrors = 100;
  const auto burst_start = std::chrono::steady_clock::now();
  {
    StderrCapture log;
    for (int i = 0; i < kErrors; ++i) {
      ASSERT_EQ(Get("GET /db HTTP/1.1\r\nHost: x\r\n\r\n").status, 500);
    }
    // Every error keeps its own log line.
    const std::string lines = log.Text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), kErrors);
  }
  const auto burst = std::chrono::steady_clock::now() - burst_start;

  // Wait until the summaries account for every error after the first.
  auto conversation = smtp.WaitFor(2, std::chrono::seconds(10));
  std::uint64_t summed = 0;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
    summed = 0;
    for (std::size_t i = 1; i < conversation.payloads.size(); ++i) {
      summed += CountedRepeats(conversation.payloads[i]);
    }
    if (summed >= kErrors - 1 || std::chrono::steady_clock::now() > deadline) break;
    conversation =
        smtp.WaitFor(static_cast<int>(conversation.payloads.size()) + 1, std::chrono::seconds(2));
  }
  ASSERT_GE(conversation.payloads.size(), 2u);
  EXPECT_EQ(summed, static_cast<std::uint64_t>(kErrors - 1));
  // The first mail is the error's text as it always was; the next one carries the count.
  const std::string header = "\r\n\r\n";
  const std::string first = conversation.payloads[0];
  EXPECT_EQ(first.substr(first.find(header) + header.size()),
            "pq: relation \"article\" does not exist\r\n");
  const std::string second = conversation.payloads[1];
  EXPECT_EQ(second.substr(second.find(header) + header.size()).rfind("pq: relation", 0), 0u)
      << second;
  // One mail per window: a burst within one window gives the first mail and one summary.
  const auto windows = burst / std::chrono::seconds(1);
  EXPECT_LE(conversation.payloads.size(), static_cast<std::size_t>(2 + windows));
}

TEST_F(ErrorHandlerTest, MissingErrorTemplateAnswersPlainInternalServerError) {
  // Load the templates from a working directory where the template directory does not exist.
  char dir[] = "/tmp/blog-noviews-XXXXXX";
  std::string root = mkdtemp(dir);
  std::string cwd = root + "/a/b";
  std::filesystem::create_directories(cwd);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  auto env = env::Decode("", [](const std::string&) { return std::nullopt; });
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  std::shared_ptr<const http::Views> views;
  {
    StderrCapture log;
    views = server::MakeViews(*env);
    EXPECT_NE(log.Text().find("[Warning]: failed to load views: "), std::string::npos)
        << log.Text();
  }
  ASSERT_EQ(chdir(saved), 0);
  std::filesystem::remove_all(root);

  auto mail = mailer::Init(**env);
  http::Settings settings;
  settings.views = views;
  settings.error_handler = server::getErrorHandler(std::make_shared<MailingProvider>(*env, *mail));
  http::App app(std::move(settings));
  auto running = app.Start("127.0.0.1:0");
  ASSERT_TRUE(running.has_value());
  auto response = http::testing::RoundTrip((*running)->Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->body, "Internal Server Error");
}

}  // namespace
