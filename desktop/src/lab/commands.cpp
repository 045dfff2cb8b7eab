/*
 * Turns clicks on the lab's controls into calls on the studio, its host or the board. Media
 * commands send the host a request and, where a scene belongs to it, switch the studio to that
 * scene; the toggles read the host's snapshot first, because no on/off state is kept here. Board
 * commands change `board.model` and invalidate the board, or use Board's own methods for the view,
 * the pages and the documents.
 */
#include "lab/commands.h"

#include <utility>

#include "lab/snapshot.h"
#include "lab/test_page.h"
#include "rtc_auth.h"

namespace lab::commands {

namespace {

using quro_core::model::Tool;

// The switch of a toggle: off when the host says it is on, on otherwise
// (also when the host says nothing usable).
bool flipped(const nlohmann::json& snapshot, std::string_view key) {
  // `get<bool>` throws on a JSON value of another type, so the type is tested first.
  const auto& value = key_of(snapshot, key);
  return value.is_boolean() ? !value.get<bool>() : true;
}

// Scales about the middle of the board: with bounds of 800 by 600 the fixed point is (400, 300).
// `kZoomIn` times `kZoomOut` is about 1, so a step in and a step out cancel.
void zoom(Board& board, float factor, toolkit::Context<Board>& cx) {
  board.model.zoom_at({board.bounds.size.width / 2, board.bounds.size.height / 2}, factor);
  board.invalidate(cx);
}

}  // namespace

// Works only while the host reports phase 0. An empty answer means the prompt was cancelled and
// changes nothing; a refused name keeps the old room and only sets the notice.
void room(Studio& studio, toolkit::Window&, Studio::Context&) {
  if (!integer_is(studio.host.status(), "phase", 0)) return;
  const std::string answer = studio.host.prompt(0, studio.room);
  if (answer.empty()) return;
  if (quro_core::rtc_auth::valid_room(answer)) {
    studio.room = answer;
    studio.notice.clear();
  } else {
    studio.notice = std::string(kRoomRefused);
  }
}

void join_camera(Studio& studio, toolkit::Window&, Studio::Context&) { studio.join(false); }
void join_synthetic(Studio& studio, toolkit::Window&, Studio::Context&) { studio.join(true); }

void mic(Studio& studio, toolkit::Window&, Studio::Context&) { studio.host.mic(flipped(studio.host.status(), "mic")); }

void camera(Studio& studio, toolkit::Window&, Studio::Context&) {
  studio.host.camera(flipped(studio.host.status(), "camera"));
}

void leave(Studio& studio, toolkit::Window&, Studio::Context&) { studio.host.leave(); }

void scene_board(Studio& studio, toolkit::Window&, Studio::Context&) { studio.show(0); }

void scene_video(Studio& studio, toolkit::Window&, Studio::Context&) {
  studio.show(1);
  // Action 0 toggles between play and pause, so it is sent only when the video is not playing;
  // otherwise a click on this scene would pause a running video.
  if (!flag(studio.host.status(), "videoPlaying")) studio.host.player_action(0);
}

void scene_web(Studio& studio, toolkit::Window&, Studio::Context&) { studio.show(2); }

void open_video(Studio&, toolkit::Window& window, Studio::Context& cx) { pick_video(window, cx); }

void open_web(Studio& studio, toolkit::Window&, Studio::Context&) {
  const std::string answer = studio.host.prompt(1, example_page());
  // Cancelled: both the loaded page and the scene stay as they are.
  if (answer.empty()) return;
  studio.host.load_web(answer);
  studio.show(2);
}

void web_demo(Studio& studio, toolkit::Window&, Studio::Context&) {
  studio.host.load_web(kTestPage);
  studio.show(2);
}

void web_back(Studio& studio, toolkit::Window&, Studio::Context&) { studio.host.browser_action(1); }

void pen(Board& board, toolkit::Context<Board>& cx) {
  board.model.set_tool(Tool::Pen);
  board.invalidate(cx);
}

void select(Board& board, toolkit::Context<Board>& cx) {
  board.model.set_tool(Tool::Select);
  board.invalidate(cx);
}

void pan(Board& board, toolkit::Context<Board>& cx) {
  board.model.set_tool(Tool::Pan);
  board.invalidate(cx);
}

void undo(Board& board, toolkit::Context<Board>& cx) {
  board.invalidate(cx);
  board.model.current().undo();
}

void redo(Board& board, toolkit::Context<Board>& cx) {
  board.invalidate(cx);
  board.model.current().redo();
}

void clear(Board& board, toolkit::Context<Board>& cx) {
  board.invalidate(cx);
  board.model.current().clear();
}

void thin(Board& board, toolkit::Context<Board>& cx) {
  board.invalidate(cx);
  board.model.width = kThin;
}

void thick(Board& board, toolkit::Context<Board>& cx) {
  board.invalidate(cx);
  board.model.width = kThick;
}

void stress(Board& board, toolkit::Context<Board>& cx) {
  board.invalidate(cx);
  board.model.stress();
}

void zoom_out(Board& board, toolkit::Context<Board>& cx) { zoom(board, kZoomOut, cx); }
void zoom_in(Board& board, toolkit::Context<Board>& cx) { zoom(board, kZoomIn, cx); }

void fit(Board& board, toolkit::Context<Board>& cx) { board.reset_view(cx); }

// No path makes the background load take `pdf::Source::demo()`.
void demo_pdf(Board& board, toolkit::Context<Board>& cx) { board.open_pdf(std::nullopt, cx); }

// The page index is unsigned, so page 0 is kept at 0 rather than wrapping round to a huge number.
void previous(Board& board, toolkit::Context<Board>& cx) {
  const std::size_t now = board.model.page();
  board.page(now == 0 ? 0 : now - 1, cx);
}

void next(Board& board, toolkit::Context<Board>& cx) { board.page(board.model.page() + 1, cx); }

// Takes the studio rather than the board, so it opens the board's update itself and notifies both.
void swatch(Studio& studio, std::uint32_t color, Studio::Context& cx) {
  studio.board.update(cx, [color](Board& board, toolkit::Context<Board>& inner) {
    board.invalidate(inner);
    board.model.color = color;
    inner.notify();
  });
  cx.notify();
}

void open_pdf(Studio& studio, toolkit::Window& window, Studio::Context& cx) { pick_pdf(window, studio.board, cx); }

}  // namespace lab::commands
