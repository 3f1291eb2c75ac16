#include "internal/dto/article.h"

namespace dto {

tmpl::Value ToTemplateValue(const Article& article) {
  return tmpl::Record{
      {"ID", article.ID},
      {"URL", article.URL},
      {"Title", article.Title},
      {"PublishTime", article.PublishTime},
      {"Text", article.Text},
      {"Image", article.Image},
      {"MetaKeywords", article.MetaKeywords},
      {"MetaDescription", article.MetaDescription},
  };
}

tmpl::Value ToTemplateValue(const ArticlePreview& preview) {
  return tmpl::Record{
      {"ID", preview.ID},
      {"URL", preview.URL},
      {"Title", preview.Title},
      {"PublishTime", preview.PublishTime},
      {"PreviewText", preview.PreviewText},
      {"Image", preview.Image},
  };
}

}  // namespace dto
