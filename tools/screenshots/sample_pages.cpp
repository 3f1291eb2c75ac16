/*
 * Builds fixed view data for rendering the site's templates without a database: one set with
 * believable content and empty, filled and rejected states, one with texts that try to break out
 * of the markup. Small plain structs hold the raw fields, converters such as Preview, Article and
 * ArticleForm turn them into records under the keys the templates read, and page builders such as
 * ListPage and SearchPage wrap those records into ViewData. RealisticPages and HostilePages then
 * pair each ViewData with a name, a template and a layout. The sample tables are constant, so the
 * two entry points can be called in any order and as often as needed. HostilePages shares the
 * converters but spells out its page data itself, because the page builders fix some of the keys
 * it wants to fill.
 */
#include "tools/screenshots/sample_pages.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sample_pages {
namespace {

using tmpl::List;
using tmpl::Map;
using tmpl::Record;
using tmpl::Value;
using tmpl::ViewData;

// Rows are filled by position and the last five members are all strings, so swapping two of them
// still compiles and just puts text under the wrong key. An empty preview or image is a legal
// state: the oldest sample article has neither.
struct PreviewFields {
  std::int64_t id;
  std::string url, title, date, preview, image;
};

// Also filled by position. The first four members match PreviewFields, but the fifth is the HTML
// body rather than the preview, and image is followed by keywords and description.
struct ArticleFields {
  std::int64_t id;
  std::string url, title, date, text, image, keywords, description;
};

// The address comes before the visible name, as in {1, "cpp", "C++"}; TagForm takes the same two
// in the opposite order.
struct TagFields {
  std::int64_t id;
  std::string url, tag;
};

// Each member has a default, so a sample names just the fields it cares about. Designated
// initializers must follow declaration order, so moving a member here means reordering the samples
// that name it.
struct ArticleFormFields {
  // Zero is what the samples for adding an article carry; the filled edit form uses 7.
  std::int64_t id = 0;
  std::string title{};
  std::string image{};
  std::string url{};
  std::string text{};
  std::string preview{};
  std::string keywords{};
  std::string description{};
  bool active = false;
  // Text as typed into the form, so it can be empty or malformed. The filled form uses the
  // 2024-03-12 style, not the spelled-out month that PreviewFields::date holds for display.
  std::string date{};
  std::vector<std::int64_t> chosen_tags{};
  // Forms that leave this alone are HTML ones; the empty form for adding an article overrides it
  // with "markdown".
  std::string format = "html";
};

// The record keys differ from the member names in places: date becomes PublishTime and preview
// becomes PreviewText. The texts go in as plain strings, not through Value::SafeHtml, which is why
// HostilePages can push its texts through the same function.
Value Preview(const PreviewFields& p) {
  return Record{{"ID", p.id},
                {"URL", p.url},
                {"Title", p.title},
                {"PublishTime", p.date},
                {"PreviewText", p.preview},
                {"Image", p.image}};
}

// Shares ID, URL, Title, PublishTime and Image with Preview, but has Text and the two Meta keys
// instead of PreviewText. A template that reads PreviewText therefore needs a record from Preview.
Value Article(const ArticleFields& a) {
  return Record{{"ID", a.id},
                {"URL", a.url},
                {"Title", a.title},
                {"PublishTime", a.date},
                {"Text", a.text},
                {"Image", a.image},
                {"MetaKeywords", a.keywords},
                {"MetaDescription", a.description}};
}

// One record shape serves the sidebar, the tags of an article, the choices in the article form and
// the administration's tag list.
Value Tag(const TagFields& t) { return Record{{"ID", t.id}, {"URL", t.url}, {"Tag", t.tag}}; }

// Gives the chosen tags in two shapes built from the same ids. For chosen_tags {2, 5}, Tags is the
// list "2", "5" and ActiveTags is a map with 2 and 5 set to true; with no chosen tags both are
// present but empty.
Value ArticleForm(const ArticleFormFields& f) {
  List posted;
  Map chosen;
  for (std::int64_t id : f.chosen_tags) {
    // Decimal text, the shape in which a form field arrives, unlike the integer key used for the
    // map below.
    posted.push_back(Value(std::to_string(id)));
    // The key stays an integer, the same type as the ID in a Tag record, so a tag can be looked up
    // by its own ID. Ids that were not chosen have no entry at all, rather than false.
    chosen.Set(id, true);
  }
  return Record{{"ID", f.id},
                {"Title", f.title},
                {"Image", f.image},
                {"URL", f.url},
                {"Text", f.text},
                {"PreviewText", f.preview},
                {"MetaKeywords", f.keywords},
                {"MetaDescription", f.description},
                {"IsActive", f.active},
                {"PublishTime", f.date},
                {"Tags", Value(std::move(posted))},
                {"ActiveTags", Value(std::move(chosen))},
                {"Format", f.format}};
}

// Takes the visible name before the address, the reverse of TagFields, and both are strings, so a
// swap compiles. TagForm(2, "", "postgresql") is a tag whose name was left empty. An id of 0 is
// used for a tag being added.
Value TagForm(std::int64_t id, std::string tag, std::string url) {
  return Record{{"ID", id}, {"Tag", std::move(tag)}, {"URL", std::move(url)}};
}

// Maps a key of the form "ArticleForm.Title" to the message for that field. Messages({}) gives an
// empty map, which lets pages without errors still carry the errors key.
Value Messages(std::initializer_list<std::pair<const tmpl::MapKey, Value>> entries) {
  return Value(Map(entries));
}

// One body with paragraphs, subheadings, a quotation, a list, inline code and a preformatted
// block, so a single article shows the styling of each. It is a raw string: line breaks and any
// indentation added here become part of the text, which is visible inside the preformatted block.
// The filled article form uses the same text as its editable source.
const char kBody[] =
    R"(<p>Почти каждый сервис, который ходит в PostgreSQL, рано или поздно упирается не в запросы, а в соединения. Пока нагрузка небольшая, кажется, что достаточно поставить в настройках пула число побольше — и забыть. На практике лишние соединения стоят памяти, переключений контекста и блокировок внутри самой базы.</p>
<p>В этой заметке разберём, как выбрать размер пула осмысленно, какие параметры влияют на поведение под нагрузкой и как проверить выбор на живом сервисе.</p>
<h2>Почему больше — не значит быстрее</h2>
<p>Каждое соединение в PostgreSQL обслуживает отдельный процесс. Когда активных процессов больше, чем ядер, они начинают конкурировать за процессор, а база тратит время на переключение между ними. Пропускная способность сначала растёт, затем выходит на плато и, наконец, падает.</p>
<blockquote><p>Хорошая отправная точка — число ядер базы, умноженное на два, плюс число дисков. Дальше только измерения.</p></blockquote>
<h2>Три параметра, которые стоит настроить</h2>
<ul>
<li><code>max_open_conns</code> — верхняя граница одновременно открытых соединений;</li>
<li><code>max_idle_conns</code> — сколько соединений держать про запас, чтобы не открывать их заново;</li>
<li><code>conn_max_lifetime</code> — через какое время соединение пересоздаётся, чтобы балансировщик успевал перераспределять нагрузку.</li>
</ul>
<p>Ниже — пример конфигурации для небольшого сервиса на четырёх ядрах:</p>
<pre><code>DB_MAX_OPEN_CONNS=10
DB_MAX_IDLE_CONNS=5
DB_CONN_MAX_LIFETIME=300
DB_CONN_MAX_IDLE_TIME=60</code></pre>
<h2>Как проверить</h2>
<p>Запустите нагрузочный тест и посмотрите на две величины: время ожидания свободного соединения в пуле и число активных процессов в <code>pg_stat_activity</code>. Если ожидание растёт, а процессор базы свободен, пул маловат. Если процессор загружен полностью, а задержки растут, увеличение пула только навредит.</p>
<p>Главное — менять по одному параметру за раз и записывать результат. Через пару итераций станет понятно, где у вашего сервиса настоящее узкое место.</p>)";

