// A frame for followed pictures alone: the last frame's elements, layout
// and hit boxes stay, and only the pictures that changed are painted again.
#include "toolkit/window.h"

#include <optional>
#include <utility>
#include <vector>

#include "toolkit/followed_canvas.h"
#include "toolkit/image_element.h"
#include "toolkit/window_state.h"

namespace toolkit {

void Window::follow_picture(Img& picture) {
  if (building_) building_->followed_pictures.push_back(&picture);
}

void Window::keep_unfollowed_picture() {
  if (building_) building_->unfollowed_pictures = true;
}

void Window::follow_part(FollowedCanvas& part) {
  if (building_) building_->followed_parts.push_back(&part);
}

void Window::follow_areas(ChangedAreas changed) {
  if (building_ && !repainting_) building_->followed_areas.push_back(std::move(changed));
}

bool Window::repaint_pictures() {
  // A picture only a new build shows, or an image of another size, takes
  // a frame that builds the elements.
  if (!frame_ || frame_->unfollowed_pictures || !painter_fits()) return false;
  App& app = *app_;
  app.begin_update();
  std::vector<std::pair<Img*, LivePicture>> changed;
  bool in_place = true;
  for (Img* picture : frame_->followed_pictures) {
    std::optional<LivePicture> newest;
    if (!picture->read_newest(app, newest)) {
      in_place = false;
      break;
    }
    if (newest) changed.emplace_back(picture, std::move(*newest));
  }
  if (!in_place) {
    app.end_update();
    return false;
  }
  std::vector<FollowedCanvas*> moved;
  for (FollowedCanvas* part : frame_->followed_parts) {
    if (part->read_newest(app)) moved.push_back(part);
  }
  // Read last: what they answer is taken, and the frame below paints it.
  std::vector<Bounds> areas;
  for (const ChangedAreas& part : frame_->followed_areas) {
    const std::vector<Bounds> more = part(app);
    areas.insert(areas.end(), more.begin(), more.end());
  }
  pictures_dirty_ = false;
  if (changed.empty() && moved.empty() && areas.empty()) {
    app.end_update();
    return true;
  }
  drawing_ = true;
  app.set_drawing_window(this);
  // What the elements register while painting again belongs to the last
  // frame already: it goes nowhere, and the state they ask for is the last
  // frame's.
  building_ = std::make_shared<FrameData>();
  damage_.clear();
  for (auto& [picture, newest] : changed) {
    const Bounds area = picture->show_newest(std::move(newest), *this);
    if (!area.empty()) damage_.push_back(area);
  }
  for (FollowedCanvas* part : moved) {
    const Bounds area = part->show_newest(*this);
    if (!area.empty()) damage_.push_back(area);
  }
  for (const Bounds& area : areas) {
    if (!area.empty()) damage_.push_back(area);
  }
  repainting_ = true;
  live_frame_ = true;
  painter_.begin_frame_within(size_, scale_, background_, damage_);
  paint_elements();
  painter_.end_frame();
  live_frame_ = false;
  repainting_ = false;
  last_damage_ = damage_;
  building_.reset();
  app.set_drawing_window(nullptr);
  ++frame_count_;
  drawing_ = false;
  app.end_update();
  return true;
}

}  // namespace toolkit
