// Drawing a frame: the phases of `Window::draw`, and the overlays (drag
// preview and tooltip) drawn above everything.
#include "toolkit/window.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "toolkit/div.h"
#include "toolkit/window_state.h"

namespace toolkit {

namespace {

// Lays out one view on its own, at its content size, and draws it where
// `place(size, viewport)` puts it: the drag preview and the tooltip.
class OverlayElement final : public Element {
 public:
  OverlayElement(AnyElement child, std::function<Point(Size, Size)> place) : child_(std::move(child)), place_(std::move(place)) {
    style_.display = Display::Flex;
    style_.width = relative(1);
    style_.height = relative(1);
    style_.align_items = Align::Start;
  }
  LayoutId request_layout(Window& window, App& app) override {
    const LayoutId child = child_.request_layout(window, app);
    return window.layout_engine().request_layout(style_, std::span<const LayoutId>(&child, 1));
  }
  void prepaint(Bounds, Window& window, App& app) override {
    const Bounds laid_out = window.layout_bounds(child_.layout_id());
    placed_ = Bounds{place_(laid_out.size, window.viewport_size()), laid_out.size};
    window.push_element_offset(window.element_offset() + (placed_.origin - laid_out.origin));
    child_.prepaint(window, app);
    window.pop_element_offset();
  }
  void paint(Bounds, Window& window, App& app) override { child_.paint(window, app); }
  Bounds placed() const { return placed_; }

