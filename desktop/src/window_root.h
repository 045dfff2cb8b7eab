// The main window's root view in every mode, and the choice of what it
// shows: the product window, a bare board, the classroom check harness or
// the native media lab, each with the built-in check of its mode.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "launch_mode.h"
#include "toolkit/view.h"

namespace toolkit {
class Window;
}

// Holds the one content view, chosen at start-up, and renders it as is.
struct WindowRoot {
  toolkit::AnyView content;
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<WindowRoot>&) { return toolkit::AnyElement(content); }
};

// The rows of the content table, first match wins.
enum class RootContent { CoursewareBoard, BoardCheck, ClassroomHarness, Studio, Product };
// The one board check of row 2, by precedence.
enum class BoardCheck { Text, VideoObject, Scene, SceneRtc };

struct RootChoice {
  RootContent content = RootContent::Product;
  std::optional<BoardCheck> board_check;
  // The flag that chose the row (empty for the product).
  std::string_view flag;
  // The lab's checks: the media check (with rtc, or of the embedded view) and
  // the board check.
  bool lab_media_check = false;
  bool lab_media_rtc = false;
  bool lab_board_check = false;
  // The product's checks that are present, in their order.
  std::vector<std::string_view> product_checks;

  friend bool operator==(const RootChoice&, const RootChoice&) = default;
};

RootChoice choose_root(const LaunchMode& mode, Arguments arguments);

// Grounds the window in 0x24282D, runs the text shaping check, then makes
// the chosen content and returns the root.
toolkit::Entity<WindowRoot> build_window_root(LaunchMode mode, Arguments arguments, toolkit::Window& window,
                                              toolkit::App& app);
