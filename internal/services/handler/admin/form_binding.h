#pragma once

#include "http/form_binder.h"
#include "internal/models/forms.h"

// How submitted administration forms are read into their records. Each form field fills the
// member of the same meaning: a field that was not sent keeps the member as it was, an empty one
// sets its zero value, names the record does not know are ignored. The ids (ID) and the set of
// chosen tags (ActiveTags) are the handler's alone and are never taken from a request, whatever
// letter case a submitted name uses. "is_active" accepts only the usual truth values; anything
// else is a binding error.
namespace admin {

const http::FormBinder<models::LoginForm>& LoginFormBinder();
const http::FormBinder<models::ChangePasswordForm>& ChangePasswordFormBinder();
const http::FormBinder<models::ArticleForm>& ArticleFormBinder();
const http::FormBinder<models::TagForm>& TagFormBinder();

}  // namespace admin
