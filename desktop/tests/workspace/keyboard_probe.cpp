// The product by the keyboard alone in a real GTK window, for the keyboard
// test under an Xvfb of its own, against the demo service named by
// KELU_CLASSROOM_URL. Every step is a real X key event (XTest through
// xdotool, to the window given the X input focus), and each waits for what
// the key did before the next: a Tab for the focus to move, Enter or Space
// for the state it changes.
//
//   keyboard_probe teacher   the demo's running lesson from the home page's
//                            "进入教室": the device check's "进入课堂", the
//                            pen and its options walked by the keys (a
//                            colour taken, Escape), undo of a stroke (the
//                            one thing drawn with the pointer), the tool
//                            letters on the board the stroke's press gave
//                            the keys, the eraser and its sizes closed by
//                            Escape, the lesson's PDF from "本课备课" onto
//                            the board and
//                            Escape on the drawer, the PDF's next page and
//                            its close button, the members panel (Tab through
//                            it before the bottom bar) and Escape, a chat
//                            line (whose letters pick no tool), the
//                            microphone off, and the way out
//   keyboard_probe student   the same lesson from the student's home page:
//                            the device check, 举手 listed by the room with
//                            the focus kept on it, the way out
//   keyboard_probe host      the teacher in that lesson meanwhile (on a
//                            display of its own): prints "KEYBOARD_HOST_IN"
//                            once in, and leaves when a student's hand is up
//   keyboard_probe prepare   备课 from the home page's "备课" and the course
//                            page's "课程素材与备课": a material's card
//                            opened in the viewer and put into the plan
//
// The microphone is pressed only with QURO_KEYBOARD_CALL set: where the
// class has its call (the service's Janus), as only then is it drawn.
//
// Prints "KEYBOARD_OK <mode> steps=<n>" and exits 0, or a line that begins
// "KEYBOARD_FAILED" naming the step, and exits 1.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "realtime/core.h"
#include "scene/board/board.h"
#include "scene/media/media_session.h"
#include "toolkit/toolkit.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/library/library_view.h"
#include "workspace/product/product_root.h"
#include "workspace/room/class_chrome.h"
#include "workspace/room/room_rules.h"
#include "workspace/room/room_view.h"

using namespace std::chrono_literals;
using workspace::product::ProductRoot;
using workspace::room::RoomView;

namespace {

// What a step waits for at most: far beyond what a loaded machine needs, so
// that only a key that did nothing ends the run.
constexpr auto kStepLimit = 60s;
constexpr int kTabLimit = 120;
// How long the host run waits for the student's run to raise its hand.
constexpr auto kHostLimit = 240s;

struct Probe {
  toolkit::App* app = nullptr;
  toolkit::WindowHandle<ProductRoot> main;
  std::string failure;
  int steps = 0;

