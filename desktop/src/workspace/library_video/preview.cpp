/*
 * Plays one video in the material library's viewer by polling a native player from the UI thread.
 * Creating the preview opens the player and starts the loop; each pass copies the player's state
 * and newest frame into the preview, and render draws only from those copies. The buttons go
 * through one shared path that sends an action and reads the state back. A player that fails to
 * open leaves its error in the state, where the time line shows it.
 */
#include "workspace/library_video/preview.h"

#include <chrono>
#include <fmt/format.h>

#include "scene/video/runtime.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"
#include "widgets/buttons.h"
#include "widgets/control.h"
#include "widgets/helpers.h"

namespace workspace::library_video {

namespace {

using namespace std::chrono_literals;
using toolkit::px;
using toolkit::rems;

constexpr auto kPollEvery = 33ms;
constexpr std::uint32_t kHighlight = 0x4D7396;

toolkit::Task<void> poll_loop(toolkit::WeakEntity<Preview> self, toolkit::App& app) {
  while (true) {
    co_await app.timer(kPollEvery);
    // The update yields no value once the preview is gone, which is the loop's only way out.
    if (!self.update(app, [](Preview& preview, Preview::Context& cx) { preview.poll(cx); }).has_value()) co_return;
  }
}

}  // namespace

// An error replaces the times altogether. Position 3.27 and duration 60 give "3.3 / 60.0 秒".
std::string time_line(const scene::video::State& state) {
  if (!state.error.empty()) return state.error;
  return fmt::format("{:.1f} / {:.1f} 秒", state.position, state.duration);
}

Preview Preview::create(scene::video::Source source, Context& cx, const scene::video::Native& native) {
  cx.on_release([](Preview& preview, toolkit::App&) { preview.image.reset(); });
  // Started before the preview exists, which works because the loop waits one interval before its
  // first poll.
  cx.spawn([](toolkit::WeakEntity<Preview> weak, toolkit::App& app) { return poll_loop(weak, app); }).detach();
  Preview preview(std::move(source));
  // The path is taken from the source already moved into the preview, which keeps the file for as
  // long as the player uses it.
  auto opened = scene::video::Player::open(preview.source.path().string(), 0.0, native);
  if (opened) {
    preview.player.emplace(std::move(*opened));
  } else {
    preview.state.error = std::move(opened.error());
  }
  return preview;
}

void Preview::poll(Context& cx) {
  // With no player the state is never overwritten, so the error stored by create stays on screen.
  if (!player) return;
  state = player->state();
  // The flag makes this happen once: without it, each poll would mute again after the user turned
  // the sound on.
  if (state.ready && !muted_at_start) {
    player->action(scene::video::Mute, 1.0);
    muted_at_start = true;
  }
  // When there is no new frame the last picture stays, so the area does not go blank between
  // frames.
  if (auto frame = player->frame(buffer)) image = pdf::into_image(std::move(*frame));
  cx.notify();
}

void Preview::act(std::uint32_t code, double value, Context& cx) {
  if (player) {
    player->action(code, value);
    // Read again at once, so the label follows without waiting for a poll.
    state = player->state();
  }
  cx.notify();
}

// Each toggle picks its action from the state last read, which is why act refreshes it right after
// an action.
void Preview::toggle_play(Context& cx) { act(state.playing ? scene::video::Pause : scene::video::Play, 0, cx); }
void Preview::to_start(Context& cx) { act(scene::video::Seek, 0.0, cx); }
void Preview::toggle_mute(Context& cx) { act(scene::video::Mute, state.muted ? 0.0 : 1.0, cx); }

toolkit::AnyElement Preview::render(toolkit::Window&, Context& cx) {
  auto area = toolkit::div().flex_1().min_height(px(0)).width_full().background(toolkit::rgb(0x0E1418)).flex_row().items_center().justify_center();
  if (image) area.child(toolkit::img(*image).size_full().object_fit(toolkit::ObjectFit::Contain));
  // The viewer's ground is dark: the plain controls take the dark look, as
  // a dark label there could not be read.
  auto button = [&](const char* id, const char* label, bool highlighted, void (Preview::*act_on)(Context&)) {
    auto control = ui::control(toolkit::ElementId(id), toolkit::SharedString(label), highlighted, kHighlight, cx,
                               [act_on](Preview& preview, toolkit::Window&, Context& inner) { (preview.*act_on)(inner); });
    return highlighted ? ui::button_look(std::move(control), true) : ui::dark_button_look(std::move(control), false);
  };
  auto controls = toolkit::div()
                      .flex_row()
                      .items_center()
                      .gap(rems(0.5f))
                      .child(button("preview-play", state.playing ? "暂停" : "播放", true, &Preview::toggle_play))
                      .child(button("preview-start", "回到开头", false, &Preview::to_start))
                      .child(button("preview-mute", state.muted ? "开启声音" : "静音", false, &Preview::toggle_mute));
  return toolkit::AnyElement(toolkit::div()
                                 .id("library-video")
                                 .flex_col()
                                 .size_full()
                                 .gap(rems(0.5f))
                                 .child(std::move(area))
                                 .child(ui::text(time_line(state), 0xDCE4EC, 12))
                                 .child(std::move(controls)));
}

}  // namespace workspace::library_video
