// How submitted fields reach the form records, and how the records reach the templates.
#include "internal/services/handler/admin/forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/services/handler/admin/testing/site.h"

namespace {

using admin::testing::Describe;
using http::Values;

// A form as an edit page starts it: some members already hold values, so that a test can tell
// "kept" from "emptied".
models::ArticleForm Filled() {
  models::ArticleForm form;
  // An id and a chosen set that no posted field may change; the cases with "id" and "ActiveTags"
  // rely on both being set here.
  form.ID = 7;
  form.Title = "old title";
  form.Image = "/old.png";
  form.URL = "old-url";
  form.Text = "old text";
  form.PreviewText = "old preview";
  form.MetaKeywords = "old keywords";
  form.MetaDescription = "old description";
  // True, so that an empty or "0" check box has something to turn off.
  form.IsActive = true;
  form.PublishTime = "2020-01-01";
  form.Tags = {"9"};
  form.ActiveTags = {{9, true}};
  return form;
}

TEST(ArticleFormBinding, FieldsAbsentEmptyUnknownAndNeverBound) {
  // Each case states its result as changes to a second filled form, so a member that expect does
  // not touch must come through binding unchanged.
  struct Case {
    const char* name;
    Values values;
    void (*expect)(models::ArticleForm&);
  } cases[] = {
      {"nothing sent keeps every member", {}, [](models::ArticleForm&) {}},
      {"every field bound",
       {{"title", "Заметка"},
        {"image", "/img/a.png"},
        {"url", "zametka"},
        {"text", "Текст"},
        {"preview_text", "Коротко"},
        {"meta_keywords", "c++"},
        {"meta_description", "О заметке"},
        {"is_active", "0"},
        {"publish_time", "2024-03-05"},
        {"tag", "3"},
        {"tag", "1"},
        {"tag", "2"}},
       [](models::ArticleForm& f) {
         f.Title = "Заметка";
         f.Image = "/img/a.png";
         f.URL = "zametka";
         f.Text = "Текст";
         f.PreviewText = "Коротко";
         f.MetaKeywords = "c++";
         f.MetaDescription = "О заметке";
         f.IsActive = false;
         f.PublishTime = "2024-03-05";
         // The posted tags replace the old {"9"} instead of being added to it, and stay in the
         // order sent, not sorted.
         f.Tags = {"3", "1", "2"};
       }},
      {"empty values give the zero values",
       {{"title", ""},
        {"image", ""},
        {"preview_text", ""},
        {"is_active", ""},
        {"publish_time", ""},
        {"tag", ""}},
       [](models::ArticleForm& f) {
         f.Title.clear();
         f.Image.clear();
         f.PreviewText.clear();
         f.IsActive = false;
         f.PublishTime.clear();
         // One empty "tag" field gives a list holding one empty string, not an empty list. The
         // fields left out of this case, such as "url", keep their old values.
         f.Tags = {""};
       }},
      {"id and the chosen set are never taken from the request, in any case",
       {{"id", "1"},
        {"ID", "2"},
        {"Id", "3"},
        {"iD", "4"},
        {"ActiveTags", "5"},
        {"activetags", "6"},
        {"active_tags", "7"}},
       [](models::ArticleForm&) {}},
      {"unknown names are ignored",
       {{"action", "apply"}, {"csrf", "x"}, {"tags", "5"}},
       [](models::ArticleForm&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    models::ArticleForm form = Filled();
    ASSERT_TRUE(admin::ArticleFormBinder().BindValues(c.values, form));
    models::ArticleForm expected = Filled();
    c.expect(expected);
    // Comparing the template descriptions checks all the members the templates see in one step,
    // ActiveTags and Format among them, and a failure prints both forms in readable text.
    EXPECT_EQ(Describe(tmpl::ValueOf(form)), Describe(tmpl::ValueOf(expected)));
  }
}

// Spelling is matched exactly: "on" is accepted but "ON" and "On" are not, "TRUE" is accepted but
// "tRUE" is not.
TEST(ArticleFormBinding, IsActiveTakesOnlyTheTruthValues) {
  for (const char* truth : {"on", "1", "t", "T", "true", "TRUE", "True"}) {
    models::ArticleForm form;
    ASSERT_TRUE(admin::ArticleFormBinder().BindValues({{"is_active", truth}}, form)) << truth;
    EXPECT_TRUE(form.IsActive) << truth;
  }
  for (const char* falsity : {"0", "f", "F", "false", "FALSE", "False", ""}) {
    models::ArticleForm form;
    // Set beforehand, so that a false afterwards can come only from the binding.
    form.IsActive = true;
    ASSERT_TRUE(admin::ArticleFormBinder().BindValues({{"is_active", falsity}}, form)) << falsity;
    EXPECT_FALSE(form.IsActive) << falsity;
  }
  // Each of these must make binding fail, not quietly count as false. Blanks are not trimmed, and
  // "off" is refused although "on" is accepted.
  for (const char* other : {"yes", "ON", "On", "2", " true", "tRUE", "off"}) {
    models::ArticleForm form;
    EXPECT_FALSE(admin::ArticleFormBinder().BindValues({{"is_active", other}}, form)) << other;
  }
}

// The expected records list ID, Tag and URL in that order. ID stays 4 throughout, and texts keep
// their blanks and letter case.
TEST(TagFormBinding, FieldsAbsentEmptyAndId) {
  struct Case {
    const char* name;
    Values values;
    models::TagForm expected;
  } cases[] = {
      {"nothing sent", {}, {4, "Linux", "linux"}},
      {"only the name keeps the URL", {{"tag", "GNU/Linux"}}, {4, "GNU/Linux", "linux"}},
      {"empty URL empties it", {{"url", ""}}, {4, "Linux", ""}},
      {"id in any case is ignored", {{"id", "9"}, {"ID", "9"}, {"Id", "9"}}, {4, "Linux", "linux"}},
      {"texts are kept as sent", {{"tag", "  Си  "}, {"url", "C"}}, {4, "  Си  ", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so that no value bound by one case reaches the next.
    models::TagForm form{4, "Linux", "linux"};
    ASSERT_TRUE(admin::TagFormBinder().BindValues(c.values, form));
    EXPECT_EQ(form.ID, c.expected.ID);
    EXPECT_EQ(form.Tag, c.expected.Tag);
    EXPECT_EQ(form.URL, c.expected.URL);
  }
}

TEST(CredentialFormBinding, FieldNames) {
  models::LoginForm login;
  ASSERT_TRUE(admin::LoginFormBinder().BindValues(
      {{"username", "author"}, {"password", "p w"}, {"Username", "last"}}, login));
  // "Username" matches the "username" field without regard to case, and the later value wins:
  // "author" is bound first, then replaced by "last".
  EXPECT_EQ(login.Username, "last");
  EXPECT_EQ(login.Password, "p w");

  models::ChangePasswordForm change;
  ASSERT_TRUE(admin::ChangePasswordFormBinder().BindValues(
      {{"old_password", "old"}, {"new_password", "new"}, {"password", "x"}}, change));
  // The extra "password" field belongs to the sign-in form; this record does not know it, so "x"
  // reaches neither member.
  EXPECT_EQ(change.OldPassword, "old");
  EXPECT_EQ(change.NewPassword, "new");
}

// The templates read the forms by the records' own field names; ActiveTags answers "is this tag
// chosen" by integer id.
TEST(FormTemplateValues, FieldsByTheirRecordNames) {
  models::ArticleForm article = Filled();
  article.Tags = {"3", "1"};
  // Given as 3, 1 but expected below as {1: true, 3: true}: the map is described in key order,
  // while the Tags list keeps "3", "1". Format reads "html" because that is the record's default
  // and Filled does not set it.
  article.ActiveTags = {{3, true}, {1, true}};
  const tmpl::Value value = tmpl::ValueOf(article);
  EXPECT_EQ(Describe(value),
            "(ID: 7, Title: \"old title\", Image: \"/old.png\", URL: \"old-url\", Text: \"old "
            "text\", PreviewText: \"old preview\", MetaKeywords: \"old keywords\", "
            "MetaDescription: \"old description\", IsActive: true, PublishTime: \"2020-01-01\", "
            "Tags: [\"3\", \"1\"], ActiveTags: {1: true, 3: true}, Format: \"html\")");
  const tmpl::Value* active = value.AsRecord().Find("ActiveTags");
  // Find answers with a null pointer for a missing key, so the pointer is asserted before it is
  // used.
  ASSERT_NE(active, nullptr);
  // The key has to be a 64-bit integer like the tag ids; the strings in Tags are a separate list.
  ASSERT_NE(active->AsMap().Find(std::int64_t{3}), nullptr);
  EXPECT_TRUE(active->AsMap().Find(std::int64_t{3})->AsBool());
  // Tag 2 was not chosen, so it has no entry at all, not an entry holding false.
  EXPECT_EQ(active->AsMap().Find(std::int64_t{2}), nullptr);

  EXPECT_EQ(Describe(tmpl::ValueOf(models::TagForm{2, "Си", "c"})),
            "(ID: 2, Tag: \"Си\", URL: \"c\")");
  EXPECT_EQ(Describe(tmpl::ValueOf(models::LoginForm{"author", ""})),
            "(Username: \"author\", Password: \"\")");
  EXPECT_EQ(Describe(tmpl::ValueOf(models::ChangePasswordForm{})),
            "(OldPassword: \"\", NewPassword: \"\")");
  EXPECT_EQ(Describe(admin::MessagesValue({{"TagForm.URL", "URL обязательное поле"}})),
            "{\"TagForm.URL\": \"URL обязательное поле\"}");
}

}  // namespace
