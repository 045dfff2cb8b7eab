#include "checks/product/media_check/microphones.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "checks/harness/barrier.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/json_access.h"
#include "scene/media/media_session.h"
#include "scene/media/media_status.h"
#include "workspace/room/media_watch.h"

namespace workspace::product::media_check {

// What one look reads of the class, this side's capture and the peer's
// sound; outside the file's unnamed namespace because the phase's coroutine
// frame holds them.
struct MicLook {
  std::uint64_t phase = 0;
  std::string notice;         // the class's media notice
  bool stalled = false;       // that notice is a stall's own
  scene::media::DeviceNotice device_notice;  // the own devices' notice
  std::string selected;       // the source the own capture opened ("micSelectedId")
  std::string unit;           // "micUnit"
  std::uint64_t starts = 0;   // "micStarts": the own capture's starts
  bool no_sound = false;      // "micNoSound"
  std::uint64_t feed = 0;     // the peer's feed in the call
  std::uint64_t packets = 0;  // its sound packets received
  std::uint64_t decoded = 0;  // its sound frames decoded
  double rx_kbps = 0;
  double tx_kbps = 0;
  double peer_level = 0;
  double own_level = 0;
};

// The room's own reports of its watch, counted from the phase's start.
struct MicReports {
  std::uint64_t stalls = 0;
  std::uint64_t rejoins = 0;
  std::string last;  // the last such report, as JSON
};

namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using room::RoomView;
using scene::media::Device;
using scene::media::MediaSession;

constexpr std::int64_t kMicMeetLimitS = 60;
// From the choice to the own capture running on the new source.
constexpr std::int64_t kMicSwitchLimitS = 10;

bool source_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

double state_number(const nlohmann::json& state, const char* key) {
  const auto found = state.find(key);
  return found != state.end() && found->is_number() ? found->get<double>() : 0;
}

std::string state_text(const nlohmann::json& state, const char* key) {
  const auto found = state.find(key);
  return found != state.end() && found->is_string() ? found->get<std::string>() : std::string();
}

MicLook look_at_microphone(Check& check) {
  return check.on_room([](RoomView& view, RoomView::Context& cx) {
    const MediaSession& session = view.record().media.read(cx.app());
    const scene::media::MediaStatus status = scene::media::media_status(session);
    const nlohmann::json& state = session.state;
    return MicLook{.phase = status.phase,
                   .notice = view.record().media_notice.text(),
                   .stalled = view.record().media_notice.stalled(),
                   .device_notice = session.device_notice,
                   .selected = state_text(state, "micSelectedId"),
                   .unit = state_text(state, "micUnit"),
                   .starts = static_cast<std::uint64_t>(state_number(state, "micStarts")),
                   .no_sound = quro_core::kit::json_access::flag(state, "micNoSound"),
                   .feed = status.remote_feed,
                   .packets = status.remote_sound_packets,
                   .decoded = status.decoded_sound,
                   .rx_kbps = state_number(state, "rxAudio"),
                   .tx_kbps = state_number(state, "txAudio"),
                   .peer_level = state_number(state, "remoteVolume"),
                   .own_level = state_number(state, "micVolume")};
  });
}

// Counts the room's stall and rejoin reports while passing each on.
void count_watch_reports(Check& check, const std::shared_ptr<MicReports>& reports) {
  check.on_room([reports](RoomView& view, RoomView::Context&) {
    view.report_to([reports, inner = view.record().report](std::string_view name, nlohmann::ordered_json data) {
      const bool stalled = name == "media-stalled" && data.value("stalled", false);
      if (stalled) ++reports->stalls;
      if (name == "media-stall-rejoin") ++reports->rejoins;
      if (stalled || name == "media-stall-rejoin") reports->last = std::string(name) + " " + data.dump();
      inner(name, std::move(data));
    });
  });
}

// What breaks the stretch of `source` at this look; empty while it holds.
std::string stretch_broken(const MicSource& source, const MicLook& look, const MicLook& first, const MicReports& reports) {
  if (look.phase != 2) return fmt::format("the call left the room (phase {}): {}", look.phase, look.notice);
  if (look.stalled) return fmt::format("the class told a stall: {}", look.notice);
  if (reports.stalls > 0 || reports.rejoins > 0) {
    return fmt::format("the room saw {} stalls and {} joins again: {}", reports.stalls, reports.rejoins, reports.last);
  }
  const bool told = look.no_sound || look.device_notice.kind == scene::media::DeviceNotice::Kind::NoMicSound;
  if (told && source.kind != MicKind::Nothing) {
    return fmt::format("the own capture of {} told that it delivers nothing: {}", source.id, look.device_notice.text);
  }
  if (look.selected != source.id || look.unit != "running") {
    return fmt::format("the own capture left {}: on \"{}\", {}", source.id, look.selected, look.unit);
  }
  if (look.starts != first.starts) return fmt::format("the own capture of {} started again", source.id);
  if (look.feed != first.feed) return fmt::format("the peer's feed changed from {} to {}", first.feed, look.feed);
  if (look.packets < first.packets || look.decoded < first.decoded) return "the peer's sound was counted afresh";
  return {};
}

}  // namespace

