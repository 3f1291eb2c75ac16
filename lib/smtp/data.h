#pragma once

#include <string>
#include <string_view>

namespace smtp {

// The message as the payload of the DATA command (RFC 5321 section 4.5.2): every line end, be it
// CRLF, a lone LF or a lone CR, goes out as CRLF; a line that begins with "." gets a second one;
// the payload ends with the line ".". Since no lone CR or LF survives, no message text can make a
// receiver see the end of the data early (SMTP smuggling).
std::string EncodeData(std::string_view message);

}  // namespace smtp