  toolkit::App& cx() const { return *app; }
  ProductRoot& root() const { return const_cast<ProductRoot&>(main.root(*app)->read(*app)); }
  std::optional<toolkit::AnyWindowHandle> class_window() const {
    const auto& handle = root().class_window;
    if (!handle) return std::nullopt;
    return toolkit::AnyWindowHandle(handle->id());
  }
  const RoomView* room() const { return root().room ? &root().room->read(*app) : nullptr; }
  const scene::Board* board() const {
    const RoomView* shown = room();
    return shown ? &shown->record().classroom.read(*app).board.read(*app) : nullptr;
  }
  // The class window's open menu, none without a class.
  std::optional<std::uint8_t> menu() const {
    const RoomView* shown = room();
    return shown ? shown->record().classroom.read(*app).menu : std::nullopt;
  }
  bool fail(std::string why) {
    if (failure.empty()) failure = std::move(why);
    return false;
  }
};

// Key names parted at blanks ("h e l l o"). (GCC 12 cannot keep a braced
// list in a coroutine's frame either.)
std::vector<std::string> keys(std::string_view names) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = std::min(names.find(' ', at), names.size());
    if (end > at) words.emplace_back(names.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// An element id from its name. (GCC 12 cannot copy an id built from a
// string literal into a coroutine's frame.)
toolkit::ElementId named(std::string name) { return toolkit::ElementId(std::move(name)); }

// xdotool matches window names as extended regular expressions.
std::string exact_name(std::string_view title) {
  std::string pattern = "^";
  for (const char c : title) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// The xdotool command that gives the X window titled `title` the input
// focus (and waits until it has it), then runs `then` on it ("%1").
std::vector<std::string> focus_command(const std::string& title, const std::vector<std::string>& then) {
  std::vector<std::string> words = {"xdotool", "search", "--sync", "--onlyvisible", "--limit", "1", "--name", exact_name(title),
                                    "windowfocus", "--sync", "%1"};
  words.insert(words.end(), then.begin(), then.end());
  return words;
}

// Keys sent to the window holding the input focus. An xdotool command with
// no window stack sends them through XTest, as a keyboard does; after a
// search they would go as synthetic events to the window found.
std::vector<std::string> key_command(const std::vector<std::string>& names) {
  std::vector<std::string> words = {"xdotool", "key", "--delay", "30"};
  words.insert(words.end(), names.begin(), names.end());
  return words;
}

// The pointer onto (x, y) of the window found.
std::vector<std::string> pointer_to(float x, float y) {
  return {"mousemove", "--window", "%1", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y))};
}

// A press where the pointer is, a drag by `by` in ten steps and the release.
std::vector<std::string> drag_command(toolkit::Point by) {
  std::vector<std::string> words = {"xdotool", "mousedown", "1"};
  for (int step = 0; step < 10; ++step) {
    for (const std::string word : {"mousemove_relative", "--"}) words.push_back(word);
    words.push_back(std::to_string(static_cast<int>(by.x / 10)));
    words.push_back(std::to_string(static_cast<int>(by.y / 10)));
  }
  words.push_back("mouseup");
  words.push_back("1");
  return words;
}

// Runs xdotool with `words`; true once it has sent every event.
toolkit::Task<bool> run_xdotool(Probe& probe, std::string title, std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ); error != 0) {
    co_return probe.fail(std::string("xdotool: ") + std::strerror(error));
  }
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) co_return true;
      co_return probe.fail("xdotool ended with status " + std::to_string(status) + " sending to " + title);
    }
    if (std::chrono::steady_clock::now() - started > kStepLimit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      co_return probe.fail("xdotool never ended sending to " + title);
    }
    co_await probe.cx().timer(10ms);
  }
}

// Gives the X window titled `title` the input focus and sends `keys` as
// real key events; true once xdotool has sent them all.
toolkit::Task<bool> send_keys(Probe& probe, std::string title, std::vector<std::string> keys) {
  const std::vector<std::string> focus = focus_command(title, std::vector<std::string>());
  const bool focused = co_await run_xdotool(probe, title, focus);
  if (!focused) co_return false;
  const std::vector<std::string> command = key_command(keys);
  const bool sent = co_await run_xdotool(probe, title, command);
  co_return sent;
}

// Waits until `met` holds, asking again after each turn of the loop.
toolkit::Task<bool> until(Probe& probe, std::string what, std::function<bool()> met) {
  const auto started = std::chrono::steady_clock::now();
  while (!met()) {
    if (std::chrono::steady_clock::now() - started > kStepLimit) {
      // What the class showed then, so that a step that never came says
      // whether a refusal or a notice stood in its way.
      const RoomView* room = probe.room();
      std::string shown;
      if (room && !room->record().error.empty()) shown += " (the class says: " + room->record().error + ")";
      if (room && !room->record().state.error.empty()) shown += " (the room says: " + room->record().state.error + ")";
      co_return probe.fail("never: " + what + shown);
    }
    co_await probe.cx().timer(20ms);
  }
  ++probe.steps;
  co_return true;
}

// Whether the focus of `window` lies on the element `id`.
bool focus_on(Probe& probe, toolkit::AnyWindowHandle window, const toolkit::ElementId& id) {
  toolkit::Window* shown = probe.cx().window(window.id());
  if (shown == nullptr || !shown->focused()) return false;
  const auto box = shown->focus_bounds(*shown->focused());
  toolkit::Driver driver(probe.cx(), window);
  const auto element = driver.find(id);
  return box && element && element->bounds.contains(box->center());
}

// Whether the focus of `window` lies inside the element `container`.
bool focus_inside(Probe& probe, toolkit::AnyWindowHandle window, const toolkit::ElementId& container) {
  toolkit::Window* shown = probe.cx().window(window.id());
  if (shown == nullptr) return false;
  const auto key = shown->key_of(container);
  return key && shown->focus_lies_within(*key);
}

