#include "native/media/webrtc_cloud.h"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "native/devices/device_manager.h"
#include "native/media/call.h"
#include "native/media/call_shared.h"
#include "native/media/janus.h"
#include "realtime/thread_keeper.h"

namespace sdk {
namespace {

class WebRtcCloud final : public Cloud {
 public:
  explicit WebRtcCloud(MainLoop& loop) : shared_(std::make_shared<Shared>(loop)) {
    shared_->room_dismissed = [this](std::uint64_t call) {
      // A call already left or replaced answers nothing: its own exit did.
      if (!call_ || call != call_serial_) return;
      end_call();
      shared_->tell([](CloudEvents& events) { events.on_exit_room(kExitRoomDismissed); });
    };
    // The device manager is asked on the main thread, as is `call_`.
    devices_.set_observer([this](native::devices::DeviceKind kind, const std::string& id) {
      if (kind == native::devices::DeviceKind::Camera && call_ && !custom_video_ && !id.empty()) {
        call_->switch_camera(id);
      }
      if (kind == native::devices::DeviceKind::Speaker) {
        {
          std::lock_guard guard(shared_->mutex);
          shared_->speaker = id == devices_.chosen(kind) ? id : std::string();
        }
        if (call_) call_->apply_speaker(id);
      }
    });
  }
  ~WebRtcCloud() override {
    {
      std::lock_guard guard(shared_->mutex);
      shared_->closed = true;
    }
    replace_call(nullptr);
  }

  std::string version() override {
    guint major = 0, minor = 0, micro = 0, nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    return "webrtc-gstreamer-" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
  }
  std::vector<FeedArrival> remote_arrivals() override { return call_ ? call_->arrivals() : std::vector<FeedArrival>{}; }
  void add_delegate(std::weak_ptr<CloudEvents> delegate) override { shared_->delegates.push_back(std::move(delegate)); }
  void remove_delegate(const CloudEvents* delegate) override {
    std::erase_if(shared_->delegates, [delegate](const std::weak_ptr<CloudEvents>& held) {
      auto alive = held.lock();
      return !alive || alive.get() == delegate;
    });
  }
  std::int32_t set_local_render(std::weak_ptr<RenderSink> sink, std::int32_t format, std::int32_t) override {
    if (format != kPixelFormatBgra) return -1;
    std::lock_guard guard(shared_->mutex);
    shared_->local_sink = std::move(sink);
    return 0;
  }
  std::int32_t set_remote_render(std::string_view user, std::int32_t stream, std::weak_ptr<RenderSink> sink,
                                 std::int32_t format, std::int32_t) override {
    if (format != kPixelFormatBgra) return -1;
    std::lock_guard guard(shared_->mutex);
    shared_->remote_sinks[{std::string(user), stream}] = std::move(sink);
    return 0;
  }
  void set_audio_tap(std::weak_ptr<AudioTap> tap) override {
    std::lock_guard guard(shared_->mutex);
    shared_->tap = std::move(tap);
  }
  void set_encoder(const EncoderParams&) override {}
  void set_sub_stream_encoder(const EncoderParams& params) override { sub_encoder_ = params; }
  void enable_custom_video_capture(std::int32_t stream, bool enable) override {
    if (stream == kStreamCamera) custom_video_ = enable;
    if (stream != kStreamScreen || enable == sharing_) return;
    if (enable) {
      sharing_ = true;
      share_answered_ = false;
      if (call_) call_->start_share(sub_encoder_);
    } else {
      end_share();
    }
  }
  void enable_custom_audio_capture(bool enable) override { custom_audio_ = enable; }
  void enable_volume_evaluation(std::uint32_t interval_ms) override { volume_interval_ = interval_ms; }
  void mute_all_remote_audio(bool mute) override {
    shared_->playout_muted = mute;
    if (call_) call_->apply_playout();
  }
  void set_playout_volume(std::uint32_t volume) override {
    shared_->playout_volume = std::min<std::uint32_t>(volume, 100);
    if (call_) call_->apply_playout();
  }

  void enter_room(const EnterParams& params, std::int32_t) override {
    end_share();
    {
      // Remote sound of the new room plays on the speaker in use now.
      const auto kind = native::devices::DeviceKind::Speaker;
      auto speaker = devices_.current(kind);
      std::lock_guard guard(shared_->mutex);
      shared_->speaker = speaker && speaker->id == devices_.chosen(kind) ? speaker->id : std::string();
    }
    replace_call(nullptr);
    call_serial_ += 1;
    replace_call(
        std::make_unique<Call>(shared_, call_serial_, params, custom_video_, custom_audio_, camera_for_call()));
    if (sound_off_) call_->set_sound_off(true);
    if (pictures_off_) call_->set_pictures_off(true);
  }

  void exit_room() override {
    // A room the media server dismissed was answered then.
    if (!call_) return;
    end_call();
    shared_->post([](CloudEvents& events) { events.on_exit_room(kExitAsked); }, shared_);
  }

