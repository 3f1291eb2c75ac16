/*
 * Builds the name from 24 independent draws of 0 to 15, each indexing the hex digits.
 */
#include "pgnotify/instance_id.h"

#include <random>

namespace pgnotify {

std::string NewInstanceId() {
  std::random_device random;
  std::uniform_int_distribution<unsigned> digit(0, 15);
  std::string id;
  for (int i = 0; i < 24; ++i) id += "0123456789abcdef"[digit(random)];
  return id;
}

}  // namespace pgnotify
