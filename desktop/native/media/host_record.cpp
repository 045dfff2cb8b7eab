// What the host records of the engine's callbacks (the state record behind
// the status snapshot) and the snapshot itself.
#include "native/media/host.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "native/devices/host_devices.h"
#include "native/media/devices_link.h"
#include "native/media/lab.h"
#include "native/media/webrtc_cloud.h"
#include "toolkit/app.h"
#include "toolkit/window.h"

namespace kelu_media {

void Host::on_custom_message(std::string_view user, std::uint32_t command, std::uint32_t, std::string_view message) {
  if (disposed_ || phase_ != 2) return;
  // The order matters: the message is filed and an overflow recorded before the callback runs, so
  // a reader that calls `read_preview` or `status` from inside it finds both.
  const bool filed = messages_.receive(user, command, message);
  if (messages_.overflowed()) record_edit()["eventQueueOverflow"] = true;
  if (filed && arrived_ != nullptr) arrived_(arrived_context_);
}

void Host::on_message(void (*arrived)(void*), void* context) {
  arrived_ = arrived;
  // Without a function the context is dropped too, so the host holds no pointer to a reader that
  // has stopped listening.
  arrived_context_ = arrived != nullptr ? context : nullptr;
}

// The codes with named constants return even outside a room, so they do not land in the general
// "warning" below. One flag holds both the silence and its end: `kServerAnswersWarning` writes
// false where `kServerSilentWarning` wrote true.
void Host::on_warning(std::int64_t code, std::string_view) {
  if (code == sdk::kServerSilentWarning || code == sdk::kServerAnswersWarning) {
    if (phase_ == 2) record_edit()["serverSilent"] = code == sdk::kServerSilentWarning;
    return;
  }
  if (code == sdk::kServerLostWarning) {
    if (phase_ == 2) {
      record_edit()["serverSilent"] = true;
      record_edit()["serverLost"] = true;
    }
    return;
  }
  if (code == sdk::kPublicationLostWarning) {
    if (phase_ == 2) record_edit()["publicationLost"] = true;
    return;
  }
  // Kept under a key of its own, so a later warning does not overwrite it. Of the remaining codes
  // the latest non-negative one stands; negative ones are dropped.
  if (code == 1206) {
    record_edit()["screenError"] = code;
  } else if (code >= 0) {
    record_edit()["warning"] = code;
  }
}

void Host::on_call_steps(std::string_view what, std::string_view feed, const std::vector<sdk::CallStep>& steps) {
  // A few: the set-ups of one rejoin (the enter and a subscription or two)
  // come within a second, faster than the status may be read.
  constexpr std::size_t kKept = 8;
  nlohmann::json done = nlohmann::json::array();
  // A step is a [name, ms] pair in an array, which keeps the steps' order and repeated names; a
  // JSON object would sort and merge them by name.
  for (const auto& step : steps) done.push_back(nlohmann::json::array({step.name, step.ms}));
  // The subscript creates a null member on the first report, hence the array test. The number n
  // goes on counting as old entries fall out: after the ninth report the array holds 2 to 9, so a
  // reader can compare n with the last one it told.
  nlohmann::json& kept = record_edit()["callSteps"];
  if (!kept.is_array()) kept = nlohmann::json::array();
  kept.push_back({{"n", ++call_steps_told_}, {"what", what}, {"feed", feed}, {"steps", std::move(done)}});
  if (kept.size() > kKept) kept.erase(kept.begin());
}

void Host::on_remote_user_enter(std::string_view user) {
  record_edit()["remotePresent"] = true;
  record_edit()["remoteUser"] = user;
  // These two keys may still speak of an earlier peer or stay. Erased, they read as "not told
  // yet", which false would not.
  record_edit().erase("remoteAudio");
  record_edit().erase("remotePictures");
}

// Share and camera are undone separately, because the sharer need not be the user the record
// names. When someone else leaves, the named user's keys and view stay as they are.
void Host::on_remote_user_leave(std::string_view user, std::int64_t) {
  messages_.forget_sender(user);
  if (!user.empty() && user == frames_->screen_user()) clear_remote_screen();
  const auto shown = state_.find("remoteUser");
  // The type test has to come before `get_ref`, which throws when the member is not a string.
  if (shown != state_.end() && shown->is_string() && shown->get_ref<const std::string&>() == user) {
    frames_->forget_user(user);
    if (rtc_ != nullptr) rtc_->stop_remote_view(user, sdk::kStreamCamera);
    // Frees the place for the next user's video: while this names someone,
    // `on_user_video_available` passes over others.
    remote_user_.clear();
    record_edit()["remotePresent"] = false;
    record_edit()["remoteVideo"] = false;
    record_edit().erase("remoteUser");
  }
}

void Host::on_user_audio_available(std::string_view user, bool available) {
  // An empty user id stands for the local side, as in `on_first_video_frame`, so neither it nor
  // the own id may change what is said of the peer.
  if (!user.empty() && user != local_user_) record_edit()["remoteAudio"] = available;
}

void Host::on_user_video_available(std::string_view user, bool available) {
  // A callback that comes while the host is joining or leaving would otherwise start a view
  // outside the room.
  if (phase_ != 2 || rtc_ == nullptr) return;
  // What the peer says of its pictures, also when they are not shown (a
  // peer without a camera says they are off).
  if (!user.empty() && user != local_user_) record_edit()["remotePictures"] = available;
  if (available) {
    if (!remote_user_.empty() && remote_user_ != user) return;
    remote_user_ = std::string(user);
    record_edit()["remoteUser"] = user;
    record_edit()["remoteVideo"] = true;
    rtc_->start_remote_view(user, sdk::kStreamCamera);
    if (frame_mode_) {
      // The store is told of the user before it becomes the render target, since pictures may come
      // on a render thread as soon as that is done.
      frames_->allow_user(user);
      record_edit()["remoteFrameDelegateResult"] = rtc_->set_remote_render(user, sdk::kStreamCamera, frames_,
                                                                    sdk::kPixelFormatBgra, sdk::kBufferTypePixelBuffer);
    }
    return;
  }
  // The "off" of a user who was passed over above must not stop the shown one's view.
  // `remote_user_` stays set, so the same user can turn the pictures on again.
  if (user != remote_user_) return;
  frames_->forget_user(user);
  rtc_->stop_remote_view(user, sdk::kStreamCamera);
  record_edit()["remoteVideo"] = false;
}

void Host::on_user_sub_stream_available(std::string_view user, bool available) {
  if (phase_ != 2 || !frame_mode_ || rtc_ == nullptr) return;
  if (available) {
    frames_->set_screen_user(user);
    record_edit()["remoteScreen"] = user;
    rtc_->start_remote_view(user, sdk::kStreamScreen);
    (void)rtc_->set_remote_render(user, sdk::kStreamScreen, frames_, sdk::kPixelFormatBgra,
                                  sdk::kBufferTypePixelBuffer);
    return;
  }
  // An "off" from someone who is not the current sharer is ignored, so it cannot clear another
  // user's share.
  if (!user.empty() && user == frames_->screen_user()) clear_remote_screen();
}

// The remote level starts at zero, so a report that lists nobody reads as silence. Several remote
// users give the loudest, not a sum: 40 and 130 are capped to 40 and 100, and 100 is kept. With
// `own_mic_` set, neither the microphone's level nor its time is touched. The record is left to
// `refresh`, which writes levels by `put_level`.
void Host::on_user_voice_volume(const std::vector<sdk::UserVolume>& volumes, std::uint32_t) {
  if (!own_mic_) mic_volume_ = 0;
  remote_volume_ = 0;
  for (const auto& entry : volumes) {
    const std::uint32_t level = std::min<std::uint32_t>(entry.volume, 100);
    if (!entry.user_id.empty() && entry.user_id != local_user_) {
      remote_volume_ = std::max(remote_volume_, level);
    } else if (phase_ == 2 && mic_ && !own_mic_) {
      mic_volume_ = level;
    }
  }
  const auto now = media_now();
  remote_volume_at_ = now;
  if (!own_mic_) mic_volume_at_ = now;
}

void Host::on_statistics(const sdk::Statistics& statistics) {
  record_edit()["rtt"] = statistics.rtt;
  record_edit()["downLoss"] = statistics.down_loss;
  record_edit()["upLoss"] = statistics.up_loss;
  // Rates are summed over the streams of a side: a remote camera at 15 frames and a share at 10
  // give an rxFps of 25.
  std::uint32_t tx_video = 0, tx_audio = 0, rx_video = 0, rx_audio = 0, rx_fps = 0;
  for (const auto& stream : statistics.local) {
    tx_video += stream.video_bitrate;
    tx_audio += stream.audio_bitrate;
  }
  for (const auto& stream : statistics.remote) {
    rx_video += stream.video_bitrate;
    rx_audio += stream.audio_bitrate;
    rx_fps += stream.frame_rate;
  }
  record_edit()["txVideo"] = tx_video;
  record_edit()["txAudio"] = tx_audio;
  record_edit()["rxVideo"] = rx_video;
  record_edit()["rxAudio"] = rx_audio;
  record_edit()["rxFps"] = rx_fps;
}

void Host::on_first_video_frame(std::string_view user, std::int32_t, std::uint32_t width, std::uint32_t height) {
  if (user.empty()) {
    record_edit()["firstLocal"] = true;
    return;
  }
  record_edit()["firstRemote"] = true;
  // The stream argument is ignored, so this is the size of the latest first picture reported,
  // whichever stream it came from, as text such as "1280×720".
  record_edit()["remoteSize"] = std::to_string(width) + "×" + std::to_string(height);
}

void Host::on_first_audio_frame(std::string_view user) {
  if (!user.empty()) record_edit()["firstAudio"] = true;
}

void Host::on_camera_ready() { record_edit()["cameraReady"] = true; }
void Host::on_mic_ready() { record_edit()["micReady"] = true; }

void Host::write_counters() {
  // One copy serves all the figures, since render threads go on counting. "rejectedFrames" is what
  // remains of the callbacks: of 100, with 60 local and 35 remote frames, 5.
  const FrameCounters counters = frames_->counters();
  put("decodedAudioFrames", counters.remote_audio_frames);
  write_arrivals();
  put("localFrames", counters.local_frames);
  put("remoteFrames", counters.remote_frames);
  put("renderCallbacks", counters.render_callbacks);
  put("rejectedFrames", counters.render_callbacks - counters.local_frames - counters.remote_frames);
  if (counters.last_format) {
    const RenderFormat& format = *counters.last_format;
    put("renderFormat", nlohmann::json{{"width", format.width},
                                       {"height", format.height},
                                       {"pixelFormat", format.pixel_format},
                                       {"bufferType", format.buffer_type},
                                       {"streamType", format.stream},
                                       {"hasPixelBuffer", format.has_pixel_buffer}});
  }
}

// A feed of the named user beats anyone else's, and between equals the higher feed number wins.
// With A named and feeds B 9, A 3, A 5, the choice moves from B 9 to A 3 to A 5; with nobody named
// it stays at B 9. Outside a room, or without feeds, the result is a default `FeedArrival`.
sdk::FeedArrival Host::shown_arrival() {
  const std::vector<sdk::FeedArrival> feeds =
      phase_ == 2 && rtc_ != nullptr ? rtc_->remote_arrivals() : std::vector<sdk::FeedArrival>{};
  const auto shown = state_.find("remoteUser");
  const std::string user = shown != state_.end() && shown->is_string() ? shown->get<std::string>() : std::string();
  const sdk::FeedArrival* chosen = nullptr;
  for (const auto& feed : feeds) {
    const bool better = chosen == nullptr || (feed.user_id == user && chosen->user_id != user) ||
                        ((feed.user_id == user) == (chosen->user_id == user) && feed.feed > chosen->feed);
    if (better) chosen = &feed;
  }
  return chosen != nullptr ? *chosen : sdk::FeedArrival{};
}

void Host::write_arrivals() {
  const sdk::FeedArrival feed = shown_arrival();
  // `refresh` compares later looks with this shape to see whether the counters must be renewed
  // before their period is over.
  counted_shape_ = FeedShape{.feed = feed.feed, .up = feed.up, .sound = feed.sound_packets > 0,
                             .pictures = feed.picture_packets > 0};
  // When the feed's newest packet came, on the media clock: the counts are
  // renewed here only every `kCounterPeriod`, and a watch that dated the
  // last arrival by the look that saw them grow would tell a stall up to
  // that much late. Taken again only with new packets, so the same packets
  // leave the text as it was.
  const auto holds = [this](const char* key, std::uint64_t value) {
    const auto held = state_.find(key);
    return held != state_.end() && *held == value;
  };
  // Has to be settled before the puts below, which overwrite the very values it compares with.
  const bool same_packets = holds("remoteFeed", feed.feed) && holds("remoteSoundPackets", feed.sound_packets) &&
                            holds("remotePicturePackets", feed.picture_packets) &&
                            state_.contains("remoteLastPacketMs");
  if (!feed.last_packet) {
    drop("remoteLastPacketMs");
  } else if (!same_packets) {
    // The packet's time is on the steady clock, so only its age is carried over: 300 ms old when
    // the media clock reads 10,000 ms gives 9,700. The age is held at zero or more, so an arrival
    // is not dated in the future.
    const auto age = std::max(std::chrono::steady_clock::duration::zero(),
                              std::chrono::steady_clock::now() - *feed.last_packet);
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>((media_now() - age).time_since_epoch());
    // A packet older than the media clock's own reading would give a negative time; it is written
    // as 0.
    put("remoteLastPacketMs", std::max<std::int64_t>(0, at.count()));
  }
  put("remoteFeed", feed.feed);
  put("remoteFeedUp", feed.up);
  put("remoteSoundPackets", feed.sound_packets);
  put("remotePicturePackets", feed.picture_packets);
}

void Host::put(const char* key, nlohmann::json value) {
  const auto held = state_.find(key);
  // `refresh` comes through here on every read, so an equal value must not set the mark, or each
  // poll would write the text out again.
  if (held != state_.end() && *held == value) return;
  state_[key] = std::move(value);
  record_changed_ = true;
}

void Host::drop(const char* key) {
  if (state_.erase(key) > 0) record_changed_ = true;
}

void Host::put_level(const char* key, std::uint32_t value) {
  const auto held = state_.find(key);
  if (held != state_.end() && *held == value) return;
  state_[key] = value;
  // Leaves `record_changed_` alone, so that `poll_status` does not write the text for a level by
  // itself.
  levels_changed_ = true;
}

void Host::refresh() {
  device_link_->rules().maybe_refresh(phase_ == 2);
  device_link_->watch_mic();
  const auto now = media_now();
  // The frame counters move with every sound frame, 50 times a second, and
  // each new text is read again by the media loop: alone they renew it only
  // every so often; a record that changes otherwise carries them fresh.
  const auto shape_moved = [this] {
    const sdk::FeedArrival feed = shown_arrival();
    return counted_shape_ != FeedShape{.feed = feed.feed, .up = feed.up, .sound = feed.sound_packets > 0,
                                       .pictures = feed.picture_packets > 0};
  };
  // The shape is looked up only while the period still runs. Sound packets going from 10 to 30
  // within it wait; going from 0 to 1 flips the shape and renews the counters at once.
  if (!counted_at_ || now - *counted_at_ >= kCounterPeriod || shape_moved()) {
    write_counters();
    counted_at_ = now;
    counters_fresh_ = true;
  }
  // A host without a window, or whose window is not found, reads as not visible and therefore
  // occluded.
  const toolkit::Window* window = window_id_ == 0 ? nullptr : app_.window(window_id_);
  const bool visible = window != nullptr && window->visible();
  put("windowVisible", visible);
  put("windowOccluded", !visible);
  put("materialWidth", views_.player.width);
  put("materialHeight", views_.player.height);
  put("mic", mic_);
  put("camera", camera_);
  put("sharing", sharing_);
  // A level counts for less than 500 ms after its report, so the meters fall to 0 when reports
  // stop instead of holding the last value.
  const auto fresh = [now](const std::optional<quro_core::kit::MonotonicTime>& at) {
    return at && now - *at < std::chrono::milliseconds(500);
  };
  mic_level_ = phase_ == 2 && mic_ && fresh(mic_volume_at_) ? mic_volume_ : 0;
  remote_level_ = phase_ == 2 && fresh(remote_volume_at_) ? remote_volume_ : 0;
  put_level("micVolume", mic_level_);
  put_level("remoteVolume", remote_level_);
  if (lab_player_) {
    lab_player_->report(state_);
  } else {
    // No video opened: the keys read as an empty player.
    put("videoVisible", false);
    put("videoReady", false);
    put("videoPlaying", false);
    put("videoMs", 0);
    drop("videoError");
  }
}

void Host::write_status() {
  // The lab's player and page write the record themselves, behind the
  // change mark: while either is open the record is written out on every
  // poll and compared with the text.
  const bool lab_open = lab_player_ != nullptr || lab_web_ != nullptr;
  // Compact text with UTF-8 left unescaped. Invalid bytes, which strings from the engine could
  // bring, are replaced; the default handler would throw.
  const auto written = [this] { return state_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  const bool first = json_.empty();
  bool changed = first || record_changed_ || levels_changed_;
  if (!changed && lab_open) changed = written() != json_;
  if (!changed) return;
  // Comes before the revision is judged and the mark cleared, because its puts may set
  // `record_changed_` themselves.
  if (!counters_fresh_) write_counters();
  // A callback may write again what the record holds: the rest moved only
  // when the text with the levels it was last written with moves too.
  bool rest_moved = first || lab_open;
  if (!rest_moved && record_changed_) {
    if (written_mic_ == mic_level_ && written_remote_ == remote_level_) {
      rest_moved = true;  // the text below tells
    } else {
      // The old levels are put back for one comparison. If the microphone went from 40 to 55 and a
      // callback wrote the same rtt again, the text with 40 equals `json_` and the revision stays;
      // a new rtt makes it differ. The current levels must be back before the final text is made.
      state_["micVolume"] = written_mic_;
      state_["remoteVolume"] = written_remote_;
      rest_moved = written() != json_;
      state_["micVolume"] = mic_level_;
      state_["remoteVolume"] = remote_level_;
    }
  }
  std::string text = written();
  record_changed_ = false;
  levels_changed_ = false;
  // Rewriting equal values ends here with the same text, and neither number moves. The first text
  // raises both, so they are at least 1 from then on.
  if (first || text != json_) {
    json_ = std::move(text);
    status_version_ += 1;
    if (rest_moved) record_revision_ += 1;
  }
  written_mic_ = mic_level_;
  written_remote_ = remote_level_;
}

const std::string& Host::status() {
  refresh();
  write_status();
  counters_fresh_ = false;
  return json_;
}

Host::Polled Host::poll_status() {
  refresh();
  // Levels alone leave the text as it is until someone reads it: the
  // media loop takes them from here.
  const bool lab_open = lab_player_ != nullptr || lab_web_ != nullptr;
  // When only a level moved, the caller gets it with an unchanged revision, and `levels_changed_`
  // stays set so that the next `status` writes it into the text.
  if (json_.empty() || record_changed_ || lab_open) write_status();
  counters_fresh_ = false;
  return Polled{.revision = record_revision_, .mic_volume = mic_level_, .remote_volume = remote_level_};
}

}  // namespace kelu_media