// Newest first, with ids falling from 7 to 1, so index 0 is id 7 and index 4 is id 3. Other
// samples pick rows by index, so inserting or reordering rows changes which articles they show,
// and at least five rows must remain. The last two rows have no image and the last has no preview
// either, which covers cards with parts left out. The table is built on the first call and lives
// until the program ends, so references to its rows stay valid.
const std::vector<PreviewFields>& Previews() {
  static const std::vector<PreviewFields> previews = {
      {7, "postgres-pool-size", "Сколько соединений нужно пулу PostgreSQL", "12 марта 2024",
       "Почему большой пул не ускоряет сервис и как подобрать размер по измерениям, а не на глаз.",
       "/img/sample/postgres.svg"},
      {6, "cpp-expected", "std::expected вместо исключений: опыт полугода", "27 февраля 2024",
       "Где ошибки-значения делают код проще, а где без исключений всё-таки не обойтись.",
       "/img/sample/cpp.svg"},
      {5, "http-keep-alive", "Keep-alive, таймауты и очередь соединений", "9 февраля 2024",
       "Разбираем, что происходит с соединением между запросами и почему сервер «зависает».",
       "/img/sample/network.svg"},
      {4, "page-cache", "Кэш страниц без устаревших данных", "21 января 2024",
       "Простая схема: храним данные страницы, а не HTML, и очищаем всё при любой правке.",
       "/img/sample/cache.svg"},
      {3, "testing-with-real-db", "Тесты с настоящей базой данных", "5 декабря 2023",
       "Временный кластер PostgreSQL на каждый прогон и своя база для каждого теста.",
       "/img/sample/tests.svg"},
      {2, "notes-on-code-review", "Заметки о код-ревью", "14 ноября 2023",
       "Что проверять в первую очередь и как писать комментарии, которые помогают.", ""},
      {1, "hello", "Зачем я завёл этот блог", "1 октября 2023", "", ""},
  };
  return previews;
}

