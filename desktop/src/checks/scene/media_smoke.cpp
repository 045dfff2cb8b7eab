/*
 * Takes a board and a live call through six numbered stages, advanced by a poll that calls the
 * step function again and again. A stage returns false while its conditions are unmet, then acts
 * on the board or the call and moves the number on; only the last can return true. Progress is
 * judged by marks: a stage stores the frame and sound counts just before or after it removes
 * something, and the next requires them to have grown. A broken expectation stops the process.
 */
#include "checks/scene/media_smoke.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "checks/harness/fixture.h"
#include "checks/harness/run.h"
#include "checks/harness/stop.h"
#include "scene/media/media_status.h"
#include "scene/stage.h"

namespace scene::checks {

namespace {

using namespace std::chrono_literals;
namespace checks = workspace::checks;
namespace stage_rules = quro_core::scene::stage;
using model::XY;

constexpr std::string_view kRtcTimeout = "scene RTC timeout at {}";
constexpr std::string_view kRtcOwner = "scene-rtc-check";
// The bottom-right corner of a window.
constexpr model::ResizeHandle kWindowCorner{1, 1};

std::int64_t rtc_elapsed_ms(const toolkit::Context<Board>& cx, const MediaSmokeState& state) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(cx.app().clock().now() - state.stage_start).count();
}

// Stages 2, 3 and 4 measure their minimum wait from their own start, so the clock is reset on
// entering them. Stages 1 and 5 do not read it.
void rtc_next(std::int32_t& stage, std::int32_t to, MediaSmokeState& state, toolkit::Context<Board>& cx) {
  stage = to;
  if (to >= 2 && to <= 4) state.stage_start = cx.app().clock().now();
  cx.notify();
}

const media::MediaSession& session_of(const MediaSmokeState& state, toolkit::Context<Board>& cx) {
  return state.media.read(cx.app());
}

std::uint64_t rtc_decoded_audio(const media::MediaSession& m) { return media::media_status(m).decoded_sound; }

bool rtc_in_room(const media::MediaSession& m) { return m.phase() == 2; }

// A new window of `source` centred at board point `centre`.
Uuid rtc_open_live(Board& b, const model::LiveSource& source, XY centre, toolkit::Context<Board>& cx) {
  // Turns the board point into a window position: at zoom 2 and pan (10, 0), centre (50, 50)
  // becomes (110, 100).
  const float zoom = b.model.zoom();
  const XY at{centre.x * zoom + b.model.pan().x, centre.y * zoom + b.model.pan().y};
  return b.insert_live(source, stage_rules::open_window(b.model, at), cx);
}

void rtc_join(toolkit::Window& window, MediaSmokeState& state, toolkit::Context<Board>& cx) {
  // The room is set before join is called, within the same update. A refused join ends the check
  // with the session's own error text.
  auto joined = state.media.update(cx.app(), [&](media::MediaSession& m, media::MediaSession::Context& inner) {
    m.room = std::string(kMediaCheckRoom);
    return m.join(std::string(kRtcOwner), true, window, inner);
  });
  if (!joined) checks::stop("TRTC credentials/join: " + joined.error());
}

bool rtc_stage_1(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, MediaSmokeState& state) {
  const media::MediaSession& m = session_of(state, cx);
  // find on a JSON value that is not an object gives end(), so a state not yet filled in is
  // harmless here. An "error" member that is null also counts as no error.
  if (const auto error = m.state.find("error"); m.state.is_object() && error != m.state.end() && !error->is_null()) {
    checks::stop("RTC error: " + (error->is_string() ? error->get<std::string>() : error->dump()));
  }
  std::optional<model::LiveSource> remote;
  // Picks the first source that is not the local user and already has a picture; until there is
  // one, the stage stays at 1.
  for (const auto& source : m.sources()) {
    if (source.participant != m.user && m.image(source) != nullptr) {
      remote = source;
      break;
    }
  }
  cx.notify();
  if (!remote) return false;
  const model::LiveSource own{m.room, m.user};
  (void)rtc_open_live(b, *remote, {50, 50}, cx);
  // Of the two windows on the same remote source this one's id is kept, because stage 2 must find
  // it again after removing another window.
  state.second = rtc_open_live(b, *remote, {420, 50}, cx);
  (void)rtc_open_live(b, own, {50, 290}, cx);
  b.insert_video(state.video.string(), cx);
  rtc_next(stage, 2, state, cx);
  return false;
}

bool rtc_stage_2(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, MediaSmokeState& state) {
  // Ids are collected first, so the map is not being walked while the actions run on the board.
  // This happens on every poll, so a video that is ready but has stopped is started again; it is
  // muted before it plays.
  std::vector<Uuid> waiting;
  for (const auto& [id, v] : b.videos) {
    if (v.state.ready && !v.state.playing) waiting.push_back(id);
  }
  for (const Uuid& id : waiting) {
    b.video_action(id, video::Mute, 1.0, cx);
    b.video_action(id, video::Play, 0, cx);
  }
  const media::MediaSession& m = session_of(state, cx);
  bool pictures = true;
  for (const auto& window : b.model.doc.windows) pictures = pictures && m.image(window.source) != nullptr;
  // All of these must hold in the same poll: 10 painted video frames, 3 s in the stage, received
  // audio above 0 and a picture for every window.
  if (b.video_frames_painted < 10 || rtc_elapsed_ms(cx, state) < 3000 || !positive_member(m.state, "rxAudio") || !pictures) {
    return false;
  }
  // The marks are taken before the window is removed, so stage 3 measures growth from that moment
  // on.
  state.frames_mark = m.frames_shown;
  state.audio_mark = rtc_decoded_audio(m);
  checks::expect(!b.model.doc.windows.empty(), "!b.model.doc.windows.is_empty()");
  b.remove_window(b.model.doc.windows.front().id, cx);
  const Uuid second = checks::unwrap(state.second, "the second view");
  const auto shown = std::find_if(b.model.doc.windows.begin(), b.model.doc.windows.end(),
                                  [&](const auto& window) { return window.id == second; });
  if (shown == b.model.doc.windows.end()) {
    checks::stop("assertion failed: b.model.doc.windows.iter().any(|w| w.id == second)");
  }
  const model::Frame r = stage_rules::window_rect(b.model, shown->frame);
  const XY corner{r.position.x + r.size.x, r.position.y + r.size.y};
  // Resizes the surviving window as a pointer would: grab the bottom-right corner, move, finish.
  // The shift is scaled by the zoom so that it is 120 board units to the left at any zoom, for
  // example 240 in window coordinates at zoom 2.
  stage_rules::begin_window(b.model, second, kWindowCorner, corner.x, corner.y);
  b.model.motion(corner.x - 120 * b.model.zoom(), corner.y);
  b.finish(cx);
  rtc_next(stage, 3, state, cx);
  return false;
}

bool rtc_stage_3(Board& b, toolkit::Context<Board>& cx, std::int32_t& stage, MediaSmokeState& state) {
  const media::MediaSession& m = session_of(state, cx);
  // This is tested on every poll, before the waiting condition, so a call that ends is reported at
  // once and not as a timeout.
  if (!rtc_in_room(m)) checks::stop("deleting view ended call");
  if (rtc_elapsed_ms(cx, state) < 3000 || m.frames_shown <= state.frames_mark + 10) return false;
  b.model.doc.windows.clear();
  // The ids are copied because remove changes the list that would otherwise be walked.
  std::vector<Uuid> ids;
  for (const auto& object : b.model.doc.objects) ids.push_back(object.id);
  for (const Uuid& id : ids) b.model.doc.remove(id);
  const std::uint64_t audio = rtc_decoded_audio(m);
  // By now at least 3 s have passed and more than 10 new frames were shown, so a sound count that
  // has not grown means the sound stopped.
  if (audio <= state.audio_mark) checks::stop("audio stopped after deleting one view");
  state.audio_mark = audio;
  state.frames_mark = m.frames_shown;
  b.changed(cx);
  // The board must have let go of its video by the time changed returns, since this is tested
  // straight after it.
  checks::expect(b.videos.empty(), "b.videos.is_empty()");
  rtc_next(stage, 4, state, cx);
  return false;
}

bool rtc_stage_4(Board&, toolkit::Context<Board>& cx, std::int32_t& stage, MediaSmokeState& state) {
  const media::MediaSession& m = session_of(state, cx);
  if (!rtc_in_room(m)) checks::stop("no objects must not hang up");
  // With no window or object left, frames must still arrive: more than 5 beyond the mark, after at
  // least 2 s.
  if (rtc_elapsed_ms(cx, state) < 2000 || m.frames_shown <= state.frames_mark + 5) return false;
  if (rtc_decoded_audio(m) <= state.audio_mark) checks::stop("audio stopped after deleting all views");
  checks::say("LIVE_OBJECTS_OK frames=" + std::to_string(m.frames_shown) +
              " duplicate_views=true movie_concurrent=true delete_all_keeps_call=true decoded_audio_frames=" +
              m.state.at("decodedAudioFrames").dump());
  // Leaving comes after the result line, which reads its counts from the session while the call is
  // still up.
  state.media.update(cx.app(), [](media::MediaSession& shown, media::MediaSession::Context& inner) { shown.leave(inner); });
  rtc_next(stage, 5, state, cx);
  return false;
}

bool rtc_stage_5(toolkit::Context<Board>& cx, MediaSmokeState& state) {
  const media::MediaSession& m = session_of(state, cx);
  // Leaving may take several polls; the pictures are tested only once the phase is back to 0.
  if (m.phase() != 0) return false;
  checks::expect(m.images.empty(), "media.read(cx).images.is_empty()");
  checks::say("SCENE_RTC_SMOKE_OK exit_seen=true frames_cleared=true");
  return true;
}

}  // namespace

