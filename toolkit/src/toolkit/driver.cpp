/*
 * Drives a window from code by sending it input events and looking up elements by id. Calls that
 * reach the window first go through ready_window, which draws a pending frame, so lookups and
 * events meet an up-to-date layout. Actions on an element turn its id into a point, the centre of
 * its visible part, and then send pointer events there. The held button is remembered between
 * calls so that moves can carry it. Failures come back as results, and a sequence stops at its
 * first failed step.
 */
#include "toolkit/driver.h"

#include <algorithm>

namespace toolkit {

// Looks the window up by id on each call, so one that has closed gives an error instead of a stale
// pointer.
quro_core::Result<Window*> Driver::ready_window() {
  Window* window = app_->window(window_.id());
  if (window == nullptr || window->removed()) return quro_core::fail("window not found");
  if (window->dirty() || !window->has_frame()) window->draw();
  return window;
}

// Success means the event was delivered, not that anything handled it. Changes it causes are drawn
// by the next call that needs the window, not here.
quro_core::Result<void> Driver::send(const PlatformInput& input) {
  QURO_TRY(Window * window, ready_window());
  window->dispatch(input);
  return {};
}

quro_core::Result<ElementInfo> Driver::find(const ElementId& id) {
  QURO_TRY(Window * window, ready_window());
  auto found = window->find(id);
  if (!found) return quro_core::fail("element not found: " + id.to_string());
  return *found;
}

// True also for an element that is built but scrolled out of view; false as well when the window
// is gone.
bool Driver::exists(const ElementId& id) { return find(id).has_value(); }

// Tries to bring an element into view, first where it is already built, then by walking each
// seeker part by part. It succeeds even when the element never turns up; the caller's own lookup
// has to report that, as click does.
quro_core::Result<void> Driver::seek(const ElementId& id) {
  QURO_TRY(Window * window, ready_window());
  // Rows laid out for the first time may move the rows after them in the
  // next frame: a part is looked at once it has settled.
  auto settle = [&] {
    // Stops after three frames, so a window that stays dirty, as an animated one might, cannot
    // hold the loop.
    for (int frame = 0; frame < 3 && window->dirty(); ++frame) window->draw();
  };
  auto whole = [](const ElementInfo& found) { return found.visible && found.visible_bounds == found.bounds; };
  // Built, but not wholly in view: into the view of the list holding it.
  auto show = [&](const std::vector<Window::Seeker>& seekers) {
    const auto found = window->find(id);
    if (!found) return false;
    if (whole(*found)) return true;
    // The first seeker that accepts the bounds ends the search. If none does, a partly visible
    // element still counts as shown.
    for (const Window::Seeker& seeker : seekers) {
      if (!seeker.show(found->bounds, *window)) continue;
      settle();
      break;
    }
    // Looked up again because settling may have moved the element since `found` was taken.
    const auto shown = window->find(id);
    return shown && shown->visible;
  };
  const std::vector<Window::Seeker> seekers = window->seekers();
  // With no seekers nothing can be scrolled, so a built element is left as it is, even if partly
  // or wholly hidden.
  if (const auto found = window->find(id); found && (whole(*found) || seekers.empty())) return {};
  if (show(seekers)) return {};
  for (const Window::Seeker& seeker : seekers) {
    for (std::size_t part = 0; seeker.seek(part, *window); ++part) {
      settle();
      // Asks for the seekers afresh, since drawing frames may have changed the set held from the
      // start.
      if (show(window->seekers())) return {};
    }
    (void)seeker.seek(Window::kSeekBack, *window);
    settle();
  }
  return {};
}

// Seeks, checks visibility, then checks that the point really hits the element before sending a
// move, a press and a release.
quro_core::Result<void> Driver::click(const ElementId& id) {
  QURO_TRY_VOID(seek(id));
  QURO_TRY(auto info, find(id));
  if (!info.visible) return quro_core::fail("element not visible: " + id.to_string());
  QURO_TRY(Window * window, ready_window());
  // Uses the visible part, not the whole box: an element spanning 0 to 100 but visible from 80 is
  // clicked at 90.
  const Point point = info.visible_bounds.center();
  auto key = window->key_of(id);
  if (!key || !window->hits(*key, point)) return quro_core::fail("element covered: " + id.to_string());
  QURO_TRY_VOID(move_pointer(point));
  return click_at(point);
}

quro_core::Result<void> Driver::click_at(Point position, MouseButton button) {
  QURO_TRY_VOID(mouse_down(position, button, 1));
  return mouse_up(position, button, 1);
}

// Carries the held button, which is what makes moves between a press and a release count as
// dragging.
quro_core::Result<void> Driver::move_pointer(Point position) { return send(MouseMoveEvent{position, pressed_, {}}); }

// Unlike click, neither scrolls the element into view nor checks whether something covers it.
quro_core::Result<void> Driver::hover(const ElementId& id) {
  QURO_TRY(auto info, find(id));
  if (!info.visible) return quro_core::fail("element not visible: " + id.to_string());
  return move_pointer(info.visible_bounds.center());
}

quro_core::Result<void> Driver::mouse_down(Point position, MouseButton button, int click_count) {
  return inject(MouseDownEvent{button, position, {}, click_count});
}

quro_core::Result<void> Driver::mouse_up(Point position, MouseButton button, int click_count) {
  return inject(MouseUpEvent{button, position, {}, click_count});
}

// Remembers only the latest press. After left then right go down, releasing left changes nothing
// and releasing right clears it.
quro_core::Result<void> Driver::inject(const PlatformInput& input) {
  if (const auto* down = std::get_if<MouseDownEvent>(&input)) pressed_ = down->button;
  if (const auto* up = std::get_if<MouseUpEvent>(&input); up != nullptr && pressed_ == up->button) pressed_.reset();
  return send(input);
}

quro_core::Result<void> Driver::scroll_lines(Point position, Point delta) {
  return send(ScrollWheelEvent{position, delta, ScrollUnit::Lines, {}});
}

// Both ends must already be visible, as nothing is scrolled. Their centres are fixed before the
// press, so layout changes during the drag do not move the path.
quro_core::Result<void> Driver::drag(const ElementId& from, const ElementId& to, int steps) {
  QURO_TRY(auto source, find(from));
  QURO_TRY(auto target, find(to));
  if (!source.visible) return quro_core::fail("element not visible: " + from.to_string());
  if (!target.visible) return quro_core::fail("element not visible: " + to.to_string());
  const Point start = source.visible_bounds.center();
  const Point end = target.visible_bounds.center();
  QURO_TRY_VOID(move_pointer(start));
  QURO_TRY_VOID(mouse_down(start));
  // Zero or negative steps count as one. Four steps from 0 to 100 stop at 25, 50, 75 and 100, so
  // the last move reaches the target before the release.
  const int count = std::max(1, steps);
  for (int i = 1; i <= count; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(count);
    QURO_TRY_VOID(move_pointer({start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t}));
  }
  return mouse_up(end);
}

// External drags go straight to the window's delegate, not through dispatch. The inner bool is the
// delegate's answer; an error means there was no window.
quro_core::Result<bool> Driver::drag_paths_over(Point position) {
  QURO_TRY(Window * window, ready_window());
  return window->delegate()->on_external_drag_motion(position);
}

quro_core::Result<void> Driver::drag_paths_away() {
  QURO_TRY(Window * window, ready_window());
  window->delegate()->on_external_drag_leave();
  return {};
}

quro_core::Result<bool> Driver::drop_paths(Point position, std::vector<std::filesystem::path> paths) {
  QURO_TRY(Window * window, ready_window());
  return window->delegate()->on_external_drop(position, ExternalPaths{std::move(paths)});
}

quro_core::Result<bool> Driver::drop_uri_list(Point position, std::string_view uri_list) {
  QURO_TRY(Window * window, ready_window());
  return window->delegate()->on_external_drop(position, paths_from_uri_list(uri_list));
}

quro_core::Result<PathPrompt> Driver::path_prompt() {
  QURO_TRY(Window * window, ready_window());
  auto prompt = window->path_prompt();
  if (!prompt) return quro_core::fail("no path prompt");
  return *prompt;
}

quro_core::Result<void> Driver::answer_path_prompt(PathAnswer answer) {
  QURO_TRY(Window * window, ready_window());
  if (!window->answer_path_prompt(std::move(answer))) return quro_core::fail("no path prompt");
  return {};
}

// Needs no open prompt, unlike answer_path_prompt.
quro_core::Result<void> Driver::queue_path_answer(PathAnswer answer) {
  QURO_TRY(Window * window, ready_window());
  window->queue_path_answer(std::move(answer));
  return {};
}

quro_core::Result<void> Driver::dispatch_action(std::string_view name) {
  // Built before the window is touched, so a name that cannot be built fails without drawing a
  // frame.
  QURO_TRY(auto action, build_action(name));
  QURO_TRY(Window * window, ready_window());
  if (window->dispatch_action(*action) == DispatchOutcome::Unhandled) return quro_core::fail("action not handled: " + std::string(name));
  return {};
}

// The first menu with the name decides: a later one of the same name is not searched. Entries that
// are not actions, or carry none, are passed over.
quro_core::Result<void> Driver::choose_menu_item(std::string_view menu, std::string_view item) {
  for (const Menu& candidate : app_->menus()) {
    if (candidate.name != menu) continue;
    for (const MenuItem& entry : candidate.items) {
      if (entry.kind != MenuItem::Kind::Action || entry.name != item || !entry.action) continue;
      QURO_TRY(Window * window, ready_window());
      if (window->dispatch_action(*entry.action) == DispatchOutcome::Unhandled) {
        return quro_core::fail("menu entry not handled: " + std::string(item));
      }
      return {};
    }
    return quro_core::fail("no menu entry: " + std::string(item));
  }
  return quro_core::fail("no menu: " + std::string(menu));
}

// Fetched anew for each text call, because the focus may have moved between them.
quro_core::Result<PlatformInputHandler*> Driver::text_input() {
  QURO_TRY(Window * window, ready_window());
  PlatformInputHandler* handler = window->input_handler();
  if (handler == nullptr) return quro_core::fail("no focused text input");
  return handler;
}

quro_core::Result<void> Driver::compose(std::string_view marked_text, std::optional<Utf16Range> selection) {
  QURO_TRY(PlatformInputHandler * handler, text_input());
  // No range is given, so the handler decides which text is replaced.
  handler->replace_and_mark_text_in_range(std::nullopt, marked_text, selection);
  return {};
}

quro_core::Result<void> Driver::commit(std::string_view text) {
  QURO_TRY(PlatformInputHandler * handler, text_input());
  handler->replace_text_in_range(std::nullopt, text);
  return {};
}

quro_core::Result<void> Driver::end_composition() {
  QURO_TRY(PlatformInputHandler * handler, text_input());
  handler->unmark_text();
  return {};
}

quro_core::Result<void> Driver::scroll(Point position, Point delta) {
  return send(ScrollWheelEvent{position, delta, ScrollUnit::Pixels, {}});
}

quro_core::Result<void> Driver::type_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: "é" starts with 0xC3, so two bytes are taken. If the text
    // ends mid-character the call fails, but the characters before it have already been sent.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > text.size()) return quro_core::fail("text is not UTF-8");
    const std::string character(text.substr(i, length));
    i += length;
    Keystroke keystroke;
    keystroke.key_char = character;
    if (character == " ") {
      keystroke.key = "space";
    } else if (character == "\n") {
      keystroke.key = "enter";
      // Enter carries no character, while space above keeps " " as its character beside the key
      // name.
      keystroke.key_char.reset();
    } else if (character.size() == 1 && character[0] >= 'A' && character[0] <= 'Z') {
      // "A" becomes key "a" with shift held and character "A". Other characters, "!" among them,
      // are their own key with no modifier.
      keystroke.key = std::string(1, static_cast<char>(character[0] - 'A' + 'a'));
      keystroke.modifiers.shift = true;
    } else {
      keystroke.key = character;
    }
    QURO_TRY_VOID(send(KeyDownEvent{keystroke, false}));
    QURO_TRY_VOID(send(KeyUpEvent{keystroke}));
  }
  return {};
}

quro_core::Result<void> Driver::send_keystrokes(std::string_view keystrokes) {
  std::size_t start = 0;
  while (start < keystrokes.size()) {
    auto end = keystrokes.find(' ', start);
    if (end == std::string_view::npos) end = keystrokes.size();
    // Skips the empty pieces that repeated spaces leave: "a  b" sends two keystrokes. Each piece
    // is parsed just before it is sent, so a bad one stops the call after the earlier ones have
    // gone out.
    if (end > start) {
      QURO_TRY(auto keystroke, Keystroke::parse(keystrokes.substr(start, end - start)));
      QURO_TRY_VOID(send(KeyDownEvent{keystroke, false}));
      QURO_TRY_VOID(send(KeyUpEvent{keystroke}));
    }
    start = end + 1;
  }
  return {};
}

quro_core::Result<Raster> Driver::screenshot() {
  QURO_TRY(Window * window, ready_window());
  return window->frame_raster();
}

quro_core::Result<void> Driver::save_png(const std::filesystem::path& path) {
  QURO_TRY(auto raster, screenshot());
  return write_png(raster, path);
}

}  // namespace toolkit