// Presses Tab until the focus reaches `id`; each press must move the focus.
toolkit::Task<bool> tab_to(Probe& probe, toolkit::AnyWindowHandle window, toolkit::ElementId id) {
  const std::string name = id.to_string();
  const std::string key = "Tab";
  for (int press = 0; press < kTabLimit; ++press) {
    if (focus_on(probe, window, id)) {
      toolkit::Window* shown = probe.cx().window(window.id());
      // Once the person is on the keyboard, the focus shows where it is.
      const bool ringed = shown != nullptr && shown->focus_visible();
      if (!ringed && probe.cx().keys_pressed_last()) co_return probe.fail(name + " is focused without its ring");
      ++probe.steps;
      co_return true;
    }
    toolkit::Window* shown = probe.cx().window(window.id());
    if (shown == nullptr) co_return probe.fail("the window went before Tab reached " + name);
    const auto before = shown->focused();
    const std::string title = shown->title();
    if (!co_await send_keys(probe, title, keys(key))) co_return false;
    const auto moved = [&probe, window, before] {
      toolkit::Window* now = probe.cx().window(window.id());
      return now != nullptr && now->focused() != before;
    };
    if (!co_await until(probe, key + " to move the focus on the way to " + name, moved)) co_return false;
  }
  co_return probe.fail(key + " never reached " + name);
}

// Tab to `id`, then `key` on it, then wait for `done`.
toolkit::Task<bool> press(Probe& probe, toolkit::AnyWindowHandle window, toolkit::ElementId id, std::string key, std::string what,
                          std::function<bool()> done) {
  if (!co_await tab_to(probe, window, id)) co_return false;
  toolkit::Window* shown = probe.cx().window(window.id());
  if (shown == nullptr) co_return probe.fail("the window went before " + what);
  if (!co_await send_keys(probe, shown->title(), keys(key))) co_return false;
  co_return co_await until(probe, std::move(what), std::move(done));
}

toolkit::Task<bool> keys_in(Probe& probe, toolkit::AnyWindowHandle window, std::vector<std::string> keys) {
  toolkit::Window* shown = probe.cx().window(window.id());
  if (shown == nullptr) co_return probe.fail("the window went");
  co_return co_await send_keys(probe, shown->title(), std::move(keys));
}

// The home page's enter button, then the device check's "进入课堂".
toolkit::Task<bool> enter_class(Probe& probe, toolkit::ElementId enter) {
  const toolkit::AnyWindowHandle main(probe.main.id());
  if (!co_await press(probe, main, std::move(enter), "Return", "the class window with its device check",
                      [&probe] { return probe.class_window() && probe.room() && probe.room()->record().device_check; })) {
    co_return false;
  }
  const auto window = *probe.class_window();
  co_return co_await press(probe, window, named("enter-classroom"), "Return", "the device check to close",
                           [&probe] { return probe.room() && !probe.room()->record().device_check; });
}

toolkit::Task<bool> leave_class(Probe& probe) {
  const auto window = *probe.class_window();
  co_return co_await press(probe, window, named("back"), "Return", "the class window to close",
                           [&probe] { return !probe.root().room && !probe.root().class_window; });
}