// Ids run from 1 in row order, so index 1 is id 2. The article page picks its tags by index (1 and
// 4) and the filled form by id (2 and 5); both mean PostgreSQL and Архитектура, and a reordering
// has to keep the two in step.
const std::vector<TagFields>& Tags() {
  static const std::vector<TagFields> tags = {
      {1, "cpp", "C++"},
      {2, "postgresql", "PostgreSQL"},
      {3, "http", "HTTP"},
      {4, "testing", "Тестирование"},
      {5, "architecture", "Архитектура"},
      {6, "practice", "Практика"},
  };
  return tags;
}

// Covers uploaded through the administration, as the media service names them: a phone photo,
// a small PNG; one card keeps an address typed by hand.
const char kUploadedPhoto[] = "/media/3f2a09c1d4e5b6a7980112233445566f-4032x3024.jpg";
// The same shape MediaPicture produces: 32 hexadecimal digits, a hyphen, width x height and the
// extension.
const char kUploadedDrawing[] = "/media/0b1c2d3e4f5a69788796a5b4c3d2e1f0-800x450.png";

// Takes the first four preview rows and swaps in uploaded covers: rows 0 and 3 get the photo, row
// 1 the drawing, and row 2 keeps its own /img/sample/network.svg.
Value UploadedPreviewList() {
  List list;
  // The bound is fixed rather than checked against the table, so Previews() must hold at least
  // four rows.
  for (std::size_t i = 0; i < 4; ++i) {
    // A copy, because the row's image is about to be replaced and the table is shared with the
    // other pages.
    PreviewFields p = Previews()[i];
    if (i == 0 || i == 3) p.image = kUploadedPhoto;
    if (i == 1) p.image = kUploadedDrawing;
    list.push_back(Preview(p));
  }
  return Value(std::move(list));
}

// Returns the newest count rows, or the whole table if count is larger. PreviewList(3) gives ids
// 7, 6 and 5, PreviewList(7) gives all seven rows, and 0 would give an empty list.
Value PreviewList(std::size_t count) {
  List list;
  for (std::size_t i = 0; i < count && i < Previews().size(); ++i) {
    list.push_back(Preview(Previews()[i]));
  }
  return Value(std::move(list));
}

// Holds the full tag table in row order. Pages that need a subset, such as the tags of one
// article, build their own list from Tags().
Value TagList() {
  List list;
  for (const TagFields& t : Tags()) list.push_back(Tag(t));
  return Value(std::move(list));
}

// Derives the three names from the hash and size. With 1200 and 630 the name is the hash followed
// by -1200x630.jpg, the URL is /media/ plus that name, and the thumbnail is /media/ plus the hash
// and -480.webp. The thumbnail is built from the bare hash, so it carries neither the original's
// size nor its extension.
Value MediaPicture(const char* hash, int width, int height, std::int64_t bytes) {
  const std::string name =
      std::string(hash) + "-" + std::to_string(width) + "x" + std::to_string(height) + ".jpg";
  return Value(Record{{"Name", name},
                      {"URL", "/media/" + name},
                      {"Thumbnail", "/media/" + std::string(hash) + "-480.webp"},
                      {"Width", width},
                      {"Height", height},
                      {"Bytes", bytes}});
}

// One large and one small picture, so the list shows sizes of different magnitude. The first has
// the same arguments as the picture on the page that deletes a used one; change them together.
Value MediaList() {
  return Value(List{MediaPicture("3f2a0b1c2d3e4f5061728394a5b6c7d8", 4032, 3024, 2841133),
                    MediaPicture("0123456789abcdef0123456789abcdef", 1200, 630, 84211)});
}

// Uses full Article records, not previews, because the Meta keys are what varies here. The body is
// a stub, the same for each row, and the preview text doubles as the description.
Value AdminArticleList() {
  List list;
  for (const PreviewFields& p : Previews()) {
    // Ids divisible by 3 lose their keywords and even ids lose their description, which mixes the
    // combinations. Ids 7 and 5 have both, 6 has neither, 3 has just the description, and 4 and 2
    // just the keywords. Id 1 also ends up with keywords alone, since its preview is empty in the
    // table.
    bool with_meta = p.id % 3 != 0;
    list.push_back(
        Article({p.id, p.url, p.title, p.date, "<p>…</p>", p.image,
                 with_meta ? "программирование, блог" : "", p.id % 2 == 0 ? "" : p.preview}));
  }
  return Value(std::move(list));
}

// The edit form for the same article as Previews()[0]. The preview is read from the table, but id,
// title, image and address are written out again, so a change to that row has to be repeated here.
// Format is left at its default, "html".
ArticleFormFields FilledArticleForm() {
  return {.id = 7,
          .title = "Сколько соединений нужно пулу PostgreSQL",
          .image = "/img/sample/postgres.svg",
          .url = "postgres-pool-size",
          .text = kBody,
          .preview = Previews()[0].preview,
          .keywords = "PostgreSQL, пул соединений, производительность",
          .description = "Как подобрать размер пула соединений PostgreSQL по измерениям.",
          .active = true,
          .date = "2024-03-12",
          .chosen_tags = {2, 5}};
}

