// The frames the classroom draws around the materials on the board (PDFs,
// pictures, videos, web pages, courseware), worked out from the board on
// every drawing: where each window goes, which pieces of a covered window
// stay visible, where its resize handles lie, and the texts and values its
// control row shows.
//
// The board draws the material itself; the window is a title bar above the
// content, an optional control row below it, an outline and eight handles.
// Nothing here keeps state between drawings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scene/model/board_object.h"
#include "scene/model/resize_handle.h"
#include "toolkit/app.h"
#include "toolkit/div.h"
#include "toolkit/geometry.h"
#include "widgets/icons.h"

namespace scene {
class Board;
}

namespace workspace::classroom {
class ClassroomView;
}

namespace workspace::classroom::windows {

namespace model = quro_core::scene::model;

inline constexpr float kTitleHeight = 28;
inline constexpr float kControlHeight = 32;
inline constexpr float kMinimumWidth = 120;
// How far the handles reach outside a window.
inline constexpr float kHandleReach = 6;
inline constexpr std::uint32_t kPanel = 0x30383E;
inline constexpr std::uint32_t kOutline = 0x424D59;
inline constexpr std::uint32_t kSelected = 0x87B8DD;
inline constexpr std::uint32_t kKindIcon = 0x9FB3C6;
inline constexpr std::uint32_t kLabel = 0xC5D4E3;
inline constexpr std::uint32_t kProblem = 0xE0ABA6;
inline constexpr std::uint32_t kBarHover = 0x3B454C;

// The icon of a material's kind.
ui::Icon kind_icon(const model::BoardObject& object);

// A window's outer rectangle in board-area pixels for a board frame seen
// at `zoom` and `pan`: the title bar above the content, the control row
// below it when the material has one, never narrower than 120 px.
toolkit::Bounds window_rect(const model::Frame& frame, float zoom, model::XY pan, bool with_controls);
// The content rectangle of a board frame on screen.
toolkit::Bounds content_rect(const model::Frame& frame, float zoom, model::XY pan);
// Whether a window at `rect` is drawn on an area `width` × `height`
// (touching counts; NaN never is).
bool on_screen(const toolkit::Bounds& rect, float width, float height);
// The pieces of a window at `rect` that the content rectangles of windows
// above it leave uncovered, its handles' reach included: the whole
// expanded rectangle when nothing above meets it.
std::vector<toolkit::Bounds> uncovered(const toolkit::Bounds& rect, std::span<const toolkit::Bounds> above);
// Whether `cover` takes part in covering a window at `rect`: it overlaps
// the expanded rectangle with a positive width and height.
bool covers(const toolkit::Bounds& rect, const toolkit::Bounds& cover);

// Where the row of minimized bars goes: 8 px in from the left and 38 px up
// from the bottom of the shared view on screen while one is followed
// (`shared`, board units), else of the whole board area; never above the
// area's top, and at most its width less 16 px wide (180 px at least).
struct BarsPlace {
  float left = 0;
  float top = 0;
  float max_width = 0;
};
BarsPlace bars_place(const std::optional<model::Frame>& shared, float zoom, model::XY pan, float width, float height);

// A handle's rectangle relative to a window `width` × `height`: 9 px thick
// on an edge, 10 px at a corner, reaching 6 px outside.
toolkit::Bounds handle_rect(model::ResizeHandle handle, float width, float height);
toolkit::CursorStyle handle_cursor(model::ResizeHandle handle);
// The eight handles in drawing order: top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left.
std::span<const model::ResizeHandle> handles();

// Whether the material controls of `id` are locked: for a shared material,
// when the participant may not edit materials; else by the board's lock.
bool controls_locked(const scene::Board& board, const model::Uuid& id);

// "mm:ss" of whole seconds (truncated; negative or NaN as 0, minutes not
// wrapped into hours), "position / duration".
std::string clock_text(double seconds);
std::string time_text(double position, double duration);
// Where "−5s" and "+5s" seek from `position`.
double back_target(double position);
double forward_target(double position, double duration);
// A player volume (0 to 1) as a percent, rounded half away from zero.
std::uint8_t volume_percent(double volume);

// The page control of a PDF or courseware row: 120 px wide, "‹" and "›"
// at its ends (ids `prefix`-prev and `prefix`-next with `index`) when the
// actions are given, else empty blocks of their width so the text keeps
// its place.
using ViewAction = std::function<void(ClassroomView&, toolkit::Window&, toolkit::Context<ClassroomView>&)>;
toolkit::Div pager(std::string_view prefix, std::uint64_t index, std::string text,
                   std::optional<std::pair<ViewAction, ViewAction>> actions, toolkit::Context<ClassroomView>& cx);

}  // namespace workspace::classroom::windows