toolkit::Task<bool> teacher(Probe& probe) {
  if (!co_await enter_class(probe, named("home-enter"))) co_return false;
  const auto window = *probe.class_window();
  auto tool_is = [&probe](scene::Tool tool) { return [&probe, tool] { return probe.board() && probe.board()->model.tool() == tool; }; };
  if (!co_await press(probe, window, named("pen"), "space", "Space to pick the pen", tool_is(scene::Tool::Pen))) co_return false;
  // Space opened the pen's options held by the keys: Down walks them from
  // 画笔 past 荧光笔 to the first colour, Enter takes it and leaves them
  // open, Escape closes them with the focus back on the pen.
  const auto pen_menu = [&probe] { return probe.menu() == workspace::classroom::kPenMenu; };
  if (!co_await until(probe, "the pen's options with the keys in them",
                      [&] { return pen_menu() && focus_inside(probe, window, named("pen-options")); })) {
    co_return false;
  }
  if (!co_await keys_in(probe, window, keys("Down Down Return"))) co_return false;
  if (!co_await until(probe, "the first colour taken by Down, Down and Enter",
                      [&] { return pen_menu() && probe.board() && (probe.board()->model.pen_color() & 0xFFFFFFu) == 0xD36D61u; })) {
    co_return false;
  }
  if (!co_await keys_in(probe, window, keys("Escape"))) co_return false;
  if (!co_await until(probe, "Escape to close the pen's options with the focus back on the pen",
                      [&] { return !probe.menu() && focus_on(probe, window, named("pen")); })) {
    co_return false;
  }
  // A stroke is a hand's work: the one thing the pointer does here, so that
  // undo has something to take back.
  auto inks = [&probe] {
    std::size_t count = 0;
    if (const scene::Board* shown = probe.board()) {
      for (const auto& object : shown->model.doc.objects) count += std::holds_alternative<quro_core::scene::model::Ink>(object.content) ? 1 : 0;
    }
    return count;
  };
  const auto area = toolkit::Driver(probe.cx(), window).find("object-board");
  if (!area) co_return probe.fail("no board: " + area.error());
  const toolkit::Point middle = area->bounds.center();
  const std::string title = probe.cx().window(window.id())->title();
  const std::vector<std::string> pointer = focus_command(title, pointer_to(middle.x - 150, middle.y + 60));
  const bool pointed = co_await run_xdotool(probe, title, pointer);
  if (!pointed) co_return false;
  const std::vector<std::string> drag = drag_command(toolkit::Point{130, 30});
  const bool dragged = co_await run_xdotool(probe, title, drag);
  if (!dragged) co_return false;
  if (!co_await until(probe, "the stroke on the board", [&] { return inks() == 1; })) co_return false;
  // The press gave the board the keys: its tool letters pick tools.
  if (!co_await keys_in(probe, window, keys("v"))) co_return false;
  if (!co_await until(probe, "\"v\" on the board to pick the select tool", tool_is(scene::Tool::Select))) co_return false;
  if (!co_await keys_in(probe, window, keys("p"))) co_return false;
  if (!co_await until(probe, "\"p\" on the board to pick the pen again", tool_is(scene::Tool::Pen))) co_return false;
  if (!co_await press(probe, window, named("undo"), "Return", "undo to take the stroke back", [&] { return inks() == 0; })) co_return false;
  if (!co_await press(probe, window, named("eraser"), "Return", "Enter to pick the eraser", tool_is(scene::Tool::Eraser))) co_return false;
  // Its sizes came with it, held by the keys; Escape gives the focus back.
  if (!co_await until(probe, "the eraser's sizes with the keys in them", [&] {
        return probe.menu() == workspace::classroom::kSizeMenu && focus_inside(probe, window, named("eraser-options"));
      })) {
    co_return false;
  }
  if (!co_await keys_in(probe, window, keys("Escape"))) co_return false;
  if (!co_await until(probe, "Escape to close the eraser's sizes with the focus back on the eraser",
                      [&] { return !probe.menu() && focus_on(probe, window, named("eraser")); })) {
    co_return false;
  }

  // The lesson's PDF from the drawer onto the board, then its next page.
  auto objects = [&probe] { return probe.board() ? probe.board()->model.doc.objects.size() : 0; };
  const std::size_t before = objects();
  if (!co_await press(probe, window, named("drawer"), "Return", "the drawer's lessons", [&probe, window] {
        return toolkit::Driver(probe.cx(), window).exists(toolkit::ElementId(toolkit::SharedString(std::string("cloud-prep")), 0));
      })) {
    co_return false;
  }
  if (!co_await press(probe, window, toolkit::ElementId(toolkit::SharedString(std::string("cloud-prep")), 0), "Return",
                      "the lesson's materials in the drawer", [&probe, window] {
                        return toolkit::Driver(probe.cx(), window).exists(toolkit::ElementId(toolkit::SharedString(std::string("cloud-item")), 1));
                      })) {
    co_return false;
  }
  if (!co_await press(probe, window, toolkit::ElementId(toolkit::SharedString(std::string("cloud-item")), 1), "Return",
                      "a material window on the board", [&] { return objects() == before + 1; })) {
    co_return false;
  }
  // Escape closes the drawer, which stays open for the next material.
  if (!co_await keys_in(probe, window, keys("Escape"))) co_return false;
  if (!co_await until(probe, "Escape to close the drawer", [&probe, window] {
        return !toolkit::Driver(probe.cx(), window).exists(toolkit::ElementId(toolkit::SharedString(std::string("cloud-prep")), 0));
      })) {
    co_return false;
  }
  auto on_page = [&probe](std::size_t page) {
    return [&probe, page] {
      const scene::Board* shown = probe.board();
      if (shown == nullptr) return false;
      for (const auto& object : shown->model.doc.objects) {
        const auto at = shown->pdf_page(object.id);
        if (at && at->first == page) return true;
      }
      return false;
    };
  };
  if (!co_await until(probe, "the PDF's first page", on_page(0))) co_return false;
  if (!co_await press(probe, window, toolkit::ElementId("pdf-next", 0), "Return", "the PDF's second page", on_page(1))) co_return false;
  // Its window's close button takes it off the board.
  if (!co_await press(probe, window, toolkit::ElementId("material-close", 0), "Return", "the PDF off the board",
                      [&] { return objects() == before; })) {
    co_return false;
  }

  auto panel_is = [&probe](workspace::room::Panel panel) { return [&probe, panel] { return probe.room() && probe.room()->record().panel == panel; }; };
  if (!co_await press(probe, window, named("members"), "Return", "the members panel", panel_is(workspace::room::Panel::Members))) co_return false;
  // Tab reads the window as a person does: the panel over the board's right
  // side comes after the top bar and before the bottom bar, its controls
  // one after the other.
  {
    const toolkit::ElementId panel = named("side-panel");
    const toolkit::ElementId bottom = named(workspace::classroom::kBottomBarId);
    bool in_panel = false;
    bool left_panel = false;
    int presses = 0;
    while (!focus_inside(probe, window, bottom)) {
      if (++presses > kTabLimit) co_return probe.fail("Tab never reached the bottom bar from the members panel's button");
      const auto before = probe.cx().window(window.id())->focused();
      if (!co_await keys_in(probe, window, keys("Tab"))) co_return false;
      if (!co_await until(probe, "Tab to move the focus on the way to the bottom bar", [&probe, window, before] {
            toolkit::Window* now = probe.cx().window(window.id());
            return now != nullptr && now->focused() != before;
          })) {
        co_return false;
      }
      const bool inside = focus_inside(probe, window, panel);
      if (inside && left_panel) co_return probe.fail("Tab came back into the members panel after leaving it");
      if (!inside && in_panel) left_panel = true;
      in_panel = in_panel || inside;
    }
    if (!in_panel) co_return probe.fail("Tab reached the bottom bar before the members panel's controls");
  }
  if (!co_await keys_in(probe, window, keys("Escape"))) co_return false;
  if (!co_await until(probe, "Escape to close the members panel", panel_is(workspace::room::Panel::None))) co_return false;

  if (!co_await press(probe, window, named("messages"), "Return", "the chat panel", panel_is(workspace::room::Panel::Chat))) co_return false;
  const auto chat_focused = [&probe, window] {
    toolkit::Window* shown = probe.cx().window(window.id());
    return shown != nullptr && probe.room() && shown->is_focused(probe.room()->record().chat.read(probe.cx()).focus_handle);
  };
  // From the top bar's button the chat's controls come before the bottom bar's.
  for (int tab = 0; tab < kTabLimit && !chat_focused(); ++tab) {
    const auto before = probe.cx().window(window.id())->focused();
    if (!co_await keys_in(probe, window, keys("Tab"))) co_return false;
    if (!co_await until(probe, "Tab to move the focus on the way to the chat input", [&probe, window, before] {
          toolkit::Window* now = probe.cx().window(window.id());
          return now != nullptr && now->focused() != before;
        })) {
      co_return false;
    }
    if (focus_inside(probe, window, named(workspace::classroom::kBottomBarId))) {
      co_return probe.fail("Tab reached the bottom bar before the chat input");
    }
  }
  if (!chat_focused()) co_return probe.fail("Tab never reached the chat input");
  // Letters typed into the chat are the line's, not tool keys: "h" and "e"
  // leave the eraser picked.
  if (!co_await keys_in(probe, window, keys("h e l l o"))) co_return false;
  if (!co_await until(probe, "the typed line in the chat input",
                      [&probe] { return probe.room() && probe.room()->record().chat.read(probe.cx()).content.str() == "hello"; })) {
    co_return false;
  }
  if (!tool_is(scene::Tool::Eraser)()) co_return probe.fail("letters typed into the chat input changed the board's tool");
  if (!co_await press(probe, window, named("send"), "Return", "the chat line sent", [&probe] {
        const RoomView* shown = probe.room();
        if (shown == nullptr) return false;
        for (const auto& message : shown->record().state.messages) {
          if (message.value("text", std::string()) == "hello") return true;
        }
        return false;
      })) {
    co_return false;
  }

  if (std::getenv("QURO_KEYBOARD_CALL") != nullptr) {
    const auto mic_off = [&probe] { return probe.room() && !probe.room()->record().media.read(probe.cx()).microphone_on; };
    if (!co_await press(probe, window, named("mic"), "Return", "the microphone off", mic_off)) co_return false;
  }
  co_return co_await leave_class(probe);
}

