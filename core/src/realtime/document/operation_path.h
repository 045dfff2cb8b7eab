// Operation paths: "/"-separated segments such as "control/hand.set" or
// "ink/{id}/placement". Internal to the reducer and the operation summaries.
#pragma once

#include <string_view>
#include <vector>

namespace quro_core::realtime {

// The segments between every "/", empty ones included: "" gives one empty
// segment, "a//b" three.
[[nodiscard]] inline std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  for (;;) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace quro_core::realtime
