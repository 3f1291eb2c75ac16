#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "images/images.h"

// What the public pages know about a picture from its address alone: an uploaded picture's
// address names its size and its variants, so a page can offer the browser every width and
// reserve the picture's place without reading the disk or the database.
namespace server {

// The path under which uploaded pictures are served.
inline constexpr std::string_view kMediaPath = "/media/";

// The uploaded picture an address stands for: "/media/<name>" with a name that images::Describe
// reads. Anything else (an address typed by hand, a variant's address, a query or another host)
// is no uploaded original.
std::optional<images::Stored> DescribeMediaAddress(std::string_view address);

// "mediasrcset": the srcset candidates of the picture in type ("image/webp", or "" for the
// original's own type), narrowest first, each once, as "/media/a-480.jpg 480w, ...". The empty
// text for an address that is no uploaded original or a type that it has no files of.
std::string MediaSrcset(std::string_view address, std::string_view type);

// "mediawidth", "mediaheight": the original's size, 0 for an address that is no uploaded original.
std::int64_t MediaWidth(std::string_view address);
std::int64_t MediaHeight(std::string_view address);

// "medialargest": the widest WebP file of the picture, for the social networks' cards; any other
// address comes back as it is.
std::string MediaLargest(std::string_view address);

// The width of the article text's column, for the sizes of the pictures in it (the article
// template and the editor's script say the same).
inline constexpr std::string_view kTextColumnSizes =
    "(min-width: 1132px) 736px, (min-width: 1040px) calc(100vw - 396px), (min-width: 793px) 753px, "
    "calc(100vw - 40px)";

// The markup of an uploaded picture inside an article's text: the picture with its size (no jump
// while the page loads) and its WebP widths for the text's column, loaded when it is scrolled to,
// as the editor writes it into an HTML article. nullopt for an address that is no uploaded
// original. `alt` and `title` come escaped for an attribute value.
std::optional<std::string> MediaPictureMarkup(std::string_view address, std::string_view alt,
                                              std::string_view title);

}  // namespace server