// Whether the room lists the own hand as raised.
bool own_hand_up(const RoomView& room) {
  return workspace::room::hand_raised(room.record().state.room, nlohmann::ordered_json(workspace::room::own_id(room.record().state)));
}

toolkit::Task<bool> student(Probe& probe) {
  if (!co_await enter_class(probe, named("family-enter"))) co_return false;
  const auto window = *probe.class_window();
  // Enter on 举手 raises the hand, which the room then lists (the teacher
  // of the host run is in the class); the button stays where the keyboard
  // is while the raise is out and once it is answered, so a second Enter
  // lowers the hand rather than act on a neighbour.
  if (!co_await tab_to(probe, window, named("hand"))) co_return false;
  // A press before this side follows the teacher's class is refused with a
  // word to wait, which goes once the class has arrived: then the person
  // presses again. (The loop's conditions capture nothing that owns memory:
  // GCC 12 destroys a temporary of a co_await in a loop twice.)
  auto waiting = [](const RoomView& shown) { return shown.record().state.error == quro_core::realtime::kWaitingForTeacher; };
  for (int press = 0;; ++press) {
    if (press == 3) co_return probe.fail("举手 was refused three times: " + probe.room()->record().state.error);
    const std::uint64_t frames = probe.cx().window(window.id())->frame_count();
    if (!co_await keys_in(probe, window, keys("Return"))) co_return false;
    if (!co_await until(probe, "the raise listed by the room, or a word to wait", [&probe, window, frames, waiting] {
          const RoomView* shown = probe.room();
          toolkit::Window* drawn = probe.cx().window(window.id());
          if (shown == nullptr || drawn == nullptr) return false;
          if (waiting(*shown)) return true;
          return own_hand_up(*shown) && shown->record().error.empty() && shown->record().state.error.empty() && drawn->frame_count() >= frames + 2;
        })) {
      co_return false;
    }
    if (own_hand_up(*probe.room())) break;
    if (!co_await until(probe, "the word to wait to go once the class has arrived",
                        [&probe, waiting] { return probe.room() && !waiting(*probe.room()); })) {
      co_return false;
    }
  }
  if (!focus_on(probe, window, named("hand"))) co_return probe.fail("the focus left 举手 when the raise was listed");
  co_return co_await leave_class(probe);
}

