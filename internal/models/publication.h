#pragma once

#include <chrono>

#include "internal/models/article.h"

namespace models {

// Where an article stands for its readers. Readers see every active article (the public lists
// and pages do not look at the date), so a future date only marks an article as planned; an
// inactive article is a draft whatever its date.
enum class Publication { kPublished, kScheduled, kDraft };

inline Publication PublicationOf(const Article& article,
                                 std::chrono::system_clock::time_point now) {
  if (!article.IsActive) return Publication::kDraft;
  // Publication dates are midnight UTC of their day: an article dated today is published. The
  // clock's nanoseconds would overflow for dates past 2262; the date's microseconds do not.
  if (article.PublishTime.instant > std::chrono::time_point_cast<std::chrono::microseconds>(now)) {
    return Publication::kScheduled;
  }
  return Publication::kPublished;
}

}  // namespace models
