#include "internal/services/handler/admin/article.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors/propagate.h"
#include "http/error.h"
#include "http/text.h"
#include "internal/helpers/article_body.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"
#include "internal/models/forms.h"
#include "internal/models/publication.h"
#include "internal/services/handler/admin/form_page.h"
#include "internal/services/handler/admin/forms.h"
#include "sql/errors.h"
#include "tmpl/value.h"
#include "validate/text.h"

namespace admin {
namespace {

constexpr const char* kSection = "article";
constexpr const char* kRecord = "ArticleForm";
constexpr const char* kURLKey = "ArticleForm.URL";
constexpr const char* kActiveField = "is_active";
constexpr const char* kURLTakenMessage = "Статья с данным URL уже существует";
constexpr const char* kFormatKey = "ArticleForm.Format";
constexpr const char* kFormatMessage = "Формат текста должен быть «markdown» или «html»";
constexpr const char* kTextKey = "ArticleForm.Text";
constexpr const char* kNotRenderedMessage =
    "Текст не удалось преобразовать из Markdown: проверьте, что в нём нет недопустимых символов";
constexpr const char* kFormatField = "format";

// A tag id as posted: an optional sign and decimal digits within the 64-bit range.
errors::Result<std::int64_t> ParseTagID(std::string_view text) {
  const std::optional<std::int64_t> id = http::text::ParseInt64(text);
  if (!id) return errors::Fail("tag: invalid integer \"" + std::string(text) + "\"");
  return *id;
}

// Reads the posted tag ids into the form's chosen set and returns them in the order posted,
// each once (a repeated id would be a second, refused link). The first value that is not an
// integer fails the request, whatever else is wrong with the form; a value that is not even
// storable text (bytes no check box sends) is left out with a message instead, so that it cannot
// be told apart from a slip of the page.
errors::Result<std::vector<std::int64_t>> ChosenTags(models::ArticleForm& form,
                                                     const FormValidator& validator,
                                                     helpers::MessageMap& messages) {
  std::vector<std::int64_t> ids;
  for (const std::string& value : form.Tags) {
    if (!validate::IsStorableText(value)) {
      messages.insert(validator.UnstorableMessage(kRecord, "Tags"));
      continue;
    }
    ASSIGN_OR_RETURN(auto id, ParseTagID(value));
    if (form.ActiveTags.emplace(id, true).second) ids.push_back(id);
  }
  return ids;
}

struct EditPage {
  const char* title;
  bool show_apply;
};
constexpr EditPage kAddPage{"Добавление статьи", false};
constexpr EditPage kEditPage{"Редактирование статьи", true};

// `saved`: the page answers the saving of the article itself (save and stay).
errors::Status RenderForm(http::Context& ctx, const EditPage& page, tmpl::Value form,
                          const helpers::MessageMap& messages, const tmpl::Value& tags,
                          bool saved = false) {
  tmpl::ViewData data{{"form", std::move(form)},
                      {"errors", MessagesValue(messages)},
                      {"tags", tags},
                      {"section", kSection},
                      {"title", page.title},
                      {"show_apply", page.show_apply}};
  if (saved) PutFlash(data, Flash::kArticleSaved);
  return RenderInLayout(ctx, "admin/article_edit", std::move(data));
}

errors::Result<tmpl::Value> AllTags(const TagRepository& tags) {
  ASSIGN_OR_RETURN(auto all, tags.GetAll());
  return tmpl::ListOf(mapper::ToTagDTOList(all));
}

// Whether the body names the text's format at all (the name compared without case, as binding
// does).
errors::Result<bool> FormatPosted(http::Context& ctx) {
  ASSIGN_OR_RETURN(auto posted, ctx.Form());
  return std::ranges::any_of(posted->values, [](const auto& field) {
    return http::text::EqualsNoCase(field.first, kFormatField);
  });
}

// The form value "action", from the query string or the body; absent or empty means "save".
std::string Action(http::Context& ctx) {
  if (auto query = ctx.Query("action"); query && !query->empty()) return *query;
  if (auto form = ctx.Form(); form) {
    for (const auto& [name, value] : (*form)->values) {
      if (name == "action" && !value.empty()) return value;
    }
  }
  return "save";
}

// Links the newly chosen tags (in the order posted), then unlinks the dropped ones (in the order
// they were stored); a list with nothing to do sends no statement.
errors::Status ReconcileLinks(const ArticleTagRepository& articleTags, std::int64_t article,
                              const std::vector<models::Tag>& current,
                              const std::vector<std::int64_t>& chosen,
                              const models::ArticleForm& form) {
  std::set<std::int64_t> linked;
  for (const models::Tag& tag : current) linked.insert(tag.ID);
  std::vector<std::int64_t> link;
  std::ranges::copy_if(chosen, std::back_inserter(link),
                       [&](std::int64_t id) { return !linked.contains(id); });
  std::vector<std::int64_t> unlink;
  for (const models::Tag& tag : current) {
    if (!form.ActiveTags.contains(tag.ID)) unlink.push_back(tag.ID);
  }
  if (!link.empty()) {
    RETURN_IF_ERROR(articleTags.Add(article, link));
  }
  if (!unlink.empty()) {
    RETURN_IF_ERROR(articleTags.Delete(article, unlink));
  }
  return {};
}

// What the add and edit pages work with.
struct Editing {
  std::shared_ptr<ArticleRepository> articles;
  std::shared_ptr<TagRepository> tags;
  std::shared_ptr<ArticleTagRepository> articleTags;
  std::shared_ptr<ArticleSourceRepository> sources;
  std::shared_ptr<CacheService> cache;
};

// The body readers get from a valid form: the text itself, or its Markdown rendered. A text that
// cannot be rendered leaves a message and nothing to store.
std::optional<std::string> BodyToStore(const models::ArticleForm& form,
                                       helpers::MessageMap& messages) {
  const auto format = helpers::ParseArticleFormat(form.Format);
  auto html = helpers::ArticleBodyHtml(format.value_or(helpers::ArticleFormat::kHtml), form.Text);
  if (!html) {
    messages[kTextKey] = kNotRenderedMessage;
    return std::nullopt;
  }
  return std::move(*html);
}

// Keeps what the author wrote beside the body stored from it: a Markdown text is kept with the
// digest of its HTML; a form that chose HTML drops a source kept before (a new article has
// none). A form that names no format sends nothing here, as forms did before there were formats.
errors::Status StoreSource(const ArticleSourceRepository& sources, std::int64_t id,
                           const models::ArticleForm& form, const std::string& html,
                           bool format_posted, bool adding) {
  if (helpers::ParseArticleFormat(form.Format) == helpers::ArticleFormat::kMarkdown) {
    return sources.Save({id, form.Format, form.Text, helpers::Sha256Hex(html)});
  }
  if (format_posted && !adding) return sources.Delete(id);
  return {};
}

// The edit form of a stored article: its Markdown source when one is kept and the stored body is
// still the HTML rendered from it; otherwise the stored body as HTML, so that a body changed since
// (by an HTML form, by hand) is never replaced by an older source.
errors::Result<models::ArticleForm> StoredForm(const ArticleSourceRepository& sources,
                                               const models::Article& article,
                                               const std::vector<models::Tag>& current) {
  models::ArticleForm form = mapper::ToArticleForm(article, current);
  ASSIGN_OR_RETURN(auto source, sources.Get(article.ID));
  if (source && source->HTMLSha256 == helpers::Sha256Hex(article.Text) &&
      helpers::ParseArticleFormat(source->Format)) {
    form.Text = std::move(source->Source);
    form.Format = std::move(source->Format);
  }
  return form;
}

// Binds the posted form over `form` and checks it: the rules' messages and a URL that another
// article than `self` has go into `messages`; the chosen tag ids come back. A tag id that is no
// integer fails the request whatever the messages. A truth value of "is_active" that is not even
// storable text is not bound (it would be a binding error) but refused with a message.
errors::Result<std::vector<std::int64_t>> ReadPosted(
    http::Context& ctx, const FormValidator& validator, const ArticleRepository& articles,
    std::optional<std::int64_t> self, models::ArticleForm& form, helpers::MessageMap& messages) {
  ASSIGN_OR_RETURN(auto posted, ctx.Form());
  const http::Values& values = posted->values;
  const bool unstorable_flag = HasUnstorableValue(values, kActiveField);
  RETURN_IF_ERROR(unstorable_flag
                      ? ArticleFormBinder().BindValues(WithoutField(values, kActiveField), form)
                      : ArticleFormBinder().BindValues(values, form));
  const bool slug_made = FillEmptySlug(form.URL, form.Title);
  messages = validator.Messages(form);
  if (!slug_made) messages[kURLKey] = kNoSlugFromTitle;
  if (unstorable_flag) messages.insert(validator.UnstorableMessage(kRecord, "IsActive"));
  if (URLTaken(articles, form.URL, self)) messages[kURLKey] = kURLTakenMessage;
  if (!helpers::ParseArticleFormat(form.Format)) messages[kFormatKey] = kFormatMessage;
  return ChosenTags(form, validator, messages);
}

errors::Status AddArticle(const Editing& c, http::Context& ctx) {
  ASSIGN_OR_RETURN(auto validator, FormValidator::Make());
  helpers::MessageMap messages;
  models::ArticleForm form;
  ASSIGN_OR_RETURN(auto tagList, AllTags(*c.tags));
  if (ctx.MethodName() != "POST") {
    // A new article starts in Markdown.
    form.Format = std::string(helpers::ArticleFormatName(helpers::ArticleFormat::kMarkdown));
  } else {
    ASSIGN_OR_RETURN(auto chosen,
                     ReadPosted(ctx, validator, *c.articles, std::nullopt, form, messages));
    ASSIGN_OR_RETURN(const bool format_posted, FormatPosted(ctx));
    std::optional<std::string> body;
    if (messages.empty()) body = BodyToStore(form, messages);
    if (body) {
      ASSIGN_OR_RETURN(auto article, mapper::ToArticle(form));
      article.Text = *body;
      ASSIGN_OR_RETURN(auto id, c.articles->Add(article));
      RETURN_IF_ERROR(StoreSource(*c.sources, id, form, *body, format_posted, /*adding=*/true));
      if (!chosen.empty()) {
        RETURN_IF_ERROR(c.articleTags->Add(id, chosen));
      }
      c.cache->FlushAll();
      RETURN_IF_ERROR(LeaveFlash(ctx, Flash::kArticleSaved));
      return ctx.Redirect("/admin");
    }
  }
  return RenderForm(ctx, kAddPage, tmpl::ValueOf(form), messages, tagList);
}

errors::Status EditArticle(const Editing& c, http::Context& ctx) {
  ASSIGN_OR_RETURN(auto validator, FormValidator::Make());
  helpers::MessageMap messages;
  ASSIGN_OR_RETURN(auto id, RouteID(ctx));
  auto stored = c.articles->GetByID(id);
  if (!stored) {
    if (stored.error().Is(sql::ErrNoRows)) {
      return errors::Fail(http::FrameworkError(404, "Not Found"));
    }
    return errors::Fail(stored.error());
  }
  ASSIGN_OR_RETURN(auto current, c.tags->GetByArticleID(id));
  ASSIGN_OR_RETURN(auto tagList, AllTags(*c.tags));

  const std::string_view method = ctx.MethodName();
  if (method == "GET") {
    ASSIGN_OR_RETURN(auto form, StoredForm(*c.sources, *stored, current));
    return RenderForm(ctx, kEditPage, tmpl::ValueOf(form), messages, tagList);
  }
  if (method != "POST") return RenderForm(ctx, kEditPage, tmpl::Value(), messages, tagList);

  models::ArticleForm form;
  form.ID = id;
  ASSIGN_OR_RETURN(auto chosen, ReadPosted(ctx, validator, *c.articles, id, form, messages));
  ASSIGN_OR_RETURN(const bool format_posted, FormatPosted(ctx));
  std::optional<std::string> body;
  if (messages.empty()) body = BodyToStore(form, messages);
  if (!body) return RenderForm(ctx, kEditPage, tmpl::ValueOf(form), messages, tagList);
  ASSIGN_OR_RETURN(auto article, mapper::ToArticle(form));
  article.Text = *body;
  RETURN_IF_ERROR(c.articles->Update(article));
  RETURN_IF_ERROR(StoreSource(*c.sources, id, form, *body, format_posted, /*adding=*/false));
  if (auto linked = ReconcileLinks(*c.articleTags, id, current, chosen, form); !linked) {
    return linked;
  }
  c.cache->FlushAll();
  if (Action(ctx) == "save") {
    RETURN_IF_ERROR(LeaveFlash(ctx, Flash::kArticleSaved));
    return ctx.Redirect("/admin");
  }
  return RenderForm(ctx, kEditPage, tmpl::ValueOf(form), messages, tagList, /*saved=*/true);
}

// The articles readers do not see as published, by id: "draft" or "scheduled".
tmpl::Map PublicationStates(const std::vector<models::Article>& articles) {
  const auto now = std::chrono::system_clock::now();
  tmpl::Map states;
  for (const models::Article& article : articles) {
    switch (models::PublicationOf(article, now)) {
      case models::Publication::kDraft:
        states.Set(article.ID, std::string("draft"));
        break;
      case models::Publication::kScheduled:
        states.Set(article.ID, std::string("scheduled"));
        break;
      case models::Publication::kPublished:
        break;
    }
  }
  return states;
}

}  // namespace

http::Handler ArticleHandler(std::shared_ptr<ArticleRepository> articles) {
  return [articles = std::move(articles)](http::Context& ctx) -> errors::Status {
    ASSIGN_OR_RETURN(auto all, articles->GetAll());
    return RenderInLayout(ctx, "admin/article",
                          {{"articles", tmpl::ListOf(mapper::ToArticleDTOList(all))},
                           {"states", PublicationStates(all)},
                           {"section", kSection}});
  };
}

http::Handler AddArticleHandler(std::shared_ptr<ArticleRepository> articles,
                                std::shared_ptr<TagRepository> tags,
                                std::shared_ptr<ArticleTagRepository> articleTags,
                                std::shared_ptr<ArticleSourceRepository> sources,
                                std::shared_ptr<CacheService> cache) {
  return
      [c = Editing{std::move(articles), std::move(tags), std::move(articleTags), std::move(sources),
                   std::move(cache)}](http::Context& ctx) { return AddArticle(c, ctx); };
}

http::Handler EditArticleHandler(std::shared_ptr<ArticleRepository> articles,
                                 std::shared_ptr<TagRepository> tags,
                                 std::shared_ptr<ArticleTagRepository> articleTags,
                                 std::shared_ptr<ArticleSourceRepository> sources,
                                 std::shared_ptr<CacheService> cache) {
  return
      [c = Editing{std::move(articles), std::move(tags), std::move(articleTags), std::move(sources),
                   std::move(cache)}](http::Context& ctx) { return EditArticle(c, ctx); };
}

http::Handler DeleteArticleHandler(std::shared_ptr<ArticleRepository> articles,
                                   std::shared_ptr<ArticleTagRepository> articleTags,
                                   std::shared_ptr<CacheService> cache) {
  return [articles = std::move(articles), articleTags = std::move(articleTags),
          cache = std::move(cache)](http::Context& ctx) -> errors::Status {
    ASSIGN_OR_RETURN(auto id, RouteID(ctx));
    ASSIGN_OR_RETURN(auto article, articles->GetByID(id));
    if (ctx.MethodName() != "POST") {
      return RenderInLayout(ctx, "admin/article_delete",
                            {{"article", article.Title}, {"section", kSection}});
    }
    RETURN_IF_ERROR(articleTags->DeleteByArticleID(id));
    RETURN_IF_ERROR(articles->Delete(id));
    cache->FlushAll();
    return ctx.Redirect("/admin");
  };
}

}  // namespace admin
