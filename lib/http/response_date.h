#pragma once

#include <chrono>
#include <string_view>

// Internal to the framework: the Date field of every answer.
namespace http {

// The IMF-fixdate text of `now`, formatted once per second and thread: every answer carries a
// Date, and formatting it per request would cost more than the rest of a cached page's header.
// The view stays valid until the calling thread asks for another second.
std::string_view ResponseDate(std::chrono::system_clock::time_point now);

}  // namespace http
