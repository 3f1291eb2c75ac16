// Rendering a Markdown article of about 50 KB (Russian prose with emphasis, links and quotes,
// lists, tables and C++ code blocks) to HTML, as saving an article does. Each figure is the median
// of nine repetitions.
#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <cstdlib>
#include <string>

#if BLOG_BENCH_CMARK_GFM
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#endif

#include "markdown/markdown.h"

namespace {

// One section of the article, which Article() repeats until the text is long enough. Its links,
// task list, table, fenced code and quoted phrases give the parser, the typography pass and the
// highlighter something to work on. The raw literal ends at the first closing parenthesis followed
// by a double quote, so the text must not contain that pair.
constexpr std::string_view kSection = R"(## Раздел: "шаблоны" и их цена

В C++ шаблон - это не код, а рецепт кода: компилятор порождает по нему функцию для каждого
набора аргументов. Об этом пишут в "Effective Modern C++", и **об этом же** говорит опыт:
ошибки в шаблонах видны только при подстановке, а `std::vector<int>` и `std::vector<long>` -
два разных типа. Подробнее см. [документацию](https://en.cppreference.com/w/cpp/language/templates)
или https://isocpp.org/faq, а *короче* - в "Книге "Язык C++" Страуструпа".

Вот что стоит помнить, когда пишешь обобщённый код:

- концепты сокращают сообщения об ошибках в разы;
- `constexpr` и `consteval` переносят работу в компиляцию;
- [x] явные инстанцирования ускоряют сборку;
- [ ] модули пока не везде.

| Приём | Время сборки | Размер |
|:------|-------------:|:------:|
| Заголовки | 100 % | 1,0 |
| Явные инстанцирования | 64 % | 0,9 |
| Модули | 41 % | 0,8 |

```cpp
#include <concepts>
#include <vector>

// Сумма элементов любого контейнера с числами.
template <typename Container>
  requires std::integral<typename Container::value_type>
auto Sum(const Container& items) -> typename Container::value_type {
  typename Container::value_type total{};
  for (const auto& item : items) {
    if (item > 0 && total < 1'000'000) total += item;
  }
  return total;  /* переполнение не проверяется */
}

int main() {
  const std::vector<int> numbers = {1, 2, 3};
  return Sum(numbers) == 6 ? 0 : 1;
}
```

> Цитата: "преждевременная оптимизация - корень всех зол", и с ней трудно спорить, но и на неё
> не стоит ссылаться, когда код медленный без всякой причины.

)";

// Built on the first call and shared by reference afterwards, so the benchmarks here parse the
// same bytes and their rates can be compared.
const std::string& Article() {
  static const std::string article = [] {
    // The loop below appends whole sections, so the text ends at or past 50,000 by less than one
    // section. The size counts UTF-8 bytes, and a Cyrillic letter takes two of them.
    std::string text = "# Статья о шаблонах\n\n";
    while (text.size() < 50'000) text += kSection;
    return text;
  }();
  return article;
}

// The first argument switches typography and the second highlighting, in the order ArgNames gives
// below; the two must be changed together.
void BM_ToHtml(benchmark::State& state) {
  const markdown::Options options{.typography = state.range(0) != 0,
                                  .highlight = state.range(1) != 0};
  const std::string& source = Article();
  for (auto _ : state) {
    auto html = markdown::ToHtml(source, options);
    if (!html) state.SkipWithError(html.error().Text().c_str());
    benchmark::DoNotOptimize(html);
  }
  // Counts the Markdown read, not the HTML written, so an option that lengthens the output does
  // not raise the rate by itself.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
// The four pairs cover both switches: {0, 0} is the base, {1, 0} and {0, 1} show what one option
// adds, and {1, 1} the cost of both.
BENCHMARK(BM_ToHtml)
    ->ArgNames({"typography", "highlight"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// md4c hands over its output in pieces that are not null-terminated, hence the explicit size. The
// out pointer is the string whose address BM_Md4cHtml passes to md_html.
void AppendOutput(const MD_CHAR* text, MD_SIZE size, void* out) {
  static_cast<std::string*>(out)->append(text, size);
}

// md4c's own renderer: what parsing and writing cost without our renderer's work.
void BM_Md4cHtml(benchmark::State& state) {
  const std::string& source = Article();
  for (auto _ : state) {
    // A new string each time, so that growing the output from empty is part of the measured cost.
    std::string html;
    md_html(source.data(), static_cast<MD_SIZE>(source.size()), AppendOutput, &html,
            MD_DIALECT_GITHUB, 0);
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Md4cHtml)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

#if BLOG_BENCH_CMARK_GFM
void BM_CmarkGfmHtml(benchmark::State& state) {
  // Must come before the lookups by name below, which find only registered extensions. Repeating
  // it is harmless when the library calls this function again.
  cmark_gfm_core_extensions_ensure_registered();
  const std::string& source = Article();
  for (auto _ : state) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_UNSAFE);
    // The same additions to CommonMark that MD_DIALECT_GITHUB turns on for md4c, so both libraries
    // do comparable work.
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
      cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(parser, source.data(), source.size());
    cmark_node* document = cmark_parser_finish(parser);
    // The extension list belongs to the parser, so the parser has to live until rendering is done.
    char* html =
        cmark_render_html(document, CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
    benchmark::DoNotOptimize(html);
    std::free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_CmarkGfmHtml)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
#endif

}  // namespace

BENCHMARK_MAIN();
