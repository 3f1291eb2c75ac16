// Rendering the main page inside its layout, as a cache hit does it: the data is built once and
// shared, every iteration executes the templates into a reused buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <thread>

#include "internal/server/views.h"
#include "tmpl/testing/temp_tree.h"
#include "tmpl/views.h"

namespace {

// The environment handed to GetViewsEngine. The key is not empty, so that there is a value for the
// script line of the layout.
struct Env {
  std::string ga_key = "G-BENCH12345";
  std::int64_t static_version = 42;
  const std::string& GAKey() const { return ga_key; }
  std::int64_t StaticVersion() const { return static_version; }
};

// The page around the article list. The rendered index goes where embed stands, and the dotted
// names are keys of the map that MainPageData builds.
constexpr std::string_view kLayout = R"(<!DOCTYPE html>
<html lang="ru">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>{{.headTitle}}</title>
  <meta name="description" content="{{.headDescription}}">
  <meta name="keywords" content="{{.headKeywords}}">
  <meta property="og:title" content="{{.headTitle}}">
  <link rel="stylesheet" href="/static/css/site.css?v={{version}}">
  {{with ga}}<script>window.gaKey = {{.}};</script>{{end}}
</head>
<body>
  <header class="site-header"><a class="logo" href="/">Блог</a>
    <nav aria-label="Главное меню"><a href="/">Статьи</a> <a href="/tag/notes">Заметки</a></nav>
  </header>
  <main id="content">
    <h1>{{.pageTitle}}</h1>
    {{embed}}
  </main>
  <footer class="site-footer">&copy; {{(now).Year}} Блог</footer>
</body>
</html>
)";

// The loop body runs once per article, and its else branch serves an empty list, which neither
// data size here reaches. An article with an empty Image gets no picture link.
constexpr std::string_view kIndex = R"(<div class="grid">
{{range $i, $a := .articles}}
  <article class="preview">
    {{if $a.Image}}<a href="/article/{{$a.URL}}"><img src="{{$a.Image}}" alt="{{$a.Title}}" loading="lazy"></a>{{end}}
    <h2><a href="/article/{{$a.URL}}">{{$a.Title}}</a></h2>
    <time>{{$a.PublishTime}}</time>
    <p>{{$a.PreviewText}}</p>
  </article>
  {{if gridsep $i (len $.articles)}}</div><div class="grid">{{end}}
{{else}}
  <p>Статей пока нет.</p>
{{end}}
</div>
)";

// The record keys must match the field names that kIndex reads. Even numbers get a picture and odd
// ones an empty string: article 4 has /static/img/4.jpg, article 5 none, so both outcomes of the
// Image test are rendered. The preview text holds < and & to give HTML escaping work to do.
tmpl::ViewData MainPageData(int previews) {
  tmpl::List articles;
  for (int i = 0; i < previews; ++i) {
    std::string n = std::to_string(i);
    articles.push_back(tmpl::Record{
        {"ID", i},
        {"URL", "zametka-nomer-" + n},
        {"Title", "Заметка номер " + n + ": о книгах, коде и путешествиях"},
        {"PublishTime", "5 марта 2023"},
        {"PreviewText",
         "Короткое вступление к статье, в котором автор рассказывает, о чём пойдёт речь, "
         "и почему это может быть интересно читателю <3 & немного больше текста."},
        {"Image", i % 2 == 0 ? "/static/img/" + n + ".jpg" : ""},
    });
  }
  return tmpl::ViewData{
      {"headTitle", "Блог — заметки о программировании и книгах"},
      {"headDescription", "Личный блог"},
      {"headKeywords", "программирование, книги"},
      {"pageTitle", "Все статьи"},
      {"articles", std::move(articles)},
  };
}

// The order of the members matters: env and tree are built before views, whose construction uses
// both, and are destroyed after it.
struct Fixture {
  Env env;
  tmpl::testing::TempTree tree;
  tmpl::Views views;
  tmpl::ViewData small = MainPageData(20);
  tmpl::ViewData large = MainPageData(1000);

  Fixture() : views(Make(env, tree)) {}

  // Static because it runs while the views member is still being built, so it gets env and tree as
  // arguments. The templates must be on disk before Load reads them. A failed load aborts, since
  // no benchmark state exists yet to report it.
  static tmpl::Views Make(const Env& env, const tmpl::testing::TempTree& tree) {
    tree.Write("_layout.html", kLayout);
    tree.Write("index.html", kIndex);
    tmpl::Views views = server::GetViewsEngine(env, tree.root());
    if (auto s = views.Load(); !s) std::abort();
    return views;
  }
};

// The initialisation of a local static runs once even when the threads of the multi-threaded
// benchmark arrive together; the others wait for it.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_MainPageInLayout(benchmark::State& state) {
  Fixture& f = Shared();
  const tmpl::ViewData& data = state.range(0) == 20 ? f.small : f.large;
  std::string out;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Clearing normally keeps the capacity, so after the first pass the timing is of rendering
    // rather than of growing the buffer.
    out.clear();
    if (!f.views.Render(out, "index", data, "_layout")) {
      state.SkipWithError("render failed");
      break;
    }
    bytes += static_cast<std::int64_t>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations());
  // Counters are summed over the threads, and kAvgThreads divides the sum again: four threads that
  // each report 30,000 bytes show 30,000, not 120,000.
  state.counters["page_bytes"] =
      benchmark::Counter(static_cast<double>(out.size()), benchmark::Counter::kAvgThreads);
}

// hardware_concurrency may return 0 when the number is unknown, while a benchmark needs at least
// one thread.
const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_MainPageInLayout)->Arg(20)->Arg(1000)->Threads(1)->Unit(benchmark::kMicrosecond);
// The same two sizes on as many threads as there are cores, all rendering through the one shared
// Views with a buffer each. Wall-clock time makes the rate that of the whole process, so
// contention between the threads shows.
BENCHMARK(BM_MainPageInLayout)
    ->Arg(20)
    ->Arg(1000)
    ->Threads(kCores)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