// The page's absolute address, as the handlers set it.
std::string Canonical(std::string_view path) {
  // The path is appended as it stands, with no separator added and nothing escaped, so callers
  // must supply the leading slash, as in /tag/postgresql. The explicit conversion is there because
  // a string and a string_view are not joined directly.
  return std::string(kSiteOrigin) + std::string(path);
}

// Shared by the front page and the tag pages. The page title may contain markup, since tag pages
// put a line break tag between the word and the tag's name. An empty list of articles is a valid
// argument and gives the empty state of either page.
ViewData ListPage(std::string description, std::string keywords, std::string page_title,
                  Value articles, std::string_view path) {
  ViewData data{{"headTitle", kSiteTitle},
                {"headDescription", std::move(description)},
                {"headKeywords", std::move(keywords)},
                {"pageTitle", std::move(page_title)},
                {"articles", std::move(articles)},
                {"canonical", Canonical(path)}};
  // On other paths the key is left out rather than set to false, so a template must treat its
  // absence as "not the main page".
  if (path == "/") data.Set("mainPage", true);
  return data;
}

// Fills the keys common to the article samples and derives the canonical address from the
// article's own url: "hello" becomes /article/hello. The title is appended after a fixed prefix
// that contains a line break tag. The result has no reader keys until it passes through
// WithReaderKeys; the uploaded and bare samples stop here and show the page without them.
ViewData ArticlePage(const ArticleFields& a, Value sidebar_articles, Value sidebar_tags) {
  return ViewData{{"headTitle", kSiteTitle},
                  {"headDescription", a.description},
                  {"headKeywords", a.keywords},
                  {"pageTitle", "Статья<br>" + a.title},
                  {"article", Article(a)},
                  {"sidebarArticles", std::move(sidebar_articles)},
                  {"sidebarTags", std::move(sidebar_tags)},
                  {"canonical", Canonical("/article/" + a.url)},
                  {"publishedTime", "2024-03-12T09:30:00+03:00"}};
}

// The reader's additions of an article page: its own tags, the neighbours, the reading time.
ViewData WithReaderKeys(ViewData page, Value tags, Value previous, Value next, std::int64_t minutes,
                        std::string reading_time) {
  // Set even when the list is empty, as on the oldest article, unlike the neighbours below.
  page.Set("articleTags", std::move(tags));
  // Callers pass Value() for a neighbour that does not exist, and the key is then omitted. The
  // newest article gets just a previous one and the oldest sample just a next one.
  if (!previous.IsNothing()) page.Set("previousArticle", std::move(previous));
  if (!next.IsNothing()) page.Set("nextArticle", std::move(next));
  // The number and its wording are separate arguments and neither is derived from the other or
  // from the text, so callers keep them in step: 4 with "4 минуты", 1 with "1 минута".
  page.Set("readingMinutes", minutes);
  page.Set("readingTime", std::move(reading_time));
  return page;
}

// Only 404 has a page of its own. Any other code falls through to the internal error page, which
// reports 500 whatever was passed in.
ViewData ErrorPage(std::int64_t code) {
  if (code == 404) {
    return ViewData{{"headTitle", kSiteTitle},
                    {"pageTitle", "Страница не найдена"},
                    {"code", 404},
                    {"text", "Запрашиваемая вами страница не найдена"}};
  }
  return ViewData{{"headTitle", kSiteTitle},
                  {"pageTitle", "Внутренняя ошибка"},
                  {"code", 500},
                  {"text", "Внутренняя ошибка сервера, идем исправлять..."}};
}

// Serves both adding and editing; the samples pass show_apply as true for editing and false for
// adding. The form may be Value(), which is the state of an edit page without a form. The complete
// tag list is supplied in each case, while the chosen ones travel inside the form.
ViewData ArticleEditPage(Value form, Value errors, std::string title, bool show_apply) {
  return ViewData{{"form", std::move(form)},   {"errors", std::move(errors)},
                  {"tags", TagList()},         {"section", "article"},
                  {"title", std::move(title)}, {"show_apply", show_apply}};
}

// The search page as its handler fills it: every state has the form's keys.
ViewData SearchStartPage(const std::string& message) {
  ViewData data{{"headTitle", kSiteTitle},
                {"headDescription", "поиск по статьям"},
                {"pageTitle", "Поиск по статьям"},
                {"searchQuery", ""},
                {"noindex", true}};
  // The key exists only when there is something to say. SearchPage relies on this by passing an
  // empty text.
  if (!message.empty()) data.Set("searchMessage", message);
  return data;
}

