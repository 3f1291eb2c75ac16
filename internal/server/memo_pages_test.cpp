// The kept renderings of the public pages against fresh ones: a real server over a real database,
// the shipped templates (and variants of their layout that show the clock in every way a template
// can), and a clock the test moves across the turns of a second, a minute, an hour, a day, the
// summer time and the year in the server's zone. Every answer must be byte for byte what the
// template engine renders from the same data at that moment without any memo.
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compress/compress.h"
#include "http/app.h"
#include "http/body_file.h"
#include "http/testing/raw_client.h"
#include "internal/repositories/article.h"
#include "internal/repositories/tag.h"
#include "internal/server/server.h"
#include "internal/server/views_adapter.h"
#include "internal/services/cache/cache.h"
#include "internal/services/env/env.h"
#include "sql/testing/scratch_pool.h"
#include "sql/testing/statement_log.h"
#include "support/postgres.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// The server's zone for this test binary: one with summer time.
const bool kZoneSet = [] {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return true;
}();

// A clock the test sets; the offset is the server zone's at that instant, as the real one gives.
class FakeClock {
 public:
  void Set(Instant at) { at_.store(at.time_since_epoch().count()); }
  timeutil::ZonedTime Now() const {
    const Instant at{std::chrono::microseconds(at_.load())};
    const std::time_t second =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
    std::tm local{};
    localtime_r(&second, &local);
    return {at, std::chrono::seconds(local.tm_gmtoff)};
  }

 private:
  std::atomic<std::int64_t> at_{0};
};

// Local wall time in the server's zone (Berlin) given as UTC: the test names the instants.
Instant Utc(int year, unsigned month, unsigned day, std::chrono::microseconds time) {
  return timeutil::MidnightUtc(year, month, day).instant + time;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path ShippedTemplates() {
  const char* root = std::getenv("BLOG_SOURCE_DIR");
  return fs::path(root != nullptr ? root : ".") / "internal" / "templates";
}

// The shipped templates with the layout's footer line replaced by `footer`.
fs::path TemplatesWithFooter(const fs::path& where, const std::string& footer) {
  fs::remove_all(where);
  fs::copy(ShippedTemplates(), where, fs::copy_options::recursive);
  const std::string kLine = "<p>© {{(now).Year}} {{.headTitle}}</p>";
  std::string layout = ReadAll(where / "_layout.html");
  const std::size_t at = layout.find(kLine);
  EXPECT_NE(at, std::string::npos) << "the layout's footer moved; the test must follow it";
  if (at != std::string::npos) layout.replace(at, kLine.size(), footer);
  std::ofstream(where / "_layout.html", std::ios::binary | std::ios::trunc) << layout;
  return where;
}

models::Article MakeArticle(const std::string& url, unsigned day) {
  models::Article a;
  a.URL = url;
  a.Title = "Статья " + url;
  a.PublishTime = timeutil::MidnightUtc(2024, 3, day);
  a.Text = "<p>Текст " + url + "</p>";
  a.PreviewText = models::NullableText{"Превью " + url, true};
  a.IsActive = true;
  return a;
}

// Lowercase letters in words, drawn at random (from a fixed seed): coded, they keep more than
// half their size.
std::string LettersNoCodingShrinksMuch(std::size_t size) {
  std::mt19937 random(20);
  std::string text;
  text.reserve(size);
  while (text.size() < size)
    text += random() % 8 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
  return text;
}

// The decoders a browser would use, independent of the encoders; room for more than the expected
// bytes, so that trailing garbage shows as a wrong size.
std::string Decode(std::string_view coding, const std::string& coded, std::size_t expected) {
  std::string out(expected + 64, '\0');
  std::size_t out_size = out.size();
  if (coding == "gzip") {
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
        decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    std::size_t in_used = 0;
    EXPECT_EQ(libdeflate_gzip_decompress_ex(decompressor.get(), coded.data(), coded.size(),
                                            out.data(), out.size(), &in_used, &out_size),
              LIBDEFLATE_SUCCESS);
    EXPECT_EQ(in_used, coded.size()) << "bytes after the gzip member";
  } else if (coding == "br") {
    EXPECT_EQ(
        BrotliDecoderDecompress(coded.size(), reinterpret_cast<const std::uint8_t*>(coded.data()),
                                &out_size, reinterpret_cast<std::uint8_t*>(out.data())),
        BROTLI_DECODER_RESULT_SUCCESS);
  } else {
    ADD_FAILURE() << "unknown coding " << coding;
  }
  out.resize(out_size);
  return out;
}

// Where two pages part, with some context: a whole page in a failure message hides the point.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 80 ? 0 : at - 80;
  return "at byte " + std::to_string(at) + ":\n  got:  " + got.substr(from, 200) +
         "\n  want: " + want.substr(from, 200);
}

