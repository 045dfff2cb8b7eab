// The lab's own web page: an answer field, a counter button, a moving dot
// and a block tall enough to scroll, which the embed check types into,
// clicks and scrolls.
#pragma once

#include <string_view>

namespace lab {

extern const std::string_view kTestPage;

}  // namespace lab
