// The room view's local recording: each keep-awake tick hands the room
// state, the board's place in the class window and the call's network
// figures to the recording.
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

namespace rec = ::workspace::room::recording;

// The board's bounds in the class window, points; empty while the class
// screen has no board view.
rec::Area board_area(const toolkit::Entity<classroom::ClassroomView>& classroom, toolkit::App& app) {
  const auto board = live_board(classroom.read(app));
  if (!board) return {};
  const auto& bounds = board->read(app).bounds;
  return rec::Area{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}

}  // namespace

void RoomView::drive_recording(toolkit::Window& window, Context& cx) {
  auto& app = cx.app();
  // Read in place: the status is a large document, and this runs twice a
  // second for the whole class.
  const nlohmann::json& status = media.read(app).state;
  const rec::Tick tick{state,        board_area(classroom, app), window.scale_factor(), connection->origin(),
                       status,       app.clock().now(),          app.clock().wall(),    rec::directory()};
  rec::Effects effects{*recorder, uploads, [this] { return connection->client(); }, [&app] { return app.clock().wall(); },
                       recording_report, recording_finisher};
  rec::drive(recording, tick, window, effects);
}

void RoomView::stop_recording(toolkit::App& app) {
  rec::Effects effects{*recorder, uploads, [this] { return connection->client(); }, [&app] { return app.clock().wall(); },
                       recording_report, recording_finisher};
  rec::stop(recording, effects);
}

void RoomView::record_lines(std::uint32_t lines, toolkit::App& app) {
  rec::Effects effects{*recorder, uploads, [this] { return connection->client(); }, [&app] { return app.clock().wall(); },
                       recording_report, recording_finisher};
  rec::choose_lines(recording, lines, rec::directory(), effects);
}

}  // namespace workspace::room
