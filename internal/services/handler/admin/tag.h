#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/admin/collaborators.h"

// Tag administration: the list, the add and edit forms, and deletion. Every change that
// succeeds empties the page cache, and only such a change does.
namespace admin {

// "/admin/tag", GET: every tag, in the order the repository gives them.
http::Handler TagHandler(std::shared_ptr<TagRepository> tags);

// "/admin/tag/add", every method. A valid POST whose URL no tag has stores the tag and
// redirects to "/admin/tag".
http::Handler AddTagHandler(std::shared_ptr<TagRepository> tags,
                            std::shared_ptr<CacheService> cache);

// "/admin/tag/edit/:id<int>", every method. The form starts from the stored tag, so a POST that
// leaves a field out keeps its stored value.
http::Handler EditTagHandler(std::shared_ptr<TagRepository> tags,
                             std::shared_ptr<CacheService> cache);

// "/admin/tag/delete/:id<int>", every method: GET tells whether articles use the tag, POST
// removes it (their links go with it) and redirects to "/admin/tag".
http::Handler DeleteTagHandler(std::shared_ptr<TagRepository> tags,
                               std::shared_ptr<CacheService> cache);

}  // namespace admin