// Starts from the blank search page and sets the description and query again over its values, then
// adds the keys that mark a finished search. The searched key tells a search that found nothing
// from a page where nothing was asked yet. The results argument must hold a list, even an empty
// one.
ViewData SearchPage(const std::string& query, Value results, bool capped) {
  ViewData data = SearchStartPage("");
  data.Set("headDescription", "поиск по статьям: " + query);
  data.Set("searchQuery", query);
  data.Set("searched", true);
  // Has to run before results is moved into the page below. With no hits the capped argument is
  // ignored and the key is absent.
  if (!results.AsList().empty()) data.Set("resultsCapped", capped);
  data.Set("results", std::move(results));
  return data;
}

// Carries the title twice: Title is the bare text, and TitleHtml is the same text with the matched
// words in mark tags. The two Html fields go through Value::SafeHtml because they contain those
// tags, so callers hand over finished HTML, not raw text.
Value SearchHit(const std::string& url, const std::string& title, const std::string& title_html,
                const std::string& date, const std::string& snippet_html) {
  return Value(Record{{"URL", url},
                      {"Title", title},
                      {"PublishTime", date},
                      {"TitleHtml", Value::SafeHtml(title_html)},
                      {"SnippetHtml", Value::SafeHtml(snippet_html)}});
}

// The first hit matches in both the title and the snippet, the second in the snippet alone, so its
// title has no mark. The snippets are split into adjacent literals that join without a gap; the
// space at the end of a piece is what separates the words.
Value SearchResults() {
  return Value(List{
      SearchHit("nginx-reverse-proxy", "Настройка сервера nginx",
                "Настройка <mark>сервера</mark> nginx", "12 марта 2024",
                "Обратный прокси перед <mark>сервером</mark> приложений: заголовки, тайм-ауты и "
                "сжатие … три <mark>сервера</mark> за одним адресом"),
      SearchHit("postgres-pool-size", "Размер пула соединений PostgreSQL",
                "Размер пула соединений PostgreSQL", "5 марта 2024",
                "Сколько соединений держать открытыми, когда <mark>серверов</mark> приложения "
                "несколько, и как это измерить"),
  });
}
}  // namespace

