// Input events as the platform delivers them and as headless driving injects
// them. Positions are in logical pixels of the window's content.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kit/result.h"
#include "toolkit/geometry.h"

namespace toolkit {

enum class MouseButton { Left, Right, Middle, Back, Forward };

// The two passes of dispatch: capture runs from the window (or root) in
// towards the target, bubble from the target out.
enum class DispatchPhase { Capture, Bubble };

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // the Super/Windows key
  bool function = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// One key with its modifiers. `key` is a lower-case key name ("a", "enter",
// "space", "backspace", "left", "f1", "-"); `key_char` is the text the key
// types, when it types any.
struct Keystroke {
  Modifiers modifiers;
  std::string key;
  std::optional<std::string> key_char;

  friend bool operator==(const Keystroke&, const Keystroke&) = default;

  // Parses "mod-mod-key" with the modifiers ctrl, alt, shift, cmd, super,
  // fn. On Linux "cmd" means the Control key, as shortcuts written for the
  // Command key expect. A lone printable key gets itself as `key_char`
  // ("shift-a" types "A", "space" types " "). Refuses empty keys and
  // unknown modifiers.
  static quro_core::Result<Keystroke> parse(std::string_view text);
  // The canonical text: "ctrl-alt-shift-super-fn-key".
  std::string to_string() const;
};

struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseMoveEvent {
  Point position;
  std::optional<MouseButton> pressed_button;
  Modifiers modifiers;
};

// The pointer left the window.
struct MouseExitEvent {
  Point position;
  Modifiers modifiers;
};

enum class ScrollUnit { Pixels, Lines };

struct ScrollWheelEvent {
  Point position;
  // Positive y scrolls the content up (the view moves down the page).
  Point delta;
  ScrollUnit unit = ScrollUnit::Pixels;
  Modifiers modifiers;
};

struct KeyDownEvent {
  Keystroke keystroke;
  bool is_held = false;
};

struct KeyUpEvent {
  Keystroke keystroke;
};

// A press and release of the same button over the same element.
struct ClickEvent {
  MouseDownEvent down;
  MouseUpEvent up;
};

using PlatformInput =
    std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent, KeyDownEvent, KeyUpEvent>;

}  // namespace toolkit