// The teacher the student's run finds in the class: enters the running
// lesson, says so, and leaves once its room lists a student's raised hand.
toolkit::Task<bool> host(Probe& probe) {
  if (!co_await enter_class(probe, named("home-enter"))) co_return false;
  std::fprintf(stderr, "KEYBOARD_HOST_IN\n");
  std::fflush(stderr);
  auto student_hand = [&probe] {
    const RoomView* shown = probe.room();
    if (shown == nullptr) return false;
    for (const auto& entry : shown->record().state.room.value("participants", nlohmann::ordered_json::array())) {
      if (entry.value("role", std::string()) == "student" && workspace::room::hand_raised(shown->record().state.room, entry.value("id", nlohmann::ordered_json()))) {
        return true;
      }
    }
    return false;
  };
  // The student's run signs in and walks to 举手 meanwhile: many steps.
  const auto started = std::chrono::steady_clock::now();
  while (!student_hand()) {
    if (std::chrono::steady_clock::now() - started > kHostLimit) co_return probe.fail("no student's hand reached the teacher's room");
    co_await probe.cx().timer(20ms);
  }
  ++probe.steps;
  co_return co_await leave_class(probe);
}

toolkit::Task<bool> prepare(Probe& probe) {
  const toolkit::AnyWindowHandle main(probe.main.id());
  auto library = [&probe]() -> const workspace::library::LibraryView* {
    const auto& entity = probe.root().library;
    return entity ? &entity->read(probe.cx()) : nullptr;
  };
  if (!co_await press(probe, main, named("home-prepare"), "Return", "the course page", [&probe, main] {
        return toolkit::Driver(probe.cx(), main).exists(toolkit::ElementId("open-library"));
      })) {
    co_return false;
  }
  if (!co_await press(probe, main, named("open-library"), "Return", "备课 with its materials and plans", [&] {
        return library() && library()->library && !library()->library->preparations.empty() &&
               !library()->shown_assets(probe.cx()).empty();
      })) {
    co_return false;
  }
  // The course's first plan, from its tab.
  const std::string plan = library()->library->preparations.front().id;
  if (!co_await press(probe, main, toolkit::ElementId(toolkit::SharedString("prep-" + plan)), "Return", "the plan open",
                      [&] { return library() && library()->preparation && library()->preparation->id == plan; })) {
    co_return false;
  }
  const std::string asset = library()->shown_assets(probe.cx()).front()->id;
  const std::size_t items = library()->preparation->items.size();
  if (!co_await press(probe, main, toolkit::ElementId(toolkit::SharedString("asset-" + asset)), "Return", "the material in the viewer",
                      [&] { return library() && library()->viewer.has_value(); })) {
    co_return false;
  }
  co_return co_await press(probe, main, named("viewer-add"), "Return", "the material in the plan",
                           [&] { return library() && library()->preparation && library()->preparation->items.size() == items + 1; });
}

