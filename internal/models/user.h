#pragma once

#include <cstdint>
#include <string>

#include "timeutil/zoned_time.h"

namespace models {

// One row of the user table.
struct User {
  std::int64_t ID = 0;
  std::string Username;           // the sign-in name, matched exactly
  std::string Password;           // the bcrypt hash, never the password itself
  timeutil::ZonedTime CreatedAt;  // set by the database, never written by the system
  timeutil::ZonedTime UpdatedAt;  // when the password last changed

  friend bool operator==(const User&, const User&) = default;
};

}  // namespace models