 private:
  AnyElement child_;
  std::function<Point(Size, Size)> place_;
  Style style_;
  Bounds placed_;
};

}  // namespace

void Window::draw() {
  if (drawing_ || removed_) return;
  // Only followed pictures changed: the last frame's elements paint them.
  if (!dirty_ && !live_dirty_ && pictures_dirty_ && frame_count_ > 0 && repaint_pictures()) return;
  // Only live parts changed, and the last frame's image is there to paint
  // them over.
  live_frame_ = !dirty_ && (live_dirty_ || pictures_dirty_) && frame_count_ > 0;
  damage_all_ = false;
  damage_.clear();
  live_now_ = 0;
  live_continuing_ = 0;
  start_frame();
  lay_out_content();
  lay_out_overlays();
  prepaint_frame();
  paint_frame();
  finish_frame();
}

// Opens an update of the application for the frame and starts an empty
// frame with fresh layout and element stacks.
void Window::start_frame() {
  drawing_ = true;
  dirty_ = false;
  live_dirty_ = false;
  pictures_dirty_ = false;
  app_->begin_update();
  app_->set_drawing_window(this);
  building_ = std::make_shared<FrameData>();
  layout_.clear();
  layout_.set_rem_size(rem_size());
  reset_element_stacks();
}

// Renders the root view and the prompt into elements and lays both out over
// the whole window.
void Window::lay_out_content() {
  App& app = *app_;
  if (root_) building_->root = AnyElement(root_);
  if (prompt_) building_->prompt = build_prompt();
  std::optional<LayoutId> root_id;
  std::optional<LayoutId> prompt_id;
  if (building_->root) root_id = building_->root.request_layout(*this, app);
  if (building_->prompt) prompt_id = building_->prompt.request_layout(*this, app);
  if (root_id) layout_.compute_layout(*root_id, size_);
  if (prompt_id) layout_.compute_layout(*prompt_id, size_);
}

// Builds the overlays, the drag preview under the pointer and then the
// tooltip, and lays each out on its own.
void Window::lay_out_overlays() {
  if (active_drag_ && active_drag_->view) {
    const Point origin = pointer_ - active_drag_->cursor_offset;
    building_->drag_preview = AnyElement(OverlayElement(AnyElement(active_drag_->view), [origin](Size, Size) { return origin; }));
  }
  if (tooltip_.view) {
    const Point anchor = tooltip_.anchor;
    building_->tooltip = AnyElement(OverlayElement(AnyElement(tooltip_.view), [anchor](Size size, Size viewport) {
      // Below and right of the pointer; above it when there is no room below.
      Point origin{anchor.x + 8, anchor.y + 20};
      if (origin.x + size.width > viewport.width) origin.x = viewport.width - size.width;
      if (origin.y + size.height > viewport.height) origin.y = anchor.y - 4 - size.height;
      return Point{std::max(0.0f, origin.x), std::max(0.0f, origin.y)};
    }));
  }
  for (AnyElement* overlay : {&building_->drag_preview, &building_->tooltip}) {
    if (*overlay) layout_.compute_layout(overlay->request_layout(*this, *app_), size_);
  }
}

// Prepaints the tree, then the deferred elements by priority, then the
// prompt, then the overlays (which take no part in hit testing).
void Window::prepaint_frame() {
  App& app = *app_;
  if (building_->root) building_->root.prepaint(*this, app);
  prepaint_deferred();
  if (building_->prompt) {
    hitbox_parents_.push_back(-1);
    building_->prompt.prepaint(*this, app);
    hitbox_parents_.pop_back();
  }
  drawing_overlay_ = true;
  for (AnyElement* overlay : {&building_->drag_preview, &building_->tooltip}) {
    if (*overlay) overlay->prepaint(*this, app);
  }
  drawing_overlay_ = false;
  if (building_->tooltip) building_->tooltip_bounds = static_cast<OverlayElement*>(building_->tooltip.get())->placed();
}

// Prepaints the deferred elements, lowest priority first, each unclipped
// at the offset and under the hitbox where it was deferred; those they
// defer in turn join the queue.
void Window::prepaint_deferred() {
  const Bounds whole = masks_.front();
  for (std::size_t done = 0; done < deferred_.size();) {
    std::stable_sort(deferred_.begin() + static_cast<std::ptrdiff_t>(done), deferred_.end(),
                     [](const Deferred& a, const Deferred& b) { return a.priority < b.priority; });
    const Deferred next = deferred_[done++];
    offsets_.push_back(next.offset);
    masks_.push_back(whole);
    hitbox_parents_.push_back(next.hitbox_parent);
    next.element->prepaint(*this, *app_);
    hitbox_parents_.pop_back();
    masks_.pop_back();
    offsets_.pop_back();
  }
}

// Paints, in the order of prepaint, into the painter's image.
void Window::paint_frame() {
  // A part the last frame showed and this one does not leaves a hole only
  // a whole frame fills.
  if (live_frame_ && live_continuing_ < live_last_) damage_all_ = true;
  live_last_ = live_now_;
  // The painter begins a frame of another size or scale whole.
  if (live_frame_ && !damage_all_ && painter_fits()) {
    painter_.begin_frame_within(size_, scale_, background_, damage_);
    last_damage_ = damage_;
  } else {
    painter_.begin_frame(size_, scale_, background_);
    last_damage_.reset();
  }
  live_frame_ = false;
  paint_elements();
  painter_.end_frame();
}

void Window::paint_elements() {
  App& app = *app_;
  FrameData& painted = repainting_ ? *frame_ : *building_;
  if (painted.root) painted.root.paint(*this, app);
  for (const auto& item : deferred_) item.element->paint(*this, app);
  if (painted.prompt) painted.prompt.paint(*this, app);
  for (AnyElement* overlay : {&painted.drag_preview, &painted.tooltip}) {
    if (*overlay) overlay->paint(*this, app);
  }
}

bool Window::painter_fits() const {
  return painter_.pixels() != nullptr && painter_.scale() == scale_ &&
         painter_.pixel_width() == std::max(1, static_cast<int>(std::ceil(size_.width * scale_))) &&
         painter_.pixel_height() == std::max(1, static_cast<int>(std::ceil(size_.height * scale_)));
}

// Makes the new frame the last frame, updates hover against it, runs the
// callbacks waiting for it and closes the frame's update.
void Window::finish_frame() {
  App& app = *app_;
  app.set_drawing_window(nullptr);
  app.finish_frame_caches();
  // The stops of the frame before, to move the focus off one this frame
  // dropped; the frame itself goes now, as it always did.
  const std::vector<FocusId> stops_before = frame_ && focused_ ? frame_->tab_stops : std::vector<FocusId>{};
  const bool focus_was_drawn = frame_ && focused_ && focus_hitbox(*focused_);
  frame_ = std::move(building_);
  building_.reset();
  for (std::size_t i = frame_->hitboxes.size(); i-- > 0;) {
    const Interactivity* interactivity = frame_->hitboxes[i].interactivity;
    if (interactivity != nullptr && interactivity->modal) {
      frame_->modal_layer = i;
      break;
    }
  }
  apply_tab_moves();
  // Handles of focusable elements that left the tree go with them.
  std::erase_if(element_focus_, [&](const auto& entry) { return !frame_->focusable_keys.contains(entry.first); });
  ++frame_count_;
  ++built_frame_count_;
  drawing_ = false;
  update_hover();
  follow_modal_layers(focus_was_drawn);
  keep_focus_in_place(stops_before);
  frame_focus_ = focused_;
  auto callbacks = std::move(next_frame_);
  next_frame_.clear();
  for (auto& callback : callbacks) callback(*this, app);
  app.end_update();
}

}  // namespace toolkit
