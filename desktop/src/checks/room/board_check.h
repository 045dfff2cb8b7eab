// What the two-client board checks share: both room views of one class in
// one process, the window that draws whichever of them it is shown, the
// display list and snapshot they compare, and their poll that waits on the
// window's timers between window steps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "checks/harness/format.h"
#include "checks/harness/step.h"
#include "kit/result.h"
#include "scene/board/board.h"
#include "scene/replica/replica.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::board_check {

namespace scene_replica = quro_core::control::scene_replica;
using Room = toolkit::Entity<RoomView>;
using DisplayList = std::vector<scene_replica::Window>;

// Makes `room` the class the check's window draws, and notifies its root.
using Show = std::function<void(const Room& room, toolkit::App& app)>;

// What every two-client check is handed.
struct Sides {
  toolkit::App* app = nullptr;
  toolkit::AnyWindowHandle window;
  Room teacher;
  Room student;
  Show show;
};

// The room's confirmed scene revision, its display list and how often its
// board has painted.
struct Snapshot {
  std::uint64_t revision = 0;
  DisplayList list;
  std::uint64_t paints = 0;
};

const scene::Board& board_of(const RoomView& room, const toolkit::App& app);
toolkit::Entity<scene::Board> board_entity(const RoomView& room, const toolkit::App& app);
DisplayList display_list(const RoomView& room, const toolkit::App& app);
std::uint64_t revision(const RoomView& room, const toolkit::App& app);
Snapshot snapshot(const RoomView& room, const toolkit::App& app);
// `RoomView::smoke_ready` of `room`; a recorded room error stops the check.
bool ready(const Room& room, toolkit::App& app);

// Shows `room`, then lays the window out and paints it at once; a window
// that is gone stops the check with "window not found".
void show_and_draw(const Sides& sides, const Room& room, toolkit::App& app);

// "[a, b]": ids as hyphenated lower-case text.
// `body(App&)` in one update of the check's window.
template <class F>
auto in_window(const Sides& sides, toolkit::App& app, F&& body) {
  return checks::step(app, sides.window, [&](toolkit::Window&, toolkit::App& inner) { return body(inner); });
}

std::string ids_text(const std::vector<quro_core::kit::Uuid>& ids);

// Every 50 ms one `poll` (which draws and reads in window steps) until it
// holds; `sentence` once a
// false answer comes `limit_s` whole seconds or more after the start.
toolkit::Task<quro_core::Result<void>> settle(const Sides& sides, std::int64_t limit_s,
                                              std::function<bool(toolkit::App&)> poll, std::string sentence);

}  // namespace workspace::room::board_check
