// Who may work in a courseware page on this machine: operate (the page
// takes the mouse) or watch (shown, never taking the mouse).
#pragma once

#include <cstdint>

namespace scene::web {

enum class Access : std::uint8_t { Watch = 0, Operate = 1 };

// The page, the page count and operability of a courseware deck.
struct Deck {
  std::uint64_t page = 1;  // 1-based
  std::uint64_t pages = 1;
  bool operable = false;
  friend bool operator==(const Deck&, const Deck&) = default;
};

}  // namespace scene::web
