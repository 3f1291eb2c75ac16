#pragma once

#include <string>

namespace pgnotify {

// A random name for this process, 24 hex digits, for the payloads it sends on a channel: every
// instance on the database hears its own notifications too, and tells them from the others' by
// this name.
std::string NewInstanceId();

}  // namespace pgnotify
