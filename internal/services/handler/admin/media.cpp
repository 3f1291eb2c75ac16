/*
 * Serves the picture pages of the administration: listing, uploading, deleting. An upload runs
 * from the parsed form, part by part, into the library, and ends as JSON or as a redirect,
 * depending on the Accept header; a refusal takes the same fork in Refuse. Pictures become JSON
 * through JsonOf and template values through ValueOf, both of which build addresses with
 * AddressOf. Errors that carry no HTTP status are passed up to the caller. The handlers are
 * lambdas that share ownership of their collaborators, so these live at least as long as the
 * routes.
 */
#include "internal/services/handler/admin/media.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/propagate.h"
#include "http/error.h"
#include "internal/services/handler/admin/form_page.h"
#include "tmpl/value.h"

namespace admin {
namespace {

constexpr const char* kSection = "media";
constexpr const char* kPage = "/admin/media";
constexpr const char* kNoFile = "Выберите файл изображения";
constexpr const char* kNotAForm =
    "Загрузка не дошла как форма с файлом (multipart/form-data): выберите файл изображения ещё раз";
constexpr const char* kTooManyFields =
    "В загрузке слишком много полей: загрузите изображения по одному";
constexpr int kTooLargeStatus = 413;
constexpr std::string_view kAddressPrefix = "/media/";
// The hash is the part of every file name of a picture that articles are searched for.
constexpr std::size_t kHashDigits = 32;

std::string AddressOf(const models::MediaFile& file) {
  return std::string(kAddressPrefix) + file.Name;
}

bool WantsJson(const http::Context& ctx) {
  // A plain substring match: "text/html, application/json;q=0.1" also counts as asking for JSON,
  // whatever the order or weight.
  return ctx.Header("Accept").find("application/json") != std::string_view::npos;
}

nlohmann::json JsonOf(const models::MediaPicture& picture) {
  nlohmann::json variants = nlohmann::json::array();
  for (const models::MediaFile& variant : picture.Variants) {
    // Each inner pair starts with a string, so nlohmann::json reads the outer braces as one
    // object, not as an array of arrays.
    variants.push_back(
        {{"url", AddressOf(variant)}, {"width", variant.Width}, {"type", variant.Type}});
  }
  return {{"url", AddressOf(picture.Original)},
          {"width", picture.Original.Width},
          {"height", picture.Original.Height},
          {"variants", std::move(variants)}};
}

// The smallest WebP variant makes the page's thumbnail; a picture without one shows itself.
std::string ThumbnailOf(const models::MediaPicture& picture) {
  // Takes the first WebP it meets, so it is the smallest only while the library lists Variants by
  // ascending width.
  for (const models::MediaFile& variant : picture.Variants) {
    if (variant.Type == "image/webp") return AddressOf(variant);
  }
  return AddressOf(picture.Original);
}

tmpl::Value ValueOf(const models::MediaPicture& picture) {
  return tmpl::Record{
      {"Name", picture.Original.Name},     {"URL", AddressOf(picture.Original)},
      {"Thumbnail", ThumbnailOf(picture)}, {"Width", picture.Original.Width},
      {"Height", picture.Original.Height}, {"Bytes", static_cast<std::int64_t>(picture.Bytes)}};
}

errors::Status RenderPage(http::Context& ctx, const MediaLibrary& library,
                          std::optional<std::string> refusal) {
  ASSIGN_OR_RETURN(auto pictures, library.List());
  tmpl::List values;
  for (const models::MediaPicture& picture : pictures) values.push_back(ValueOf(picture));
  tmpl::ViewData data{{"uploads", tmpl::Value(std::move(values))}, {"section", kSection}};
  // Set only after a refusal; on a plain GET the key is absent from the view data.
  if (refusal) data.Set("error", *refusal);
  return RenderInLayout(ctx, "admin/media", std::move(data));
}

// A file the author is told about: its status and reason, in the form the request asked for.
errors::Status Refuse(http::Context& ctx, const MediaLibrary& library, int status,
                      const std::string& reason) {
  // Set before the fork, so that the JSON answer and the rendered page carry the same status.
  ctx.SetStatus(status);
  if (WantsJson(ctx)) {
    ctx.SetBody(nlohmann::json{{"error", reason}}.dump(), "application/json");
    return {};
  }
  return RenderPage(ctx, library, reason);
}

std::string TooLargeText() {
  // The shift turns bytes into MiB: 26u << 20 comes back as 26, so the text follows the limit when
  // that changes.
  return "Загрузка больше " + std::to_string(kMediaBodyLimit >> 20) +
         " МБ: загрузите изображения поменьше или по одному";
}

errors::Status Upload(http::Context& ctx, const MediaLibrary& library) {
  errors::Result<const http::FormData*> parsed = ctx.Form();
  if (!parsed) {
    const std::optional<int> status = http::StatusOf(parsed.error());
    if (!status || !WantsJson(ctx)) return errors::Fail(parsed.error());
    // A body over the route's limit is refused before this handler runs, so a 413 from the parser
    // is about the number of fields.
    return Refuse(ctx, library, *status, *status == kTooLargeStatus ? kTooManyFields : kNotAForm);
  }
  const http::FormData* form = *parsed;
  std::vector<models::MediaPicture> stored;
  for (const http::FormFile& file : form->files) {
    if (file.field != "file") continue;
    errors::Result<models::MediaPicture> picture = library.Store(file.data);
    if (!picture) {
      const std::optional<int> status = http::StatusOf(picture.error());
      // A status marks an error about the file, which the author gets to read; without one the
      // store itself failed. Either way the remaining parts are not tried.
      if (!status) return errors::Fail(picture.error());
      return Refuse(ctx, library, *status, picture.error().Text());
    }
    stored.push_back(std::move(*picture));
  }
  // Reached with no parts at all as well as with parts of other names only.
  if (stored.empty()) return Refuse(ctx, library, 400, kNoFile);
  if (!WantsJson(ctx)) {
    RETURN_IF_ERROR(LeaveFlash(ctx, Flash::kMediaUploaded));
    // 303 makes the browser fetch the page with GET, so a reload does not send the files again.
    return ctx.Redirect(kPage, 303);
  }
  nlohmann::json answer = JsonOf(stored.front());
  if (stored.size() > 1) {
    nlohmann::json all = nlohmann::json::array();
    for (const models::MediaPicture& picture : stored) all.push_back(JsonOf(picture));
    answer["files"] = std::move(all);
  }
  ctx.SetStatus(201);
  ctx.SetBody(answer.dump(), "application/json");
  return {};
}

errors::Status NotFound(const http::Context& ctx) {
  return errors::Fail(http::FrameworkError(
      404, "Cannot " + std::string(ctx.MethodName()) + " " + std::string(ctx.Path())));
}

bool Holds(const models::NullableText& text, std::string_view hash) {
  return text.Valid && text.Text.find(hash) != std::string::npos;
}

}  // namespace

bool AnswerRefusedUpload(http::Context& ctx, const errors::Error& error) {
  // StatusOf gives an optional: an error without a status compares unequal to 413 and is left to
  // the caller too.
  if (http::StatusOf(error) != kTooLargeStatus || ctx.MethodName() != "POST" ||
      ctx.Path() != kPage || !WantsJson(ctx)) {
    return false;
  }
  ctx.SetStatus(kTooLargeStatus);
  ctx.SetBody(nlohmann::json{{"error", TooLargeText()}}.dump(), "application/json");
  return true;
}

http::Handler MediaHandler(std::shared_ptr<MediaLibrary> library) {
  return [library = std::move(library)](http::Context& ctx) -> errors::Status {
    if (ctx.MethodName() == "POST") return Upload(ctx, *library);
    return RenderPage(ctx, *library, std::nullopt);
  };
}

http::Handler DeleteMediaHandler(std::shared_ptr<MediaLibrary> library,
                                 std::shared_ptr<ArticleRepository> articles,
                                 std::shared_ptr<CacheService> cache) {
  return [library = std::move(library), articles = std::move(articles),
          cache = std::move(cache)](http::Context& ctx) -> errors::Status {
    // An owned string, because the hash below is a view into it.
    const std::string name(ctx.Param("name"));
    ASSIGN_OR_RETURN(auto picture, library->Find(name));
    // Checked for GET and POST alike, before anything is deleted or flushed.
    if (!picture) return NotFound(ctx);
    if (ctx.MethodName() == "POST") {
      RETURN_IF_ERROR(library->Delete(name));
      // Only after a successful deletion: a failed one has already returned and leaves the cache
      // as it was.
      cache->FlushAll();
      RETURN_IF_ERROR(LeaveFlash(ctx, Flash::kMediaDeleted));
      return ctx.Redirect(kPage);
    }
    // For "<hash>-600x400.png" this is the hash alone, so an article that uses only
    // "<hash>-480.webp" is found as well.
    const std::string_view hash = std::string_view(name).substr(0, kHashDigits);
    ASSIGN_OR_RETURN(auto all, articles->GetAll());
    tmpl::List users;
    for (const models::Article& article : all) {
      if (!Holds(article.Image, hash) && article.Text.find(hash) == std::string::npos) continue;
      users.push_back(tmpl::Record{{"ID", article.ID}, {"Title", article.Title}});
    }
    return RenderInLayout(ctx, "admin/media_delete",
                          {{"picture", ValueOf(*picture)},
                           {"articles", tmpl::Value(std::move(users))},
                           {"section", kSection}});
  };
}

}  // namespace admin
