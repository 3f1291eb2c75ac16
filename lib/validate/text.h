#pragma once

#include <string_view>

namespace validate {

// Whether text is valid UTF-8 without a NUL byte: what a text column of a UTF-8 database accepts.
// Form fields and route parameters may hold any bytes; checking them here turns a value the
// database would refuse with an encoding error (or the client library before it, for NUL) into
// an answer the visitor can read, before anything is sent.
bool IsStorableText(std::string_view text);

}  // namespace validate
