// One board web object's live native view and what the board keeps of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/web/state.h"
#include "scene/web/view.h"
#include "toolkit/raster.h"

namespace scene::web {

// A page whose content process ended this many times without answering a
// reload with "connect" is left alone until it is opened again.
inline constexpr std::uint64_t kCrashLimit = 3;

struct Runtime {
  State state;  // the last state polled
  std::string address;
  WebKind kind;
  View view;
  std::shared_ptr<const toolkit::Raster> snapshot;  // painted while the view is hidden
  std::uint64_t mask_digest = 0;  // of the hole list last sent
  std::uint64_t pages = 0;        // deck pages the courseware announced; 0 not a deck
  bool muted = false;
  std::uint8_t percent = 100;
  bool loading = true;  // a load the board started that no "connect" answered yet
  bool shown = false;
  bool minimized = false;
  std::uint64_t crashes_unanswered = 0;  // crashes since the last "connect"
  bool stalled = false;                  // stopped reloading after too many crashes

  [[nodiscard]] bool courseware() const { return kind.type != WebKind::Type::Plain; }
};

}  // namespace scene::web
