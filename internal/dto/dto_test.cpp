// Templates address view records by field name; a misspelt or missing name only shows when a page
// renders, so the names each record presents are checked here.
#include <gtest/gtest.h>

#include "internal/dto/article.h"
#include "internal/dto/tag.h"

namespace {

TEST(ViewRecordTest, TemplatesSeeEveryFieldUnderItsName) {
  struct Case {
    const char* name;
    tmpl::Value value;
    tmpl::Record want;
  } cases[] = {
      {"Article",
       tmpl::ValueOf(dto::Article{7, "slug", "Заголовок", "9 мая 2021", "<p>текст</p>", "/i.png",
                                  "ключи", "описание"}),
       {{"ID", 7},
        {"URL", "slug"},
        {"Title", "Заголовок"},
        {"PublishTime", "9 мая 2021"},
        {"Text", "<p>текст</p>"},
        {"Image", "/i.png"},
        {"MetaKeywords", "ключи"},
        {"MetaDescription", "описание"}}},
      {"ArticlePreview",
       tmpl::ValueOf(dto::ArticlePreview{3, "p", "Превью", "1 января 2024", "коротко", ""}),
       {{"ID", 3},
        {"URL", "p"},
        {"Title", "Превью"},
        {"PublishTime", "1 января 2024"},
        {"PreviewText", "коротко"},
        {"Image", ""}}},
      {"Tag",
       tmpl::ValueOf(dto::Tag{4, "algoritmy", "Алгоритмы"}),
       {{"ID", 4}, {"URL", "algoritmy"}, {"Tag", "Алгоритмы"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.value.kind(), tmpl::Kind::kRecord);
    EXPECT_EQ(c.value.AsRecord(), c.want);
  }
}

}  // namespace
