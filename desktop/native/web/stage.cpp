/*
 * Keeps, for one GTK toplevel, the list of web pages shown in it and works out from that list
 * which widget takes the mouse at a point. Members join, report changes and leave; each of these
 * recomputes the drawing area's input shape, and the first two also reshape the member's own
 * container. The last computed shape is kept to skip needless GTK calls and to let route() answer
 * for a point as the real pointer would be answered. Members are held by plain pointer, so one
 * must leave before it is freed, unless the window went first.
 */
#include "native/web/stage.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "toolkit/platform/platform.h"
#include "toolkit/window.h"

namespace kelu::web {

namespace {

struct StageRegionRelease {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using StageRegionPtr = std::unique_ptr<cairo_region_t, StageRegionRelease>;

// An empty list gives an empty region, which GTK reads as "no input at all"; a null region instead
// means "no shape set".
StageRegionPtr region_of(const std::vector<Rect>& rectangles) {
  StageRegionPtr region(cairo_region_create());
  for (const Rect& r : rectangles) {
    const cairo_rectangle_int_t whole{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                                      static_cast<int>(r.height)};
    cairo_region_union_rectangle(region.get(), &whole);
  }
  return region;
}

// Where a member's own page takes input: its bounds minus its holes (their
// inner pixels), in the container's coordinates; nowhere when it is not
// interactive.
void shape_container(const StageMember& member) {
  // Without a window there is nothing to shape yet; the container's realize handler in
  // web_object.cpp calls changed() again.
  if (!gtk_widget_get_realized(member.container)) return;
  if (!member.interactive || !member.placement.visible) {
    StageRegionPtr none(cairo_region_create());
    gtk_widget_input_shape_combine_region(member.container, none.get());
    return;
  }
  // A container's shape is relative to itself, so the frame is moved to the origin and the holes
  // come out in container coordinates.
  Placement local = member.placement;
  local.frame.x = 0;
  local.frame.y = 0;
  const InputArea moved = page_input_area(local, member.holes);
  if (moved.holes.empty()) {
    gtk_widget_input_shape_combine_region(member.container, nullptr);
    return;
  }
  const cairo_rectangle_int_t whole{0, 0, static_cast<int>(std::ceil(local.frame.width)),
                                    static_cast<int>(std::ceil(local.frame.height))};
  StageRegionPtr region(cairo_region_create_rectangle(&whole));
  for (const Rect& hole : moved.holes) {
    // Holes shrink to whole pixels: 10.4 to 20.6 becomes 11 to 20, and 10.4 to 10.9 gives 11 to
    // 10, which is skipped.
    const int left = static_cast<int>(std::ceil(hole.x));
    const int top = static_cast<int>(std::ceil(hole.y));
    const int right = static_cast<int>(std::floor(hole.right()));
    const int bottom = static_cast<int>(std::floor(hole.bottom()));
    if (right <= left || bottom <= top) continue;
    const cairo_rectangle_int_t inner{left, top, right - left, bottom - top};
    cairo_region_subtract_rectangle(region.get(), &inner);
  }
  gtk_widget_input_shape_combine_region(member.container, region.get());
}

}  // namespace

Stage* Stage::of(void* view) {
  auto* window = static_cast<toolkit::Window*>(view);
  if (window == nullptr || window->removed() || window->platform_window() == nullptr) return nullptr;
  toolkit::PlatformWindow* platform = window->platform_window();
  auto* toplevel = static_cast<GtkWidget*>(platform->native_part(toolkit::NativePart::Toplevel));
  if (toplevel == nullptr) return nullptr;
  if (auto* found = static_cast<Stage*>(g_object_get_data(G_OBJECT(toplevel), "quro-web-stage"))) return found;
  auto* stage = new Stage();
  stage->toplevel_ = toplevel;
  stage->area_ = static_cast<GtkWidget*>(platform->native_part(toolkit::NativePart::Content));
  stage->stage_ = static_cast<GtkWidget*>(platform->native_part(toolkit::NativePart::Stage));
  stage->top_ = static_cast<GtkWidget*>(platform->native_part(toolkit::NativePart::Top));
  // The stage lives as long as its window.
  g_object_set_data_full(G_OBJECT(toplevel), "quro-web-stage", stage,
                         [](gpointer data) { delete static_cast<Stage*>(data); });
  return stage;
}

// Runs when GTK drops the toplevel's data. Pages may outlive it through their handles, and the
// cleared link is what tells them so.
Stage::~Stage() {
  for (StageMember* member : members_) member->stage = nullptr;
}

void Stage::join(StageMember* member) {
  member->stage = this;
  members_.push_back(member);
  changed(member);
}

void Stage::leave(StageMember* member) {
  std::erase(members_, member);
  member->stage = nullptr;
  update_area_shape();
}

void Stage::changed(StageMember* member) {
  if (member != nullptr) shape_container(*member);
  update_area_shape();
}

void Stage::update_area_shape() {
  if (area_ == nullptr) return;
  std::vector<InputArea> areas;
  for (const StageMember* member : members_) {
    // Off-stage pages lie above the drawing area and get the mouse first, so they cut nothing out
    // of it.
    if (member->on_stage && member->interactive && member->placement.visible) {
      areas.push_back(page_input_area(member->placement, member->holes));
    }
  }
  const double width = gtk_widget_get_allocated_width(area_);
  const double height = gtk_widget_get_allocated_height(area_);
  std::vector<Rect> shape = ui_input_shape(width, height, areas);
  // shaped_ separates "never applied" from an applied shape that happens to be empty.
  if (shaped_ && shape == last_shape_) return;
  last_shape_ = std::move(shape);
  shaped_ = true;
  // With no interactive page the shape is removed, but last_shape_ stays filled because route()
  // reads it.
  if (areas.empty()) {
    gtk_widget_input_shape_combine_region(area_, nullptr);
    return;
  }
  StageRegionPtr region = region_of(last_shape_);
  gtk_widget_input_shape_combine_region(area_, region.get());
}

std::vector<Rect> Stage::shown_pages() const {
  std::vector<Rect> pages;
  for (const StageMember* member : members_) {
    if (!member->on_stage || !member->placement.visible) continue;
    const Rect& cut = member->placement.frame;
    // Edges are rounded, not sizes: x 10.4 with width 20.3 spans 10 to 31, so 21 wide, as
    // page_place lays it out.
    const double left = std::round(cut.x);
    const double top = std::round(cut.y);
    pages.push_back({left, top, std::round(cut.right()) - left, std::round(cut.bottom()) - top});
  }
  return pages;
}

StageMember* Stage::route(double x, double y) const {
  // The top layer first (newest in front), then the UI, then the stage.
  auto takes = [&](const StageMember* member) {
    if (!member->interactive || !member->placement.visible) return false;
    const InputArea area = page_input_area(member->placement, member->holes);
    if (!contains(std::span(&area.frame, 1), x, y)) return false;
    return !contains(area.holes, x, y);
  };
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (!(*it)->on_stage && takes(*it)) return *it;
  }
  // A point inside the drawing area's shape belongs to the UI, even where a page lies beneath.
  if (!shaped_ || contains(last_shape_, x, y)) return nullptr;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if ((*it)->on_stage && takes(*it)) return *it;
  }
  return nullptr;
}

}  // namespace kelu::web
