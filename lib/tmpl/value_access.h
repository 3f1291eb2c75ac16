#pragma once

#include <memory>

#include "tmpl/value.h"

namespace tmpl {

// Ways of making values that only the engine itself may use.
class ValueAccess {
 public:
  // A map value that refers to m without owning it (no allocation, no reference count): the
  // page's data as the dot of one execution. m must outlive the value and every copy of it.
  static Value BorrowMap(const Map& m) {
    return Value(Value::Data(std::shared_ptr<const Map>(std::shared_ptr<const Map>(), &m)));
  }
};

}  // namespace tmpl