Result<std::vector<MicSource>> microphone_matrix(std::string_view text) {
  std::vector<MicSource> sources;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    std::string_view entry = text.substr(at, comma - at);
    MicSource source;
    if (const auto colon = entry.find(':'); colon != std::string_view::npos) {
      const std::string_view mark = entry.substr(colon);
      if (mark != ":silent" && mark != ":nothing") {
        return quro_core::fail(fmt::format(
            "KELU_MEDIA_MICROPHONES: \"{}\" has a mark other than \":silent\" or \":nothing\"", entry));
      }
      source.kind = mark == ":silent" ? MicKind::Silent : MicKind::Nothing;
      entry = entry.substr(0, colon);
    }
    if (entry.empty() || !std::all_of(entry.begin(), entry.end(), source_name_character)) {
      return quro_core::fail(fmt::format("KELU_MEDIA_MICROPHONES: \"{}\" is not a source's name", entry));
    }
    source.id = std::string(entry);
    if (std::any_of(sources.begin(), sources.end(), [&](const MicSource& s) { return s.id == source.id; })) {
      return quro_core::fail(fmt::format("KELU_MEDIA_MICROPHONES: {} comes twice", entry));
    }
    sources.push_back(std::move(source));
    at = comma + 1;
  }
  return sources;
}

Result<std::int64_t> microphone_seconds(const Lookup& lookup) {
  const auto given = lookup("KELU_MEDIA_MICROPHONE_SECONDS");
  if (!given) return kMicrophoneSeconds;
  std::int64_t seconds = 0;
  const char* end = given->data() + given->size();
  const auto [at, problem] = std::from_chars(given->data(), end, seconds);
  if (given->empty() || problem != std::errc() || at != end || seconds < 10 || seconds > 600) {
    return quro_core::fail(
        fmt::format("KELU_MEDIA_MICROPHONE_SECONDS is not a number of seconds from 10 to 600: \"{}\"", *given));
  }
  return seconds;
}

std::string judge_stretch(const MicSource& source, const MicStretch& stretch) {
  const double seconds = std::chrono::duration<double>(stretch.took).count();
  const auto least = static_cast<std::uint64_t>(kLeastPacketsPerSecond * seconds);
  if (stretch.packets < least) {
    return fmt::format("{} packets of the peer's sound arrived in {:.1f} s on {}, fewer than {}", stretch.packets,
                       seconds, source.id, least);
  }
  if (source.kind != MicKind::Sound) {
    if (stretch.peer_level >= static_cast<double>(scene::media::kLoudVolume)) {
      return fmt::format("the peer's sound on {}, which carries none, reached level {:.0f}", source.id,
                         stretch.peer_level);
    }
    return {};
  }
  if (stretch.decoded < least) {
    return fmt::format("{} frames of the peer's sound were decoded in {:.1f} s on {}, fewer than {}", stretch.decoded,
                       seconds, source.id, least);
  }
  if (stretch.peer_level < static_cast<double>(scene::media::kLoudVolume)) {
    return fmt::format("the peer's sound on {} was never heard: its level reached {:.0f}", source.id,
                       stretch.peer_level);
  }
  return {};
}

