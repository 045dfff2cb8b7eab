// The quick-class check: one product window plays both sides of a quick
// class in turn, through the window's own operations.
#pragma once

#include <string_view>

#include "kit/result.h"
#include "toolkit/app.h"
#include "toolkit/entity.h"
#include "toolkit/task.h"
#include "toolkit/window.h"

namespace workspace::product {
class ProductRoot;
}
namespace workspace::room {
class RoomView;
}

namespace workspace::product::quick {

// The marker line of a passed check.
inline constexpr std::string_view kSmokeMarker = "QUICK_CLASS_OK link=true copied=true guest=true seat=true ended=true";

// The quick-class check on the product window `window` whose root is `root`,
// signed in as a teacher with a chosen studio: the teacher's quick class,
// its link, the same window joining as the guest "小明", the teacher back,
// the seat, the end and the ended link. Ends with nothing once everything
// held (the marker line printed on standard error), or with the sentence of
// the first expectation that did not. Pictures go to `KELU_UI_SHOT_DIR` when
// it is set.
// The class's end as 确认下课 asks for it, in one step with the look for
// unsaved board work: the class writes by itself (its live videos as the
// people in it come and go), and an end asked for while such a save is under
// way opens the unsaved-work dialog in place of ending. While a save is under
// way it does nothing and answers false; once it answers true the end is on
// its way.
[[nodiscard]] bool end_once_saved(room::RoomView& view, toolkit::Context<room::RoomView>& cx);

toolkit::Task<quro_core::Result<void>> smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                             toolkit::App& app);

}  // namespace workspace::product::quick