// Fractions, booleans and texts give none, even 3.0 or "5". Both integer kinds are handled because
// the library stores a parsed 5 as unsigned, while one assigned from a signed C++ integer is kept
// as signed.
std::optional<std::uint64_t> positive_member(const nlohmann::json& status, std::string_view key) {
  if (!status.is_object()) return std::nullopt;
  const auto found = status.find(key);
  if (found == status.end()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    return value > 0 ? std::optional(value) : std::nullopt;
  }
  if (found->is_number_integer() && found->get<std::int64_t>() > 0) return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return std::nullopt;
}

bool media_smoke_step(Board& b, toolkit::Window& window, toolkit::Context<Board>& cx, std::int32_t& stage,
                      MediaSmokeState& state) {
  switch (stage) {
    case 0:
      rtc_join(window, state, cx);
      rtc_next(stage, 1, state, cx);
      return false;
    case 1: return rtc_stage_1(b, cx, stage, state);
    case 2: return rtc_stage_2(b, cx, stage, state);
    case 3: return rtc_stage_3(b, cx, stage, state);
    case 4: return rtc_stage_4(b, cx, stage, state);
    // Stage 5 lands here. It needs neither the board nor the stage number, as no stage follows it.
    default: return rtc_stage_5(cx, state);
  }
}

void media_smoke(toolkit::App& app, Harness harness) {
  app.spawn([harness](toolkit::App& cx) -> toolkit::Task<void> {
       // The state is shared with the polled action, which changes it from one poll to the next.
       // The stages' minimum waits add up to 8 s of the 70 s allowed.
       auto state = std::make_shared<MediaSmokeState>(MediaSmokeState{harness.media, checks::fixture("video-test.mp4"), std::nullopt, {}, 0, 0});
       state->stage_start = cx.clock().now();
       auto run = polled(cx, harness, PolledSettings{60ms, 70, kRtcTimeout, 0},
                         [state](Board& b, toolkit::Window& window, toolkit::Context<Board>& inner, std::int32_t& stage) {
                           return media_smoke_step(b, window, inner, stage, *state);
                         });
       // The poll's outcome is unwrapped before quitting, so the normal exit is reached only after
       // a successful run.
       checks::unwrap(co_await std::move(run));
       checks::quit_after_check(cx);
     })
      .detach();
}

}  // namespace scene::checks
