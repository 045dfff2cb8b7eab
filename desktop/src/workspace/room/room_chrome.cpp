// The room view's side of the session chrome: it gathers what the builders
// read besides the room state (its own flags, the media session, the local
// recording and its upload, the board's size, the wall time).
#include "kit/json_access.h"
#include "workspace/room/room_view.h"

namespace workspace::room {

StarTable RoomView::stars() const { return star_table(state.room); }

ChromeInputs RoomView::chrome_inputs(float scale, const toolkit::App& app) const {
  ChromeInputs inputs;
  inputs.command_error = error;
  inputs.media_notice = media_notice.text();
  inputs.media_stalled = media_notice.stalled();
  inputs.grant_pending = grant_pending;
  inputs.media_wanted = media_wanted;
  inputs.media_idle = !owns_media(app) || media.read(app).phase() == 0;
  inputs.media_in_room = owns_media(app) && media.read(app).phase() == 2;
  inputs.panel = panel;
  inputs.recording.running = recording.file.has_value();
  inputs.recording.lines = recording.lines;
  inputs.recording.failed = recording.failed_at.has_value();
  inputs.recording.error = recording.notice;
  inputs.recording.upload = quro_core::control::recordings::pending();
  if (const auto board = live_board(classroom.read(app))) {
    const auto& bounds = board->read(app).bounds;
    inputs.board_width = bounds.size.width;
    inputs.board_height = bounds.size.height;
  }
  inputs.scale = scale;
  inputs.now = app.clock().wall();
  inputs.seen_present = seen_present;
  return inputs;
}

classroom::SessionChrome RoomView::session_chrome(float scale, const toolkit::App& app) const {
  return build_chrome(state, stars(), chrome_inputs(scale, app));
}

}  // namespace workspace::room
