/*
 * Turns a styled container into layout, hit testing and drawing, in that order for each frame.
 * Layout settles the effective style from the base style and whichever overlays apply, and
 * prepaint and paint then read that same result. Prepaint also works out borders, radii, clipping
 * and scrolling, and registers the element with the window for input and focus; paint reuses the
 * stored geometry. What is pushed on the window or the painter around the children is popped in
 * reverse order.
 */
#include "toolkit/div.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "toolkit/window.h"

namespace toolkit {

namespace {

// The outcome of resolve is not looked at, so a length for which it leaves `out` alone counts as
// 0.
float resolve_px(const Length& length, float rem, float basis) {
  float out = 0;
  length.resolve(rem, &basis, out);
  return out;
}

// What the last frame showed of a live part.
struct ShownPart {
  // Starts at 0, meaning never shown; report_live stores numbers from 1 up.
  std::uint64_t frame = 0;  // the window's built frame count when it was prepainted
  Bounds bounds;
  std::uint64_t version = 0;
};

// `bounds` and what its shadows reach, whole logical pixels.
Bounds painted_reach(const Bounds& bounds, const std::vector<BoxShadow>& shadows) {
  // Starting from the box itself means a shadow can only widen the result. With left 10, offset 2
  // and blur 8, the left edge becomes min(10, 4) = 4.
  float left = bounds.left();
  float top = bounds.top();
  float right = bounds.right();
  float bottom = bounds.bottom();
  for (const BoxShadow& shadow : shadows) {
    const float reach = shadow.blur_radius + shadow.spread_radius;
    left = std::min(left, bounds.left() + shadow.offset.x - reach);
    top = std::min(top, bounds.top() + shadow.offset.y - reach);
    right = std::max(right, bounds.right() + shadow.offset.x + reach);
    bottom = std::max(bottom, bounds.bottom() + shadow.offset.y + reach);
  }
  // Rounds outward so no partly covered pixel is lost: edges 10.4 and 20.2 give left 10 and width
  // 11.
  left = std::floor(left);
  top = std::floor(top);
  return {{left, top}, {std::ceil(right) - left, std::ceil(bottom) - top}};
}

}  // namespace

// Must run before prepaint and paint, which rely on `key_` and `effective_` from here. Overlays go
// on in a fixed order and a later one wins where two set the same property: visible focus, hover,
// focus, press, then drag-over.
LayoutId Div::request_layout(Window& window, App& app) {
  key_ = window.current_key();
  if (interactivity_.focusable && !interactivity_.focus_handle) interactivity_.focus_handle = window.element_focus_handle(key_);
  // Starts again from the base style so that no overlay outlasts the state that called for it.
  effective_ = style_;
  if (interactivity_.focus_visible_style && interactivity_.focus_handle && window.is_focus_visible(*interactivity_.focus_handle)) {
    StyleOverlay overlay(effective_);
    interactivity_.focus_visible_style(overlay);
  }
  if (interactivity_.hover_style && window.is_hovered(key_)) {
    StyleOverlay overlay(effective_);
    interactivity_.hover_style(overlay);
  }
  if (interactivity_.focus_style && interactivity_.focus_handle && window.is_focused(*interactivity_.focus_handle)) {
    StyleOverlay overlay(effective_);
    interactivity_.focus_style(overlay);
  }
  if (interactivity_.active_style && window.is_pressed(key_)) {
    StyleOverlay overlay(effective_);
    interactivity_.active_style(overlay);
  }
  if (!interactivity_.drag_over_style.empty() && window.is_hovered(key_)) {
    if (auto dragged = window.active_drag_type()) {
      for (const auto& entry : interactivity_.drag_over_style) {
        // Each entry of the dragged type is applied, in the order they were added.
        if (entry.type != *dragged) continue;
        StyleOverlay overlay(effective_);
        entry.value(overlay);
      }
    }
  }
  // Children get no layout here, so prepaint and paint must return early on the same test.
  if (effective_.display == Display::None) return window.layout_engine().request_layout(effective_, {});
  // Overlays are already in, so the text style in force for the children includes a hover or focus
  // change.
  window.push_text_style(effective_.text);
  std::vector<LayoutId> ids;
  ids.reserve(children_.size());
  for (auto& child : children_) ids.push_back(child.request_layout(window, app));
  window.pop_text_style();
  return window.layout_engine().request_layout(effective_, ids);
}

void Div::report_live(Bounds bounds, Window& window) {
  ShownPart& shown = *window.element_state<ShownPart>(live_->id);
  // The number of the frame being built. With 7 frames built this is 8, and the part continues
  // only if it was last stored at 7 with equal bounds.
  const std::uint64_t frame = window.built_frame_count() + 1;
  const bool continuing = shown.frame != 0 && shown.frame + 1 == frame && shown.bounds == bounds;
  const Bounds reach = painted_reach(bounds, effective_.box_shadow);
  const bool changed = shown.version != live_->version;
  // The span points at the local `reach`, so it is valid for this call only. An unchanged version
  // passes an empty span.
  window.report_live_part(bounds, continuing, changed ? std::span<const Bounds>(&reach, 1) : std::span<const Bounds>());
  shown = ShownPart{frame, bounds, live_->version};
}

void Div::prepaint(Bounds bounds, Window& window, App& app) {
  if (effective_.display == Display::None) return;
  if (live_) report_live(bounds, window);
  const float rem = window.rem_size();
  const float basis = bounds.size.width;
  borders_ = {resolve_px(effective_.border_widths.top, rem, basis), resolve_px(effective_.border_widths.right, rem, basis),
              resolve_px(effective_.border_widths.bottom, rem, basis), resolve_px(effective_.border_widths.left, rem, basis)};
  // Relative corner radii are measured against the shorter side, while border widths above use the
  // box width on all four sides.
  const float radius_basis = std::min(bounds.size.width, bounds.size.height);
  radii_ = {resolve_px(effective_.corner_radii.top_left, rem, radius_basis),
            resolve_px(effective_.corner_radii.top_right, rem, radius_basis),
            resolve_px(effective_.corner_radii.bottom_right, rem, radius_basis),
            resolve_px(effective_.corner_radii.bottom_left, rem, radius_basis)};
  // One non-visible axis is enough to clip both, to the box inside the borders.
  clips_ = effective_.overflow_x != Overflow::Visible || effective_.overflow_y != Overflow::Visible;
  clip_box_ = bounds.inset(borders_);

  Hitbox hitbox;
  hitbox.bounds = bounds;
  // Taken before this element pushes its own mask, so its borders stay within the hit area.
  hitbox.visible = bounds.intersect(window.content_mask());
  hitbox.key = key_;
  // A pointer into this div: it must stay alive and unmoved for as long as the hitbox is used.
  hitbox.interactivity = &interactivity_;
  hitbox.cursor = effective_.cursor;
  if (interactivity_.focus_handle) hitbox.focus = interactivity_.focus_handle->id();

  // Scroll containers: how far the children reach decides the scroll range.
  Point scroll;
  hitbox.scrolls_x = effective_.overflow_x == Overflow::Scroll;
  hitbox.scrolls_y = effective_.overflow_y == Overflow::Scroll;
  if (hitbox.scrolls_x || hitbox.scrolls_y) {
    // Measured from the box's top-left corner. A child ending 500 down, with padding 10 and border
    // 1, reaches 511; in a box 300 high the limit is 211. Content shorter than the box gives 0.
    float reach_x = 0;
    float reach_y = 0;
    for (auto& child : children_) {
      if (!child) continue;
      const Bounds child_bounds = window.layout_bounds(child.layout_id());
      reach_x = std::max(reach_x, child_bounds.right() - bounds.left());
      reach_y = std::max(reach_y, child_bounds.bottom() - bounds.top());
    }
    reach_x += resolve_px(effective_.padding.right, rem, basis) + borders_.right;
    reach_y += resolve_px(effective_.padding.bottom, rem, basis) + borders_.bottom;
    hitbox.scroll_limit = {hitbox.scrolls_x ? std::max(0.0f, reach_x - bounds.size.width) : 0.0f,
                           hitbox.scrolls_y ? std::max(0.0f, reach_y - bounds.size.height) : 0.0f};
    // The clamped offset is written back, so a list that shrinks pulls its position along: 300
    // with a limit of 211 becomes 211. Without an id the offset stays zero.
    if (interactivity_.id) {
      scroll = window.scroll_offset(key_);
      scroll.x = std::clamp(scroll.x, 0.0f, hitbox.scroll_limit.x);
      scroll.y = std::clamp(scroll.y, 0.0f, hitbox.scroll_limit.y);
      window.set_scroll_offset(key_, scroll);
    }
  }

  // An index of -1 means no hitbox: no parent is pushed below, so the children's hitboxes fall
  // under the parent already in place, and `tab_before` is not registered.
  const std::int32_t index = interactivity_.pass_through ? -1 : window.insert_hitbox(hitbox);
  if (interactivity_.id) window.record_element(*interactivity_.id, key_, bounds);
  if (interactivity_.hover_style || !interactivity_.drag_over_style.empty()) window.mark_hover_sensitive(key_);
  if (interactivity_.focus_handle && interactivity_.tab_stop == TabStop::Yes) window.register_tab_stop(interactivity_.focus_handle->id());
  if (interactivity_.tab_before && index >= 0) window.register_tab_move(key_, *interactivity_.tab_before);

  // The mask goes on before the scroll offset, so the clip box stays put while the children move.
  // A scroll of 40 down shifts them 40 up.
  if (clips_) window.push_content_mask(clip_box_);
  const bool scrolled = scroll.x != 0 || scroll.y != 0;
  if (scrolled) window.push_element_offset(window.element_offset() - scroll);
  if (index >= 0) window.push_hitbox_parent(index);
  for (auto& child : children_) child.prepaint(window, app);
  if (index >= 0) window.pop_hitbox_parent();
  if (scrolled) window.pop_element_offset();
  if (clips_) window.pop_content_mask();
}

void Div::paint(Bounds bounds, Window& window, App& app) {
  if (effective_.display == Display::None) return;
  Painter& painter = window.painter();
  // Only a clipping div can be skipped by its own box, since children of others may reach outside
  // it.
  if (clips_ && !painter.may_show(bounds)) return;
  const bool faded = effective_.opacity < 1;
  if (faded) {
    // Returns before the push, so no pop is owed.
    if (effective_.opacity <= 0) return;
    painter.push_opacity(effective_.opacity);
  }
  if (!effective_.box_shadow.empty()) painter.paint_shadows(bounds, radii_, effective_.box_shadow);
  if (effective_.background || !effective_.border_color.transparent()) {
    painter.paint_quad(PaintQuad{bounds, radii_, effective_.background, borders_, effective_.border_color});
  }
  if (clips_) {
    // The inner curve is the outer radius less the wider adjoining border, at least 0: radius 8
    // with borders 1 and 3 gives 5.
    const Corners<float> inner{std::max(0.0f, radii_.top_left - std::max(borders_.left, borders_.top)),
                               std::max(0.0f, radii_.top_right - std::max(borders_.right, borders_.top)),
                               std::max(0.0f, radii_.bottom_right - std::max(borders_.right, borders_.bottom)),
                               std::max(0.0f, radii_.bottom_left - std::max(borders_.left, borders_.bottom))};
    painter.push_clip(clip_box_, inner);
  }
  for (auto& child : children_) child.paint(window, app);
  if (clips_) painter.pop_clip();
  if (faded) painter.pop_opacity();
}

}  // namespace toolkit
