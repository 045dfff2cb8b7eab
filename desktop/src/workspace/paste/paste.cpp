/*
 * Turns one paste key press into either a text box or an imported file on the board. `key_down`
 * filters the key, finds the pointer, reads the clipboard and branches by content: text goes to
 * `paste_text`, which finishes on the UI thread, while files and pictures go to `send`, which
 * prepares them in the background and returns to the UI thread to import. Places travel as board
 * view points, and an empty one means the default anchor. `send` converts its point to board
 * coordinates before the job starts. The pointer slot is the one piece of shared state and sits
 * behind a lock.
 */
#include "workspace/paste/paste.h"

#include <cmath>
#include <utility>
#include <variant>

#include "kit/text.h"
#include "native_services.h"
#include "scene/board/board.h"
#include "text_input/text_input.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::paste {

PointerSlot CHECK_POINTER;

// An empty `point` still fills the outer optional, which means "held, with the mouse off the
// window". `release` empties the outer one, and the real mouse counts again.
void PointerSlot::hold(std::optional<toolkit::Point> point) {
  std::lock_guard guard(lock_);
  value_ = point;
}

void PointerSlot::release() {
  std::lock_guard guard(lock_);
  value_.reset();
}

std::optional<std::optional<toolkit::Point>> PointerSlot::held() const {
  std::lock_guard guard(lock_);
  return value_;
}

bool pastes(const toolkit::Keystroke& keystroke) {
  return keystroke.key == "v" && keystroke.modifiers.control && !keystroke.modifiers.alt;
}

// For example "a\r\nb\rc" becomes "a\nb\nc", and "\r\r\n" becomes two line ends. The result is
// never longer than the input, so the one reservation is enough.
std::string normalize_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    // Skips the "\n" of a pair so that it does not count twice. The bound is tested first because
    // "\r" may be the last character.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

namespace {

// The centre of the part of the board the camera column leaves free.
toolkit::Point free_centre(const scene::Board& board) {
  // With a width of 1000 and an inset of 200 the centre is at 200 + 800 / 2 = 600, not 500.
  const float width = board.bounds.size.width;
  const float inset = board.left_inset;
  return {inset + (width - inset) / 2, board.bounds.size.height / 2};
}

// The half sizes are in board units and the result is in view points, so they are scaled by the
// zoom. With the free centre at (600, 300), half sizes of 180 and 35 and a zoom of 2, the corner
// is at (240, 230).
toolkit::Point anchor(const scene::Board& board, float half_width, float half_height) {
  const toolkit::Point centre = free_centre(board);
  const float zoom = board.model.zoom();
  return {centre.x - half_width * zoom, centre.y - half_height * zoom};
}

// The pointer in board view points when it lies on the board, edges included.
std::optional<toolkit::Point> pointer_on_board(const scene::Board& board, toolkit::Window& window) {
  std::optional<toolkit::Point> point;
  // A held slot replaces the mouse even when it holds no point; the native pointer is not asked in
  // that case.
  if (auto held = CHECK_POINTER.held()) {
    point = *held;
  } else if (auto native = native::pointer(window)) {
    point = toolkit::Point{native->first, native->second};
  }
  if (!point) return std::nullopt;
  const toolkit::Bounds& area = board.bounds;
  // Written as "not inside" so that a NaN coordinate, which fails every comparison, also counts as
  // off the board.
  if (!(point->x >= area.left() && point->x <= area.right() && point->y >= area.top() && point->y <= area.bottom())) {
    return std::nullopt;
  }
  // From window points to board view points: with the board's left edge at 100, a pointer at 350
  // becomes 250.
  return toolkit::Point{point->x - area.left(), point->y - area.top()};
}

}  // namespace

toolkit::Point text_anchor(const scene::Board& board) { return anchor(board, 180, 35); }
toolkit::Point file_anchor(const scene::Board& board) { return anchor(board, 210, 157.5f); }

void hint(const toolkit::Entity<scene::Board>& board, std::string message, toolkit::App& app) {
  board.update(app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) { shown.show_notice(std::move(message), cx); });
}

