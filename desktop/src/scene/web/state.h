// A native web object's state as it reports it: a JSON object with the
// keys below (each optional, unknown keys ignored) or an array of the nine
// values in this order. Text of any other form gives the default state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scene::web {

struct State {
  bool ready = false;        // loaded; false again after a crash
  bool interactive = false;  // the view takes the mouse now
  bool shown = false;        // the view is visible now
  std::uint64_t frames = 0;  // snapshots taken
  bool nonblank = false;     // the latest snapshot shows something
  std::uint64_t crashes = 0; // web content processes that ended
  std::string error;         // latest load or crash error
  std::string title;
  std::string url;

  friend bool operator==(const State&, const State&) = default;
};

State read_state(std::string_view text);

}  // namespace scene::web
