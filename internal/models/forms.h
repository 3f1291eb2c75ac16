#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "validate/validate.h"

// The records that submitted HTML forms of the administration area are bound into, and the
// validation rules of their fields. Field names are seen by the page templates and in the keys of
// validation messages ("ArticleForm.URL"), so they are part of the page contract.
namespace models {

struct LoginForm {
  std::string Username;  // "username"
  std::string Password;  // "password"
};

struct ChangePasswordForm {
  std::string OldPassword;  // "old_password"
  std::string NewPassword;  // "new_password"
};

struct ArticleForm {
  std::int64_t ID = 0;            // never bound from the request; zero when adding
  std::string Title;              // "title"
  std::string Image;              // "image"
  std::string URL;                // "url"
  std::string Text;               // "text"
  std::string PreviewText;        // "preview_text"
  std::string MetaKeywords;       // "meta_keywords"
  std::string MetaDescription;    // "meta_description"
  bool IsActive = false;          // "is_active"
  std::string PublishTime;        // "publish_time", YYYY-MM-DD
  std::vector<std::string> Tags;  // every "tag" value, as posted
  // The chosen tag ids as a set, for the page's check boxes; never bound from the request.
  std::map<std::int64_t, bool> ActiveTags;
  // "format": what Text is written in, "html" or "markdown". A form that does not send it is
  // HTML, as every form was before Markdown existed.
  std::string Format = "html";
};

struct TagForm {
  std::int64_t ID = 0;  // never bound from the request; zero when adding
  std::string Tag;      // "tag"
  std::string URL;      // "url"
};

// Validation schemas, found by validate::Validator::Struct. Fields are listed in record order
// because failures are reported in it.

inline const validate::Schema<LoginForm>& ValidationSchema(const LoginForm&) {
  static const validate::Schema<LoginForm> schema{
      "LoginForm",
      {
          {"Username", &LoginForm::Username, {validate::Required()}},
          {"Password", &LoginForm::Password, {validate::Required()}},
      }};
  return schema;
}

inline const validate::Schema<ChangePasswordForm>& ValidationSchema(const ChangePasswordForm&) {
  static const validate::Schema<ChangePasswordForm> schema{
      "ChangePasswordForm",
      {
          {"OldPassword", &ChangePasswordForm::OldPassword, {validate::Required()}},
          {"NewPassword", &ChangePasswordForm::NewPassword, {validate::Required()}},
      }};
  return schema;
}

inline const validate::Schema<ArticleForm>& ValidationSchema(const ArticleForm&) {
  using validate::Image, validate::Max, validate::Required, validate::Slug, validate::Text,
      validate::Uri;
  // Text comes before Max, which would count a text that is not UTF-8 as too long; in Image it
  // follows Uri, which already refuses a NUL with its own message.
  static const validate::Schema<ArticleForm> schema{
      "ArticleForm",
      {
          {"Title", &ArticleForm::Title, {Required(), Text(), Max(255)}},
          {"Image", &ArticleForm::Image, {Uri(), Text(), Image(), Max(255)}},
          {"URL", &ArticleForm::URL, {Required(), Text(), Max(255), Slug()}},
          {"Text", &ArticleForm::Text, {Required(), Text()}},
          {"PreviewText", &ArticleForm::PreviewText, {Text(), Max(255)}},
          {"MetaKeywords", &ArticleForm::MetaKeywords, {Text(), Max(255)}},
          {"MetaDescription", &ArticleForm::MetaDescription, {Text(), Max(255)}},
          {"PublishTime", &ArticleForm::PublishTime, {Required(), Text()}},
      }};
  return schema;
}

inline const validate::Schema<TagForm>& ValidationSchema(const TagForm&) {
  using validate::Max, validate::Required, validate::Slug, validate::Text;
  static const validate::Schema<TagForm> schema{
      "TagForm",
      {
          {"Tag", &TagForm::Tag, {Required(), Text(), Max(255)}},
          {"URL", &TagForm::URL, {Required(), Text(), Max(255), Slug()}},
      }};
  return schema;
}

}  // namespace models