// Each entry is a name, a template, a layout and the data. Several entries share a template and
// differ in state, such as filled, empty or rejected, so the name is what tells them apart and
// must stay unique.
std::vector<Page> RealisticPages() {
  // A reference into the static table, which outlives this function.
  const PreviewFields& first = Previews()[0];
  // Extends the newest preview row with the body and meta texts, by position. The last two strings
  // repeat the keywords and description of FilledArticleForm.
  ArticleFields article{first.id,
                        first.url,
                        first.title,
                        first.date,
                        kBody,
                        first.image,
                        "PostgreSQL, пул соединений, производительность",
                        "Как подобрать размер пула соединений PostgreSQL по измерениям."};
  // A submission built to fit the four messages shown with it: an empty title, an image path that
  // is not a full address, a url already taken by Previews()[0], and an empty date. The text and
  // the chosen tag are filled in so that the page shows input surviving a rejection. The id stays
  // 0, as for an article being added.
  ArticleFormFields rejected{.title = "",
                             .image = "img/cover.png",
                             .url = "postgres-pool-size",
                             .text = "<p>Черновик</p>",
                             .date = "",
                             .chosen_tags = {1}};

  // Public pages use _layout and administration pages admin/_layout; the login samples have an
  // empty layout name. Optional keys appear just where their state calls for them: retryAfter on
  // the throttled login, error on the refused upload. The two searches for the same word differ in
  // the capped flag alone.
  return {
      {"index", "index", "_layout",
       ListPage("список статей", "программирование, C++, PostgreSQL, веб, блог", "Список статей",
                PreviewList(7), "/")},
      {"index-uploaded", "index", "_layout",
       ListPage("список статей", "программирование, блог", "Список статей", UploadedPreviewList(),
                "/")},
      {"index-empty", "index", "_layout",
       ListPage("список статей", "программирование, блог", "Список статей", Value(List{}), "/")},
      {"tag", "tag", "_layout",
       ListPage("статьи с тегом PostgreSQL", "программирование, статьи, блог, PostgreSQL",
                "Тег<br>PostgreSQL", PreviewList(3), "/tag/postgresql")},
      {"tag-empty", "tag", "_layout",
       ListPage("статьи с тегом Архитектура", "программирование, статьи, блог, Архитектура",
                "Тег<br>Архитектура", Value(List{}), "/tag/architecture")},
      {"article", "article", "_layout",
       WithReaderKeys(ArticlePage(article, PreviewList(3), TagList()),
                      Value(List{Tag(Tags()[1]), Tag(Tags()[4])}), Preview(Previews()[1]), Value(),
                      4, "4 минуты")},
      {"article-uploaded", "article", "_layout",
       ArticlePage({first.id, first.url, first.title, first.date, kBody, kUploadedPhoto,
                    article.keywords, article.description},
                   PreviewList(3), TagList())},
      {"article-bare", "article", "_layout",
       ArticlePage({1, "hello", "Зачем я завёл этот блог", "1 октября 2023",
                    "<p>Короткий текст.</p>", "", "", ""},
                   PreviewList(2), Value(List{}))},
      {"article-oldest", "article", "_layout",
       WithReaderKeys(ArticlePage({1, "hello", "Зачем я завёл этот блог", "1 октября 2023",
                                   "<p>Короткий текст.</p>", "", "", ""},
                                  PreviewList(2), Value(List{})),
                      Value(List{}), Value(), Preview(Previews()[4]), 1, "1 минута")},
      {"error-404", "error", "_layout", ErrorPage(404)},
      {"error-500", "error", "_layout", ErrorPage(500)},
      {"admin-login", "admin/login", "",
       ViewData{{"form", Record{{"Username", ""}, {"Password", ""}}}, {"hasErrors", false}}},
      {"admin-login-failed", "admin/login", "",
       ViewData{{"form", Record{{"Username", "author"}, {"Password", "wrong-secret-3"}}},
                {"hasErrors", true}}},
      {"admin-login-throttled", "admin/login", "",
       ViewData{{"form", Record{{"Username", "author"}, {"Password", ""}}},
                {"hasErrors", false},
                {"retryAfter", std::int64_t{16}}}},
      {"admin-change-password", "admin/user_change_password", "admin/_layout",
       ViewData{{"form", Record{{"OldPassword", ""}, {"NewPassword", ""}}},
                {"errors", Messages({})},
                {"section", "change_password"},
                {"title", "Изменение пароля"}}},
      {"admin-change-password-failed", "admin/user_change_password", "admin/_layout",
       ViewData{
           {"form", Record{{"OldPassword", "old-secret-1"}, {"NewPassword", "new-secret-2"}}},
           {"errors", Messages({{"ChangePasswordForm.OldPassword", "Неверный старый пароль"}})},
           {"section", "change_password"},
           {"title", "Изменение пароля"}}},
      {"admin-articles", "admin/article", "admin/_layout",
       ViewData{{"articles", AdminArticleList()}, {"section", "article"}}},
      {"admin-articles-empty", "admin/article", "admin/_layout",
       ViewData{{"articles", Value(List{})}, {"section", "article"}}},
      {"admin-article-add", "admin/article_edit", "admin/_layout",
       ArticleEditPage(ArticleForm({.format = "markdown"}), Messages({}), "Добавление статьи",
                       false)},
      {"admin-article-edit", "admin/article_edit", "admin/_layout",
       ArticleEditPage(ArticleForm(FilledArticleForm()), Messages({}), "Редактирование статьи",
                       true)},
      {"admin-article-add-rejected", "admin/article_edit", "admin/_layout",
       ArticleEditPage(ArticleForm(rejected),
                       Messages({{"ArticleForm.Title", "Название обязательное поле"},
                                 {"ArticleForm.Image", "Картинка должен быть URI"},
                                 {"ArticleForm.URL", "Статья с данным URL уже существует"},
                                 {"ArticleForm.PublishTime", "Дата публикации обязательное поле"}}),
                       "Добавление статьи", false)},
      {"admin-article-edit-no-form", "admin/article_edit", "admin/_layout",
       ArticleEditPage(Value(), Messages({}), "Редактирование статьи", true)},
      {"admin-article-delete", "admin/article_delete", "admin/_layout",
       ViewData{{"article", first.title}, {"section", "article"}}},
      {"admin-tags", "admin/tag", "admin/_layout",
       ViewData{{"tags", TagList()}, {"section", "tag"}}},
      {"admin-tags-empty", "admin/tag", "admin/_layout",
       ViewData{{"tags", Value(List{})}, {"section", "tag"}}},
      {"admin-tag-add", "admin/tag_edit", "admin/_layout",
       ViewData{{"form", TagForm(0, "", "")},
                {"errors", Messages({})},
                {"section", "tag"},
                {"title", "Добавление тега"}}},
      {"admin-tag-edit-rejected", "admin/tag_edit", "admin/_layout",
       ViewData{{"form", TagForm(2, "", "postgresql")},
                {"errors", Messages({{"TagForm.Tag", "Тег обязательное поле"},
                                     {"TagForm.URL", "Тег с данным URL уже существует"}})},
                {"section", "tag"},
                {"title", "Редактирование тега"}}},
      {"admin-tag-delete-used", "admin/tag_delete", "admin/_layout",
       ViewData{{"tag", "PostgreSQL"}, {"used", true}, {"section", "tag"}}},
      {"admin-tag-delete-unused", "admin/tag_delete", "admin/_layout",
       ViewData{{"tag", "Архитектура"}, {"used", false}, {"section", "tag"}}},
      {"admin-media", "admin/media", "admin/_layout",
       ViewData{{"uploads", MediaList()}, {"section", "media"}}},
      {"admin-media-refused", "admin/media", "admin/_layout",
       ViewData{{"uploads", Value(List{})},
                {"error", "Файл не похож на изображение JPEG, PNG, WebP, GIF или AVIF"},
                {"section", "media"}}},
      {"admin-media-delete-used", "admin/media_delete", "admin/_layout",
       ViewData{{"picture", MediaPicture("3f2a0b1c2d3e4f5061728394a5b6c7d8", 4032, 3024, 2841133)},
                {"articles", Value(List{Value(Record{{"ID", 1}, {"Title", "Первая статья"}})})},
                {"section", "media"}}},
      {"search", "search", "_layout", SearchPage("сервер", SearchResults(), false)},
      {"search-capped", "search", "_layout", SearchPage("сервер", SearchResults(), true)},
      {"search-nothing", "search", "_layout",
       SearchPage("квантовый компьютер", Value(List{}), false)},
      {"search-start", "search", "_layout", SearchStartPage("")},
      {"search-refused", "search", "_layout",
       SearchStartPage(
           "Запрос слишком длинный: в нём может быть не больше 200 символов. Сократите его.")},
  };
}

