// Reading results in test expectations.
#pragma once

#include <string>

#include "kit/result.h"

namespace quro_test {

// The service client's text for an answer it cannot read, spelt out here so
// that a change of the text fails the tests.
inline constexpr const char* kBadFormat = "服务返回的数据格式不正确";

// The failure's message, or "(succeeded)" so that a success never passes
// for an expected message, not even for the empty one.
template <class T>
std::string message_of(const quro_core::Result<T>& result) {
  return result ? std::string("(succeeded)") : result.error();
}

}  // namespace quro_test
