/*
 * Walks a board through a fixed chain of stages, one poll at a time. A poll calls video_step,
 * which runs the current stage; the stage returns early while its condition does not hold yet,
 * else it checks, sets up what the next stage waits for and moves on through next. Ids, a paused
 * position and a frame count pass from stage to stage in the shared VideoState, so the stages
 * depend on their order. The last stage alone returns true, which follows the success line.
 */
#include "checks/scene/video_smoke.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "checks/harness/fixture.h"
#include "checks/harness/run.h"
#include "checks/harness/stop.h"

namespace scene::video_checks {

namespace {

using namespace std::chrono_literals;
namespace harness = workspace::checks;
using model::XY;

constexpr std::string_view kTimeout = "video smoke timeout at {}";

std::int64_t elapsed_ms(const toolkit::Context<Board>& cx, const VideoState& state) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(cx.app().clock().now() - state.stage_start).count();
}

// `restart` is true for the stages that measure time with elapsed_ms. Stages 1, 5 and 8 wait on
// the player's state alone and leave the old start in place; if one of them came to use
// elapsed_ms, its caller would have to pass true, or it would count from an earlier stage.
void next(std::int32_t& stage, std::int32_t to, bool restart, VideoState& state, toolkit::Context<Board>& cx) {
  stage = to;
  if (restart) state.stage_start = cx.app().clock().now();
  cx.notify();
}

// The reference points into b.videos and must not be used once the entry is removed. The lookup
// relies on stop not returning.
const video::Runtime& runtime(const Board& b, const Uuid& id) {
  const auto found = b.videos.find(id);
  if (found == b.videos.end()) harness::stop("no entry found for key");
  return found->second;
}

// Inserting a video leaves it as the board's target, so this is read right after insert_video,
// before anything else moves the target.
Uuid selected(const Board& b) { return harness::unwrap(b.model.target(), "the selected video"); }

std::size_t object_count(const Board& b) { return b.model.doc.objects.size(); }

bool stage_1(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, VideoState& state) {
  const video::Runtime& v = runtime(b, state.first);
  // Looked at before readiness, so that a failed load ends with the player's own text and not with
  // the time-out.
  if (!v.state.error.empty()) harness::stop(v.state.error);
  if (!v.state.ready || v.frames == 0) return false;
  if (v.state.playing) harness::stop("insert must not autoplay");
  harness::expect(v.state.duration > 5., "v.state.duration > 5.");
  harness::expect(v.state.width <= 1280 && v.state.height <= 1280, "v.state.width <= 1280 && v.state.height <= 1280");
  if (state.expect_portrait && !(v.state.height > v.state.width)) harness::stop("portrait transform ignored");
  b.video_action(state.first, video::Mute, 1.0, cx);
  b.video_action(state.first, video::Play, 0, cx);
  const video::Runtime& played = runtime(b, state.first);
  state.frames_at_play = played.frames;
  // Holding the shared pointer keeps this picture alive: its address cannot be reused by a later
  // frame, so stage 2 can tell pictures apart by address.
  state.picture_at_play = played.image;
  next(stage, 2, true, state, cx);
  return false;
}

bool stage_2(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, VideoState& state) {
  const video::Runtime& v = runtime(b, state.first);
  // Ten new frames and 1.2 s since the play: by then the position must have
  // passed half a second, and a player that stalls says so rather than
  // running into the check's time-out.
  if (elapsed_ms(cx, state) < 1200 || v.frames < state.frames_at_play + 10) return false;
  harness::expect(v.state.position > 0.5, "v.state.position > 0.5");
  if (v.image == nullptr) harness::stop("the playing video's picture is missing");
  if (state.picture_at_play == nullptr) harness::stop("the picture at play is missing");
  // Each frame is a new picture: the same one while the position moves is
  // a player that stopped delivering.
  harness::expect_ne("the picture changed while playing", reinterpret_cast<std::uintptr_t>(v.image.get()),
                     reinterpret_cast<std::uintptr_t>(state.picture_at_play.get()));
  b.video_action(state.first, video::Pause, 0, cx);
  next(stage, 3, true, state, cx);
  return false;
}

bool stage_4(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, VideoState& state) {
  // Gives a pause that did not hold time to show: with paused_at 1.40, a position of 1.45 after
  // 600 ms passes and 1.60 fails.
  if (elapsed_ms(cx, state) < 600) return false;
  harness::expect(std::abs(runtime(b, state.first).state.position - state.paused_at) < 0.1,
                  "(b.videos[&first].state.position - paused_at).abs() < 0.1");
  harness::expect(runtime(b, state.first).image != nullptr, "b.videos[&first].image.is_some()");
  // The same file goes in twice, so that later stages can change one player and see whether the
  // other follows.
  b.insert_video(state.path.string(), cx);
  state.second = selected(b);
  harness::expect_ne("a second object of the same file", state.second.to_string(), state.first.to_string());
  next(stage, 5, false, state, cx);
  return false;
}

bool stage_5(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, VideoState& state) {
  if (!runtime(b, state.second).state.ready) return false;
  b.set_video_sound(state.second, true, 40, cx);
  // Stage 1 found this clip longer than 5 s, so a seek to 4 s lands inside it.
  b.video_action(state.second, video::Seek, 4.0, cx);
  next(stage, 6, true, state, cx);
  return false;
}

bool stage_6(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, VideoState& state) {
  const video::Runtime& second = runtime(b, state.second);
  // Waits for the seek to land strictly between 3.85 and 4.15. The second video has not been
  // played, so it stays there; a seek that ends elsewhere runs into the time-out.
  if (elapsed_ms(cx, state) < 400 || second.state.seeking || std::abs(second.state.position - 4.0) >= 0.15) return false;
  const video::Runtime& first = runtime(b, state.first);
  if (!(std::abs(first.state.position - state.paused_at) < 0.1)) harness::stop("instances share playback state");
  const auto sound = sound_of(second.state);
  if (!(sound == std::pair<bool, std::uint8_t>{true, 40} && first.state.volume == 1.0)) {
    harness::stop(harness::comparison_failure(
        "==", "instances share their volume",
        "((" + harness::shown(sound.first) + ", " + harness::shown(sound.second) + "), " + harness::shown(first.state.volume) + ")",
        "((true, 40), 1.0)"));
  }
  b.model.set_tool(Tool::Pen);
  const model::BoardObject* object = b.model.doc.get(state.second);
  if (object == nullptr) harness::stop("the second video object is missing");
  const XY at = object->frame.position;
  const float zoom = b.model.zoom();
  const XY pan = b.model.pan();
  // A pointer position is the board position times the zoom plus the pan. With the frame at x 100,
  // a zoom of 2 and a pan of 10, the stroke starts at (100 + 40) * 2 + 10 = 290, so it begins 40
  // board units in from the frame's corner in any view.
  b.model.begin((at.x + 40) * zoom + pan.x, (at.y + 40) * zoom + pan.y);
  b.model.motion((at.x + 120) * zoom + pan.x, (at.y + 70) * zoom + pan.y);
  b.finish(cx);
  const model::BoardObject& top = b.model.doc.objects.back();
  const auto& attachment = harness::unwrap(top.attachment, "the ink's parent");
  harness::expect_eq("the ink is bound to the second video", attachment.parent.to_string(), state.second.to_string());
  // resize here and remove in stage 7 take no id but work on the target, so the second video is
  // made the target again after the stroke.
  b.model.set_target(state.second);
  b.resize(1.15f, cx);
  b.video_action(state.second, video::Play, 0, cx);
  next(stage, 7, true, state, cx);
  return false;
}

bool stage_7(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, VideoState& state) {
  if (elapsed_ms(cx, state) < 500) return false;
  // From here paused_at belongs to the second video and is taken while it plays. Stage 8 compares
  // the player that undo brings back with it; the first video's checks against paused_at are over.
  state.paused_at = runtime(b, state.second).state.position;
  b.remove(cx);
  if (b.videos.contains(state.second)) harness::stop("deleted player retained");
  // The board held both videos and the ink. Deleting the second video takes its bound ink along,
  // which leaves 3 - 2 = 1; the single undo below restores both, and stage 8 counts 3 again.
  harness::expect_eq("objects after deleting the second video", object_count(b), std::size_t{1});
  b.undo(false, cx);
  harness::expect(b.videos.contains(state.second), "b.videos.contains_key(&second)");
  next(stage, 8, false, state, cx);
  return false;
}

bool stage_8(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, VideoState& state) {
  const video::Runtime& second = runtime(b, state.second);
  // Gives the restored player time to load, return to the old position and show a picture; only
  // then is it checked for playing by itself.
  if (!second.state.ready || second.state.seeking || std::abs(second.state.position - state.paused_at) >= 0.2 ||
      second.image == nullptr) {
    return false;
  }
  if (second.state.playing) harness::stop("undo auto-played video");
  harness::expect_eq("objects after undo", object_count(b), std::size_t{3});
  b.video_action(state.second, video::Mute, 1.0, cx);
  b.video_action(state.second, video::Play, 0, cx);
  b.video_action(state.first, video::Play, 0, cx);
  // Read in the same poll as the first video's Play, so the board has to stop the other player
  // within video_action itself.
  if (runtime(b, state.second).state.playing) harness::stop("two materials playing concurrently");
  b.pause_videos(cx);
  bool any_playing = false;
  for (const auto& [id, v] : b.videos) any_playing = any_playing || v.state.playing;
  harness::expect(!any_playing, "b.videos.values().all(|v| !v.state.playing)");
  std::filesystem::path missing = state.path;
  // Only the extension changes: "clip.mp4" becomes "clip.missing" in the same folder.
  missing.replace_extension("missing");
  b.insert_video(missing.string(), cx);
  harness::expect_eq("invalid path changed board", object_count(b), std::size_t{3});
  harness::expect(b.video_frames_painted > 20, "b.movie_paints > 20");
  {
    auto early = harness::unwrap(video::Player::open(state.path.string(), 0, state.native ? *state.native : *b.video_native));
    (void)early;  // released here, before it loaded anything
  }
  b.model.set_target(state.first);
  b.remove(cx);
  b.model.set_target(state.second);
  b.remove(cx);
  harness::expect(b.videos.empty(), "b.videos.is_empty()");
  next(stage, 9, true, state, cx);
  return false;
}

}  // namespace

