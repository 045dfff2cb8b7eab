/*
 * Runs the media checks as a state machine polled every 200 ms. `run_media_check` keeps one
 * `MediaCheck` across cycles and passes it to `embed_step` or `rtc_step` inside an update of the
 * studio. A step reads a fresh host snapshot, acts once its conditions hold, and returns false for
 * "not yet", true for passed or an error that stops the check.
 */
#include "lab/media_check.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "checks/harness/run.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "lab/snapshot.h"
#include "rtc_auth.h"

namespace lab {

namespace {

using namespace std::chrono_literals;
using quro_core::kit::MonotonicTime;
namespace checks = workspace::checks;

constexpr auto kCycle = 200ms;
constexpr long long kLimitSeconds = 65;
constexpr long long kProgressSeconds = 5;
constexpr long long kStayInRoomSeconds = 8;
constexpr std::uint64_t kPauseTolerance = 150;

long long whole_seconds(MonotonicTime from, MonotonicTime to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

// An unset variable gives nullopt, but one set to nothing is still a value; `rtc_step` tells the
// two apart.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool nonzero(const nlohmann::json& snapshot, std::string_view key) { return count(snapshot, key).value_or(0) > 0; }

// Prints at most one line per five seconds, counted from `last_progress`, which the audio lines of
// `rtc_step` also move.
void progress_tail(MediaCheck& check, const nlohmann::json& snapshot, MonotonicTime now) {
  if (whole_seconds(check.last_progress, now) < kProgressSeconds) return;
  checks::say("MEDIA_CHECK_PROGRESS stage=" + std::to_string(check.stage) + " " + compact(snapshot));
  check.last_progress = now;
}

// The id of the first listed microphone whose name holds `wanted`.
std::optional<std::string> microphone_id(const nlohmann::json& snapshot, std::string_view wanted) {
  const auto& devices = key_of(snapshot, "micDevices");
  if (!devices.is_array()) return std::nullopt;
  for (const auto& device : devices) {
    const auto name = text(device, "name");
    if (!name || name->find(wanted) == std::string::npos) continue;
    // The first matching name ends the search, even if that device has no usable id.
    return text(device, "id");
  }
  return std::nullopt;
}

// Escapes quotes and backslashes only: the id a"b is printed as Some("a\"b").
std::string debug_text(const std::optional<std::string>& id) {
  if (!id) return "None";
  std::string quoted = "Some(\"";
  for (char c : *id) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\")";
}

// What counts as flowing depends on `real_mic`. Unset, audio must arrive and video must go both
// ways; "1" needs audio plus a running system microphone; any other value needs received audio
// alone. All three require phase 2.
bool media_flows(const nlohmann::json& snapshot, const std::optional<std::string>& real_mic) {
  if (!integer_is(snapshot, "phase", 2)) return false;
  const bool audio = flag(snapshot, "firstAudio") && nonzero(snapshot, "rxAudio");
  if (!real_mic) {
    return audio && flag(snapshot, "firstRemote") && nonzero(snapshot, "rxVideo") && nonzero(snapshot, "txVideo") &&
           nonzero(snapshot, "rxFps");
  }
  if (*real_mic != "1") return audio;
  return audio && text(snapshot, "micCapture") == "system" && text(snapshot, "micUnit") == "running";
}

std::string audio_line(const nlohmann::json& snapshot) {
  return "RTC_AUDIO rx=" + compact(key_of(snapshot, "rxAudio")) +
         " remoteVolume=" + compact(key_of(snapshot, "remoteVolume")) +
         " micVolume=" + compact(key_of(snapshot, "micVolume")) + " micUnit=" + compact(key_of(snapshot, "micUnit")) +
         " decoded=" + compact(key_of(snapshot, "decodedAudioFrames"));
}

}  // namespace

// Seconds are cut to whole numbers, so 65.9 s still counts as 65 and the check times out from 66 s
// on.
bool timed_out(const MediaCheck& check, MonotonicTime now) { return whole_seconds(check.started, now) > kLimitSeconds; }

// Advances at most one stage per call. The snapshot is read before the stage acts, so the effect
// of a request is judged in a later cycle.
quro_core::Result<bool> embed_step(MediaCheck& check, Studio& studio, Studio::Context& cx, MonotonicTime now) {
  const nlohmann::json snapshot = studio.host.status();
  const auto video_ms = count(snapshot, "videoMs");
  switch (check.stage) {
    case 0:
      if (flag(snapshot, "webReady") && flag(snapshot, "videoReady")) {
        studio.show(2);
        studio.host.embed_check(0);
        cx.notify();
        check.stage = 1;
      }
      break;
    case 1:
      if (flag(snapshot, "webTest")) {
        studio.show(1);
        studio.host.player_action(0);
        cx.notify();
        check.stage = 2;
      }
      break;
    case 2:
      // A missing `videoMs` counts as 0 and fails this test, so `*video_ms` below is sure to hold
      // a value.
      if (flag(snapshot, "videoVisible") && video_ms.value_or(0) >= 1201 &&
          number(snapshot, "materialWidth").value_or(0) > 300 && number(snapshot, "materialHeight").value_or(0) > 200) {
        studio.show(0);
        check.paused_at_ms = *video_ms;
        cx.notify();
        check.stage = 3;
      }
      break;
    case 3:
      // Waits one cycle without testing. Stage 4 thus compares positions at least 400 ms after the
      // video was hidden, by when one still playing at normal speed would have drifted well past
      // the 150 ms tolerance.
      check.stage = 4;
      break;
    case 4: {
      const std::uint64_t at = video_ms.value_or(0);
      // The positions are unsigned, so the smaller is taken from the larger: 1250 against 1300
      // gives 50 in either order.
      const std::uint64_t drift = at > check.paused_at_ms ? at - check.paused_at_ms : check.paused_at_ms - at;
      if (flag(snapshot, "videoPlaying") || drift > kPauseTolerance) {
        return std::unexpected(std::string("VIDEO_DID_NOT_PAUSE"));
      }
      studio.show(1);
      studio.host.player_action(2);
      cx.notify();
      check.stage = 5;
      break;
    }
    case 5:
      // Action 2 seeks to 5 s, and 4801 accepts a landing slightly short of it. Stage 6 then asks
      // for 5501 while playing, which shows that playback went on after the seek.
      if (video_ms.value_or(0) >= 4801) {
        studio.host.player_action(0);
        check.stage = 6;
      }
      break;
    case 6:
      if (flag(snapshot, "videoPlaying") && video_ms.value_or(0) >= 5501) {
        studio.show(2);
        studio.host.embed_check(1);
        cx.notify();
        check.stage = 7;
      }
      break;
    case 7:
      if (flag(snapshot, "webPersist")) {
        studio.host.load_web(example_page());
        check.stage = 8;
      }
      break;
    case 8:
      // The title is needed too, since `webReady` was already required of the earlier page in
      // stage 0.
      if (flag(snapshot, "webReady") && text(snapshot, "webTitle") == "Example Domain") {
        checks::say(embed_passed_line(example_page(), snapshot));
        return true;
      }
      break;
    default:
      break;
  }
  progress_tail(check, snapshot, now);
  return false;
}

// Most results are fixed text, true because `embed_step` gets here only after its earlier stages;
// just `external_https` is worked out, from the address.
std::string embed_passed_line(std::string_view address, const nlohmann::json& snapshot) {
  const bool https = address.starts_with("https://");
  return std::string("EMBED_SMOKE_OK WebKit_input=true WebKit_click=true WebKit_scroll=true WebKit_state_preserved=true "
                     "external_https=") +
         (https ? "true" : "false") + " AVPlayer_display=true play_pause_seek=true hidden_video_paused=true " +
         compact(snapshot);
}

// Unlike `embed_step`, this can pass several milestones in one call. `stage`, `media_ok_at` and
// `left` make sure that joining, the first media report and leaving each happen once.
quro_core::Result<bool> rtc_step(MediaCheck& check, Studio& studio, Studio::Context& cx, MonotonicTime now) {
  const nlohmann::json snapshot = studio.host.status();
  const std::optional<std::string> real_mic = environment("KELU_RTC_REAL_MIC");
  const bool hardware = real_mic == "1";
  if (check.stage == 0) {
    if (hardware) {
      auto credentials = quro_core::rtc_auth::load();
      if (!credentials) return std::unexpected(credentials.error());
      // Joins directly with the microphone on and the synthetic sources and camera off.
      studio.host.join(*credentials, studio.room, false, false, true, false);
    } else {
      studio.join(true);
    }
    check.stage = 1;
    cx.notify();
  }
  if (!studio.notice.empty()) return std::unexpected(studio.notice);
  // The presence of the key is the failure, whatever its value.
  if (snapshot.is_object() && snapshot.contains("error")) {
    return std::unexpected("RTC_ERROR " + compact(snapshot["error"]));
  }
  if (check.stage == 1 && integer_is(snapshot, "phase", 2)) {
    check.stage = 2;
    // A microphone that is not found or not selected is only reported; the check goes on.
    if (const auto wanted = environment("KELU_RTC_MIC")) {
      const std::optional<std::string> id = microphone_id(snapshot, *wanted);
      const bool selected = id && studio.host.select_microphone(*id);
      checks::say("RTC_MIC " + debug_text(id) + " selected=" + (selected ? "true" : "false"));
    }
  }
  if (!check.media_ok_at && media_flows(snapshot, real_mic)) {
    check.media_ok_at = now;
    checks::say("RTC_MEDIA_OK " + compact(snapshot));
    if (!real_mic) {
      studio.show(1);
      studio.host.player_action(0);
    }
    cx.notify();
  }
  // Moving `last_progress` every second also keeps the five-second progress line silent while
  // these audio lines are printed.
  if (real_mic && check.media_ok_at && whole_seconds(check.last_progress, now) >= 1) {
    check.last_progress = now;
    checks::say(audio_line(snapshot));
  }
  if (!check.left && check.media_ok_at && whole_seconds(*check.media_ok_at, now) >= kStayInRoomSeconds) {
    studio.host.leave();
    check.left = true;
  }
  // The snapshot predates the `leave` call above, so the exit it causes shows up in a later cycle.
  if (check.left && flag(snapshot, "exitSeen")) {
    // The real microphone's run says so: neither synthetic nor without
    // capture hardware.
    checks::say(hardware ? "RTC_SMOKE_OK native_macos=true synthetic=false hardware_capture=true exit_callback=true"
                         : "RTC_SMOKE_OK native_macos=true synthetic=true hardware_capture=false exit_callback=true");
    return true;
  }
  progress_tail(check, snapshot, now);
  return false;
}

toolkit::Task<void> run_media_check(toolkit::WeakEntity<Studio> studio, toolkit::AnyWindowHandle window, bool rtc,
                                    toolkit::App& app) {
  MediaCheck check;
  check.started = app.clock().now();
  check.last_progress = check.started;
  for (;;) {
    co_await app.timer(kCycle);
    if (!checks::frame(app, window)) co_return;
    const MonotonicTime now = app.clock().now();
    auto step = studio.update(app, [&](Studio& lab, Studio::Context& cx) {
      return rtc ? rtc_step(check, lab, cx, now) : embed_step(check, lab, cx, now);
    });
    // The outer result tells whether the studio still existed, the inner one how the step went.
    // `checks::stop` must not return, because the next line dereferences `step`.
    if (!step) checks::stop("MEDIA_CHECK_FAILED: app was released");
    if (!*step) checks::stop("MEDIA_CHECK_FAILED: " + step->error());
    if (**step) {
      checks::quit_after_check(app);
      co_return;
    }
    // Tested after the step, so a pass in the last cycle still counts.
    if (timed_out(check, now)) checks::stop("MEDIA_CHECK_TIMEOUT", 2);
  }
}

}  // namespace lab
