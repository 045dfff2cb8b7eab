// `followed_canvas`: an element whose picture is a function of one number
// the application holds and changes on its own (a level meter's lit dots).
// `read(App&)` gives the number; `paint(Bounds, number, Painter&)` draws
// it. A frame for pictures alone (`Context::notify_pictures`) reads the
// number again and paints the element anew where it moved, without the
// view being built again, so `read` must give what the view would show.
// Sized by its style like any element; `id` keeps what the last frame
// showed (unique in the window).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "toolkit/element.h"
#include "toolkit/element_id.h"
#include "toolkit/painter.h"
#include "toolkit/style.h"

namespace toolkit {

class FollowedCanvas final : public Element, public Styled<FollowedCanvas> {
 public:
  using Read = std::function<std::uint64_t(App&)>;
  using Paint = std::function<void(Bounds, std::uint64_t, Painter&)>;

  FollowedCanvas(ElementId id, Read read, Paint paint) : id_(std::move(id)), read_(std::move(read)), paint_(std::move(paint)) {}
  Style& style() { return style_; }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

  // For a frame for pictures alone: whether the number moved since this
  // element last painted it (keeping the new one for the paint to come).
  [[nodiscard]] bool read_newest(App& app);
  // Marks the new number shown; answers the box to paint again.
  Bounds show_newest(Window& window);

 private:
  ElementId id_;
  Read read_;
  Paint paint_;
  Style style_;
  Bounds bounds_;
  std::uint64_t shown_ = 0;
  std::optional<std::uint64_t> newest_;
};

inline FollowedCanvas followed_canvas(ElementId id, FollowedCanvas::Read read, FollowedCanvas::Paint paint) {
  return FollowedCanvas(std::move(id), std::move(read), std::move(paint));
}

}  // namespace toolkit
