// The classroom check's volume phase: the volume control under a board
// video and under a packaged courseware page, driven with real pointer
// events and judged by the player's and the page's own sound, and by where
// the window shows the track's knob. It prints "MATERIAL_VOLUME_OK …" when
// all holds; the first thing that does not stops the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "kit/uuid.h"
#include "scene/web/picture.h"
#include "scene/web/sound.h"
#include "toolkit/toolkit.h"

namespace scene {
class Board;
}

namespace workspace::classroom {
class ClassroomView;
}

namespace workspace::classroom::checks::volume {

using quro_core::kit::Uuid;

inline constexpr std::string_view kMarker =
    "MATERIAL_VOLUME_OK video_drag=true video_mute=true narrow=true courseware_drag=true courseware_page=true "
    "courseware_reload=true";
inline constexpr std::string_view kNotPlayed = "the courseware page did not play its sound";
// `until` gives up after this many false answers.
inline constexpr int kUntilPasses = 160;
// `played` asks the page this many times.
inline constexpr int kPlayedPasses = 20;

// Where the window shows a volume track, in window x: where its fill
// begins (the knob's own place when no fill lies next to it) and the
// knob's centre.
struct Track {
  float start = 0;
  float knob = 0;
};

// The track in the middle row of `bar` (window points) of `picture`: the
// light knob pixels and the fill left of them, 4 points in from the bar's
// ends. Columns past the picture's edge are not read; a middle row outside
// the picture is an error.
[[nodiscard]] quro_core::Result<std::optional<Track>> track(const scene::web::Picture& picture, const toolkit::Bounds& bar);
// The same on a fresh picture of `window`; "window capture" stops the
// check when none can be taken.
std::optional<Track> track(toolkit::Window& window, const toolkit::Bounds& bar);

// A player volume (0 to 1) in whole percent, clamped, halves away from zero.
std::uint8_t percent_of(double volume);
// The sound the board's player of `video` last reported; a video whose
// player has not reported stops the check.
scene::web::Sound video_sound(const scene::Board& board, const Uuid& video);
// The sound the board keeps for the live page of `courseware`; none
// without a live page.
std::optional<scene::web::Sound> courseware_sound(const scene::Board& board, const Uuid& courseware);
// "Sound { percent: 30, muted: false }".
std::string sound_text(const scene::web::Sound& sound);
// A drag to 30 % of the track lands within 2 of 30, unmuted.
bool near_thirty(const scene::web::Sound& sound);

// `ms` ÷ 60 passes of: 60 ms, then the window refreshed and drawn.
toolkit::Task<void> frames(toolkit::App& app, toolkit::AnyWindowHandle window, int ms);

// Up to `kUntilPasses` passes of frames(60) and `test` in the window; the
// first true answer is followed by frames(240). `message` after the last
// false answer, the window's error when it is gone.
using Test = std::function<bool(toolkit::Window&, toolkit::App&)>;
toolkit::Task<quro_core::Result<void>> until(toolkit::App& app, toolkit::AnyWindowHandle window, std::string message,
                                             Test test);

// What the courseware page told the board since the listening began: its
// latest state payload (taken by `played`) and how often it connected.
struct PageSlot {
  std::optional<nlohmann::json> state;
  std::uint32_t connects = 0;
};
// Feeds `slot` from the board's courseware messages while it is kept.
toolkit::Subscription listen(toolkit::App& app, const toolkit::Entity<scene::Board>& board, std::shared_ptr<PageSlot> slot);

// Clicks the page's sound element (click test 6), then asks the page for
// its state every 240 ms until one reports "sound": "playing"; that state,
// or `kNotPlayed` after `kPlayedPasses` asks.
toolkit::Task<quro_core::Result<nlohmann::json>> played(toolkit::App& app, toolkit::AnyWindowHandle window,
                                                        toolkit::Entity<scene::Board> board, std::shared_ptr<PageSlot> slot,
                                                        Uuid courseware);

// The whole phase on the classroom window and its view; returns after its
// line, or stops the process.
toolkit::Task<void> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<ClassroomView> view);

}  // namespace workspace::classroom::checks::volume