std::pair<bool, std::uint8_t> sound_of(const video::State& state) {
  // NaN is caught first because clamp would let it through, and converting it to an integer is
  // undefined. A volume of 0.4 gives 40, 1.7 gives 100, and 0.125 gives 12.5, which rounds to 13.
  const double volume = std::isnan(state.volume) ? 0.0 : std::clamp(state.volume, 0.0, 1.0);
  const double percent = std::round(volume * 100);
  return {state.muted, static_cast<std::uint8_t>(std::clamp(percent, 0.0, 255.0))};
}

bool video_step(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, VideoState& state) {
  switch (stage) {
    case 0:
      b.insert_video(state.path.string(), cx);
      state.first = selected(b);
      // An empty realtime_open skips this check instead of throwing on the call.
      if (state.realtime_open && state.realtime_open(cx.app())) harness::stop("file playback must not create RTC");
      next(stage, 1, false, state, cx);
      return false;
    case 1: return stage_1(b, cx, stage, state);
    case 2: return stage_2(b, cx, stage, state);
    case 3: {
      // A pause lands when the pipeline gets to it: the paused position is
      // the one that holds from one poll to the next.
      const double position = runtime(b, state.first).state.position;
      const bool held = position == state.last_position;
      // Stored on every poll, also during the first 300 ms, so that `held` compares neighbouring
      // polls: 1.30, 1.36, 1.36 holds at the third. The initial -1 keeps the first poll from
      // matching a real position.
      state.last_position = position;
      if (elapsed_ms(cx, state) < 300 || !held) return false;
      state.paused_at = position;
      next(stage, 4, true, state, cx);
      return false;
    }
    case 4: return stage_4(b, cx, stage, state);
    case 5: return stage_5(b, cx, stage, state);
    case 6: return stage_6(b, cx, stage, state);
    case 7: return stage_7(b, cx, stage, state);
    case 8: return stage_8(b, cx, stage, state);
    default:
      if (elapsed_ms(cx, state) < 500) return false;
      harness::say("VIDEO_OBJECT_SMOKE_OK paints=" + std::to_string(b.video_frames_painted) +
                   " independent_instances=true paused_frame=true seek=true own_volume=true annotations=true "
                   "delete_releases=true undo_restores_paused=true pause_all=true pending_load_release=true");
      return true;
  }
}

void video_smoke(toolkit::App& app, checks::Harness board_harness) {
  app.spawn([board_harness](toolkit::App& cx) -> toolkit::Task<void> {
       auto state = std::make_shared<VideoState>();
       const char* given = std::getenv("KELU_VIDEO_TEST_PATH");
       state->path = given != nullptr ? std::filesystem::path(given) : harness::fixture("video-test.mp4");
       // Only the variable's presence counts: an empty value or "0" also asks for a portrait
       // picture.
       state->expect_portrait = std::getenv("KELU_VIDEO_EXPECT_PORTRAIT") != nullptr;
       state->stage_start = cx.clock().now();
       auto media = board_harness.media;
       state->realtime_open = [media](toolkit::App& inner) { return media.read(inner).realtime.has_value(); };
       auto run = checks::polled(cx, board_harness, checks::PolledSettings{60ms, 50, kTimeout, 0},
                                 [state](Board& b, toolkit::Window&, toolkit::Context<Board>& inner, std::int32_t& stage) {
                                   return video_step(b, inner, stage, *state);
                                 });
       harness::unwrap(co_await std::move(run));
       harness::quit_after_check(cx);
     })
      .detach();
}

}  // namespace scene::video_checks
