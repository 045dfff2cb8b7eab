/*
 * Turns a sound setting into a drawn slider and turns pointer positions back into sound settings.
 * The small functions are pure arithmetic on percent and mute. The slider builds on them in two
 * steps: prepaint registers a hitbox and hands a frame record to paint, which draws the track and
 * attaches the mouse listeners. Those listeners are made anew with each paint and capture the
 * sound of that build, so a new value shows only after the caller builds the slider again. The
 * pressed flag alone outlives a frame, held by the window under the slider's id.
 */
#include "workspace/volume.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "toolkit/color.h"
#include "toolkit/length.h"
#include "toolkit/painter.h"
#include "toolkit/window.h"

namespace workspace::volume {

namespace {

constexpr float kSliderTrackInset = 5;
constexpr std::uint32_t kSliderTrackColor = 0x56616B;
constexpr std::uint32_t kSliderFillColor = 0x9FC1E0;
constexpr std::uint32_t kSliderKnobColor = 0xF1F5F9;

// The drag's flag, shared by the frames' listeners through the window.
struct SliderPressed {
  bool value = false;
};

// What the slider's prepaint hands to its paint: the hitbox's listeners,
// which the frame's hit testing points at (so they stay where they are).
struct SliderFrame {
  std::unique_ptr<toolkit::Interactivity> interactivity;
  std::uint64_t key = 0;
};

toolkit::PaintQuad slider_quad(toolkit::Bounds bounds, float radius, std::uint32_t color) {
  toolkit::PaintQuad quad;
  quad.bounds = bounds;
  quad.corner_radii = toolkit::Corners<float>::all(radius);
  quad.background = toolkit::rgb(color);
  return quad;
}

}  // namespace

Sound shown(Sound sound) {
  sound.percent = std::min<std::uint8_t>(sound.percent, 100);
  return sound;
}

float level(Sound sound) { return sound.muted ? 0.0f : static_cast<float>(shown(sound).percent) / 100.0f; }

// The bounds are checked from the bottom up, so exactly 0.5 already gets the full icon: 49 percent
// is low, 50 is not.
ui::Icon icon_name(float value) {
  if (value <= 0) return ui::Icon::VolumeMute;
  if (value < 0.5f) return ui::Icon::VolumeLow;
  return ui::Icon::Volume;
}

// The second field is the new mute flag, so an audible 40 becomes a muted 40 and the next toggle
// brings 40 back. A percent of 0 counts as silent even when not muted, and comes back as an
// unmuted 100.
Sound toggled(Sound sound) {
  sound = shown(sound);
  const bool audible = level(sound) > 0;
  return Sound{sound.percent != 0 ? sound.percent : std::uint8_t{100}, audible};
}

std::uint8_t percent_at(float x, float left, float width) {
  const float start = left + kSliderTrackInset;
  const float end = left + width - kSliderTrackInset;
  // With a width of 64 and left at 0 the track runs from 5 to 59, so x = 32 gives 27 / 54 and 50
  // percent. A width of 10 or less leaves no track, and the test avoids dividing by zero.
  float t = end > start ? (x - start) / (end - start) : 0.0f;
  // Written as a negation because comparisons with NaN are false; `t < 0` would let NaN through to
  // the rounding.
  if (!(t >= 0)) t = 0;  // also a NaN position
  t = std::min(t, 1.0f);
  return static_cast<std::uint8_t>(std::lround(100.0f * t));
}

toolkit::ElementId toggle_id(std::string_view name, std::uint64_t index) {
  std::string text(name);
  text += "-mute";
  return toolkit::ElementId(toolkit::SharedString(std::move(text)), index);
}

toolkit::AnyElement slider(toolkit::SharedString name, std::uint64_t index, Sound current, Report report) {
  const toolkit::ElementId id(std::move(name), index);
  // `send` is copied into several listeners, so they share one callable instead of each copying
  // the report.
  auto shared_report = std::make_shared<Report>(std::move(report));
  auto send = [shared_report, current](Sound next, toolkit::Window& window, toolkit::App& app) {
    if (next == current) return;
    (*shared_report)(next, window, app);
  };
  auto prepaint = [id](toolkit::Bounds bounds, toolkit::Window& window, toolkit::App&) -> SliderFrame {
    SliderFrame frame;
    // A null `interactivity` is the sign for paint to do nothing, so a slider squeezed too far has
    // neither hitbox nor listeners.
    if (bounds.size.width < kMinimumSliderWidth) return frame;
    frame.interactivity = std::make_unique<toolkit::Interactivity>();
    frame.key = id.hash();
    toolkit::Hitbox hitbox;
    hitbox.bounds = bounds;
    hitbox.visible = bounds.intersect(window.content_mask());
    hitbox.key = frame.key;
    // The hitbox keeps a raw pointer, and paint adds the press listener to the same object later.
    // Moving the frame record moves only the owning pointer, so the address holds.
    hitbox.interactivity = frame.interactivity.get();
    hitbox.cursor = toolkit::CursorStyle::PointingHand;
    window.insert_hitbox(hitbox);
    window.record_element(id, frame.key, bounds);
    return frame;
  };
  auto paint = [id, current, send](toolkit::Bounds bounds, SliderFrame& frame, toolkit::Window& window, toolkit::App&) {
    if (!frame.interactivity) return;
    const float x = bounds.origin.x;
    const float y = bounds.origin.y;
    const float w = bounds.size.width;
    const float h = bounds.size.height;
    const float left = x + kSliderTrackInset;
    const float span = w - 2 * kSliderTrackInset;
    const float value = level(current);
    auto& painter = window.painter();
    painter.paint_quad(slider_quad({{left, y + h / 2 - 1.5f}, {span, 3}}, 1.5f, kSliderTrackColor));
    if (value > 0) painter.paint_quad(slider_quad({{left, y + h / 2 - 1.5f}, {value * span, 3}}, 1.5f, kSliderFillColor));
    // This is the inverse of `percent_at`, so the knob lands under the pointer that set it. Its
    // radius equals the track inset, which keeps it inside the bounds at both ends. A muted sound
    // has value 0 and puts the knob at the left end, whatever its percent.
    const toolkit::Point knob{left + value * span, y + h / 2};
    painter.paint_quad(slider_quad({{knob.x - 5, knob.y - 5}, {10, 10}}, 5, kSliderKnobColor));

    auto pressed = window.element_state<SliderPressed>(id);
    const std::uint64_t key = frame.key;
    frame.interactivity->mouse_down.emplace_back(
        toolkit::MouseButton::Left, [pressed, key, bounds, send](const toolkit::MouseDownEvent& event, toolkit::Window& w, toolkit::App& app) {
          if (!w.is_hovered(key)) return;
          pressed->value = true;
          send(Sound{percent_at(event.position.x, bounds.origin.x, bounds.size.width), false}, w, app);
          app.stop_propagation();
        });
    window.on_mouse_event<toolkit::MouseMoveEvent>(
        [pressed, bounds, send](const toolkit::MouseMoveEvent& event, toolkit::DispatchPhase phase, toolkit::Window& w, toolkit::App& app) {
          if (phase != toolkit::DispatchPhase::Capture || !pressed->value) return;
          // If a release was missed, the flag is still set; testing the button keeps plain moves
          // from changing the sound.
          if (event.pressed_button != toolkit::MouseButton::Left) return;
          send(Sound{percent_at(event.position.x, bounds.origin.x, bounds.size.width), false}, w, app);
        });
    window.on_mouse_event<toolkit::MouseUpEvent>(
        [pressed](const toolkit::MouseUpEvent&, toolkit::DispatchPhase phase, toolkit::Window&, toolkit::App&) {
          if (phase == toolkit::DispatchPhase::Capture) pressed->value = false;
        });
  };
  return toolkit::canvas(std::move(prepaint), std::move(paint))
      .width(toolkit::px(64))
      .height(toolkit::px(24))
      .min_width(toolkit::px(0))
      .flex_shrink(100);
}

}  // namespace workspace::volume
