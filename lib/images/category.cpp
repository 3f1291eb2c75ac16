/*
 * Turns the module's Errc values into std::error_code, with a fixed English text for each.
 */
#include "images/images.h"

namespace images {
namespace {

class ImagesCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "images"; }
  std::string message(int value) const override {
    switch (static_cast<Errc>(value)) {
      case Errc::kNotAPicture:
        return "not an accepted picture";
      case Errc::kTooLarge:
        return "too many bytes";
      case Errc::kUndecodable:
        return "undecodable or too many pixels";
      case Errc::kStorage:
        return "media directory not writable";
    }
    // Reached for a number outside Errc, since an error_code can hold any int.
    return "unknown images error";
  }
};

}  // namespace

// Categories compare by address, so one static object must serve every caller.
const std::error_category& Category() {
  static const ImagesCategory category;
  return category;
}

std::error_code make_error_code(Errc e) { return {static_cast<int>(e), Category()}; }

}  // namespace images
