#pragma once

#include <cstddef>
#include <memory>

#include "errors/errors.h"
#include "http/context.h"
#include "http/handler.h"
#include "internal/services/handler/admin/collaborators.h"

// The media page of the administration: uploading pictures, the list of the stored ones, and
// their deletion.
namespace admin {

// The body limit of the upload route: a picture of up to 25 MiB and the multipart around it. The
// other routes keep theirs.
inline constexpr std::size_t kMediaBodyLimit = 26u << 20;

// "/admin/media". GET: the stored pictures, newest first. POST: stores every multipart part
// named "file". Asked with "Accept: application/json", the answer is 201 and the first picture
// as JSON ({"url", "width", "height", "variants": [{"url", "width", "type"}]}, with "files"
// listing all of them when there were several); otherwise a redirect (303) to the page with the
// notice "Изображение загружено". A refused file answers its status (400, 413, 415, 422) with the
// Russian reason, as {"error": ...} or on the media page; the files of the request before it stay
// stored, nothing of it does.
// A body that is no form (not multipart/form-data), or a malformed one, is refused the same way
// when JSON was asked for, with a Russian reason; otherwise it stays the framework's error.
http::Handler MediaHandler(std::shared_ptr<MediaLibrary> library);

// An upload asked for JSON that the engine refused before the route ran, its body being over
// kMediaBodyLimit: answers 413 and {"error": reason} in Russian, so that the editor can say why,
// and true. False for every other request or error, which the central error handler answers as
// before.
bool AnswerRefusedUpload(http::Context& ctx, const errors::Error& error);

// "/admin/media/delete/:name", GET and POST, for the name of a stored original. GET asks first and
// names the articles whose picture field or body holds the picture's hash; POST removes every file
// of the picture, empties the page cache (of every instance) and redirects to "/admin/media".
http::Handler DeleteMediaHandler(std::shared_ptr<MediaLibrary> library,
                                 std::shared_ptr<ArticleRepository> articles,
                                 std::shared_ptr<CacheService> cache);

}  // namespace admin
