// Board text editing: the editor that holds one text box while it is typed,
// its style actions (whose codes are also the toolbar buttons' id indices),
// and the texts other participants are typing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "scene/model/board_object.h"
#include "text_input/text_input.h"
#include "toolkit/toolkit.h"

namespace scene::text {

// One style action; codes 0–5 are the ("text-style", code) buttons,
// 16 + i a palette colour, 32 + f a font.
enum class TextAction : std::uint8_t {
  Smaller = 0,
  Larger = 1,
  Bold = 2,
  Narrower = 3,
  Wider = 4,
  Done = 5,
  FontMenu = 6,
};
constexpr TextAction color_action(unsigned index) { return static_cast<TextAction>(16 + index); }
constexpr TextAction font_action(quro_core::scene::model::TextFont font) {
  return static_cast<TextAction>(32 + static_cast<unsigned>(font));
}
constexpr std::uint8_t code(TextAction action) { return static_cast<std::uint8_t>(action); }

// The text palette, index 0 to 5.
inline constexpr std::uint32_t kPalette[6] = {0xD36D61, 0x78A9CF, 0x9EC694, 0xE5CB72, 0xE5E7E1, 0x243449};
// The toolbar labels of the four fonts, by index.
inline constexpr const char* kFontLabels[4] = {"默认", "楷体", "宋体", "圆体"};

inline constexpr float kMinFontSize = 12;
inline constexpr float kMaxFontSize = 96;
inline constexpr float kMinBoxWidth = 120;
inline constexpr float kMaxBoxWidth = 1200;
// Text lines are 1.4 font sizes tall.
inline constexpr float kLineFactor = 1.4f;

enum class DragState : std::uint8_t { Idle, Pressed, Dragging };

struct Editor {
  quro_core::scene::model::BoardObject object;
  std::optional<quro_core::scene::model::BoardObject> previous;
  toolkit::Entity<workspace::input::TextInput> input;
  // To the blur of the input's focus: losing it commits.
  toolkit::Subscription blur_subscription{};
  toolkit::Point press_point{};
  quro_core::model::XY press_origin{};
  quro_core::model::XY press_scale{1, 1};
  bool press_on_control = false;
  TextAction press_action = TextAction::Done;
  DragState drag = DragState::Idle;
  bool font_menu_open = false;
};

// A text box another participant is typing.
struct RemoteText {
  std::optional<std::pair<std::size_t, std::size_t>> marked;
  quro_core::scene::model::BoardObject object;
  std::string typist;
};

// Applies a style action to a text content (nothing for other content);
// true when the action chose a font.
bool apply_style(TextAction action, quro_core::scene::model::BoardObject& object);

}  // namespace scene::text
