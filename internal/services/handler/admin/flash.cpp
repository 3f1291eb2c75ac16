/*
 * Keeps the notices in one table and carries a notice from one request to the next by its key
 * alone. LeaveFlash writes the key into a cookie; TakeFlash looks that key up in the same table on
 * the next request, so the text shown comes from the table and not from the browser. Setting and
 * clearing build the cookie through one helper, which keeps its name, path and flags equal.
 */
#include "internal/services/handler/admin/flash.h"

#include <array>
#include <optional>
#include <string>

namespace admin {
namespace {

constexpr std::string_view kCookie = "flash";
constexpr std::int64_t kLifetimeSeconds = 60;

struct Notice {
  Flash flash;
  std::string_view key;
  std::string_view text;
};

constexpr std::array<Notice, 5> kNotices{{
    {Flash::kArticleSaved, "article_saved", "Статья сохранена"},
    {Flash::kPasswordChanged, "password_changed", "Пароль изменён"},
    {Flash::kTagSaved, "tag_saved", "Тег сохранён"},
    {Flash::kMediaUploaded, "media_uploaded", "Изображение загружено"},
    {Flash::kMediaDeleted, "media_deleted", "Изображение удалено"},
}};

// Every Flash value needs a row in kNotices: one without a row would get the first, "Статья
// сохранена".
const Notice& NoticeOf(Flash flash) {
  for (const Notice& notice : kNotices) {
    if (notice.flash == flash) return notice;
  }
  return kNotices.front();
}

// The whole key must match, case included.
std::optional<Notice> NoticeOf(std::string_view key) {
  for (const Notice& notice : kNotices) {
    if (notice.key == key) return notice;
  }
  return std::nullopt;
}

// A browser replaces a stored cookie only when name, domain and path agree, so the clearing cookie
// has to repeat them.
http::Cookie FlashCookie(const http::Context& ctx, std::string value, std::int64_t max_age) {
  return http::Cookie{
      .name = std::string(kCookie),
      .value = std::move(value),
      .path = "/admin",
      .domain = {},
      .expires = std::nullopt,
      .max_age = max_age,
      .secure = ctx.OverTls(),
      .http_only = true,
      .same_site = http::Cookie::SameSite::kStrict,
  };
}

void Put(tmpl::ViewData& data, const Notice& notice) {
  data.Set(kFlashText, std::string(notice.text));
  data.Set(kFlashKey, std::string(notice.key));
}

}  // namespace

errors::Status LeaveFlash(http::Context& ctx, Flash flash) {
  return ctx.SetCookie(FlashCookie(ctx, std::string(NoticeOf(flash).key), kLifetimeSeconds));
}

void PutFlash(tmpl::ViewData& data, Flash flash) { Put(data, NoticeOf(flash)); }

errors::Status TakeFlash(http::Context& ctx, tmpl::ViewData& data) {
  const std::optional<std::string_view> value = ctx.Cookie(kCookie);
  if (!value) return {};
  if (const std::optional<Notice> notice = NoticeOf(*value)) Put(data, *notice);
  return ctx.SetCookie(FlashCookie(ctx, "", 0));
}

}  // namespace admin
