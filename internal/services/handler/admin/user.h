#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/admin/collaborators.h"

namespace admin {

// "/admin/user/change-password", every method: the password form of the signed-in user (named by
// the "name" claim of the verified token). A POST with the right old password stores the hash of
// the new one and redirects to "/admin"; a wrong old password shows "Неверный старый пароль".
// Tokens issued before stay valid.
http::Handler ChangePassword(std::shared_ptr<AuthService> auth,
                             std::shared_ptr<UserRepository> users);

}  // namespace admin
