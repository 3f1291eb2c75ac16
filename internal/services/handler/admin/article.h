#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/admin/collaborators.h"

// Article administration: the list, the add and edit forms with the article's tags, and
// deletion. Every change that succeeds empties the page cache, and only such a change does; the
// statements of one change run one after another without a transaction.
namespace admin {

// "/admin/", GET: every article, active or not, newest first.
http::Handler ArticleHandler(std::shared_ptr<ArticleRepository> articles);

// "/admin/article/add", every method. A valid POST whose URL no article has stores the article
// and links it to the chosen tags, then redirects to "/admin". The body is written in the posted
// "format": HTML (also when the form sends none) is stored as written; Markdown is stored
// rendered, its source beside it in the article's source.
http::Handler AddArticleHandler(std::shared_ptr<ArticleRepository> articles,
                                std::shared_ptr<TagRepository> tags,
                                std::shared_ptr<ArticleTagRepository> articleTags,
                                std::shared_ptr<ArticleSourceRepository> sources,
                                std::shared_ptr<CacheService> cache);

// "/admin/article/edit/:id<int>", every method; an unknown id is the not-found page. A valid
// POST stores the article, links the newly chosen tags and unlinks the dropped ones, then
// redirects to "/admin", or shows the saved form again when "action" asks to stay. The page shows
// a Markdown article's source while the stored body is the one rendered from it.
http::Handler EditArticleHandler(std::shared_ptr<ArticleRepository> articles,
                                 std::shared_ptr<TagRepository> tags,
                                 std::shared_ptr<ArticleTagRepository> articleTags,
                                 std::shared_ptr<ArticleSourceRepository> sources,
                                 std::shared_ptr<CacheService> cache);

// "/admin/article/delete/:id<int>", every method: GET asks for confirmation, POST removes the
// article's tag links and then the article, and redirects to "/admin".
http::Handler DeleteArticleHandler(std::shared_ptr<ArticleRepository> articles,
                                   std::shared_ptr<ArticleTagRepository> articleTags,
                                   std::shared_ptr<CacheService> cache);

}  // namespace admin
