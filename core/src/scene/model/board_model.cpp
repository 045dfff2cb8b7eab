/*
 * Turns pointer presses, drags and releases into changes of the board document. A press ends
 * whatever was running and, where the tool has something to start, stores one alternative of the
 * gesture variant with the frames, scales or points it begins from. Motion dispatches on that
 * alternative; finish takes it out, leaves Idle behind and commits the outcome. Object moves,
 * resizes and pans are computed from the values saved at the press, not from the previous event,
 * so rounding does not add up. Erasing takes a separate path: motion passes over it, and its trail
 * grows through erase_to until finish hands it to the document.
 */
#include "scene/model/board_model.h"

#include <cmath>
#include <limits>

#include "kit/overloaded.h"
#include "scene/stage.h"
#include "scene/viewport.h"

namespace quro_core::scene::model {
namespace {

constexpr float kResizeReach = 7;  // view pixels around a target's edges
constexpr float kStrokeMargin = 2;  // point-space units around a new stroke

bool finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// A board point in the stroke's local space (fixed at the press).
XY local_point(const gesture::Stroke& stroke, XY point) {
  if (!stroke.parent_frame) return point;
  const Frame& parent = *stroke.parent_frame;
  // With a parent at x 100, 200 wide on the board and a base 400 wide, board x 150 becomes (150 -
  // 100) * 400 / 200 = 100.
  return {(point.x - parent.position.x) * stroke.base.x / parent.size.x,
          (point.y - parent.position.y) * stroke.base.y / parent.size.y};
}

}  // namespace

XY BoardModel::board_point(float x, float y) const {
  return {(x - pan_.x) / zoom_, (y - pan_.y) / zoom_};
}

void BoardModel::set_shared_view(std::optional<Frame> view) {
  if (view && !viewport::valid_board_view(*view)) return;
  shared_view_ = view;
}

void BoardModel::set_tool(Tool next) {
  // Must come before the clearing below: ending a selection box fills selection_, which would
  // otherwise survive into the next tool. Choosing the current tool again keeps the selection.
  finish();
  if (next != tool_) selection_.clear();
  tool_ = next;
  box_pen_ = false;
}

void BoardModel::set_box_pen() {
  finish();
  if (tool_ != Tool::Pen) selection_.clear();
  tool_ = Tool::Pen;
  box_pen_ = true;
}

void BoardModel::begin(float x, float y) {
  finish();
  const XY point = board_point(x, y);
  switch (tool_) {
    case Tool::Pen:
      begin_pen(point);
      break;
    case Tool::Eraser:
      target_.reset();
      // The radius is turned into board units once, at the press: 4 pixels at zoom 2 erase 2 board
      // units around the pointer. The press itself cuts nothing; that waits for erase_to.
      gesture_ = gesture::Erasing{eraser::Trail(eraser_radius_ / zoom_, doc.random())};
      break;
    case Tool::Text:
      break;
    case Tool::Select:
      begin_select(x, y, point);
      break;
    case Tool::Pan:
      // While a shared view is followed no gesture starts, so the following motion events find
      // Idle and leave the pan alone.
      if (!shared_view_) gesture_ = gesture::Panning{{x, y}, pan_};
      break;
    case Tool::BoxSelect:
      begin_box_select(point);
      break;
  }
}

void BoardModel::begin_pen(XY point) {
  gesture::Stroke stroke;
  // Marks are skipped so that writing over existing ink or text attaches to the material beneath
  // it, not to the mark.
  if (const auto parent_id = doc.hit(point, Marks::Skip)) {
    const BoardObject& parent = *doc.get(*parent_id);
    Attachment attachment{AttachmentKind::Object, 0, parent.id, parent.frame.size};
    Frame parent_frame = parent.frame;
    if (const auto* pdf = std::get_if<Pdf>(&parent.content)) {
      // Between two pages of a reader view there is nothing to write on.
      const auto pages = doc.pdf_frames(parent);
      const auto page = std::find_if(pages.begin(), pages.end(),
                                     [&](const auto& entry) { return entry.second.contains(point); });
      // Returning here leaves the gesture Idle, so the whole drag draws nothing. The second test
      // also guards the index into the page sizes below.
      if (page == pages.end() || page->first >= pdf->sizes.size()) return;
      attachment.kind = AttachmentKind::Page;
      attachment.page = page->first;
      attachment.base_size = pdf->sizes[page->first];
      parent_frame = page->second;
    } else if (std::holds_alternative<Web>(parent.content)) {
      // Without an entry for this object the stroke stays attached to the web object as a whole.
      if (const auto shown = doc.web_pages.find(parent.id); shown != doc.web_pages.end()) {
        attachment.kind = AttachmentKind::Page;
        attachment.page = shown->second;
      }
    }
    stroke.base = attachment.base_size;
    stroke.attachment = attachment;
    stroke.parent_frame = parent_frame;
  }
  stroke.id = Uuid::v4(doc.random());
  stroke.color = pen_color_;
  stroke.width = pen_width_;
  const XY first = local_point(stroke, point);
  // The list is never empty from here on; motion relies on this when it reads the last point.
  stroke.points.push_back(first);
  if (box_pen_) stroke.box_start = first;
  gesture_ = std::move(stroke);
}

void BoardModel::begin_select(float x, float y, XY point) {
  // Tested before the ordinary hit because handles reach a little outside the frame, where a hit
  // could find another object or none. It also reads the previous target_, which is overwritten
  // further down.
  if (const auto handle = resize_target(x, y)) {
    target_ = handle->first;
    start_transform(handle->first, handle->second, point);
    return;
  }
  target_ = doc.hit(point, Marks::Include);
  if (target_) start_transform(*target_, std::nullopt, point);
}

void BoardModel::begin_box_select(XY point) {
  target_.reset();
  const auto frame = selection_frame();
  const float reach = 6 / zoom_;
  if (frame) {
    // A press inside the selection's frame, or within 6 view pixels of it (3 board units at zoom
    // 2), drags the selection; anywhere else it starts a new box.
    const XY corner = frame->far();
    if (frame->position.x - reach <= point.x && point.x <= corner.x + reach &&
        frame->position.y - reach <= point.y && point.y <= corner.y + reach) {
      gesture::MoveSelection move;
      move.grab = point;
      for (const Uuid& id : selection_) {
        const BoardObject* object = doc.get(id);
        // Selected ids can outlive their objects, so those that are gone or have no board frame
        // are left out of the move.
        if (object == nullptr) continue;
        const auto board = doc.frame(*object);
        if (!board) continue;
        move.items.push_back({id, object->frame,
                              {object->frame.size.x / board->size.x, object->frame.size.y / board->size.y}});
      }
      gesture_ = std::move(move);
      return;
    }
  }
  selection_.clear();
  gesture_ = gesture::SelectBox{point, point};
}

void BoardModel::start_transform(const Uuid& id, std::optional<ResizeHandle> handle, XY point) {
  const BoardObject* object = doc.get(id);
  if (object == nullptr) return;
  const auto board = doc.frame(*object);
  if (!board) return;
  // The scale converts board distances to stored ones. An attached object stored 100 wide but
  // shown 50 wide gets 2, so dragging it 10 board units changes its stored x by 20.
  gesture_ = gesture::Transform{
      std::nullopt, id, object->frame, point,
      {object->frame.size.x / board->size.x, object->frame.size.y / board->size.y}, handle};
}

void BoardModel::begin_move(const Uuid& id, std::optional<ResizeHandle> handle, float x, float y) {
  finish();
  start_transform(id, handle, board_point(x, y));
}

// The ratio lives in the running transform and ends with it, so it has to be set again after each
// begin_move. Motion uses it only when there is a handle.
void BoardModel::keep_aspect(float ratio) {
  if (auto* transform = std::get_if<gesture::Transform>(&gesture_)) transform->keep_aspect = ratio;
}

void BoardModel::begin(gesture::StageWindow drag) {
  finish();
  gesture_ = std::move(drag);
}

void BoardModel::motion(float x, float y) {
  if (!finite(x, y)) return;
  const XY point = board_point(x, y);
  std::visit(
      kit::Overloaded{
          [&](gesture::Stroke& stroke) {
            const XY local = local_point(stroke, point);
            if (stroke.box_start) {
              const XY start = *stroke.box_start;
              // Dragging back onto the start collapses the rectangle to one point, which
              // finish_stroke treats as no drag.
              if (local == start) {
                stroke.points = {start};
              } else {
                // The outline is rebuilt on every event as a closed path of five points: start (0,
                // 0) and pointer (10, 5) give (0, 0), (10, 0), (10, 5), (0, 5), (0, 0).
                stroke.points = {start, {local.x, start.y}, local, {start.x, local.y}, start};
              }
            } else if (!(stroke.points.back() == local)) {
              stroke.points.push_back(local);
            }
          },
          [&](gesture::SelectBox& box) { box.corner = point; },
          [&](gesture::MoveSelection& move) {
            const XY delta{point.x - move.grab.x, point.y - move.grab.y};
            for (const auto& item : move.items) {
              // Looked up again on every event, since the object may have been removed during the
              // drag; the other items still move.
              if (BoardObject* object = doc.get_mut(item.id)) {
                object->frame.position = {item.start_frame.position.x + delta.x * item.scale.x,
                                          item.start_frame.position.y + delta.y * item.scale.y};
              }
            }
          },
          [&](gesture::Transform& transform) {
            BoardObject* object = doc.get_mut(transform.object);
            if (object == nullptr) return;
            const XY delta{(point.x - transform.grab.x) * transform.scale.x,
                           (point.y - transform.grab.y) * transform.scale.y};
            const Frame& start = transform.start_frame;
            if (transform.handle && transform.keep_aspect) {
              object->frame = transform.handle->resized_to(start, delta.x, delta.y, *transform.keep_aspect);
            } else if (transform.handle) {
              object->frame = transform.handle->resized(start, delta.x, delta.y);
            } else {
              object->frame.position = {start.position.x + delta.x, start.position.y + delta.y};
            }
          },
          [&](gesture::Panning& panning) {
            // A press at x 100 with a pan of 20, dragged to x 130, gives a pan of 50 before
            // clamping.
            pan_ = {x - panning.press.x + panning.start_pan.x, y - panning.press.y + panning.start_pan.y};
            viewport::clamp_scroll(*this);
          },
          [&](gesture::StageWindow& drag) { stage::drag_window(*this, drag, x, y); },
          [](gesture::Erasing&) {},
          [](gesture::Idle&) {},
      },
      gesture_);
}

void BoardModel::finish() {
  // The gesture is taken out before anything is committed, so code reached from the commit sees
  // Idle and cannot end the same gesture twice. Calling finish while Idle does nothing.
  Gesture ended = std::exchange(gesture_, gesture::Idle{});
  std::visit(
      kit::Overloaded{
          [&](gesture::Stroke& stroke) { finish_stroke(stroke); },
          [&](gesture::SelectBox& box) {
            // The corners are put in order so that the size is never negative: a press at x 50
            // dragged to x 20 gives position 20 and width 30.
            const Frame rect{{min_of(box.press.x, box.corner.x), min_of(box.press.y, box.corner.y)},
                             {std::fabs(box.corner.x - box.press.x), std::fabs(box.corner.y - box.press.y)}};
            selection_ = doc.touched(rect);
          },
          [&](gesture::MoveSelection& move) {
            std::vector<FrameChange> changes;
            for (const auto& item : move.items) {
              const BoardObject* object = doc.get(item.id);
              // Only frames that really changed are recorded, so a click on the selection without
              // a drag adds no edit.
              if (object != nullptr && !(object->frame == item.start_frame)) {
                changes.push_back({item.id, item.start_frame, object->frame});
              }
            }
            if (!changes.empty()) doc.commit(edit::MoveMany{std::move(changes)});
          },
          [&](gesture::Transform& transform) {
            const BoardObject* object = doc.get(transform.object);
            if (object != nullptr && !(object->frame == transform.start_frame)) {
              doc.commit(edit::Move{transform.object, transform.start_frame, object->frame});
            }
          },
          [&](gesture::Erasing& erasing) { doc.erase(erasing.trail); },
          [](auto&) {},
      },
      ended);
}

void BoardModel::finish_stroke(const gesture::Stroke& stroke) {
  // A box-pen press without a drag draws nothing.
  if (stroke.box_start && stroke.points.size() == 1) return;
  // Half the width covers the line on both sides of its points. It also gives a single dot a real
  // area: width 3 makes the margin 3.5 and the frame 7 by 7.
  const float margin = stroke.width / 2 + kStrokeMargin;
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // Starting from opposite infinities lets the first point set both bounds.
  XY low{kInfinity, kInfinity};
  XY high{-kInfinity, -kInfinity};
  for (const XY& point : stroke.points) {
    if (!std::isnan(point.x)) low.x = std::min(low.x, point.x), high.x = std::max(high.x, point.x);
    if (!std::isnan(point.y)) low.y = std::min(low.y, point.y), high.y = std::max(high.y, point.y);
  }
  // Points from x 10 to 30 with margin 3.5 give origin 6.5 and width 27, and the point at 10 is
  // stored as 3.5.
  const XY origin{low.x - margin, low.y - margin};
  const XY size{high.x - low.x + 2 * margin, high.y - low.y + 2 * margin};
  std::vector<XY> points;
  points.reserve(stroke.points.size());
  for (const XY& point : stroke.points) points.push_back({point.x - origin.x, point.y - origin.y});
  // The ink's own size equals the frame's size, so the stroke starts unscaled; a later resize
  // changes the frame alone.
  BoardObject object{stroke.id, "笔迹", Ink{size, SharedPoints(std::move(points)), stroke.color, stroke.width},
                     {origin, size}, stroke.attachment};
  doc.insert_board_object(object);
}

bool BoardModel::erase_to(const Erasable& erasable, float x, float y) {
  if (!finite(x, y)) return false;
  auto* erasing = std::get_if<gesture::Erasing>(&gesture_);
  if (erasing == nullptr) return false;
  const XY point = board_point(x, y);
  return erasing->trail.sweep(doc, erasable, point.x, point.y);
}

bool BoardModel::erasing(const Uuid& id) const {
  const auto* erasing = std::get_if<gesture::Erasing>(&gesture_);
  return erasing != nullptr && erasing->trail.cuts().contains(id);
}

std::optional<std::pair<Uuid, ResizeHandle>> BoardModel::resize_target(float x, float y) const {
  if (tool_ != Tool::Select || !target_) return std::nullopt;
  const BoardObject* object = doc.get(*target_);
  if (object == nullptr || !is_mark(*object)) return std::nullopt;
  const auto frame = doc.frame(*object);
  if (!frame) return std::nullopt;
  const XY point = board_point(x, y);
  const float reach = kResizeReach / zoom_;
  const XY corner = frame->far();
  // Needed because the edge test below judges each axis by itself: a point in line with the left
  // edge but far below the object would otherwise count as a handle.
  if (point.x < frame->position.x - reach || point.x > corner.x + reach ||
      point.y < frame->position.y - reach || point.y > corner.y + reach) {
    return std::nullopt;
  }
  // An object above the target covers its handle.
  if (const auto above = doc.hit(point, Marks::Include); above && *above != *target_) return std::nullopt;
  // The near edge is tested first, so it wins when a frame is too small to keep the two apart: on
  // a width of 4 at zoom 1, a press in the middle gives -1.
  const auto step = [&](float at, float near, float far_edge) -> std::int8_t {
    if (std::fabs(at - near) <= reach) return -1;
    if (std::fabs(at - far_edge) <= reach) return 1;
    return 0;
  };
  const ResizeHandle handle{step(point.x, frame->position.x, frame->position.x + frame->size.x),
                            step(point.y, frame->position.y, frame->position.y + frame->size.y)};
  // A point inside but away from the edges is no handle, which lets begin_select start a plain
  // move.
  if (handle.horizontal == 0 && handle.vertical == 0) return std::nullopt;
  return std::pair{*target_, handle};
}

bool BoardModel::reconcile_active_ink() {
  const auto* stroke = std::get_if<gesture::Stroke>(&gesture_);
  if (stroke == nullptr || !stroke->attachment) return false;
  // This refers into gesture_, so it must not be read once the gesture has been replaced or
  // finished below.
  const Attachment& attachment = *stroke->attachment;
  if (doc.get(attachment.parent) == nullptr) {
    gesture_ = gesture::Idle{};
    return true;
  }
  const auto now = doc.attachment_frame(attachment.parent, attachment.kind, attachment.page);
  if (now && stroke->parent_frame && *now == *stroke->parent_frame) return false;
  if (!now && !stroke->parent_frame) return false;
  // The points were mapped with the frame saved at the press, so adding more after a change would
  // misplace them. Ending here keeps what is drawn in the parent's local space.
  finish();
  return true;
}

}  // namespace quro_core::scene::model
