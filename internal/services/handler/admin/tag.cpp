/*
 * Builds the request handlers behind the tag pages, each a lambda that owns a share of the
 * repository and, where it writes, of the page cache. Adding and editing follow one path: bind the
 * posted fields, derive a missing URL from the name, collect messages by field, and write only
 * when there are none. After a successful write the cache is emptied and the author redirected.
 * Deletion needs no validation, only an existing tag.
 */
#include "internal/services/handler/admin/tag.h"

#include <optional>
#include <string>

#include "errors/propagate.h"
#include "internal/mapper/tag.h"
#include "internal/models/forms.h"
#include "internal/services/handler/admin/form_page.h"
#include "internal/services/handler/admin/forms.h"
#include "tmpl/value.h"

namespace admin {
namespace {

constexpr const char* kSection = "tag";
// The same key the validator uses for this field, so assigning under it replaces the validator's
// message instead of adding a second one.
constexpr const char* kURLKey = "TagForm.URL";
constexpr const char* kURLTakenMessage = "Тег с данным URL уже существует";

errors::Status RenderForm(http::Context& ctx, const char* title, const models::TagForm& form,
                          const helpers::MessageMap& messages) {
  return RenderInLayout(ctx, "admin/tag_edit",
                        {{"form", tmpl::ValueOf(form)},
                         {"errors", MessagesValue(messages)},
                         {"section", kSection},
                         {"title", title}});
}

}  // namespace

http::Handler TagHandler(std::shared_ptr<TagRepository> tags) {
  return [tags = std::move(tags)](http::Context& ctx) -> errors::Status {
    ASSIGN_OR_RETURN(auto all, tags->GetAll());
    return RenderInLayout(
        ctx, "admin/tag",
        {{"tags", tmpl::ListOf(mapper::ToTagDTOList(all))}, {"section", kSection}});
  };
}

http::Handler AddTagHandler(std::shared_ptr<TagRepository> tags,
                            std::shared_ptr<CacheService> cache) {
  return [tags = std::move(tags), cache = std::move(cache)](http::Context& ctx) -> errors::Status {
    ASSIGN_OR_RETURN(auto validator, FormValidator::Make());
    helpers::MessageMap messages;
    models::TagForm form;
    if (ctx.MethodName() == "POST") {
      RETURN_IF_ERROR(TagFormBinder().Bind(ctx, form));
      // Runs before validation, so a POST with the name "Базы данных" and an empty URL is checked
      // with the URL "bazy-dannyx" and passes the required-field rule.
      const bool slug_made = FillEmptySlug(form.URL, form.Tag);
      messages = validator.Messages(form);
      if (!slug_made) messages[kURLKey] = kNoSlugFromTitle;
      // Checked last, so a taken URL overrides an earlier message on it; nullopt excludes no tag,
      // since the new one has no row yet.
      if (URLTaken(*tags, form.URL, std::nullopt)) messages[kURLKey] = kURLTakenMessage;
      if (messages.empty()) {
        RETURN_IF_ERROR(tags->Add(mapper::ToTag(form)));
        // Emptied after the write: done earlier, a request in between could fill the cache again
        // from the old rows.
        cache->FlushAll();
        RETURN_IF_ERROR(LeaveFlash(ctx, Flash::kTagSaved));
        return ctx.Redirect("/admin/tag");
      }
    }
    return RenderForm(ctx, "Добавление тега", form, messages);
  };
}

http::Handler EditTagHandler(std::shared_ptr<TagRepository> tags,
                             std::shared_ptr<CacheService> cache) {
  return [tags = std::move(tags), cache = std::move(cache)](http::Context& ctx) -> errors::Status {
    ASSIGN_OR_RETURN(auto validator, FormValidator::Make());
    helpers::MessageMap messages;
    ASSIGN_OR_RETURN(auto id, RouteID(ctx));
    ASSIGN_OR_RETURN(auto stored, tags->GetByID(id));
    // The positional order is ID, name, URL; binding then overwrites just the fields that were
    // sent.
    models::TagForm form{id, stored.Tag, stored.URL};
    if (ctx.MethodName() == "POST") {
      RETURN_IF_ERROR(TagFormBinder().Bind(ctx, form));
      const bool slug_made = FillEmptySlug(form.URL, form.Tag);
      messages = validator.Messages(form);
      if (!slug_made) messages[kURLKey] = kNoSlugFromTitle;
      // Passing the tag's own id keeps its unchanged URL from counting as taken.
      if (URLTaken(*tags, form.URL, id)) messages[kURLKey] = kURLTakenMessage;
      if (messages.empty()) {
        RETURN_IF_ERROR(tags->Update(mapper::ToTag(form)));
        cache->FlushAll();
        RETURN_IF_ERROR(LeaveFlash(ctx, Flash::kTagSaved));
        return ctx.Redirect("/admin/tag");
      }
    }
    return RenderForm(ctx, "Редактирование тега", form, messages);
  };
}

http::Handler DeleteTagHandler(std::shared_ptr<TagRepository> tags,
                               std::shared_ptr<CacheService> cache) {
  return [tags = std::move(tags), cache = std::move(cache)](http::Context& ctx) -> errors::Status {
    ASSIGN_OR_RETURN(auto id, RouteID(ctx));
    ASSIGN_OR_RETURN(auto tag, tags->GetByID(id));
    // Only informs the confirmation page: a POST deletes the tag whether or not it is used.
    ASSIGN_OR_RETURN(bool used, tags->IsUsed(id));
    if (ctx.MethodName() == "POST") {
      RETURN_IF_ERROR(tags->Delete(id));
      cache->FlushAll();
      return ctx.Redirect("/admin/tag");
    }
    return RenderInLayout(ctx, "admin/tag_delete",
                          {{"tag", tag.Tag}, {"used", used}, {"section", kSection}});
  };
}

}  // namespace admin
