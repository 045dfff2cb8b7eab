// The interaction state of one whiteboard: the board document plus the tool
// and pen, the gesture in progress, the selection and the view (pan, zoom,
// viewport, shared view).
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
// Any operation that starts a gesture, changes the tool or moves the view (the
// scrolling, zooming, page turns and followed views of scene/viewport) ends
// the current gesture first, so at most one gesture exists and an unfinished
// stroke is always committed (or, for a box pen without drag, dropped) before
// anything else happens.
//
// The tool and pen, the gesture, the selection and the view are private, each
// changed only by its own operations below; callers read them through
// queries. The document `doc` is public: it keeps its own rules, and a gesture
// re-checks the objects it holds on every event, so a change made to the
// document between events (a shared change, a minimised window) cannot leave
// the model inconsistent (`reconcile_active_ink` settles a stroke whose parent
// moved).
//
// Two neighbouring modules are free functions over this model, built on its
// public operations: scene/stage (stage windows and material slots) and
// scene/viewport (pages, scrolling, zoom and the shared view). The model calls
// back into them twice: the hand tool keeps the view in range with
// `viewport::clamp_scroll`, and a window drag moves its window with
// `stage::drag_window`.
//
// No locks: UI thread only. Non-finite zoom factors, widths and radii are not
// guarded; callers pass finite values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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
  Document doc;  // the board document

  // --- the tool and the pen -----------------------------------------------------

  [[nodiscard]] Tool tool() const { return tool_; }
  // True while the pen draws rectangles; the tool is then the pen.
  [[nodiscard]] bool box_pen() const { return box_pen_; }
  [[nodiscard]] std::uint32_t pen_color() const { return pen_color_; }
  [[nodiscard]] float pen_width() const { return pen_width_; }
  [[nodiscard]] float eraser_radius() const { return eraser_radius_; }  // view pixels

  // Ends the gesture; another tool empties the selection; the box pen is off.
  void set_tool(Tool next);
  // Ends the gesture and switches to the pen drawing rectangles.
  void set_box_pen();
  // The colour (0xRRGGBB, or 0xAARRGGBB with a non-zero opacity byte) and the
  // width of strokes begun from now on.
  void set_pen_color(std::uint32_t color) { pen_color_ = color; }
  void set_pen_width(float width) { pen_width_ = width; }
  // The eraser radius in view pixels for erasing begun from now on.
  void set_eraser_radius(float radius) { eraser_radius_ = radius; }

  // --- the gesture in progress --------------------------------------------------

  [[nodiscard]] const Gesture& gesture() const { return gesture_; }
  // Ends the gesture, then starts one for the current tool at view point (x, y).
  void begin(float x, float y);
  // Continues the gesture; ignored for non-finite points.
  void motion(float x, float y);
  // Ends the gesture (Idle first) and commits what it produced.
  void finish();
  // Drops the gesture without committing anything: a stroke or sweep is
  // discarded, a drag leaves frames where they are (callers that must put
  // them back do so first).
  void abandon() { gesture_ = gesture::Idle{}; }
  // Takes the strokes that `drop` accepts out of the eraser's cuts, so that
  // they show whole again and the finished sweep leaves them alone.
  void uncut(const Erasable& drop) {
    if (auto* erasing = std::get_if<gesture::Erasing>(&gesture_)) {
      erasing->trail.uncut(drop);
    }
  }
  // Sweeps the eraser to view point (x, y), cutting only ink that `erasable`
  // accepts; nothing unless erasing. True when some stroke's spans changed.
  bool erase_to(const Erasable& erasable, float x, float y);
  // True while erasing and the trail has cut `id`.
  [[nodiscard]] bool erasing(const Uuid& id) const;
  // Ends the gesture and starts moving (no handle) or resizing object `id`
  // from view point (x, y); nothing when it has no board frame.
  void begin_move(const Uuid& id, std::optional<ResizeHandle> handle, float x, float y);
  // Keeps the width-to-height `ratio` for the rest of a move or resize begun
  // with `begin_move` (the board view does so for pictures, PDFs, videos and
  // web objects); nothing during other gestures.
  void keep_aspect(float ratio);
  // Ends the gesture and starts dragging a stage window as `drag` says;
  // `stage::begin_window` makes it, and `motion` hands it to
  // `stage::drag_window`.
  void begin(gesture::StageWindow drag);
  // The handle of the select tool's ink or text target under view point (x, y).
  [[nodiscard]] std::optional<std::pair<Uuid, ResizeHandle>> resize_target(float x, float y) const;
  // Re-checks a live attached stroke after its parent changed: drops it when
  // the parent is gone, ends it when the parent's frame moved. True when it
  // was ended or dropped.
  bool reconcile_active_ink();

  // --- the selection --------------------------------------------------------------

  // Box-selected ids, bottom first.
  [[nodiscard]] const std::vector<Uuid>& selection() const { return selection_; }
  // The select tool's pick; its handles are live.
  [[nodiscard]] const std::optional<Uuid>& target() const { return target_; }
  // The union of the board frames of the selected objects that have one.
  [[nodiscard]] std::optional<Frame> selection_frame() const;
  // Those frames one by one, in the selection's order (each object found
  // once: a lookup reads the document's objects up to it).
  [[nodiscard]] std::vector<Frame> selection_frames() const;
  // The union of `frames`; none for none.
  [[nodiscard]] static std::optional<Frame> united(std::span<const Frame> frames);
  // Replaces the selection (ids bottom first), as a finished selection box does.
  void set_selection(std::vector<Uuid> ids) { selection_ = std::move(ids); }
  // Makes `id` (or nothing) the select tool's target, as a select press does.
  void set_target(std::optional<Uuid> id) { target_ = id; }

  // --- the view -----------------------------------------------------------------

  [[nodiscard]] XY pan() const { return pan_; }  // view pixels
  // View pixels per board unit, kept within [kMinBoardZoom, kMaxBoardZoom] by
  // scene/viewport.
  [[nodiscard]] float zoom() const { return zoom_; }
  [[nodiscard]] XY viewport() const { return viewport_; }  // view size in pixels
  // The teacher's view (board units) this client follows; a valid board view
  // (`viewport::valid_board_view`) whenever there is one.
  [[nodiscard]] const std::optional<Frame>& shared_view() const { return shared_view_; }
  // The board point under view point (x, y).
  [[nodiscard]] XY board_point(float x, float y) const;
  // The view's size in pixels; the board view sets it whenever it paints and
  // then clamps the pan (`viewport::clamp_scroll`).
  void set_viewport(XY size) { viewport_ = size; }
  // Shows the board at `pan` and `zoom`; the gesture goes on. This is the
  // step under the rules of scrolling, zooming and following (scene/viewport),
  // which end the gesture first and keep the zoom in range; use those.
  void set_view(XY pan, float zoom) {
    pan_ = pan;
    zoom_ = zoom;
  }
  // Follows the teacher's `view` without moving the view (`follow_view` also
  // shows it); none stops following. An invalid view is ignored whole, so a
  // bad record cannot freeze the user's own scrolling while showing nothing.
  void set_shared_view(std::optional<Frame> view);

 private:
  void begin_pen(XY point);
  void begin_select(float x, float y, XY point);
  void begin_box_select(XY point);
  void start_transform(const Uuid& id, std::optional<ResizeHandle> handle, XY point);
  void finish_stroke(const gesture::Stroke& stroke);

  // The tool and the pen.
  Tool tool_ = Tool::Select;
  bool box_pen_ = false;
  std::uint32_t pen_color_ = 0xDF8A72;
  float pen_width_ = 3;
  float eraser_radius_ = 4;
  // The gesture in progress.
  Gesture gesture_ = gesture::Idle{};
  // The selection.
  std::vector<Uuid> selection_;
  std::optional<Uuid> target_;
  // The view.
  XY pan_;
  float zoom_ = 1;
  XY viewport_;
  std::optional<Frame> shared_view_;
};

}  // namespace quro_core::scene::model