void key_down(View& view, const toolkit::KeyDownEvent& event, toolkit::Window& window, ViewContext& cx) {
  if (!pastes(event.keystroke)) return;
  const scene::Board& shown = view.board.read(cx.app());
  // Another element with the focus (a text box) takes its own paste.
  if (!window.is_focused(shown.focus)) return;
  // Placed after the key and focus tests, so other keys and other elements' pastes travel on, and
  // before the remaining tests, so a refused paste is still used up here.
  cx.app().stop_propagation();
  if (!shown.tools_enabled) {
    hint(view.board, kToolsOff, cx.app());
    return;
  }
  // Taken before the clipboard is read, so the place belongs to the moment of the key press.
  const std::optional<toolkit::Point> at = pointer_on_board(shown, window);
  std::optional<native::ClipboardContent> content = view.clipboard ? view.clipboard() : std::nullopt;
  if (!content) {
    hint(view.board, kNothing, cx.app());
    return;
  }
  // Each file becomes its own job. They are set apart by 24 view points down and right so that
  // they don't cover each other: the third lands 48 from the base on both axes. The base is
  // settled here, since the offsets need a real point even without a pointer.
  if (auto* files = std::get_if<native::ClipboardFiles>(&*content)) {
    const toolkit::Point base = at.value_or(file_anchor(view.board.read(cx.app())));
    float step = 0;
    for (auto& path : files->paths) {
      send(view, Source{Source::File{std::move(path)}}, toolkit::Point{base.x + step, base.y + step}, cx);
      step += kCascade;
    }
  } else if (auto* image = std::get_if<native::ClipboardImage>(&*content)) {
    // The place may still be empty here; `send` then falls back to the file anchor.
    send(view, Source{Source::Image{std::move(image->bytes)}}, at, cx);
  } else {
    paste_text(view, std::move(std::get<std::string>(*content)), at, window, cx);
  }
}

void paste_text(View& view, std::string text, std::optional<toolkit::Point> at, toolkit::Window& window, ViewContext& cx) {
  std::string normalized = normalize_lines(text);
  if (quro_core::kit::trim_unicode_white_space(normalized).empty()) {
    hint(view.board, kEmptyText, cx.app());
    return;
  }
  // Counts UTF-8 bytes after the line ends were joined, and exactly 16384 still passes. At three
  // bytes for a common Chinese character that is about 5461 characters.
  if (normalized.size() > kTextLimit) {
    hint(view.board, kLongText, cx.app());
    return;
  }
  view.board.update(cx.app(), [&](scene::Board& board, toolkit::Context<scene::Board>& inner) {
    const toolkit::Point point = at.value_or(text_anchor(board));
    // Remembered before the edit opens, so that pasting leaves the user's tool as it was if the
    // edit switches it.
    const scene::Tool tool = board.model.tool();
    board.begin_text(std::nullopt, quro_core::scene::model::XY{point.x, point.y}, window, inner);
    // The board refused (and said why) when no edit is open.
    if (!board.editor) return;
    board.editor->input.update(inner.app(), [&](input::TextInput& typed, input::TextInput::Context& in_input) {
      typed.set(toolkit::SharedString(std::move(normalized)), in_input);
    });
    board.commit_text(inner);
    if (board.model.tool() != tool) board.model.set_tool(tool);
    // `key_down` acts only while the board has the focus, so without this line a second paste in a
    // row could be passed over.
    window.focus(board.focus);
    inner.notify();
  });
}

// The checks run on the UI thread before any file is touched. Without a cloud scene the paste ends
// silently; the other refusals show a notice.
void send(View& view, Source source, std::optional<toolkit::Point> at, ViewContext& cx) {
  if (!view.cloud) return;
  if (!view.cloud->read(cx.app()).teacher) {
    hint(view.board, kTeacherOnly, cx.app());
    return;
  }
  if (!view.chrome || !view.chrome->connected) {
    hint(view.board, kNotConnected, cx.app());
    return;
  }
  const scene::Board& board = view.board.read(cx.app());
  const toolkit::Point point = at.value_or(file_anchor(board));
  const float zoom = board.model.zoom();
  // Board coordinates are the view point less the pan, divided by the zoom: with x at 500, a pan
  // of 100 and a zoom of 2 the result is 200.
  const auto pan = board.model.pan();
  // Fixed now: scrolling or zooming before the job ends does not move it.
  const quro_core::scene::model::XY placed{(point.x - pan.x) / zoom, (point.y - pan.y) / zoom};
  // One clock reading serves both the picture's name and the preparation, so the two agree.
  const auto now = cx.app().clock().wall();
  Preparing preparing{picture_name(now), paste_folder(), now};
  cx.spawn([source = std::move(source), preparing = std::move(preparing), placed](toolkit::WeakEntity<View> self,
                                                                                  toolkit::App& app) mutable -> toolkit::Task<void> {
      // The source and settings move into the job, so the background thread holds nothing of the
      // view.
      auto job = app.background_spawn(
          [source = std::move(source), preparing = std::move(preparing)]() mutable { return prepare(std::move(source), preparing); });
      quro_core::Result<std::filesystem::path> prepared = co_await std::move(job);
      (void)self.update(app, [&](View& shown, ViewContext& inner) {
        if (!prepared) {
          hint(shown.board, prepared.error(), inner.app());
          return;
        }
        // Tested again because the scene may have gone while the job ran.
        if (!shown.cloud) return;
        std::optional<quro_core::scene::model::XY> at_point;
        // A zoom of zero would make the division infinite or NaN. Such a place is left out, and
        // the import goes ahead without a point.
        if (std::isfinite(placed.x) && std::isfinite(placed.y)) at_point = placed;
        shown.cloud->update(inner.app(), [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& in_scene) {
          scene.import_local(*prepared, at_point, in_scene);
        });
      });
    }).detach();
}

}  // namespace workspace::paste
