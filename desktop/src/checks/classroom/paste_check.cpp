/*
 * Drives the paste flow on a live window and reports the first step that does not hold. run saves
 * the clipboard, lets steps do the pasting and checking, then puts the clipboard and pointer slot
 * back before it looks at the result. smoke turns that result into a marker line or a stop. until
 * and screenshot are separate helpers for waiting on a condition and for making a test picture.
 * Clipboard, held pointer, focus and tool in hand are shared state, so the order of the steps
 * matters.
 */
#include "checks/classroom/paste_check.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "checks/harness/stop.h"
#include "scene/board/board.h"
#include "scene/web/picture.h"
#include "text_input/text_input.h"
#include "toolkit/driver.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/paste/paste.h"
#include "workspace/paste/picture_codecs.h"

namespace workspace::paste::check {

using quro_core::fail;
using quro_core::Result;
namespace model = quro_core::scene::model;

namespace {

// The copy has a CRLF line break and the board text must have a bare LF, so the check also covers
// line-ending conversion.
constexpr std::string_view kCopiedText = "粘贴的文字\r\n第二行";
constexpr std::string_view kPastedText = "粘贴的文字\n第二行";
constexpr std::string_view kBoxText = "插入";
// An offset from the board's top-left corner: steps adds the board's place to get the window
// point, and uses the bare offset to work out where the text should land.
constexpr toolkit::Point kHeld{320, 260};
constexpr toolkit::Point kBoxPoint{200, 420};

const char* tool_name(scene::Tool tool) {
  switch (tool) {
    case scene::Tool::Pen:
      return "Pen";
    case scene::Tool::Eraser:
      return "Eraser";
    case scene::Tool::Text:
      return "Text";
    case scene::Tool::Select:
      return "Select";
    case scene::Tool::Pan:
      return "Pan";
    case scene::Tool::BoxSelect:
      return "BoxSelect";
  }
  return "?";
}

std::size_t text_objects(const scene::Board& board) {
  std::size_t count = 0;
  for (const auto& object : board.model.doc.objects) count += std::holds_alternative<model::Text>(object.content) ? 1 : 0;
  return count;
}

// Runs `f(window, board, board context)` in one update of the window and the board.
template <class F>
Result<void> on_board(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<scene::Board>& board, F f) {
  // The result tells only whether the window update worked. What f finds has to leave through its
  // captures.
  return window.update(app, [&](toolkit::Window& shown, toolkit::App& inner) {
    board.update(inner, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) { f(shown, b, cx); });
  });
}

// The steps; a failure leaves the clipboard and the pointer slot to the caller.
Result<void> steps(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<classroom::ClassroomView>& view) {
  toolkit::Driver driver(app, window);
  const toolkit::Entity<scene::Board> board = view.read(app).board;

  // Text over the board at the held pointer.
  app.write_to_clipboard(toolkit::ClipboardItem::plain_text(std::string(kCopiedText)));
  const toolkit::Bounds area = board.read(app).bounds;
  // Clipboard, pointer and focus must all be set before the keystroke, since the paste reads its
  // text and place from the first two and the key goes to the focused element.
  hold_pointer(toolkit::Point{area.left() + kHeld.x, area.top() + kHeld.y});
  if (auto focused = on_board(app, window, board, [](toolkit::Window& shown, scene::Board& b, auto&) { shown.focus(b.focus); });
      !focused) {
    return focused;
  }
  const std::size_t texts_before = text_objects(board.read(app));
  if (auto sent = driver.send_keystrokes("cmd-v"); !sent) return sent;
  {
    const scene::Board& b = board.read(app);
    const model::BoardObject* pasted = nullptr;
    // The search runs from the back, so texts already on the board are passed over in favour of
    // the newest. The count check below then proves that exactly one was added.
    for (auto it = b.model.doc.objects.rbegin(); it != b.model.doc.objects.rend(); ++it) {
      if (std::holds_alternative<model::Text>(it->content)) {
        pasted = &*it;
        break;
      }
    }
    if (pasted == nullptr) return fail(std::string("no pasted text"));
    if (text_objects(b) != texts_before + 1) return fail(std::string("the pasted text was not put on the board"));
    const auto& text = std::get<model::Text>(pasted->content).text;
    if (text != kPastedText) return fail(fmt::format("the pasted text reads {:?}, not {:?}", text, kPastedText));
    const auto frame = b.model.doc.frame(*pasted);
    const float zoom = b.model.zoom();
    const auto pan = b.model.pan();
    // Turns the board-local pixel into board units by undoing pan and zoom. With pan (20, 10) and
    // zoom 2, the held point (320, 260) becomes (150, 125).
    const model::XY expected{(kHeld.x - pan.x) / zoom, (kHeld.y - pan.y) / zoom};
    // The tests are written as a negated less-than so that a NaN position fails too.
    if (!frame || !(std::fabs(frame->position.x - expected.x) < 1) || !(std::fabs(frame->position.y - expected.y) < 1)) {
      const std::string found = frame ? fmt::format("({}, {})", frame->position.x, frame->position.y) : std::string("no frame");
      return fail(fmt::format("the text is not at the pointer: {} vs ({}, {})", found, expected.x, expected.y));
    }
    if (b.editor) return fail(std::string("the pasted text was left open for typing"));
    // Nothing above selects a tool, so the check expects a board that already has the pen in hand
    // when it starts.
    if (b.model.tool() != scene::Tool::Pen) {
      return fail(fmt::format("pasting text changed the tool in hand: {} vs {}", tool_name(b.model.tool()), tool_name(scene::Tool::Pen)));
    }
    auto kept = window.update(app, [&](toolkit::Window& shown, toolkit::App&) { return shown.is_focused(b.focus); });
    // Two separate failures: the window could not be updated, or it could and the board was not
    // focused.
    if (!kept) return fail(kept.error());
    if (!*kept) return fail(std::string("the board lost the keyboard"));
  }

  // A paste into an open text box stays in the box.
  if (auto opened = on_board(app, window, board,
                             [](toolkit::Window& shown, scene::Board& b, toolkit::Context<scene::Board>& cx) {
                               b.model.set_tool(scene::Tool::Text);
                               b.begin_text(std::nullopt, model::XY{kBoxPoint.x, kBoxPoint.y}, shown, cx);
                             });
      !opened) {
    return opened;
  }
  app.write_to_clipboard(toolkit::ClipboardItem::plain_text(std::string(kBoxText)));
  // Draws a frame with the open text box in it before the key is sent.
  if (auto drawn = window.update(app, [](toolkit::Window& shown, toolkit::App&) { shown.draw(); }); !drawn) return drawn;
  // Counted after the box is open, so an object that opening it may add is not blamed on the
  // paste.
  const std::size_t objects_before = board.read(app).model.doc.objects.size();
  if (auto sent = driver.send_keystrokes("cmd-v"); !sent) return sent;
  {
    const scene::Board& b = board.read(app);
    if (!b.editor) return fail(std::string("the text box closed"));
    const std::string typed(b.editor->input.read(app).content.view());
    if (typed != kBoxText) return fail(fmt::format("the text box did not take the paste: {:?}", typed));
    const std::size_t objects_after = b.model.doc.objects.size();
    if (objects_after != objects_before) {
      return fail(fmt::format("a paste into a text box added to the board: {} vs {}", objects_after, objects_before));
    }
  }
  // Closes the box and puts the pen back, which leaves the board with the tool the first paste
  // expected.
  return on_board(app, window, board, [](toolkit::Window&, scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.commit_text(cx);
    b.model.set_tool(scene::Tool::Pen);
    cx.notify();
  });
}

}  // namespace

