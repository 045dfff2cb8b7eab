#include "scene/media/media_session.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "kit/json_access.h"
#include "transport/event_transport.h"
#include "transport/trtc_media.h"

namespace scene::media {
namespace {

using quro_core::kit::json_access::flag;
using quro_core::kit::json_access::member_or_null;
using quro_core::kit::json_access::whole_member;
using quro_core::scene::camera::CameraState;
using quro_core::scene::model::LiveSource;


std::optional<std::string> session_text(const nlohmann::json& status, const char* key) {
  const auto& value = member_or_null(status, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// The members of the status that a running call changes by itself: its
// network statistics, frame and packet counters (the peer's feed's RTP
// packets too, which move with every sound packet, and when the newest of
// them came) and the volumes (which reach the views only through the voice
// flags). The views draw none of them; the media watch, the recording and
// the checks read them from `state` when they need them.
constexpr std::string_view kRunningFigures[] = {
    "rtt",         "downLoss",     "upLoss",          "txVideo",        "txAudio",         "rxVideo",
    "rxAudio",     "rxFps",        "decodedAudioFrames", "localFrames", "remoteFrames",    "renderCallbacks",
    "rejectedFrames", "rejectedScreenFrames", "remoteSoundPackets", "remotePicturePackets", "remoteLastPacketMs",
    "micVolume",   "remoteVolume"};

bool running_figure(std::string_view key) {
  return std::find(std::begin(kRunningFigures), std::end(kRunningFigures), key) != std::end(kRunningFigures);
}

// Whether two statuses differ in their running figures alone.
bool same_but_figures(const nlohmann::json& a, const nlohmann::json& b) {
  if (!a.is_object() || !b.is_object()) return a == b;
  auto other = b.begin();
  for (auto member = a.begin(); member != a.end(); ++member) {
    if (running_figure(member.key())) continue;
    const auto found = b.find(member.key());
    if (found == b.end() || *found != member.value()) return false;
  }
  for (other = b.begin(); other != b.end(); ++other) {
    if (!running_figure(other.key()) && !a.contains(other.key())) return false;
  }
  return true;
}

// How many of the top bar's five level dots the status lights (one for
// each 20 of "micVolume" begun, while the microphone is on in the room):
// the one figure a view draws, so it redraws only when that count moves.
std::uint64_t lit_level_dots(const nlohmann::json& status) {
  if (whole_member(status, "phase") != 2u || !flag(status, "mic")) return 0;
  const std::uint64_t level = std::min<std::uint64_t>(whole_member(status, "micVolume").value_or(0), 100);
  return (level + 19) / 20;
}

// A level from the transport into the held status; a status that is no
// object (none was read yet) holds none.
void put_level(nlohmann::json& status, const char* key, std::uint64_t level) {
  if (!status.is_object()) return;
  const auto held = status.find(key);
  if (held != status.end() && held->is_number_unsigned() && held->get<std::uint64_t>() == level) return;
  status[key] = level;
}

// The own camera shows a picture only in these states.
bool camera_may_show(CameraState state) {
  switch (state) {
    case CameraState::Off:
    case CameraState::Connecting:
    case CameraState::PermissionPending:
    case CameraState::PermissionDenied:
    case CameraState::Starting:
    case CameraState::Live:
      return true;
    default:
      return false;
  }
}

// Whether `bytes` of a frame are the pixels `shown` already holds.
bool same_picture(const Image& shown, const transport::Image& frame) {
  if (!shown || static_cast<std::uint32_t>(shown->width) != frame.width ||
      static_cast<std::uint32_t>(shown->height) != frame.height ||
      static_cast<std::uint64_t>(shown->stride) != std::uint64_t{frame.width} * 4) {
    return false;
  }
  // A frame of the wrong length is no picture at all: it is dropped and
  // counted as such.
  return frame.bytes.size() == std::uint64_t{frame.width} * frame.height * 4 &&
         shown->pixels.size() == frame.bytes.size() &&
         std::equal(frame.bytes.begin(), frame.bytes.end(), shown->pixels.begin());
}

RealtimeMaker native_maker() {
  return [](toolkit::Window& window, const quro_core::rtc_auth::Credentials& credentials) {
    return transport::trtc::create_call(window, credentials);
  };
}

}  // namespace

MediaSession::MediaSession(RealtimeMaker maker) : maker_(std::move(maker)) {
  const char* named = std::getenv(kTestRoomVariable);
  room = named != nullptr ? std::string(named) : std::string(kDefaultTestRoom);
}

MediaSession MediaSession::create(Context& cx) { return create(cx, native_maker()); }

MediaSession MediaSession::create(Context& cx, RealtimeMaker maker) {
  MediaSession session(std::move(maker));
  session.start_loop(cx);
  return session;
}

void MediaSession::start_loop(Context& cx) {
  stirred_at = cx.app().clock().now();
  if (polling_) return;
  polling_ = true;
  resting_ = false;
  const std::uint64_t generation = ++poll_generation_;
  cx.spawn([generation](toolkit::WeakEntity<MediaSession> self, toolkit::App& app) -> toolkit::Task<void> {
      std::chrono::milliseconds period = kPollPeriod;
      while (true) {
        co_await app.timer(period);
        auto next = self.update(app, [generation](MediaSession& session, Context& inner)
                                         -> std::optional<std::chrono::milliseconds> {
          if (session.poll_generation_ != generation) return std::nullopt;
          // Before the first call a poll finds nothing; the join starts the
          // loop again.
          if (!session.realtime && !session.local_voice && !session.remote_voice) {
            session.polling_ = false;
            return std::nullopt;
          }
          session.poll(inner);
          const auto period = session.poll_period(inner.app().clock().now());
          session.resting_ = period == kRestPollPeriod;
          return period;
        });
        if (!next || !*next) co_return;
        period = **next;
      }
    }).detach();
}

void MediaSession::stir(Context& cx) {
  if (resting_) polling_ = false;  // its loop ends at its next wake
  start_loop(cx);
}

void MediaSession::poll_now(Context& cx) {
  stir(cx);
  poll(cx);
}

std::chrono::milliseconds MediaSession::poll_period(quro_core::kit::MonotonicTime now) const {
  const bool pictures = picture_changed_at && now - *picture_changed_at < kPicturesQuietAfter;
  // A microphone asked for but never started (none plugged in) has no level
  // to show.
  const bool microphone = flag(state, "mic") && flag(state, "micReady");
  if (pictures || remote_screen || picker) return kPollPeriod;
  if (local_voice || remote_voice || microphone) return kLevelPollPeriod;
  return stirred_at && now - *stirred_at < kRestAfter ? kQuietPollPeriod : kRestPollPeriod;
}

std::uint64_t MediaSession::phase() const { return whole_member(state, "phase").value_or(0); }

quro_core::Result<void> MediaSession::join(std::string owner_tag, bool synthetic, toolkit::Window& window, Context& cx) {
  if (realtime && realtime->media->state() != 0) return quro_core::fail(std::string(kCallRunning));
  if (!quro_core::rtc_auth::valid_room(room)) return quro_core::fail(std::string(kBadRoomName));
  QURO_TRY(auto credentials, quro_core::rtc_auth::load(cx.app().clock()));
  return join_with(std::move(owner_tag), credentials, std::nullopt, synthetic, true, true, true, window, cx);
}

void MediaSession::apply_permissions(bool audio, bool video, bool screen) {
  if (audio) {
    microphone_on = microphone_on || microphone_held;
    microphone_held = false;
  } else {
    microphone_held = microphone_held || microphone_on;
    microphone_on = false;
  }
  camera_on = camera_on && video;
  may_publish_audio = audio;
  may_publish_video = video;
  may_share_screen = screen;
}

quro_core::Result<void> MediaSession::join_with(std::string owner_tag, const quro_core::rtc_auth::Credentials& credentials,
                                                std::optional<quro_core::transport::relay::RelayGrant> relay,
                                                bool synthetic, bool audio, bool video, bool screen,
                                                toolkit::Window& window, Context& cx) {
  if (realtime && realtime->media->state() != 0) return quro_core::fail(std::string(kWaitForLeave));
  realtime = maker_(window, credentials);
  realtime->events = class_events_.join(owner_tag, room, std::move(realtime->events), std::move(relay));
  status_version = 0;
  start_loop(cx);
  if (owner != owner_tag) {
    microphone_on = camera_on = may_publish_audio = may_publish_video = may_share_screen = true;
    microphone_held = false;
    camera = {};
    microphone = {};
    speaker = {};
    rebound.reset();
  }
  auto& media = *realtime->media;
  if (!synthetic) {
    if (!camera.id.empty()) (void)media.select_camera(camera.id);
    if (!microphone.id.empty()) (void)media.select_microphone(microphone.id);
    if (!speaker.id.empty()) (void)media.select_speaker(speaker.id);
  }
  device_notice.clear();
  camera_notice.clear();
  share_notice.clear();
  apply_permissions(audio, video, screen);
  user = credentials.user_id;
  owner = std::move(owner_tag);
  clear_images(cx);
  quro_core::media_diagnostics::event(
      "native-join", nlohmann::ordered_json{{"synthetic", synthetic}, {"audio", microphone_on}, {"video", camera_on}});
  const bool synthetic_screen = synthetic && std::getenv(kScreenCaptureVariable) == nullptr;
  media.join(room, transport::JoinSwitches{.microphone = microphone_on,
                                           .camera = camera_on,
                                           .synthetic = synthetic,
                                           .synthetic_screen = synthetic_screen});
  poll_now(cx);
  return {};
}

void MediaSession::leave(Context& cx, std::source_location caller) {
  quro_core::media_diagnostics::event(
      "media-leave-request",
      nlohmann::ordered_json{{"file", caller.file_name()}, {"line", caller.line()}, {"phase", phase()}});
  if (realtime) {
    // The class's relay carries it on while the call is down; without one
    // the class's events were the call's and end with it.
    if (realtime->events && !class_events_.call_ended()) realtime->events->set_enabled(false);
    realtime->media->leave();
  }
  clear_images(cx);
  poll_now(cx);
}

void MediaSession::end_class(std::string_view owner_tag) { class_events_.forget(owner_tag); }

quro_core::Result<void> MediaSession::renew(std::string_view owner_tag, const quro_core::control::media::Grant& grant,
                                            Context& cx) {
  const bool accepted = owner && *owner == owner_tag && room == grant.provider_room_id &&
                        user == grant.vendor_user_id && phase() == 2 && realtime &&
                        realtime->media->renew_authorization(grant.private_map_key);
  if (!accepted) return quro_core::fail(std::string(kRenewRefused));
  if (auto relay = grant.relay_grant(); relay && *relay && realtime->events && !class_events_.renew(**relay)) {
    realtime->events->renew(**relay);
  }
  poll_now(cx);
  return {};
}

bool MediaSession::renew_relay(std::string_view owner_tag, const quro_core::control::media::Grant& grant) {
  if (!owner || *owner != owner_tag) return false;
  auto relay = grant.relay_grant();
  return relay && *relay && class_events_.renew(**relay);
}

bool MediaSession::relay_lost(std::string_view owner_tag) { return class_events_.relay_lost(owner_tag); }

void MediaSession::permissions(std::string_view owner_tag, bool audio, bool video, bool screen, Context& cx) {
  if (!owner || *owner != owner_tag) return;
  const bool microphone_before = microphone_on;
  const bool camera_before = camera_on;
  const bool held_before = microphone_held;
  const bool audio_before = may_publish_audio;
  const bool video_before = may_publish_video;
  const bool screen_before = may_share_screen;
  apply_permissions(audio, video, screen);
  if (microphone_on == microphone_before && camera_on == camera_before && microphone_held == held_before &&
      may_publish_audio == audio_before && may_publish_video == video_before && may_share_screen == screen_before) {
    return;
  }
  if (realtime) {
    if (microphone_on != microphone_before) realtime->media->set_microphone(microphone_on);
    if (camera_on != camera_before) realtime->media->set_camera(camera_on);
    if (!screen) realtime->media->stop_screen();
  }
  if (!screen) close_picker(cx);
  poll_now(cx);
  cx.emit(SessionChanged{});
  cx.notify();
}

void MediaSession::set_microphone(bool on, Context& cx) {
  if (phase() != 2 || (on && !may_publish_audio)) return;
  microphone_on = on;
  if (realtime) realtime->media->set_microphone(on);
  poll_now(cx);
}

void MediaSession::set_camera(bool on, Context& cx) {
  if (phase() != 2 || (on && !may_publish_video)) return;
  camera_on = on;
  if (realtime) realtime->media->set_camera(on);
  poll_now(cx);
}

void MediaSession::update_voice(Context& cx) {
  const bool in_room = whole_member(state, "phase") == 2u;
  const auto volume_loud = [&](const char* key) {
    auto volume = whole_member(state, key);
    return volume && *volume > kLoudVolume;
  };
  const bool local_loud = flag(state, "mic") && in_room && volume_loud("micVolume");
  const bool remote_loud = in_room && volume_loud("remoteVolume");
  const auto now = cx.app().clock().now();
  if (local_loud) local_loud_at = now;
  if (remote_loud) remote_loud_at = now;
  const bool local = local_loud_at && now - *local_loud_at < kVoiceHold;
  const bool remote = remote_loud_at && now - *remote_loud_at < kVoiceHold;
  if (local != local_voice || remote != remote_voice) {
    local_voice = local;
    remote_voice = remote;
    cx.notify_live();
  }
}

namespace {

// The newest number of the host's call steps ("callSteps") in `status`.
std::uint64_t last_call_steps(const nlohmann::json& status) {
  std::uint64_t last = 0;
  const auto kept = status.find("callSteps");
  if (kept == status.end() || !kept->is_array()) return last;
  for (const auto& entry : *kept) {
    const auto n = entry.is_object() ? entry.find("n") : entry.end();
    if (n != entry.end() && n->is_number_unsigned()) last = std::max(last, n->get<std::uint64_t>());
  }
  return last;
}

// The call's set-up steps the host recorded since `before` was read, each
// once, into the media log ("media-call-steps"): where the seconds of a
// join and its subscriptions went.
void report_call_steps(const nlohmann::json& status, const nlohmann::json& before) {
  const auto kept = status.find("callSteps");
  if (kept == status.end() || !kept->is_array()) return;
  const std::uint64_t told = last_call_steps(before);
  for (const auto& entry : *kept) {
    const auto n = entry.is_object() ? entry.find("n") : entry.end();
    if (n == entry.end() || !n->is_number_unsigned() || n->get<std::uint64_t>() <= told) continue;
    quro_core::media_diagnostics::event("media-call-steps", nlohmann::ordered_json::parse(entry.dump()));
  }
}

}  // namespace

void MediaSession::poll(Context& cx) {
  update_voice(cx);
  if (!realtime) return;
  // A status whose text did not move since the last poll is the one held:
  // it is neither copied nor compared again, while the camera's health and
  // the diagnostics still follow the clock.
  std::optional<nlohmann::json> moved = realtime->media->diagnostics_since(status_version);
  // A transport that hands the levels apart keeps the status unmoved while
  // they alone move: they are written into the one held, as fresh as a new
  // status would carry them.
  bool dots_moved_alone = false;
  if (!moved) {
    if (const auto levels = realtime->media->sound_levels()) {
      const std::uint64_t dots = lit_level_dots(state);
      put_level(state, "micVolume", levels->mic);
      put_level(state, "remoteVolume", levels->remote);
      dots_moved_alone = lit_level_dots(state) != dots;
    }
  }
  const nlohmann::json& seen = moved ? *moved : state;
  if (camera_watch.observe(seen, cx.app().clock().now())) {
    quro_core::media_diagnostics::event(
        "camera-health", nlohmann::ordered_json{{"state", quro_core::scene::camera::name(camera_watch.state())}});
    cx.emit(SessionChanged{});
    cx.notify();
  }
  if (moved) {
    report_call_steps(*moved, state);
    monitor.observe(*moved, frames_shown);
  } else {
    monitor.observe_unchanged(state, frames_shown);
  }
  if (moved && *moved != state) {
    nlohmann::json status = std::move(*moved);
    share_notice_rule(status, state);
    mic_sound_rule(status);
    // A running call moves its figures on every poll; no view draws them
    // but the level dots, so they alone build no view again: the dots read
    // the level as they paint.
    const bool figures_only = same_but_figures(status, state);
    const bool dots_moved = lit_level_dots(status) != lit_level_dots(state);
    state = std::move(status);
    if (!figures_only || dots_moved) stirred_at = cx.app().clock().now();
    if (!figures_only) {
      cx.emit(SessionChanged{});
      cx.notify();
    } else if (dots_moved) {
      cx.emit(LevelsMoved{});
      cx.notify_pictures();
    }
    camera_rebind_rule(cx);
  } else if (dots_moved_alone) {
    stirred_at = cx.app().clock().now();
    cx.emit(LevelsMoved{});
    cx.notify_pictures();
  }
  update_frames(cx);
}

std::vector<LiveSource> MediaSession::sources() const {
  std::vector<LiveSource> found;
  if (phase() == 0) return found;
  if (!user.empty()) found.push_back(LiveSource{room, user});
  if (flag(state, "remotePresent")) {
    if (auto remote = session_text(state, "remoteUser")) found.push_back(LiveSource{room, *remote});
  }
  return found;
}

Image MediaSession::image(const LiveSource& source) const {
  if (source.participant == user && !camera_may_show(camera_watch.state())) return nullptr;
  for (const auto& held : images) {
    if (held.source == source) return held.image;
  }
  return nullptr;
}

std::uint64_t MediaSession::image_version(const LiveSource& source) const {
  for (const auto& held : images) {
    if (held.source == source) return held.version;
  }
  return 0;
}

void MediaSession::clear_images(Context& cx) {
  images.clear();
  remote_screen.reset();
  close_picker(cx);
  cx.emit(FramesChanged{});
}

void MediaSession::update_frames(Context& cx) {
  const bool in_room = whole_member(state, "phase") == 2u;
  std::vector<LiveSource> wanted;
  if (in_room) {
    for (auto& source : sources()) {
      const bool local = source.participant == user;
      if (local ? flag(state, "camera") && camera_may_show(camera_watch.state())
                : flag(state, "remoteVideo")) {
        wanted.push_back(std::move(source));
      }
    }
  }
  const auto before = images.size();
  std::erase_if(images, [&](const SourceImage& held) {
    return std::find(wanted.begin(), wanted.end(), held.source) == wanted.end();
  });
  bool changed = images.size() != before;
  for (const auto& source : wanted) {
    auto held = std::find_if(images.begin(), images.end(), [&](const SourceImage& s) { return s.source == source; });
    if (held == images.end()) {
      SourceImage first;
      first.source = source;
      if (!realtime->media->frame(source.participant, 0, frame_buffer, first.incoming)) continue;
      held = images.insert(images.end(), std::move(first));
    } else if (!realtime->media->frame(source.participant, held->sequence, frame_buffer, held->incoming)) {
      continue;
    }
    // Read once, shown or dropped: a refused picture is not asked for again.
    held->sequence = held->incoming.sequence;
    auto& picture = held->incoming.image;
    // The picture shown again (a call without a camera sends black, a still
    // source repeats): the screen stays as it is.
    if (same_picture(held->image, picture)) {
      frames_shown += 1;
    } else if (auto made = held->rasters.take(picture.width, picture.height, picture.bytes, held->image)) {
      held->image = std::move(*made);
      held->version += 1;
      frames_shown += 1;
      changed = true;
    } else {
      frames_dropped += 1;
    }
  }
  auto sharer = in_room ? session_text(state, "remoteScreen") : std::nullopt;
  if (sharer) {
    if (remote_screen && remote_screen->sharer != *sharer) {
      remote_screen.reset();
      changed = true;
    }
    if (!remote_screen) remote_screen.emplace().sharer = *sharer;
    auto& screen = *remote_screen;
    if (realtime->media->screen_frame(screen.sequence, frame_buffer, screen.incoming)) {
      screen.sequence = screen.incoming.sequence;
      if (auto made =
              screen.rasters.take(screen.incoming.width, screen.incoming.height, screen.incoming.bytes, screen.image)) {
        screen.image = std::move(*made);
        changed = true;
      } else {
        frames_dropped += 1;
      }
    }
    // A share with no picture yet is no share on the screen.
    if (!screen.image) remote_screen.reset();
  } else if (remote_screen) {
    remote_screen.reset();
    changed = true;
  }
  if (changed) {
    picture_changed_at = cx.app().clock().now();
    cx.emit(FramesChanged{});
  }
}

}  // namespace scene::media
