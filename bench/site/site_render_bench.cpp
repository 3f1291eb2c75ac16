// The main page and an article page of the site, rendered from the site's own templates with data
// shaped as the handlers build it (view records of Russian text), the way a cache hit renders
// them: the data is built once and shared, every iteration executes the templates into a reused
// buffer. The bytes per second are the rendering speed that the page benchmarks of bench/run
// depend on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/dto/article.h"
#include "internal/dto/tag.h"
#include "internal/server/views.h"
#include "tmpl/value.h"
#include "tmpl/views.h"

namespace {

struct Env {
  std::string ga_key;
  std::int64_t static_version = 1;
  const std::string& GAKey() const { return ga_key; }
  std::int64_t StaticVersion() const { return static_version; }
};

const std::string kSentence =
    "Как пул соединений ведёт себя под нагрузкой, что показал профилировщик и какие выводы мы "
    "сделали.";

dto::ArticlePreview Preview(int i) {
  const std::string n = std::to_string(i);
  return dto::ArticlePreview{
      .ID = i,
      .URL = "article-" + n,
      .Title = "Разбираем планировщик запросов по частям, часть " + n,
      .PublishTime = "5 марта 2024",
      .PreviewText = kSentence,
      .Image = i % 3 == 0 ? std::string() : "/img/covers/" + n + ".jpg",
  };
}

tmpl::ViewData MainPage(int count) {
  std::vector<dto::ArticlePreview> previews;
  for (int i = 0; i < count; ++i) previews.push_back(Preview(i));
  return tmpl::ViewData{
      {"headTitle", "Заметки разработчика — о C++, базах данных и вебе"},
      {"headDescription", "список статей"},
      {"headKeywords", "программирование, C++, базы данных, веб, блог"},
      {"pageTitle", "Список статей"},
      {"articles", tmpl::ListOf(previews)},
  };
}

tmpl::ViewData ArticlePage() {
  std::string body;
  while (body.size() < 6000) body += "<p>" + kSentence + " " + kSentence + "</p>";
  const dto::Article article{.ID = 1,
                             .URL = "article-1",
                             .Title = "Как устроен пул соединений",
                             .PublishTime = "5 марта 2024",
                             .Text = body,
                             .Image = "/img/covers/1.jpg",
                             .MetaKeywords = "программирование, пул соединений, блог",
                             .MetaDescription = "Статья о том, как устроен пул соединений"};
  std::vector<dto::ArticlePreview> newest = {Preview(1), Preview(2), Preview(3)};
  std::vector<dto::Tag> tags;
  for (int i = 0; i < 8; ++i) {
    tags.push_back(
        dto::Tag{.ID = i, .URL = "tag" + std::to_string(i), .Tag = "Тег " + std::to_string(i)});
  }
  return tmpl::ViewData{
      {"headTitle", "Заметки разработчика — о C++, базах данных и вебе"},
      {"headDescription", article.MetaDescription},
      {"headKeywords", article.MetaKeywords},
      {"pageTitle", tmpl::Value::SafeHtml("Статья<br>" + article.Title)},
      {"article", tmpl::ValueOf(article)},
      {"sidebarArticles", tmpl::ListOf(newest)},
      {"sidebarTags", tmpl::ListOf(tags)},
  };
}

struct Site {
  Env env;
  tmpl::Views views = server::GetViewsEngine(env, BLOG_TEMPLATES_DIR);
  tmpl::ViewData small = MainPage(20);
  tmpl::ViewData large = MainPage(1000);
  tmpl::ViewData article = ArticlePage();

  Site() {
    if (auto loaded = views.Load(); !loaded) std::abort();
  }
};

Site& Shared() {
  static Site site;
  return site;
}

void Render(benchmark::State& state, const std::string& name, const tmpl::ViewData& data) {
  Site& site = Shared();
  std::string out;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    if (!site.views.Render(out, name, data, "_layout")) {
      state.SkipWithError("render failed");
      break;
    }
    bytes += static_cast<std::int64_t>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
  state.counters["page_bytes"] = static_cast<double>(out.size());
}

void BM_MainPage(benchmark::State& state) {
  Render(state, "index", state.range(0) == 20 ? Shared().small : Shared().large);
}
void BM_ArticlePage(benchmark::State& state) { Render(state, "article", Shared().article); }

BENCHMARK(BM_MainPage)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArticlePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