  std::uint64_t generate_custom_pts() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void send_custom_audio(const AudioFrame& frame) override {
    std::lock_guard guard(audio_mutex_);
    if (call_) call_->push_audio(frame);
  }
  void send_custom_video(std::int32_t stream, const VideoFrame& frame) override {
    if (stream == kStreamScreen) {
      if (!sharing_ || !call_) return;
      if (!call_->push_share(frame)) return;
      if (!share_answered_) {
        share_answered_ = true;
        shared_->post([](CloudEvents& events) { events.on_screen_capture_started(); }, shared_);
      }
      return;
    }
    if (stream != kStreamCamera) return;
    if (call_) call_->push_video(frame);
    std::shared_ptr<RenderSink> sink;
    {
      std::lock_guard guard(shared_->mutex);
      sink = shared_->local_sink.lock();
    }
    if (sink) sink->on_render_video_frame(frame, "", kStreamCamera);
    if (!first_local_) {
      first_local_ = true;
      const auto w = frame.width, h = frame.height;
      shared_->post([w, h](CloudEvents& events) { events.on_first_video_frame("", kStreamCamera, w, h); }, shared_);
    }
  }
  void call_experimental(std::string_view json_text) override {
    // "updatePrivateMapKey": the join token of later subscriptions.
    (void)json_text;
  }
  bool send_custom_message(std::uint32_t command, std::string_view data, bool reliable, bool) override {
    return call_ && call_->send_message(command, data, reliable);
  }
  // Only the pictures someone shows are decoded: in a room of eight, the
  // one remote camera on screen, not all seven.
  void start_remote_view(std::string_view user, std::int32_t stream) override {
    {
      std::lock_guard guard(shared_->mutex);
      shared_->viewed.insert({std::string(user), stream});
    }
    if (call_) call_->apply_views();
  }
  void stop_remote_view(std::string_view user, std::int32_t stream) override {
    {
      std::lock_guard guard(shared_->mutex);
      shared_->remote_sinks.erase({std::string(user), stream});
      shared_->viewed.erase({std::string(user), stream});
    }
    if (call_) call_->apply_views();
  }
  void stop_all_remote_views() override {
    {
      std::lock_guard guard(shared_->mutex);
      shared_->remote_sinks.clear();
      shared_->viewed.clear();
    }
    if (call_) call_->apply_views();
  }
  // The room hears of a muted microphone, as it would from the media SDK.
  void mute_local_audio(bool mute) override {
    sound_off_ = mute;
    if (call_) call_->set_sound_off(mute);
  }
  // The room hears of a camera switched off or on, as from the media SDK.
  void start_local_preview() override { tell_pictures(false); }
  void stop_local_preview() override { tell_pictures(true); }
  void stop_local_audio() override {}
  native::devices::DeviceManager* device_manager() override { return &devices_; }

 private:
  // The call changes only under the sound lock, so the own microphone's
  // delivery thread never pushes into a call being destroyed. The old call
  // ends on a thread of its own, which the process-wide keeper joins: its
  // end waits for the media server (up to `kEndLimit`), and the main
  // thread, which leaves and joins here, never waits for the network.
  void replace_call(std::unique_ptr<Call> next) {
    std::unique_ptr<Call> old;
    {
      std::lock_guard guard(audio_mutex_);
      old = std::move(call_);
      call_ = std::move(next);
    }
    if (!old) return;
    old->retire();
    quro_core::realtime::keeper::keep(quro_core::realtime::start_worker([old = std::move(old)]() mutable { old.reset(); }));
  }

  void end_call() {
    end_share();
    replace_call(nullptr);
    std::lock_guard guard(shared_->mutex);
    shared_->remote_sinks.clear();
    shared_->viewed.clear();
  }

  // The camera of a call that captures the machine's camera: the chosen
  // (or default) device while one is listed.
  std::optional<std::string> camera_for_call() {
    if (custom_video_) return std::nullopt;
    auto current = devices_.current(native::devices::DeviceKind::Camera);
    if (!current) return std::nullopt;
    return current->id;
  }

  void tell_pictures(bool off) {
    pictures_off_ = off;
    if (call_) call_->set_pictures_off(off);
  }

  // The own share ends: its publisher goes, and a share whose start was
  // answered is answered as stopped, once.
  void end_share() {
    if (!sharing_) return;
    sharing_ = false;
    if (call_) call_->stop_share();
    if (share_answered_) {
      share_answered_ = false;
      shared_->post([](CloudEvents& events) { events.on_screen_capture_stopped(0); }, shared_);
    }
  }

  native::devices::SystemDeviceManager devices_;
  std::shared_ptr<Shared> shared_;
  std::mutex audio_mutex_;
  std::unique_ptr<Call> call_;
  std::uint64_t call_serial_ = 0;
  EncoderParams sub_encoder_{.resolution = 114, .res_mode = 0, .fps = 10, .bitrate_kbps = 1200,
                             .min_bitrate_kbps = 300, .adjust_resolution = false};
  bool sharing_ = false;
  bool share_answered_ = false;
  bool custom_video_ = false;
  bool custom_audio_ = false;
  bool sound_off_ = false;
  bool pictures_off_ = false;
  bool first_local_ = false;
  std::uint32_t volume_interval_ = 0;
};

}  // namespace

std::unique_ptr<Cloud> make_webrtc_cloud(MainLoop& loop) { return std::make_unique<WebRtcCloud>(loop); }

bool media_server_configured() { return !janus::media_server().empty(); }

}  // namespace sdk