toolkit::Task<void> run(Probe& probe, std::string mode) {
  auto update = [&](auto step) {
    (void)probe.main.update(probe.cx(), [&](ProductRoot& root, toolkit::Window&, ProductRoot::Context& cx) { step(root, cx); });
  };
  if (!co_await until(probe, "a connection to the service", [&] { return probe.root().client.has_value() && !probe.root().busy; })) {
    probe.cx().quit();
    co_return;
  }
  update([&](ProductRoot& root, ProductRoot::Context& cx) { root.login(std::string(mode == "student" ? "student" : "teacher"), cx); });
  if (co_await until(probe, "the signed-in home page",
                     [&] { return !probe.root().busy && probe.root().catalog && probe.root().catalog->tenant; })) {
    bool done = false;
    if (mode == "teacher") done = co_await teacher(probe);
    if (mode == "student") done = co_await student(probe);
    if (mode == "prepare") done = co_await prepare(probe);
    if (mode == "host") done = co_await host(probe);
    if (done) std::fprintf(stderr, "KEYBOARD_OK %s steps=%d\n", mode.c_str(), probe.steps);
  }
  probe.cx().quit();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "teacher" && mode != "student" && mode != "prepare" && mode != "host") {
    std::fprintf(stderr, "KEYBOARD_FAILED usage: keyboard_probe teacher|student|prepare|host\n");
    return 2;
  }
  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "KEYBOARD_FAILED %s\n", platform.error().c_str());
    return 1;
  }
  toolkit::AppOptions options;
  options.assets = std::make_shared<workspace::assets::UiAssets>();
  auto app = toolkit::App::create(std::move(*platform), options);
  Probe probe;
  probe.app = app.get();
  bool ok = false;
  app->run([&](toolkit::App& cx) {
    workspace::bind_keys(cx);
    toolkit::WindowOptions window_options;
    window_options.title = "QuroClass · 库罗中文";
    window_options.size = {1024, 720};
    window_options.focus = toolkit::WindowFocus::Take;
    auto window = cx.open_window<ProductRoot>(window_options, [](toolkit::Window&, toolkit::App& inner) {
      return workspace::product::make_product_root(workspace::product::Startup{{"quroclass"}}, inner);
    });
    if (!window) {
      probe.failure = "no window: " + window.error();
      cx.quit();
      return;
    }
    probe.main = *window;
    ok = true;
    cx.spawn([&probe, mode](toolkit::App&) { return run(probe, mode); }).detach();
  });
  if (!ok || !probe.failure.empty()) {
    std::fprintf(stderr, "KEYBOARD_FAILED %s: %s\n", mode.c_str(), probe.failure.empty() ? "no run" : probe.failure.c_str());
    return 1;
  }
  return 0;
}
