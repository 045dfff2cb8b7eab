// What the host records of the engine's callbacks (the state record behind
// the status snapshot) and the snapshot itself.
#include "native/media/host.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "native/devices/host_devices.h"
#include "native/media/devices_link.h"
#include "native/media/lab.h"
#include "toolkit/app.h"
#include "toolkit/window.h"

namespace kelu_media {

void Host::on_custom_message(std::string_view user, std::uint32_t command, std::uint32_t, std::string_view message) {
  if (disposed_ || phase_ != 2) return;
  const bool filed = messages_.receive(user, command, message);
  if (messages_.overflowed()) state_["eventQueueOverflow"] = true;
  if (filed && arrived_ != nullptr) arrived_(arrived_context_);
}

void Host::on_message(void (*arrived)(void*), void* context) {
  arrived_ = arrived;
  arrived_context_ = arrived != nullptr ? context : nullptr;
}

void Host::on_warning(std::int64_t code, std::string_view) {
  if (code == 1206) {
    state_["screenError"] = code;
  } else if (code >= 0) {
    state_["warning"] = code;
  }
}

void Host::on_remote_user_enter(std::string_view user) {
  state_["remotePresent"] = true;
  state_["remoteUser"] = user;
  state_.erase("remoteAudio");
}

void Host::on_remote_user_leave(std::string_view user, std::int64_t) {
  messages_.forget_sender(user);
  if (!user.empty() && user == frames_->screen_user()) clear_remote_screen();
  const auto shown = state_.find("remoteUser");
  if (shown != state_.end() && shown->is_string() && shown->get_ref<const std::string&>() == user) {
    frames_->forget_user(user);
    if (rtc_ != nullptr) rtc_->stop_remote_view(user, sdk::kStreamCamera);
    remote_user_.clear();
    state_["remotePresent"] = false;
    state_["remoteVideo"] = false;
    state_.erase("remoteUser");
  }
}

void Host::on_user_audio_available(std::string_view user, bool available) {
  if (!user.empty() && user != local_user_) state_["remoteAudio"] = available;
}

void Host::on_user_video_available(std::string_view user, bool available) {
  if (phase_ != 2 || rtc_ == nullptr) return;
  if (available) {
    if (!remote_user_.empty() && remote_user_ != user) return;
    remote_user_ = std::string(user);
    state_["remoteUser"] = user;
    state_["remoteVideo"] = true;
    rtc_->start_remote_view(user, sdk::kStreamCamera);
    if (frame_mode_) {
      frames_->allow_user(user);
      state_["remoteFrameDelegateResult"] = rtc_->set_remote_render(user, sdk::kStreamCamera, frames_,
                                                                    sdk::kPixelFormatBgra, sdk::kBufferTypePixelBuffer);
    }
    return;
  }
  if (user != remote_user_) return;
  frames_->forget_user(user);
  rtc_->stop_remote_view(user, sdk::kStreamCamera);
  state_["remoteVideo"] = false;
}

void Host::on_user_sub_stream_available(std::string_view user, bool available) {
  if (phase_ != 2 || !frame_mode_ || rtc_ == nullptr) return;
  if (available) {
    frames_->set_screen_user(user);
    state_["remoteScreen"] = user;
    rtc_->start_remote_view(user, sdk::kStreamScreen);
    (void)rtc_->set_remote_render(user, sdk::kStreamScreen, frames_, sdk::kPixelFormatBgra,
                                  sdk::kBufferTypePixelBuffer);
    return;
  }
  if (!user.empty() && user == frames_->screen_user()) clear_remote_screen();
}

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
  state_["rtt"] = statistics.rtt;
  state_["downLoss"] = statistics.down_loss;
  state_["upLoss"] = statistics.up_loss;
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
  state_["txVideo"] = tx_video;
  state_["txAudio"] = tx_audio;
  state_["rxVideo"] = rx_video;
  state_["rxAudio"] = rx_audio;
  state_["rxFps"] = rx_fps;
}

void Host::on_first_video_frame(std::string_view user, std::int32_t, std::uint32_t width, std::uint32_t height) {
  if (user.empty()) {
    state_["firstLocal"] = true;
    return;
  }
  state_["firstRemote"] = true;
  state_["remoteSize"] = std::to_string(width) + "×" + std::to_string(height);
}

void Host::on_first_audio_frame(std::string_view user) {
  if (!user.empty()) state_["firstAudio"] = true;
}

void Host::on_camera_ready() { state_["cameraReady"] = true; }
void Host::on_mic_ready() { state_["micReady"] = true; }

void Host::write_counters() {
  const FrameCounters counters = frames_->counters();
  state_["decodedAudioFrames"] = counters.remote_audio_frames;
  state_["localFrames"] = counters.local_frames;
  state_["remoteFrames"] = counters.remote_frames;
  state_["renderCallbacks"] = counters.render_callbacks;
  state_["rejectedFrames"] = counters.render_callbacks - counters.local_frames - counters.remote_frames;
  if (counters.last_format) {
    const RenderFormat& format = *counters.last_format;
    state_["renderFormat"] = {{"width", format.width},
                              {"height", format.height},
                              {"pixelFormat", format.pixel_format},
                              {"bufferType", format.buffer_type},
                              {"streamType", format.stream},
                              {"hasPixelBuffer", format.has_pixel_buffer}};
  }
}

const std::string& Host::status() {
  device_link_->rules().maybe_refresh(phase_ == 2);
  const auto now = media_now();
  // The frame counters move with every sound frame, 50 times a second, and
  // each new text is read again by the media loop: alone they renew it only
  // every so often; a record that changes otherwise carries them fresh.
  const bool count_due = !counted_at_ || now - *counted_at_ >= kCounterPeriod;
  if (count_due) {
    write_counters();
    counted_at_ = now;
  }
  const toolkit::Window* window = window_id_ == 0 ? nullptr : app_.window(window_id_);
  const bool visible = window != nullptr && window->visible();
  state_["windowVisible"] = visible;
  state_["windowOccluded"] = !visible;
  state_["materialWidth"] = views_.player.width;
  state_["materialHeight"] = views_.player.height;
  state_["mic"] = mic_;
  state_["camera"] = camera_;
  state_["sharing"] = sharing_;
  const auto fresh = [now](const std::optional<quro_core::kit::MonotonicTime>& at) {
    return at && now - *at < std::chrono::milliseconds(500);
  };
  state_["micVolume"] = phase_ == 2 && mic_ && fresh(mic_volume_at_) ? mic_volume_ : 0;
  state_["remoteVolume"] = phase_ == 2 && fresh(remote_volume_at_) ? remote_volume_ : 0;
  if (lab_player_) {
    lab_player_->report(state_);
  } else {
    // No video opened: the keys read as an empty player.
    state_["videoVisible"] = false;
    state_["videoReady"] = false;
    state_["videoPlaying"] = false;
    state_["videoMs"] = 0;
    state_.erase("videoError");
  }
  if (json_.empty() || state_ != dumped_) {
    if (!count_due) write_counters();
    json_ = state_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    dumped_ = state_;
  }
  return json_;
}

}  // namespace kelu_media
