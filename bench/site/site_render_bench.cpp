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

#include "compress/compress.h"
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

// The same preview with a text of its own: words drawn from a small vocabulary, so that a coder
// meets the variety of real previews and not one sentence a thousand times.
dto::ArticlePreview VariedPreview(int i) {
  static const std::vector<std::string> kWords = {
      "соединений", "пул",    "нагрузка", "запрос",  "профилировщик", "выводы",
      "база",       "данных", "индекс",   "план",    "сервер",        "кэш",
      "страница",   "шаблон", "поток",    "очередь", "ошибка",        "память",
      "время",      "ответ",  "клиент",   "сеть",    "задержка",      "диск",
      "таблица",    "строка", "журнал",   "версия",  "сборка",        "тест",
      "и",          "в",      "на",       "что",     "как",           "мы",
      "это",        "для",    "при",      "без"};
  dto::ArticlePreview preview = Preview(i);
  std::uint32_t state = static_cast<std::uint32_t>(i) * 2654435761u + 1;
  preview.PreviewText.clear();
  for (int w = 0; w < 14; ++w) {
    state = state * 1664525u + 1013904223u;
    if (w > 0) preview.PreviewText += ' ';
    preview.PreviewText += kWords[(state >> 16) % kWords.size()];
  }
  preview.PreviewText += '.';
  preview.PublishTime = std::to_string(1 + i % 28) + " марта " + std::to_string(2010 + i % 15);
  return preview;
}

tmpl::ViewData MainPage(int count, bool varied = false) {
  std::vector<dto::ArticlePreview> previews;
  for (int i = 0; i < count; ++i) previews.push_back(varied ? VariedPreview(i) : Preview(i));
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
  // About 18 KB and 640 KB once rendered.
  tmpl::ViewData varied_small = MainPage(18, true);
  tmpl::ViewData varied_large = MainPage(760, true);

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

// A rendering of the main page compressed at one level, once per iteration as the memo of a
// rendering or the static file cache does it: the time per level and the ratio (coded bytes per
// page byte) behind the levels chosen in compress/compress.h.
void Compress(benchmark::State& state, compress::Coding coding) {
  Site& site = Shared();
  std::string page;
  if (!site.views.Render(page, "index",
                         state.range(0) == 18 ? site.varied_small : site.varied_large, "_layout")) {
    state.SkipWithError("render failed");
    return;
  }
  const int level = static_cast<int>(state.range(1));
  std::size_t coded_size = 0;
  for (auto _ : state) {
    auto coded = compress::CompressAtLevel(coding, level, page);
    if (!coded) {
      state.SkipWithError(coded.error().Text().c_str());
      break;
    }
    coded_size = coded->size();
    benchmark::DoNotOptimize(coded->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
  state.counters["ratio"] = static_cast<double>(coded_size) / static_cast<double>(page.size());
}

void BM_Gzip(benchmark::State& state) { Compress(state, compress::Coding::kGzip); }
void BM_Brotli(benchmark::State& state) { Compress(state, compress::Coding::kBrotli); }

BENCHMARK(BM_Gzip)->ArgsProduct({{18, 760}, {1, 6, 9, 12}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Brotli)->ArgsProduct({{18, 760}, {1, 4, 5, 6, 9, 11}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
