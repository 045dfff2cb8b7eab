// The sound control of one material window: a mute toggle and a small
// horizontal slider, rebuilt on every render of the calling view.
//
// The control shows a `scene::web::Sound` and reports each change the user
// makes to a callback of the view `(V&, Sound, Window&, Context<V>&)`, which
// applies it; the view is then redrawn and the next build shows the new
// value. A report equal to the sound the control was built with is dropped.
// Beyond the pressed flag of a drag, kept by the window under the id
// (name, index) while the slider is drawn every frame, it keeps no state.
//
// A percent above 100 is drawn and reported as 100.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "scene/web/sound.h"
#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/div.h"
#include "toolkit/element.h"
#include "toolkit/shared_string.h"
#include "widgets/buttons.h"

namespace workspace::volume {

using scene::web::Sound;

// The sound as drawn: the percent capped at 100.
Sound shown(Sound sound);
// 0 when muted, else percent / 100.
float level(Sound sound);
// "volume-mute" at level 0, "volume-low" below one half, else "volume".
ui::Icon icon_name(float level);
// What the toggle reports: muted when audible, and the percent to come back
// to (100 when it was 0).
Sound toggled(Sound sound);
// The percent under horizontal position `x` of a slider whose bounds start
// at `left` and are `width` wide: the track runs from left + 5 to
// left + width − 5; rounded half away from zero, clamped to 0 to 100.
std::uint8_t percent_at(float x, float left, float width);

// Narrower than this the slider draws nothing and takes no input.
inline constexpr float kMinimumSliderWidth = 28;

// Where the slider reports a change (already bound to the view).
using Report = std::function<void(Sound, toolkit::Window&, toolkit::App&)>;

// The slider: a 64 × 24 px canvas that gives up its width before its
// siblings. A left press on it reports the percent under the pointer,
// unmuted, and goes no further; while that press lasts, left-button moves
// anywhere in the window report too; a release anywhere ends the drag.
// The slider's state and its place in the last frame are under
// (name, index).
toolkit::AnyElement slider(toolkit::SharedString name, std::uint64_t index, Sound current, Report report);

// The toggle's id: "{name}-mute" with the same index.
toolkit::ElementId toggle_id(std::string_view name, std::uint64_t index);

struct Elements {
  toolkit::Div toggle;
  toolkit::AnyElement slider;
};

// The toggle (a 26 px tinted button on a dark surface, showing `audible_tip`
// while the material is audible and `silent_tip` while it is silent) and the
// slider, for the material named `name` (with the window's `index`).
template <class V, class F>
Elements volume(toolkit::SharedString name, std::uint64_t index, Sound sound, toolkit::SharedString audible_tip,
                toolkit::SharedString silent_tip, toolkit::Context<V>& context, F on_change) {
  using Callback = std::function<void(V&, Sound, toolkit::Window&, toolkit::Context<V>&)>;
  const Sound current = shown(sound);
  const float now = level(current);
  auto callback = std::make_shared<Callback>(std::move(on_change));
  auto toggle = ui::tinted_button(toggle_id(name.view(), index), icon_name(now), now > 0 ? audible_tip : silent_tip, false, true,
                                  std::nullopt, context,
                                  [callback, next = toggled(current)](V& view, toolkit::Window& window, toolkit::Context<V>& cx) {
                                    (*callback)(view, next, window, cx);
                                  })
                    .size(toolkit::px(26));
  Report report = [callback, weak = context.weak_entity()](Sound next, toolkit::Window& window, toolkit::App& app) {
    (void)weak.update(app, [&](V& view, toolkit::Context<V>& cx) {
      (*callback)(view, next, window, cx);
      cx.notify();
    });
  };
  return Elements{std::move(toggle), slider(std::move(name), index, current, std::move(report))};
}

}  // namespace workspace::volume
