/*
 * Checks the conversions between stored rows, page records and forms, for articles and for tags.
 * FullArticle supplies a row with its texts filled in, and tests blank or replace single fields to
 * see what each turns into. Results are mostly compared as whole records, so a field that is
 * dropped or swapped shows up. One test sends a row through its edit form and back, which ties
 * both directions together.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "internal/helpers/datetime.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"

namespace {

using models::NullableText;
using timeutil::MidnightUtc;

// Sets the flag whatever the text, so Given("") is a text that is present but empty, unlike
// NullableText{}.
NullableText Given(std::string text) { return NullableText{std::move(text), true}; }

// The optional texts are non-empty and the time is midnight UTC. The round trip further down
// depends on both, so keep them when changing this row.
models::Article FullArticle() {
  models::Article a;
  a.ID = 7;
  a.URL = "kak-pisat-testy";
  a.Title = "Как писать тесты";
  a.PublishTime = MidnightUtc(2021, 5, 9);
  a.Text = "<p>Тело статьи</p>";
  a.PreviewText = Given("Коротко о главном");
  a.IsActive = true;
  a.Image = Given("/img/tests.png");
  a.MetaKeywords = Given("тесты, C++");
  a.MetaDescription = Given("О тестах");
  return a;
}

TEST(MapperTest, ArticleBecomesItsViewRecord) {
  // Another date as well, so the case also covers a two-digit day and a second month name.
  models::Article with_nulls = FullArticle();
  with_nulls.PublishTime = MidnightUtc(1999, 12, 31);
  with_nulls.Image = NullableText{};
  with_nulls.MetaKeywords = NullableText{};
  with_nulls.MetaDescription = NullableText{};
  // The text part counts whatever the flag says; the database leaves it empty for NULL.
  models::Article flag_ignored = FullArticle();
  flag_ignored.Image = NullableText{"/img/kept.png", false};

  struct Case {
    const char* name;
    models::Article in;
    // The expected records are filled by position: ID, URL, Title, PublishTime, Text, Image,
    // MetaKeywords, MetaDescription. Reordering the members of dto::Article would break these
    // rows.
    dto::Article want;
  } cases[] = {
      {"every text filled in",
       FullArticle(),
       {7, "kak-pisat-testy", "Как писать тесты", "9 мая 2021", "<p>Тело статьи</p>",
        "/img/tests.png", "тесты, C++", "О тестах"}},
      {"NULL texts become empty",
       with_nulls,
       {7, "kak-pisat-testy", "Как писать тесты", "31 декабря 1999", "<p>Тело статьи</p>", "", "",
        ""}},
      {"validity flag ignored",
       flag_ignored,
       {7, "kak-pisat-testy", "Как писать тесты", "9 мая 2021", "<p>Тело статьи</p>",
        "/img/kept.png", "тесты, C++", "О тестах"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapper::ToArticleDTO(c.in), c.want);
    // The same row as a list of one, which must agree with the single conversion.
    EXPECT_EQ(mapper::ToArticleDTOList(std::vector{c.in}), std::vector{c.want});
  }
}

TEST(MapperTest, ListsKeepLengthAndOrder) {
  // IDs and dates are out of order on purpose, so a conversion that sorted the rows would fail.
  // The last row has a preview text that is present but empty, which must look the same as NULL on
  // the page.
  std::vector<models::ArticlePreview> previews = {
      {3, "third", "Третья", MidnightUtc(2023, 3, 5), Given("Превью"), Given("/3.png")},
      {1, "first", "Первая", MidnightUtc(2021, 5, 9), NullableText{}, NullableText{}},
      {2, "second", "Вторая", MidnightUtc(2024, 1, 1), Given(""), Given("/2.png")},
  };
  // A named vector takes the span overload, which copies. The rows therefore keep their texts and
  // can be converted again below.
  EXPECT_EQ(mapper::ToArticlePreviewDTOList(previews),
            (std::vector<dto::ArticlePreview>{
                {3, "third", "Третья", "5 марта 2023", "Превью", "/3.png"},
                {1, "first", "Первая", "9 мая 2021", "", ""},
                {2, "second", "Вторая", "1 января 2024", "", "/2.png"},
            }));
  // Rows handed over for good give the same records, their texts moved rather than copied.
  EXPECT_EQ(mapper::ToArticlePreviewDTOList(std::vector(previews)),
            mapper::ToArticlePreviewDTOList(std::span<const models::ArticlePreview>(previews)));

  models::Article second = FullArticle();
  second.ID = 8;
  second.PublishTime = MidnightUtc(2023, 3, 5);
  auto articles = mapper::ToArticleDTOList(std::vector{FullArticle(), second});
  // Guards the two indexed reads that follow.
  ASSERT_EQ(articles.size(), 2u);
  EXPECT_EQ(articles[0].ID, 7);
  EXPECT_EQ(articles[1].ID, 8);
  EXPECT_EQ(articles[1].PublishTime, "5 марта 2023");

  // The domain record declares the name before the slug; conversion goes by field, not place.
  std::vector<models::Tag> tags = {{4, "Алгоритмы", "algoritmy"}, {9, "C++", "cpp"}};
  // Row {4, "Алгоритмы", "algoritmy"} becomes {4, "algoritmy", "Алгоритмы"}: the last two places
  // trade, which a positional copy would get wrong without a compile error, as both are texts.
  EXPECT_EQ(mapper::ToTagDTOList(tags),
            (std::vector<dto::Tag>{{4, "algoritmy", "Алгоритмы"}, {9, "cpp", "C++"}}));

  // Empty input gives an empty list in each of the three conversions.
  EXPECT_TRUE(mapper::ToArticleDTOList({}).empty());
  EXPECT_TRUE(mapper::ToArticlePreviewDTOList({}).empty());
  EXPECT_TRUE(mapper::ToTagDTOList({}).empty());
}

TEST(MapperTest, StoredArticleFillsTheEditForm) {
  models::Article a = FullArticle();
  // A NULL text must arrive in the form as an empty field.
  a.PreviewText = NullableText{};
  a.PublishTime = MidnightUtc(2024, 1, 1);
  std::vector<models::Tag> tags = {{4, "Алгоритмы", "algoritmy"}, {9, "C++", "cpp"}};

  models::ArticleForm form = mapper::ToArticleForm(a, tags);
  EXPECT_EQ(form.ID, 7);
  EXPECT_EQ(form.Title, "Как писать тесты");
  EXPECT_EQ(form.Image, "/img/tests.png");
  EXPECT_EQ(form.URL, "kak-pisat-testy");
  EXPECT_EQ(form.Text, "<p>Тело статьи</p>");
  EXPECT_EQ(form.PreviewText, "");
  EXPECT_EQ(form.MetaKeywords, "тесты, C++");
  EXPECT_EQ(form.MetaDescription, "О тестах");
  EXPECT_TRUE(form.IsActive);
  // The form takes the numeric date with month and day padded to two digits, not the Russian text
  // that pages show.
  EXPECT_EQ(form.PublishTime, "2024-01-01");
  EXPECT_TRUE(form.Tags.empty());
  // Each tag of the article is marked under its ID; names and slugs are not kept in the form.
  EXPECT_EQ(form.ActiveTags, (std::map<std::int64_t, bool>{{4, true}, {9, true}}));

  // With no tags given the map is empty: tags that are not chosen get no false entries.
  EXPECT_TRUE(mapper::ToArticleForm(a, {}).ActiveTags.empty());
}

TEST(MapperTest, SubmittedFormBecomesTheRowToStore) {
  models::ArticleForm form;
  form.ID = 12;
  // Outer blanks and capitals must reach the row as typed, and so must the capitals in the URL
  // below.
  form.Title = "  Заголовок С Пробелами ";
  form.Image = "https://example.org/a.png";
  form.URL = "Mixed-Case";
  form.Text = "текст";
  form.PreviewText = "";
  form.MetaKeywords = "ключи";
  form.MetaDescription = "";
  form.IsActive = true;
  // A leap day: valid in 2024, so a correct calendar check has to let it through.
  form.PublishTime = "2024-02-29";
  // Posted tags have no counterpart in the expected row, since ToArticle does not read them.
  form.Tags = {"1", "2"};

  auto article = mapper::ToArticle(form);
  ASSERT_TRUE(article) << article.error().Text();
  // The two fields left empty come back as NULL, and the two that were filled have their flag set.
  EXPECT_EQ(*article, (models::Article{
                          .ID = 12,
                          .URL = "Mixed-Case",
                          .Title = "  Заголовок С Пробелами ",
                          .PublishTime = MidnightUtc(2024, 2, 29),
                          .Text = "текст",
                          .PreviewText = NullableText{},
                          .IsActive = true,
                          .Image = Given("https://example.org/a.png"),
                          .MetaKeywords = Given("ключи"),
                          .MetaDescription = NullableText{},
                      }));

  // A stored article at midnight UTC survives the trip through its edit form.
  models::Article stored = FullArticle();
  // This holds because the optional texts of the row are non-empty; one that was present but empty
  // would come back with its flag cleared. No tags are passed, as the row does not hold them.
  auto again = mapper::ToArticle(mapper::ToArticleForm(stored, {}));
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(*again, stored);
}

TEST(MapperTest, UnreadablePublishDateFailsWithTheDateReadersError) {
  // In turn: a day that February lacks, two dates in day-first order, missing zero padding, a
  // trailing blank, a time after the date, and nothing at all.
  for (const char* text : {"2023-02-30", "30.01.2023", "05.03.2023", "2023-3-5", "2023-03-05 ",
                           "2023-03-05T00:00", ""}) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    // The other fields can stay empty: ToArticle does not validate them, so the date is the only
    // cause of failure.
    models::ArticleForm form;
    form.PublishTime = text;
    auto article = mapper::ToArticle(form);
    ASSERT_FALSE(article);
    // Asks the date reader for its own error instead of spelling it out, so the test checks that
    // the error is passed on unchanged and does not depend on its wording.
    auto parsed = helpers::ParseDateTime(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(article.error(), parsed.error());
  }
}

TEST(MapperTest, TagFormBecomesTheRowUnchanged) {
  // The blanks around the name and the capital in the URL stay, as with articles.
  EXPECT_EQ(mapper::ToTag(models::TagForm{.ID = 5, .Tag = " Алгоритмы ", .URL = "Algo"}),
            (models::Tag{.ID = 5, .Tag = " Алгоритмы ", .URL = "Algo"}));
  // An empty form is not rejected; it gives a default row.
  EXPECT_EQ(mapper::ToTag(models::TagForm{}), models::Tag{});
}

}  // namespace
