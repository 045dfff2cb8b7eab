/*
 * Reads the revision, display list and paint count that the two-client checks compare, and
 * supplies their draw and their timed wait. The readers draw nothing themselves, so a paint count
 * read after a change is only as fresh as the last frame, which show_and_draw makes.
 */
#include "checks/room/board_check.h"

#include <utility>

#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"

namespace workspace::room::board_check {

using namespace std::chrono_literals;

const scene::Board& board_of(const RoomView& room, const toolkit::App& app) {
  return room.record().classroom.read(app).board.read(app);
}

toolkit::Entity<scene::Board> board_entity(const RoomView& room, const toolkit::App& app) {
  return room.record().classroom.read(app).board;
}

DisplayList display_list(const RoomView& room, const toolkit::App& app) {
  return room.record().cloud.read(app).replica.projection();
}

std::uint64_t revision(const RoomView& room, const toolkit::App& app) { return room.record().cloud.read(app).replica.revision; }

Snapshot snapshot(const RoomView& room, const toolkit::App& app) {
  return {revision(room, app), display_list(room, app), board_of(room, app).paint_count};
}

bool ready(const Room& room, toolkit::App& app) {
  return room.update(app, [&](RoomView& view, RoomView::Context&) { return view.smoke_ready(app); });
}

void show_and_draw(const Sides& sides, const Room& room, toolkit::App& app) {
  // One window serves both rooms, so the room must be chosen before the frame; the other way round
  // the frame could paint the other side's board.
  sides.show(room, app);
  if (!checks::frame(app, sides.window)) checks::stop("window not found");
}

std::string ids_text(const std::vector<quro_core::kit::Uuid>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ", ";
    text += ids[i].to_string();
  }
  return text + "]";
}

// This is no coroutine: `sides` is read before the task is returned, so only the App behind its
// pointer, which must not be null, has to outlive the wait.
toolkit::Task<quro_core::Result<void>> settle(const Sides& sides, std::int64_t limit_s,
                                              std::function<bool(toolkit::App&)> poll, std::string sentence) {
  toolkit::App& app = *sides.app;
  checks::Probe probe = [&app, poll = std::move(poll)]() -> quro_core::Result<bool> { return poll(app); };
  return checks::until(app, 50ms, limit_s, std::move(probe), std::move(sentence));
}

}  // namespace workspace::room::board_check