toolkit::Task<Result<void>> microphones(Check& check) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  CHECK_TRY(const std::string listed, required(check.lookup, "KELU_MEDIA_MICROPHONES"));
  CHECK_TRY(const std::vector<MicSource> sources, microphone_matrix(listed));
  CHECK_TRY(const std::int64_t seconds, microphone_seconds(check.lookup));
  const auto reports = std::make_shared<MicReports>();
  count_watch_reports(check, reports);
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const MicSource& source = sources[k];
    CHECK_AWAIT(barrier.meet(check.app, fmt::format("microphone-{}", k), 100ms, kMicMeetLimitS,
                             "microphones: the peer did not come to " + source.id));
    const auto start = check.app.clock().now();
    const MicLook before = look_at_microphone(check);
    check.on_room([&source](RoomView& view, RoomView::Context& cx) {
      view.record().media.update(cx.app(), [&source](MediaSession& session, MediaSession::Context& inner) {
        session.select(Device::Microphone, source.id, inner);
      });
    });
    // The own capture on the new source, opened once for it (a source
    // already running needs no new start).
    MicLook first;
    auto switched = checks::until(check.app, 100ms, kMicSwitchLimitS, [&]() -> Result<bool> {
      first = look_at_microphone(check);
      if (first.device_notice.kind == scene::media::DeviceNotice::Kind::Choice) {
        return quro_core::fail(fmt::format("choosing {} failed: {}", source.id, first.device_notice.text));
      }
      return first.selected == source.id && first.unit == "running" &&
             (first.starts > before.starts || before.selected == source.id);
    }, fmt::format("the own capture did not open {} within {} s", source.id, kMicSwitchLimitS));
    CHECK_AWAIT(std::move(switched));
    const auto counted_from = check.app.clock().now();
    MicLook look = first;
    double rx_sum = 0, tx_sum = 0, peer_level = 0, own_level = 0;
    std::uint64_t looks = 0;
    std::optional<std::int64_t> told_ms;  // when the own side told that it hears nothing
    for (;;) {
      co_await check.app.timer(250ms);
      look = look_at_microphone(check);
      const auto took = check.app.clock().now() - start;
      if (const std::string wrong = stretch_broken(source, look, first, *reports); !wrong.empty()) {
        co_return quro_core::fail(fmt::format("microphone {} after {} ms: {}", source.id,
                                              std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                                              wrong));
      }
      CHECK_TRY_VOID(check.media_flowed());
      const auto since_open = std::chrono::duration_cast<std::chrono::milliseconds>(check.app.clock().now() - counted_from);
      if (source.kind == MicKind::Nothing && !told_ms) {
        if (look.device_notice.kind == scene::media::DeviceNotice::Kind::NoMicSound) {
          told_ms = since_open.count();
        } else if (since_open > kNoSoundToldWithin) {
          co_return quro_core::fail(fmt::format("the own capture of {}, which delivers nothing, did not tell so within "
                                                "{} s: notice \"{}\"", source.id, kNoSoundToldWithin.count(),
                                                look.device_notice.text));
        }
      }
      rx_sum += look.rx_kbps;
      tx_sum += look.tx_kbps;
      peer_level = std::max(peer_level, look.peer_level);
      own_level = std::max(own_level, look.own_level);
      ++looks;
      if (took >= std::chrono::seconds(seconds)) break;
    }
    const MicStretch stretch{
        .took = std::chrono::duration_cast<std::chrono::milliseconds>(check.app.clock().now() - counted_from),
        .packets = look.packets - first.packets,
        .decoded = look.decoded - first.decoded,
        .peer_level = peer_level};
    if (const std::string wrong = judge_stretch(source, stretch); !wrong.empty()) co_return quro_core::fail(wrong);
    const double measured = std::chrono::duration<double>(stretch.took).count();
    const std::string told = told_ms ? fmt::format(" told_ms={}", *told_ms) : std::string();
    checks::say(fmt::format("MICROPHONE_SOURCE_OK source={} sound={} seconds={:.1f} packets={} packets_per_s={:.1f} "
                            "decoded={} rx_kbps={:.1f} tx_kbps={:.1f} peer_level={:.0f} own_level={:.0f}{}",
                            source.id, source.kind == MicKind::Sound, measured, stretch.packets,
                            static_cast<double>(stretch.packets) / measured, stretch.decoded,
                            rx_sum / static_cast<double>(looks), tx_sum / static_cast<double>(looks), peer_level,
                            own_level, told));
  }
  checks::say(fmt::format("CLASSROOM_MICROPHONES_OK sources={}", sources.size()));
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
