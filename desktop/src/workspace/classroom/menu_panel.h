// The frame every menu and panel of the classroom shares: placed absolutely
// in the board area at an anchor, in the dark or light panel look, closed
// by a press outside it, and marked for the board's native web views.
// Callers add their own padding, gaps and rows.
#pragma once

#include <cstdint>
#include <optional>

#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "toolkit/element_id.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::classroom {

enum class Side : std::uint8_t { Left, Right };

// `top` px from the board area's top (with `from_bottom`, from its bottom),
// `edge` px from its `side`.
struct Anchor {
  float top = 0;
  float edge = 0;
  Side side = Side::Left;
  bool from_bottom = false;
};

struct MenuPanelOptions {
  // Light panels (0xF4F7FB) carry the light controls; the rest are dark.
  bool light = false;
  // A press outside closes the panel while `menu` is still `which`; unless
  // `pass_press`, the press goes no further (`ClassroomView::dismiss_menu`).
  std::uint8_t which = 0;
  bool pass_press = false;
};

toolkit::Div menu_panel(toolkit::ElementId id, Anchor anchor, std::optional<float> width, const scene::web::Occluders& occluders,
                        ClassroomView::Context& cx, MenuPanelOptions options = {});

}  // namespace workspace::classroom