// The site's views, counting the renderings made for the memo.
class CountingViews final : public http::Views {
 public:
  CountingViews(std::shared_ptr<const http::Views> views, std::atomic<int>& renders)
      : views_(std::move(views)), renders_(renders) {}
  errors::Result<std::string> Render(std::string_view name, const tmpl::ViewData& data,
                                     std::string_view layout) const override {
    return views_->Render(name, data, layout);
  }
  timeutil::ZonedTime Now() const override { return views_->Now(); }
  errors::Result<http::TimedRendering> RenderAt(std::string_view name, const tmpl::ViewData& data,
                                                std::string_view layout,
                                                timeutil::ZonedTime moment) const override {
    ++renders_;
    return views_->RenderAt(name, data, layout, moment);
  }

 private:
  std::shared_ptr<const http::Views> views_;
  std::atomic<int>& renders_;
};

struct PageCase {
  std::string path;
  std::string key;
  std::string name;
};

class MemoisedPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kZoneSet);
    auto env = env::Decode("", [](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(env.has_value()) << env.error().Text();
    env_ = *env;
    for (int i = 1; i <= 3; ++i) {
      models::Article article = MakeArticle("a" + std::to_string(i), static_cast<unsigned>(i));
      // The first article's page (and the feed, which carries its text) is large enough to be
      // sent from a file, in every coding: its bytes are compared as those of the others.
      if (i == 1) article.Text += "<p>" + LettersNoCodingShrinksMuch(64 * 1024) + "</p>";
      auto id = articles_->Add(article);
      ASSERT_TRUE(id) << id.error().Text();
      ids_.push_back(*id);
    }
    const std::string tag =
        db_.QueryValue("INSERT INTO tag (tag, url) VALUES ('Тег', 't1') RETURNING id");
    db_.Exec("INSERT INTO article_tag (article_id, tag_id) VALUES (" + std::to_string(ids_[0]) +
             ", " + tag + ")");
  }

  // A server whose templates are `templates`, and beside it the same engine without a memo.
  void Start(const fs::path& templates) {
    server_.reset();
    cache_ = cache::Init();
    auto clock = [this] { return clock_.Now(); };
    fresh_ = server::MakeViews(env_, clock, templates);
    http::Settings settings;
    settings.views =
        std::make_shared<CountingViews>(server::MakeViews(env_, clock, templates), renders_);
    http::App app(std::move(settings));
    server::PublicPages pages;
    pages.cache = cache_;
    pages.articles = articles_;
    pages.feeds = articles_;
    pages.tags = tags_;
    server::AddPublicRoutes(app, pages);
    auto started = app.Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    server_ = std::move(started.value());
  }

  // Asks for every page at the clock's time and compares with a fresh rendering of the data the
  // cache holds for it.
  void ExpectFreshBytes(const std::string& when, bool kept) {
    for (const PageCase& page : kPages) {
      SCOPED_TRACE(when + " " + page.path);
      auto response = http::testing::RoundTrip(server_->Port(),
                                               "GET " + page.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_TRUE(response);
      ASSERT_EQ(response->status, 200) << response->body;
      auto stored = cache_->Find(page.key);
      ASSERT_NE(stored, nullptr);
      auto fresh = fresh_->Render(page.name, stored->data(), "_layout");
      ASSERT_TRUE(fresh) << fresh.error().Text();
      EXPECT_TRUE(response->body == *fresh) << FirstDifference(response->body, *fresh);
      auto current = stored->memo().Current();
      if (kept) {
        ASSERT_NE(current, nullptr) << "the rendering was not kept";
        EXPECT_TRUE(current->bytes() == response->body);
      } else {
        EXPECT_EQ(current, nullptr) << "a rendering finer than a second must not be kept";
      }
    }
  }

  http::testing::Response Get(const std::string& path, const std::string& fields = "") {
    auto response = http::testing::RoundTrip(
        server_->Port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n");
    EXPECT_TRUE(response) << "no response for " << path;
    return response.value_or(http::testing::Response{});
  }

  const std::vector<PageCase> kPages = {{"/", "all-preview-articles", "index"},
                                        {"/article/a1", "articlea1", "article"},
                                        {"/tag/t1", "tagt1", "tag"}};

  support::pg::ScratchDatabase db_;
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
  sql::testing::StatementLog statements_{*pool_};
  std::shared_ptr<repositories::ArticleRepository> articles_ =
      repositories::InitArticleRepository(pool_);
  std::shared_ptr<repositories::TagRepository> tags_ = repositories::InitTagRepository(pool_);
  std::vector<std::int64_t> ids_;
  std::shared_ptr<const env::Service> env_;
  FakeClock clock_;
  std::atomic<int> renders_{0};
  std::shared_ptr<cache::Service> cache_;
  std::shared_ptr<const http::Views> fresh_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(MemoisedPagesTest, EveryPageIsTheFreshRenderingAtEveryMomentAndAfterAFlush) {
  struct Footer {
    std::string what;
    std::string footer;
    bool kept;
  } footers[] = {
      {"the shipped year", "<p>© {{(now).Year}} {{.headTitle}}</p>", true},
      {"the whole time", "<p>{{now}} {{.headTitle}}</p>", true},
      {"compared fields",
       "<p>{{if lt (now).Hour 12}}утро{{else}}день{{end}}"
       "{{if eq (now).Minute 0}} ровно{{end}}{{if ge (now).Day 15}} поздно{{end}}"
       "{{if eq (now).Month 12}} декабрь{{end}}</p>",
       true},
      {"formatted",
       "<p>{{printf \"%v|%d\" now (now).Second}}</p>"
       "<time datetime=\"{{now}}\">{{(now).Month}}</time>"
       "<script>var shown = {{now}};</script>",
       true},
      {"times compared to the microsecond", "<p>{{if eq now now}}сейчас{{end}}</p>", false},
  };
  // Chronological, so that most requests find a kept rendering; each turn is met one microsecond
  // before, at, and after it. Berlin: UTC+1 in winter, UTC+2 in summer.
  const std::vector<std::pair<std::string, Instant>> moments = [] {
    std::vector<std::pair<std::string, Instant>> m;
    auto around = [&m](const std::string& what, Instant turn) {
      for (std::chrono::microseconds d : {-1000000us, -1us, 0us, 1us, 1000000us}) {
        m.push_back({what + " " + std::to_string(d.count()) + "µs", turn + d});
      }
    };
    around("second", Utc(2025, 3, 29, 10h + 4min + 5s));
    around("minute", Utc(2025, 3, 29, 10h + 5min));
    around("hour", Utc(2025, 3, 29, 11h));
    around("local midnight", Utc(2025, 3, 29, 23h));  // 00:00 on the 30th in Berlin
    around("summer time", Utc(2025, 3, 30, 1h));      // 02:00 CET becomes 03:00 CEST
    around("New Year", Utc(2025, 12, 31, 23h));       // 00:00 on 1 January 2026 in Berlin
    m.push_back({"clock stepped back", Utc(2025, 12, 31, 12h)});
    return m;
  }();
  for (const Footer& f : footers) {
    SCOPED_TRACE(f.what);
    Start(TemplatesWithFooter(fs::path(::testing::TempDir()) / "memo_templates", f.footer));
    for (const auto& [what, at] : moments) {
      clock_.Set(at);
      ExpectFreshBytes(what, f.kept);
    }
    cache_->FlushAll();
    ExpectFreshBytes("after a flush", f.kept);
    // A change the flush stands for: the fresh data shows it, and so must the page.
    ASSERT_TRUE(articles_->Add(MakeArticle("a4", 4)));
    cache_->FlushAll();
    ExpectFreshBytes("after a new article", f.kept);
    auto main = http::testing::RoundTrip(server_->Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(main);
    EXPECT_NE(main->body.find("Статья a4"), std::string::npos) << "the flush reached the page";
    db_.Exec("DELETE FROM article WHERE url = 'a4'");
  }
}

TEST_F(MemoisedPagesTest, CompressedBodiesDecodeToTheIdentityBytesAndCarryTheirOwnTags) {
  Start(ShippedTemplates());
  clock_.Set(Utc(2025, 6, 1, 12h));
  struct Ask {
    std::string accept;
    std::string coding;  // expected Content-Encoding of a body large enough to be coded
  } asks[] = {
      {"gzip", "gzip"},     {"br", "br"},     {"gzip, br", "br"},       {"br;q=0.5, gzip", "gzip"},
      {"GZIP;q=1", "gzip"}, {"identity", ""}, {"gzip;q=0, br;q=0", ""}, {"compress", ""},
  };
  for (const std::string path : {"/", "/article/a1", "/tag/t1", "/feed.xml", "/sitemap.xml"}) {
    SCOPED_TRACE(path);
    const http::testing::Response plain = Get(path);
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.Header("Content-Encoding"), std::nullopt);
    EXPECT_NE(plain.Header("Vary").value_or("").find("Accept-Encoding"), std::string::npos);
    const bool codable = plain.body.size() >= compress::kMinimumBytes;
    for (const Ask& ask : asks) {
      SCOPED_TRACE("Accept-Encoding: " + ask.accept);
      const http::testing::Response coded = Get(path, "Accept-Encoding: " + ask.accept + "\r\n");
      ASSERT_EQ(coded.status, 200);
      EXPECT_NE(coded.Header("Vary").value_or("").find("Accept-Encoding"), std::string::npos);
      const std::string want = codable ? ask.coding : "";
      EXPECT_EQ(coded.Header("Content-Encoding").value_or(""), want);
      if (want.empty()) {
        EXPECT_TRUE(coded.body == plain.body);
        EXPECT_EQ(coded.Header("ETag"), plain.Header("ETag"));
        continue;
      }
      EXPECT_TRUE(Decode(want, coded.body, plain.body.size()) == plain.body);
      ASSERT_TRUE(coded.Header("ETag"));
      EXPECT_NE(coded.Header("ETag"), plain.Header("ETag")) << "other bytes, another tag";
      // Each coding revalidates with its own tag, and only with it.
      const std::string etag = *coded.Header("ETag");
      EXPECT_EQ(Get(path, "Accept-Encoding: " + ask.accept + "\r\nIf-None-Match: " + etag + "\r\n")
                    .status,
                304);
      EXPECT_EQ(Get(path, "If-None-Match: " + etag + "\r\n").status, 200);
    }
  }
  // The large article and the feed went out from files, in each of their codings.
  EXPECT_GE(http::BodyFile::InUse(), 6u);
}

// A crowd of readers right after a flush: one reads the database, one renders, all get the page.
TEST_F(MemoisedPagesTest, ACrowdAfterAFlushReadsAndRendersOnce) {
  Start(ShippedTemplates());
  clock_.Set(Utc(2025, 6, 1, 12h));
  const std::string first = Get("/").body;
  cache_->FlushAll();
  renders_ = 0;
  statements_.Take();
  constexpr int kCrowd = 256;
  std::vector<std::string> bodies(kCrowd);
  std::vector<std::thread> crowd;
  std::atomic<int> ready{0};
  for (int i = 0; i < kCrowd; ++i) {
    crowd.emplace_back([&, i] {
      http::testing::RawConnection connection(server_->Port());
      ++ready;
      while (ready.load() < kCrowd) std::this_thread::yield();
      if (connection.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n")) {
        auto response = connection.Read();
        if (response) bodies[i] = response->body;
      }
    });
  }
  for (auto& t : crowd) t.join();
  EXPECT_EQ(renders_.load(), 1);
  EXPECT_EQ(statements_.Take().size(), 1u) << "the main page's one query, once";
  for (const std::string& body : bodies) EXPECT_TRUE(body == first);
}

}  // namespace