void hold_pointer(std::optional<toolkit::Point> point) { CHECK_POINTER.hold(point); }

Result<void> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<classroom::ClassroomView> view) {
  // Must be read before steps, which overwrites the clipboard twice. An item is written back only
  // if there was one to read.
  const std::optional<toolkit::ClipboardItem> saved = app.read_from_clipboard();
  Result<void> done = steps(app, window, view);
  // The person's copy comes back whether or not the steps held.
  CHECK_POINTER.release();
  if (saved) app.write_to_clipboard(*saved);
  if (!done) return done;
  // The picture is an extra for a person to look at: it is taken only after all steps held, and a
  // failed capture does not fail the check.
  if (const char* folder = std::getenv("KELU_UI_SHOT_DIR"); folder != nullptr) {
    (void)window.update(app, [&](toolkit::Window& shown, toolkit::App&) {
      shown.refresh();
      shown.draw();
      (void)scene::web::capture(shown, fmt::format("{}/paste-board.png", folder));
    });
  }
  return quro_core::ok();
}

toolkit::Task<void> smoke(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<classroom::ClassroomView> view) {
  Result<void> done = run(app, window, std::move(view));
  // Relies on stop not returning; otherwise the marker would be printed after a failure.
  if (!done) checks::stop(done.error());
  checks::say(kMarker);
  co_return;
}

// The task sleeps between tries, so the sentence and condition are taken by value to live as long
// as it does. The app is held by reference and must outlive the task.
toolkit::Task<Result<void>> until(toolkit::App& app, toolkit::AnyWindowHandle window, std::string sentence, std::int64_t limit_s,
                                  Condition condition) {
  const auto start = app.clock().now();
  for (;;) {
    auto holds = window.update(app, [&](toolkit::Window& shown, toolkit::App& inner) {
      shown.refresh();
      shown.draw();
      return condition(shown, inner);
    });
    if (!holds) co_return fail(holds.error());
    if (*holds) co_return quro_core::ok();
    // Tested after the condition, so even a limit of 0 gives one try. The cast drops fractions:
    // with a limit of 5, an answer at 4.9 seconds still leads to another try.
    if (std::chrono::duration_cast<std::chrono::seconds>(app.clock().now() - start).count() >= limit_s) co_return fail(sentence);
    co_await app.timer(std::chrono::milliseconds(60));
  }
}

Result<std::vector<std::uint8_t>> screenshot(std::uint32_t width, std::uint32_t height) {
  codecs::Rgba picture;
  picture.width = width;
  picture.height = height;
  // Widening before the multiplication keeps the byte count from wrapping at 32 bits.
  picture.pixels.resize(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Pixel (70, 10) lies in square (1, 0), whose sum is odd; pixel (70, 70) lies in (1, 1),
      // whose sum is even.
      const bool odd = ((x / 64) + (y / 64)) % 2 == 1;
      std::uint8_t* px = picture.pixels.data() + (std::size_t{y} * width + x) * 4;
      px[0] = odd ? 230 : 36;
      px[1] = odd ? 152 : 52;
      px[2] = odd ? 123 : 73;
      px[3] = 255;
    }
  }
  return codecs::encode_png(picture);
}

}  // namespace workspace::paste::check
