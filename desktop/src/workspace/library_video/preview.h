// A video of the material library played on this machine only: the native
// player over the video's private cache file, the newest frame, the play
// position and three controls (play or pause, back to the start, mute).
// The preview starts muted, once, when the player first reports ready.
//
// A 33 ms loop on the UI thread, holding only a weak handle, reads the
// player's state and frame; it ends when the preview is gone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf/raster.h"
#include "scene/video/native.h"
#include "scene/video/player.h"
#include "scene/video/source.h"
#include "scene/video/state.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/window.h"

namespace workspace::library_video {

class Preview {
 public:
  using Context = toolkit::Context<Preview>;

  static Preview create(scene::video::Source source, Context& cx,
                        const scene::video::Native& native = scene::video::system_native());

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);

  // One step of the poll loop.
  void poll(Context& cx);
  // Play or pause, back to the start, mute or sound on.
  void toggle_play(Context& cx);
  void to_start(Context& cx);
  void toggle_mute(Context& cx);

  // Declared before the player: members go in reverse order, so the native
  // player is released before the last reference to its file.
  scene::video::Source source;
  std::optional<scene::video::Player> player;
  scene::video::State state;
  std::optional<std::shared_ptr<const pdf::Raster>> image;
  std::vector<std::uint8_t> buffer;
  bool muted_at_start = false;

 private:
  explicit Preview(scene::video::Source file) : source(std::move(file)) {}
  void act(std::uint32_t code, double value, Context& cx);
};

// "{position} / {duration} 秒", one decimal each, or the state's error.
std::string time_line(const scene::video::State& state);

}  // namespace workspace::library_video
