// A class between two processes of the application, for the tests that run
// one: the development teacher and the development student each run the
// product window headless against the demo service (started with its own
// Janus by the first process), sign in with their buttons and enter the
// demo's running lesson. Each role is a child process of the test program
// with a home of its own, plays a script in the application's own loop on
// the real clock, and steps by element id as a person would.
//
// The roles and the first process share one folder: a role leaves a mark
// there for the other to wait on, and files for the first process to read
// once both are done.
//
// Runs only inside the private network that scripts/private-network makes
// (KELU_MEDIA_ADDRESS names its address).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scene/board/board.h"
#include "toolkit/toolkit.h"
#include "workspace/product/product_root.h"

namespace class_roles {

using Clock = std::chrono::steady_clock;

// One step of a role's script that waits: a failure ends the script.
#define ROLE_STEP(expression)                     \
  do {                                            \
    auto role_step = (expression);                \
    if (!co_await std::move(role_step)) co_return; \
  } while (0)
#define ROLE_STEP_OR_FALSE(expression)                  \
  do {                                                  \
    auto role_step = (expression);                      \
    if (!co_await std::move(role_step)) co_return false; \
  } while (0)
#define ROLE_DO(expression)       \
  do {                            \
    if (!(expression)) co_return; \
  } while (0)

// A whole file as it is, or empty when it cannot be read.
std::string read_all(const std::filesystem::path& path);

// One role's product window and the steps it takes.
class Role {
 public:
  using RoomView = workspace::room::RoomView;
  using ProductRoot = workspace::product::ProductRoot;

  // `name` is "teacher" or "student"; `tag` starts its progress lines.
  Role(std::string name, std::string tag);
  ~Role();
  Role(const Role&) = delete;
  Role& operator=(const Role&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] bool teacher() const { return name_ == "teacher"; }
  toolkit::App& app() { return *app_; }
  const ProductRoot& root();
  // The joined class, or null.
  const RoomView* room();
  template <class F>
  void with_root(F step) {
    (void)window_.update(*app_, [&](ProductRoot& view, toolkit::Window&, ProductRoot::Context& cx) { step(view, cx); });
  }
  template <class F>
  void with_room(F step) {
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      if (view.room) view.room->update(cx.app(), [&](RoomView& shown, RoomView::Context& inner) { step(shown, inner); });
    });
  }
  // The classroom's whiteboard (a joined class only).
  const scene::Board& board();

  // Runs the application's own loop on the real clock while `script`
  // plays; the loop ends with the script.
  void play(const std::function<toolkit::Task<void>(Role&)>& script);

  // Looks every `every`, while the application runs, until `done` holds;
  // records the step's time, or the failure with what the windows show.
  toolkit::Task<bool> wait(std::string step, std::function<bool()> done,
                           std::chrono::milliseconds every = std::chrono::milliseconds(50));
  // Lets the application run for `period`.
  toolkit::Task<void> pause(std::chrono::milliseconds period);

  // What the windows and the call show, for a failure.
  std::string describe();

  // Driving the class window (or, with `in_class` false, the product window).
  bool click(const char* id, bool in_class = true);
  bool click(const toolkit::ElementId& id, bool in_class = true);
  bool type(std::string_view text);
  bool keys(std::string_view keystrokes);
  bool press(toolkit::Point at);
  bool move(toolkit::Point to);
  bool release(toolkit::Point at);
  bool inject(const toolkit::PlatformInput& input);
  bool shows(const toolkit::ElementId& id);
  std::optional<toolkit::AnyWindowHandle> class_window();
  // Where an element of the class window is, or none.
  std::optional<toolkit::Bounds> bounds_of(const toolkit::ElementId& id);
  // The place n of the other side's tile ("camera", n) in the camera
  // column this frame, or none while the column does not list it.
  std::optional<std::size_t> other_tile();

  // The other side's camera: a frame of a source that is not this call's
  // own user arrived, and its tile in the classroom draws it.
  bool sees_other_video();
  // The class ended and this call is over.
  bool call_stopped();

  // The previews' event channels of this room's call are open.
  bool previews_open();

  // The teacher gives the present student both operating rights (board
  // and materials) or takes them back, as the student tile's button does,
  // and waits until the room shows them so. The room takes one command at
  // a time and refuses a press while another is unanswered, as the
  // button's disabled look says, so the press is made again whenever the
  // room is idle and the rights still differ.
  toolkit::Task<bool> set_student_operation(bool on);

  // Marks in the folder the roles share.
  void mark(std::string_view name, std::string_view content = "done\n");
  bool marked(std::string_view name);
  [[nodiscard]] std::filesystem::path shared(std::string_view name) const;

  // Prints "{tag} {role} {step} took_ms=… at_ms=…".
  void report(const std::string& step, Clock::time_point from);

  // Signs in with the role's development button and enters the running
  // lesson; a student whose teacher has not opened the class yet tries
  // again a second later, as a person would.
  toolkit::Task<bool> enter();

 private:
  std::string name_;
  std::string tag_;
  Clock::time_point started_;
  std::unique_ptr<toolkit::App> app_;
  toolkit::WindowHandle<ProductRoot> window_;
  bool pressed_ = false;
};

// The two scripts of a class.
struct Scripts {
  std::function<toolkit::Task<void>(Role&)> teacher;
  std::function<toolkit::Task<void>(Role&)> student;
};

// Whether this process runs inside the private network.
bool in_private_network();

// The whole run, from a test's body: in a role's process, plays its script;
// in the first process starts the service and both roles (running this
// program again with `test_filter`), waits for both, and hands `after` the
// shared folder before it goes. While the roles run, the first process
// hands `meanwhile` the shared folder every 100 ms (for what the test does
// outside both applications, such as another program's window). Failures
// are the test's.
void run_class(const std::string& test_filter, const std::string& tag, const Scripts& scripts,
               const std::function<void(const std::filesystem::path&)>& after,
               const std::function<void(const std::filesystem::path&)>& meanwhile = {});

}  // namespace class_roles
