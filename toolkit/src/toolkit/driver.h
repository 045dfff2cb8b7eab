// Driving a window as a person would: find elements of the last frame by
// id, click them, move the pointer, drag, scroll, type and press keys,
// compose text through the input method, dispatch actions by name, and
// take pictures. Works on headless and GTK windows alike; tests and the
// built-in checks use it.
//
// Every action first draws the window if it has changed, so events meet
// what a person would see. Actions do not wait for what they cause: run the
// application (`App::run_until_idle`, or await a timer in a task) to let
// the effects happen.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/result.h"
#include "toolkit/platform/platform.h"
#include "toolkit/window.h"

namespace toolkit {

class Driver {
 public:
  Driver(App& app, AnyWindowHandle window) : app_(&app), window_(window) {}

  // The element with `id` in the current frame; fails "element not found: …".
  quro_core::Result<ElementInfo> find(const ElementId& id);
  bool exists(const ElementId& id);
  // Moves the pointer to the middle of the element's visible part and
  // clicks the left button there. An element missing or out of view is
  // first looked for in the lists that build only the rows near their
  // view, each scrolled a view at a time (and back when it is not there).
  // Fails when the element is missing, not visible, or covered by another
  // element at that point.
  quro_core::Result<void> click(const ElementId& id);
  quro_core::Result<void> click_at(Point position, MouseButton button = MouseButton::Left);
  quro_core::Result<void> move_pointer(Point position);
  quro_core::Result<void> hover(const ElementId& id);
  quro_core::Result<void> mouse_down(Point position, MouseButton button = MouseButton::Left, int click_count = 1);
  quro_core::Result<void> mouse_up(Point position, MouseButton button = MouseButton::Left, int click_count = 1);
  // Scrolls by `delta` pixels with the pointer at `position`.
  quro_core::Result<void> scroll(Point position, Point delta);
  // Scrolls by `delta` lines, as a mouse wheel does.
  quro_core::Result<void> scroll_lines(Point position, Point delta);
  // Presses the left button on the middle of `from`, moves the pointer in
  // `steps` motion events to the middle of `to` (every one delivered) and
  // releases it there.
  quro_core::Result<void> drag(const ElementId& from, const ElementId& to, int steps = 5);
  // Files dragged in from another program, reported as the platform
  // reports them: over `position` (whether an element there takes them),
  // out of the window again, and dropped at `position` (whether an element
  // took them).
  quro_core::Result<bool> drag_paths_over(Point position);
  quro_core::Result<void> drag_paths_away();
  quro_core::Result<bool> drop_paths(Point position, std::vector<std::filesystem::path> paths);
  // A drop of a text/uri-list as another program sends it: only its local
  // files arrive, in order; refused when it names none.
  quro_core::Result<bool> drop_uri_list(Point position, std::string_view uri_list);
  // The open path prompt's options; fails "no path prompt" when none is open.
  quro_core::Result<PathPrompt> path_prompt();
  // Answers the open path prompt as the person would; fails "no path
  // prompt" when none is open.
  quro_core::Result<void> answer_path_prompt(PathAnswer answer);
  // Keeps `answer` for the window's next path prompt, which takes it at once.
  quro_core::Result<void> queue_path_answer(PathAnswer answer);
  // Any platform event, exactly as given.
  quro_core::Result<void> inject(const PlatformInput& input);
  // Types each character as a key press and release.
  quro_core::Result<void> type_text(std::string_view text);
  // Presses and releases keys written "mod-mod-key", several separated by
  // blanks ("ctrl-a backspace", "cmd-v").
  quro_core::Result<void> send_keystrokes(std::string_view keystrokes);
  // Dispatches the action registered under `name` from the focused element;
  // fails for an unknown name or when nothing handled it.
  quro_core::Result<void> dispatch_action(std::string_view name);
  // Chooses the entry `item` of the application's menu `menu`, as a click
  // on it would: its action is dispatched from the focused element. Fails
  // for a menu or entry that does not exist, or when nothing handled it.
  quro_core::Result<void> choose_menu_item(std::string_view menu, std::string_view item);
  // Input-method composition on the focused text input, as the platform
  // delivers it: a step with marked text (and the caret within it), the
  // commit of the final text, or the end that keeps the marked text. Each
  // fails "no focused text input" when focus is on nothing that takes text.
  quro_core::Result<void> compose(std::string_view marked_text, std::optional<Utf16Range> selection = std::nullopt);
  quro_core::Result<void> commit(std::string_view text);
  quro_core::Result<void> end_composition();
  // The focused text input, for questions (selection, candidate bounds).
  quro_core::Result<PlatformInputHandler*> text_input();
  // The window's current frame.
  quro_core::Result<Raster> screenshot();
  quro_core::Result<void> save_png(const std::filesystem::path& path);

 private:
  quro_core::Result<Window*> ready_window();
  // Scrolls the window's long lists until `id` is in view, as `click` says.
  quro_core::Result<void> seek(const ElementId& id);
  quro_core::Result<void> send(const PlatformInput& input);

  App* app_;
  AnyWindowHandle window_;
  std::optional<MouseButton> pressed_;
};

}  // namespace toolkit
