// The interaction state of one whiteboard: the board document plus the tool,
// the gesture in progress and the view (pan, zoom, viewport, shared view).
//
// The board view passes every pointer press, drag and release in view pixels;
// a view point v and a board point p are related by v = p * zoom + pan on
// each axis. Gestures by tool: the pen draws free strokes or (box pen)
// rectangles, attached to the material under the press; the eraser cuts ink
// along its trail; the select tool picks, moves and (by handles of ink and
// text) resizes one object; the box-select tool selects what a rectangle
// touches and moves the selection; the hand pans. Each finished gesture is
// one undoable edit of the document; a drag changes frames directly and only
// the release records the edit, so undo returns to the frame before the drag.
//
// Any operation that starts a gesture, changes the tool or moves the view
// ends the current gesture first, so at most one gesture exists and an
// unfinished stroke is always committed (or, for a box pen without drag,
// dropped) before anything else happens.
//
// The operations live in four source modules that share this one record:
// scene/model (tools and gestures), scene/selection (`selection_frame`),
// scene/stage (stage windows and material slots) and scene/viewport (pages,
// scrolling, zoom and the shared view). No locks: UI thread only. Non-finite
// zoom factors, widths and radii are not guarded; callers pass finite values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "model.h"
#include "scene/eraser.h"
#include "scene/model/document.h"
#include "scene/model/resize_handle.h"

namespace quro_core::scene::model {

using quro_core::model::Tool;

namespace gesture {
struct Idle {};
struct Erasing {
  eraser::Trail trail;
};
// A stroke being drawn, its points in the stroke's local space: board points
// for a free stroke, the parent's local space (`base` over `parent_frame`)
// for an attached one.
struct Stroke {
  std::optional<Attachment> attachment;
  std::vector<XY> points;
  Uuid id;  // the id the finished stroke gets
  XY base;
  std::optional<Frame> parent_frame;
  std::optional<XY> box_start;  // set for the box pen
  std::uint32_t color = 0;
  float width = 0;
};
// A selection rectangle, board units.
struct SelectBox {
  XY press;
  XY corner;
};
// One selected object being moved: stored frame at the start and the ratio of
// its stored size to its board size.
struct MoveItem {
  Uuid id;
  Frame start_frame;
  XY scale;
};
struct MoveSelection {
  std::vector<MoveItem> items;
  XY grab;  // board units
};
// One object being moved (no handle) or resized (with a handle).
struct Transform {
  std::optional<float> keep_aspect;  // width-to-height ratio to keep
  Uuid object;
  Frame start_frame;  // stored frame at the start
  XY grab;            // board units
  XY scale;           // stored size / board size
  std::optional<ResizeHandle> handle;
};
struct Panning {
  XY press;  // view pixels
  XY start_pan;
};
// A stage window being dragged or resized (scene/stage).
struct StageWindow {
  Uuid window;
  Frame start_frame;  // stored frame, stage thousandths
  XY grab;            // view pixels
  std::optional<ResizeHandle> handle;
};
}  // namespace gesture

using Gesture = std::variant<gesture::Idle, gesture::Erasing, gesture::Stroke, gesture::SelectBox,
                             gesture::MoveSelection, gesture::Transform, gesture::Panning,
                             gesture::StageWindow>;

// Which object ids the eraser may cut.
using Erasable = std::function<bool(const Uuid&)>;

// The zoom range of the board view.
inline constexpr float kMinBoardZoom = 0.2f;
inline constexpr float kMaxBoardZoom = 3.0f;

class BoardModel {
 public:
  Gesture gesture = gesture::Idle{};
  Document doc;
  std::vector<Uuid> selection;  // box-selected ids, bottom first
  std::optional<Uuid> target;   // the select tool's pick; its handles are live
  Tool tool = Tool::Select;
  bool box_pen = false;  // the pen draws rectangles
  std::uint32_t pen_color = 0xDF8A72;
  float pen_width = 3;
  float eraser_radius = 4;  // view pixels
  XY pan;                   // view pixels
  float zoom = 1;           // within [0.2, 3]
  XY viewport;              // view size in pixels, set by the board view
  std::optional<Frame> shared_view;  // the teacher's view this client follows

  // --- tools and gestures (scene/model) ----------------------------------------

