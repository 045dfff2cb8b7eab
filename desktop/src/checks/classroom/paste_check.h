// The built-in check of the paste flow and the tools the paste checks
// share. `smoke` drives a real classroom window through the real
// clipboard: it pastes two lines of text over the board at a held pointer,
// then pastes into an open text box, and prints
// "PASTE_UI_OK text=true text_box_keeps_paste=true tool_kept=true".
//
// A failed step ends the check with one English sentence, but only after
// the person's clipboard item is back and the pointer slot let go.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/result.h"
#include "toolkit/app.h"
#include "toolkit/geometry.h"
#include "toolkit/task.h"
#include "toolkit/window.h"

namespace workspace::classroom {
class ClassroomView;
}

namespace workspace::paste::check {

inline constexpr const char* kMarker = "PASTE_UI_OK text=true text_box_keeps_paste=true tool_kept=true";

// The whole check; the failure sentence when a step does not hold.
quro_core::Result<void> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                            toolkit::Entity<classroom::ClassroomView> view);
// `run`, then the marker line, or a stop with its sentence.
toolkit::Task<void> smoke(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<classroom::ClassroomView> view);

// Draws the window and asks `condition` every 60 ms until it holds; fails
// with `sentence` at the first answer after which `limit_s` whole seconds
// have passed since the start.
using Condition = std::function<bool(toolkit::Window&, toolkit::App&)>;
toolkit::Task<quro_core::Result<void>> until(toolkit::App& app, toolkit::AnyWindowHandle window, std::string sentence,
                                             std::int64_t limit_s, Condition condition);

// The PNG of a checkerboard of 64 px squares, RGB(230, 152, 123) where
// ⌊x ÷ 64⌋ + ⌊y ÷ 64⌋ is odd and RGB(36, 52, 73) where it is even.
quro_core::Result<std::vector<std::uint8_t>> screenshot(std::uint32_t width, std::uint32_t height);

// Makes the paste hook take this window point (none: off the window).
void hold_pointer(std::optional<toolkit::Point> point);

}  // namespace workspace::paste::check