namespace {

// Each hostile text tries to leave the place it is printed in a different way.
const char kQuoteBreak[] = R"q(" onmouseover="alert(1)" x=")q";
// Opens elements of its own where plain text is expected. The image part needs no script element:
// its source fails to load and the error handler would run.
const char kTagBreak[] = R"q(<script>alert(1)</script><img src=x onerror=alert(2)>)q";
// Begins with a closing tag because an HTML parser ends a script element at the first such tag,
// even inside a JavaScript string.
const char kScriptEnd[] = R"q(</script><script>alert(3)</script>)q";
// Contains no quotes or angle brackets, so HTML escaping leaves it unchanged and the scheme itself
// has to be checked. The mixed case matters because URL schemes are case-insensitive, and a
// comparison with the lowercase spelling would miss it.
const char kJsUrl[] = "JaVaScRiPt:alert(4)";
// Another address that HTML escaping does not alter, this time with a scheme that carries a whole
// document in the link.
const char kDataUrl[] = "data:text/html;base64,PHNjcmlwdD5hbGVydCg1KTwvc2NyaXB0Pg==";
// Ends an HTML comment early and opens a second one, which would swallow what follows up to the
// next comment end.
const char kCommentBreak[] = "--><!-- <b>x</b>";
// Tags inside a textarea are plain text until its closing tag, so the text has to start with that
// tag before the script element can count.
const char kTextareaBreak[] = "</textarea><script>alert(6)</script>";

}  // namespace