  // Ends the gesture; another tool empties the selection; the box pen is off.
  void set_tool(Tool next);
  // Ends the gesture and switches to the pen drawing rectangles.
  void set_box_pen();
  // Ends the gesture, then starts one for the current tool at view point (x, y).
  void begin(float x, float y);
  // Continues the gesture; ignored for non-finite points.
  void motion(float x, float y);
  // Ends the gesture (Idle first) and commits what it produced.
  void finish();
  // Sweeps the eraser to view point (x, y), cutting only ink that `erasable`
  // accepts; nothing unless erasing. True when some stroke's spans changed.
  bool erase_to(const Erasable& erasable, float x, float y);
  // True while erasing and the trail has cut `id`.
  [[nodiscard]] bool erasing(const Uuid& id) const;
  // Ends the gesture and starts moving (no handle) or resizing object `id`
  // from view point (x, y); nothing when it has no board frame. The caller
  // may then set the Transform's `keep_aspect`.
  void begin_move(const Uuid& id, std::optional<ResizeHandle> handle, float x, float y);
  // The handle of the select tool's ink or text target under view point (x, y).
  [[nodiscard]] std::optional<std::pair<Uuid, ResizeHandle>> resize_target(float x, float y) const;
  // Re-checks a live attached stroke after its parent changed: drops it when
  // the parent is gone, ends it when the parent's frame moved. True when it
  // was ended or dropped.
  bool reconcile_active_ink();
  // The board point under view point (x, y).
  [[nodiscard]] XY board_point(float x, float y) const;

  // --- selection (scene/selection) ---------------------------------------------

  // The union of the board frames of the selected objects that have one.
  [[nodiscard]] std::optional<Frame> selection_frame() const;

  // --- stage windows and material slots (scene/stage) ----------------------------

  // The stage rectangle in view pixels.
  [[nodiscard]] Frame stage() const;
  // Where a window with the stored frame is drawn: fitted to 16:9, centred.
  [[nodiscard]] Frame window_rect(const Frame& stored) const;
  // The stored frame for a new window centred at `centre` (view pixels; the
  // stage centre when none). The caller adds the window to `doc.windows`.
  [[nodiscard]] Frame open_window(std::optional<XY> centre) const;
  // The n-th slot along the stage's right edge, stored frame.
  [[nodiscard]] Frame slot(unsigned n) const;
  // The first of the 32 slots that no window overlaps (slot 0 when all are).
  [[nodiscard]] Frame free_slot() const;
  // `rect` (view pixels) moved into the stage, its size unchanged.
  [[nodiscard]] Frame inside(const Frame& rect) const;
  // The area for materials in board units, leaving `top` and `bottom` view
  // pixels free and the right fifth of the stage to the video windows.
  [[nodiscard]] Frame material_area(float top, float bottom) const;
  // Ends the gesture and starts dragging (or with a handle, resizing) window
  // `id` from view point (x, y); nothing for an unknown id.
  void begin_window(const Uuid& id, std::optional<ResizeHandle> handle, float x, float y);

  // --- pages, scrolling and the shared view (scene/viewport) ----------------------

  // The first and last page the view shows, each 0 to 19.
  [[nodiscard]] std::pair<unsigned, unsigned> visible_pages() const;
  // Keeps pan.y within [-50 - max(0, zoom * 20000 - viewport height), 50]
  // unless following a shared view.
  void clamp_scroll();
  // Scrolls by a pixel delta; nothing while following or for non-finite deltas.
  void scroll_board(float dx, float dy);
  // Shows page min(n, 19) at the top; nothing while following.
  void go_to_page(unsigned n);
  // Zooms by `factor` about the view point, which stays; nothing while following.
  void zoom_at(float x, float y, float factor);
  // The (pan x, pan y, zoom) that show the board rectangle `view` whole and
  // centred; none when `view` is not a valid board view or the viewport is empty.
  [[nodiscard]] std::optional<std::tuple<float, float, float>> fitted(const Frame& view) const;
  // Shows `view` as `fitted` says; nothing when it gives none.
  void apply_board_view(const Frame& view);
  // Follows the teacher's view: takes it as `shared_view` and shows it. An
  // invalid view is ignored whole, so a bad record cannot freeze the user's
  // own scrolling while showing nothing.
  void follow_view(const Frame& view);
  // The parts of the viewport outside the shared view, in view pixels: above,
  // below, left, right, each at least 1 pixel in both directions.
  [[nodiscard]] std::vector<Frame> outside_shared() const;

 private:
  void begin_pen(XY point);
  void begin_select(float x, float y, XY point);
  void begin_box_select(XY point);
  void start_transform(const Uuid& id, std::optional<ResizeHandle> handle, XY point);
  void drag_window(const gesture::StageWindow& drag, float x, float y);
  void finish_stroke(const gesture::Stroke& stroke);
};

}  // namespace quro_core::scene::model
