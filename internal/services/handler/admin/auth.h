#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/admin/collaborators.h"

// Signing in and out of the administration area. The signed-in state is the access-token cookie
// alone: the server keeps no record of who is signed in.
namespace admin {

// "/admin/login", every method. GET shows the sign-in page; a POST with the right user name and
// password sets the access-token cookie and redirects to "/admin". A wrong password, an unknown
// user and a missing field give the same page, with "hasErrors" true.
http::Handler LoginHandler(std::shared_ptr<EnvService> env, std::shared_ptr<AuthService> auth,
                           std::shared_ptr<UserRepository> users);

// "/admin/logout", every method: replaces the cookie by an expired empty one and redirects to
// "/admin/login". A copy of the token stays valid until it expires.
http::Handler LogoutHandler(std::shared_ptr<EnvService> env);

}  // namespace admin
