#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/admin/collaborators.h"

namespace admin {

// "/admin/user/change-password", every method: the password form of the signed-in user (named by
// the "name" claim of the verified token). A new password must be UTF-8 text of at least 10
// characters within bcrypt's 72 bytes (see auth::NewPasswordProblem); otherwise the page names
// the rule that failed. A POST with the right old password stores the hash of the new one, voids
// every token of the account issued until then (other devices and instances included), gives
// this browser a fresh token and redirects to "/admin"; a wrong old password shows "Неверный
// старый пароль".
http::Handler ChangePassword(std::shared_ptr<const EnvService> env,
                             std::shared_ptr<AuthService> auth,
                             std::shared_ptr<UserRepository> users,
                             std::shared_ptr<TokenRevocations> revocations);

}  // namespace admin
