// "--classroom-ui-smoke": the class screen alone, over a media session
// that never joins a room, walked by a scripted check, then by the volume
// controls of a video and a courseware page, by the classroom's paste check
// and by the pen and eraser checks, after which the program quits. Every line goes
// to standard error; the first failed expectation ends the process.
#pragma once

#include <cstdint>
#include <functional>

#include "toolkit/app.h"
#include "toolkit/task.h"
#include "toolkit/window.h"

namespace workspace::classroom {
class ClassroomView;
}

namespace workspace {

// The window's root view for the flag: a fresh media session, the class
// screen "课堂界面检查" over it, and the check started and left to run.
toolkit::Entity<classroom::ClassroomView> classroom_ui_smoke(toolkit::Window& window, toolkit::App& app);

}  // namespace workspace

namespace workspace::classroom::checks {

inline constexpr const char* kWindowClosed = "classroom UI window closed";

// The check's phases as the driver sees them, so that they can be stood
// in for: one script step inside the window, the volume, paste and ink
// checks, the quit.
struct Phases {
  std::function<void(std::uint32_t step, toolkit::Window&, toolkit::App&)> script;
  std::function<toolkit::Task<void>(toolkit::App&)> volume;
  std::function<toolkit::Task<void>(toolkit::App&)> paste;
  std::function<toolkit::Task<void>(toolkit::App&)> ink;
  std::function<void(toolkit::App&)> quit;
  // True once the program's own background work (a document opening) is
  // done; the pause before a step lasts at least until then.
  std::function<bool(toolkit::App&)> settled;
};

// The script's 41 steps 180 ms apart (longer while the program is not
// settled), then the volume, paste and ink checks and the quit;
// a gone window stops with `kWindowClosed`.
toolkit::Task<void> drive(toolkit::App& app, toolkit::AnyWindowHandle window, Phases phases);

// Starts the whole check on the UI thread and returns at once.
void smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ClassroomView> view, toolkit::App& app);

}  // namespace workspace::classroom::checks