// Feeds the texts above into templates that RealisticPages also uses, spreading them so that one
// page meets several kinds at once. Fields meant to carry markup, such as the article body and the
// SafeHtml snippets, hold harmless markup instead, so these pages still look ordinary there.
std::vector<Page> HostilePages() {
  // The texts rotate through the address, title, date, preview and image positions from row to
  // row. The second address is not a script at all: its space, question mark, ampersand, quotes
  // and hash each have a meaning in a URL or an attribute, so it shows whether an address is
  // encoded as a whole. The list is reused in the sidebar, so it is copied into the pages, not
  // moved.
  Value previews = Value(List{
      Preview({1, kQuoteBreak, kTagBreak, kScriptEnd, kCommentBreak, kJsUrl}),
      Preview({2, "a b?c=d&e=\"f\"#g", kQuoteBreak, "1 мая 2024", kTagBreak, kDataUrl}),
      Preview({3, kJsUrl, kTextareaBreak, "2 мая 2024", kQuoteBreak, kQuoteBreak}),
  });
  // Shared by the sidebar, the article's own tags, the edit form and the tag list. One row has the
  // quote text as its address, the other a script address.
  Value tags = Value(List{Tag({1, kQuoteBreak, kTagBreak}), Tag({2, kJsUrl, kScriptEnd})});
  // By position: the quote text is the url, the tag text the title, the script end the date, an
  // ordinary paragraph the body, the script address the image, then the quote and tag texts again
  // as keywords and description.
  ArticleFields article{9,      kQuoteBreak, kTagBreak, kScriptEnd, "<p>Обычный текст автора.</p>",
                        kJsUrl, kQuoteBreak, kTagBreak};
  // The long fields (text, preview and description) get the text that closes a textarea, and the
  // title, keywords and date get the one that closes an attribute. Tag 1 is chosen so that a
  // hostile row of the list above is also a selected one.
  ArticleFormFields form{.id = 9,
                         .title = kQuoteBreak,
                         .image = kJsUrl,
                         .url = kTagBreak,
                         .text = kTextareaBreak,
                         .preview = kTextareaBreak,
                         .keywords = kQuoteBreak,
                         .description = kTextareaBreak,
                         .active = true,
                         .date = kQuoteBreak,
                         .chosen_tags = {1}};
  // The keys remain the real field names, so the messages are found and printed; just their
  // wording is hostile.
  Value messages = Messages({{"ArticleForm.Title", kTagBreak}, {"ArticleForm.URL", kQuoteBreak}});

  // Written out rather than built with ArticlePage, which would set headTitle to the site's own
  // title. The page title keeps the line break tag that real article pages have there.
  ViewData article_page{{"headTitle", kTagBreak},
                        {"headDescription", kQuoteBreak},
                        {"headKeywords", kScriptEnd},
                        {"pageTitle", "Статья<br>Заголовок"},
                        {"article", Article(article)},
                        {"sidebarArticles", previews},
                        {"sidebarTags", tags},
                        {"articleTags", tags},
                        {"readingMinutes", std::int64_t{2}},
                        {"readingTime", kTagBreak}};
  // Both neighbours are present here, whereas each realistic sample has one, so both links are
  // tried on a single page. Their preview and image are empty.
  article_page.Set("previousArticle", Preview({3, kJsUrl, kTagBreak, kQuoteBreak, "", ""}));
  article_page.Set("nextArticle", Preview({4, kTagBreak, kScriptEnd, kQuoteBreak, "", ""}));
  // Used for both the index and the tag template, so it is copied into two entries. It has no
  // mainPage key, unlike the realistic front page.
  ViewData list_page{{"headTitle", kQuoteBreak},
                     {"headDescription", kTagBreak},
                     {"headKeywords", kQuoteBreak},
                     {"pageTitle", "Тег<br>Имя"},
                     {"articles", previews}};
  // The hostile- prefix keeps these names apart from those of RealisticPages. Even values that are
  // fixed words on the real pages, such as section, are hostile in some entries, because a
  // template prints or compares them like any other text. In the search entry the address, title
  // and date of the hit are hostile, while its two SafeHtml fields stay harmless.
  return {
      {"hostile-index", "index", "_layout", list_page},
      {"hostile-tag", "tag", "_layout", list_page},
      {"hostile-article", "article", "_layout", article_page},
      {"hostile-error", "error", "_layout",
       ViewData{{"headTitle", kTagBreak},
                {"pageTitle", kTagBreak},
                {"code", 404},
                {"text", kScriptEnd}}},
      {"hostile-login", "admin/login", "",
       ViewData{{"form", Record{{"Username", kQuoteBreak}, {"Password", kTagBreak}}},
                {"hasErrors", true}}},
      {"hostile-change-password", "admin/user_change_password", "admin/_layout",
       ViewData{{"form", Record{{"OldPassword", kQuoteBreak}, {"NewPassword", kTagBreak}}},
                {"errors", Messages({{"ChangePasswordForm.OldPassword", kTagBreak}})},
                {"section", kQuoteBreak},
                {"title", kTagBreak}}},
      {"hostile-admin-articles", "admin/article", "admin/_layout",
       ViewData{{"articles", Value(List{Article(article)})}, {"section", kScriptEnd}}},
      {"hostile-article-edit", "admin/article_edit", "admin/_layout",
       ViewData{{"form", ArticleForm(form)},
                {"errors", messages},
                {"tags", tags},
                {"section", "article"},
                {"title", kTagBreak},
                {"show_apply", true}}},
      {"hostile-article-delete", "admin/article_delete", "admin/_layout",
       ViewData{{"article", kTagBreak}, {"section", "article"}}},
      {"hostile-admin-tags", "admin/tag", "admin/_layout",
       ViewData{{"tags", tags}, {"section", "tag"}}},
      {"hostile-tag-edit", "admin/tag_edit", "admin/_layout",
       ViewData{{"form", TagForm(1, kTextareaBreak, kQuoteBreak)},
                {"errors", Messages({{"TagForm.URL", kTagBreak}})},
                {"section", "tag"},
                {"title", kQuoteBreak}}},
      {"hostile-search", "search", "_layout",
       ViewData{
           {"headTitle", kTagBreak},
           {"headDescription", kQuoteBreak},
           {"pageTitle", kTagBreak},
           {"searchQuery", kQuoteBreak},
           {"noindex", true},
           {"searched", true},
           {"resultsCapped", false},
           {"results", Value(List{Value(Record{{"URL", kJsUrl},
                                               {"Title", kTagBreak},
                                               {"PublishTime", kScriptEnd},
                                               {"TitleHtml", Value::SafeHtml("<mark>x</mark>")},
                                               {"SnippetHtml", Value::SafeHtml("y")}})})}}},
      {"hostile-search-nothing", "search", "_layout",
       ViewData{{"headTitle", kQuoteBreak},
                {"pageTitle", kQuoteBreak},
                {"searchQuery", kTagBreak},
                {"searched", true},
                {"results", Value(List{})}}},
      {"hostile-search-message", "search", "_layout",
       ViewData{
           {"headTitle", kQuoteBreak}, {"searchQuery", kScriptEnd}, {"searchMessage", kTagBreak}}},
      {"hostile-tag-delete", "admin/tag_delete", "admin/_layout",
       ViewData{{"tag", kTagBreak}, {"used", true}, {"section", "tag"}}},
  };
}

}  // namespace sample_pages
