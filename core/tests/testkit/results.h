// Reading results in test expectations.
#pragma once

#include <string>

#include "kit/result.h"

namespace quro_test {

// The failure's message, or "(succeeded)" so that a success never passes
// for an expected message, not even for the empty one.
template <class T>
std::string message_of(const quro_core::Result<T>& result) {
  return result ? std::string("(succeeded)") : result.error();
}

}  // namespace quro_test
