// The media SDK as the host sees it: one process-wide call engine with the
// calls and callbacks the host relies on, and nothing else.
//
// Two engines implement it: `WebRtcCloud` (webrtc_cloud.h), which holds a
// real call through a Janus VideoRoom with GStreamer's webrtcbin, and the
// tests' scriptable fake. What binds every engine:
//
// - `enter_room` is answered by exactly one `on_enter_room` and `exit_room`
//   of a room entered by exactly one `on_exit_room` (`kExitAsked`). A room
//   the media server dismisses ends unasked with one `on_exit_room`
//   (`kExitRoomDismissed`); an `exit_room` after that finds no room and is
//   answered by nothing. Every room callback of `CloudEvents` is posted to
//   the main loop given at creation, never called from inside a call of
//   this interface.
// - `send_custom_audio` and `generate_custom_pts` may also be called from
//   one other thread (the own microphone's delivery), never while the
//   engine is being destroyed.
// - `RenderSink::on_render_video_frame` and `AudioTap` arrive on the
//   engine's own threads, possibly several at once.
// - Calls are made on the main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace native::devices {
class DeviceManager;
}

namespace sdk {

// Runs work on the main thread; `post` may be called from any thread.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual void post(std::function<void()> work) = 0;
};

inline constexpr std::int32_t kStreamCamera = 0;
inline constexpr std::int32_t kStreamScreen = 2;
inline constexpr std::int32_t kPixelFormatBgra = 6;
inline constexpr std::int32_t kBufferTypePixelBuffer = 1;
inline constexpr std::int32_t kRoleAnchor = 20;
inline constexpr std::int32_t kSceneVideoCall = 0;

// Reasons of `on_exit_room`.
inline constexpr std::int64_t kExitAsked = 0;
inline constexpr std::int64_t kExitRoomDismissed = 2;

struct EnterParams {
  std::uint32_t sdk_app_id = 0;
  std::string user_id;
  std::string user_sig;
  std::uint32_t room_id = 0;
  std::string str_room_id;
  std::string private_map_key;
  std::int32_t role = kRoleAnchor;
};

struct EncoderParams {
  std::int32_t resolution = 108;  // 640 x 360
  std::int32_t res_mode = 0;      // landscape
  std::int32_t fps = 15;
  std::int32_t bitrate_kbps = 500;
  std::int32_t min_bitrate_kbps = 100;
  bool adjust_resolution = true;
};

// One picture on a render thread. `pixels` is null when the engine has no
// pixel buffer for it; rows are `stride` bytes apart.
struct VideoFrame {
  const std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t pixel_format = kPixelFormatBgra;
  std::int32_t buffer_type = kBufferTypePixelBuffer;
  std::int32_t rotation = 0;  // 0, 1, 2, 3 for 0, 90, 180, 270 degrees
};

// 16-bit PCM for custom audio capture.
struct AudioFrame {
  std::uint32_t sample_rate = 16000;
  std::uint32_t channels = 1;
  std::uint64_t timestamp_ms = 0;
  std::span<const std::int16_t> samples;
};

struct StreamStatistics {
  std::string user_id;
  std::uint32_t video_bitrate = 0;
  std::uint32_t audio_bitrate = 0;
  std::uint32_t frame_rate = 0;
};

struct Statistics {
  std::uint32_t rtt = 0;
  std::uint32_t down_loss = 0;
  std::uint32_t up_loss = 0;
  std::vector<StreamStatistics> local;
  std::vector<StreamStatistics> remote;
};

// One remote feed of the call as its transport delivers it: which
// subscription (new for each, so a feed after anyone's rejoin is told from
// the one before), the RTP packets received per stream since it began, when
// the newest of them came (none before the first), and whether the media
// server said its connection to us is up.
struct FeedArrival {
  std::string user_id;
  std::uint64_t feed = 0;
  std::uint64_t sound_packets = 0;
  std::uint64_t picture_packets = 0;
  std::optional<std::chrono::steady_clock::time_point> last_packet;
  bool up = false;
};

// One step of a call's set-up and when it was done, in milliseconds since
// the call began its enter: where the seconds of a (re)join go.
struct CallStep {
  std::string name;
  std::int64_t ms = 0;
};

struct UserVolume {
  std::string user_id;  // empty: the local user
  std::uint32_t volume = 0;
};

// Room callbacks, on the main thread.
class CloudEvents {
 public:
  virtual ~CloudEvents() = default;
  virtual void on_enter_room(std::int64_t result) = 0;
  virtual void on_exit_room(std::int64_t reason) = 0;
  virtual void on_error(std::int64_t code, std::string_view message) = 0;
  virtual void on_warning(std::int64_t code, std::string_view message) = 0;
  virtual void on_remote_user_enter(std::string_view user) = 0;
  virtual void on_remote_user_leave(std::string_view user, std::int64_t reason) = 0;
  virtual void on_user_audio_available(std::string_view user, bool available) = 0;
  virtual void on_user_video_available(std::string_view user, bool available) = 0;
  virtual void on_user_sub_stream_available(std::string_view user, bool available) = 0;
  virtual void on_user_voice_volume(const std::vector<UserVolume>& volumes, std::uint32_t total) = 0;
  virtual void on_statistics(const Statistics& statistics) = 0;
  virtual void on_first_video_frame(std::string_view user, std::int32_t stream, std::uint32_t width,
                                    std::uint32_t height) = 0;
  virtual void on_first_audio_frame(std::string_view user) = 0;
  virtual void on_camera_ready() = 0;
  virtual void on_mic_ready() = 0;
  virtual void on_custom_message(std::string_view user, std::uint32_t command, std::uint32_t sequence,
                                 std::string_view message) = 0;
  // The own share (stream 2): once when its pictures start to go out, once
  // when it ends (reason 0 on purpose).
  virtual void on_screen_capture_started() {}
  virtual void on_screen_capture_stopped(std::int64_t reason) { (void)reason; }
  // The steps of the call's enter ("enter") and of a subscription
  // ("subscription", feed `feed`) so far, for the diagnostics.
  virtual void on_call_steps(std::string_view what, std::string_view feed, const std::vector<CallStep>& steps) {
    (void)what;
    (void)feed;
    (void)steps;
  }
};

// Pictures, on the engine's render threads. The user is empty for the
// local picture.
class RenderSink {
 public:
  virtual ~RenderSink() = default;
  virtual void on_render_video_frame(const VideoFrame& frame, std::string_view user, std::int32_t stream) = 0;
};

// Decoded sound, on the engine's audio threads.
class AudioTap {
 public:
  virtual ~AudioTap() = default;
  virtual void on_remote_audio_frame(std::string_view user, std::uint32_t samples) = 0;
  // The decoded sound itself, after it was counted above: interleaved
  // 16-bit samples of `frame.channels` channels at `frame.sample_rate` Hz.
  // The samples are valid for the call only.
  virtual void on_remote_audio_samples(std::string_view /*user*/, const AudioFrame& /*frame*/) {}
};

class Cloud {
 public:
  virtual ~Cloud() = default;

  virtual std::string version() = 0;
  // Room callbacks go to every added delegate still alive.
  virtual void add_delegate(std::weak_ptr<CloudEvents> delegate) = 0;
  virtual void remove_delegate(const CloudEvents* delegate) = 0;

  // Render delegates: null unregisters. The answer is the engine's code
  // (0 accepted).
  virtual std::int32_t set_local_render(std::weak_ptr<RenderSink> sink, std::int32_t pixel_format,
                                        std::int32_t buffer_type) = 0;
  virtual std::int32_t set_remote_render(std::string_view user, std::int32_t stream,
                                         std::weak_ptr<RenderSink> sink, std::int32_t pixel_format,
                                         std::int32_t buffer_type) = 0;
  virtual void set_audio_tap(std::weak_ptr<AudioTap> tap) = 0;

  virtual void set_encoder(const EncoderParams& params) = 0;
  // The encoder of the sub stream (stream 2), used by later shares.
  virtual void set_sub_stream_encoder(const EncoderParams& params) { (void)params; }
  virtual void enable_custom_video_capture(std::int32_t stream, bool enable) = 0;
  virtual void enable_custom_audio_capture(bool enable) = 0;
  virtual void enable_volume_evaluation(std::uint32_t interval_ms) = 0;
  virtual void mute_all_remote_audio(bool mute) = 0;
  virtual void set_playout_volume(std::uint32_t volume) = 0;

  virtual void enter_room(const EnterParams& params, std::int32_t scene) = 0;
  virtual void exit_room() = 0;
  virtual std::uint64_t generate_custom_pts() = 0;
  // Main thread or the own microphone's delivery thread (see above).
  virtual void send_custom_audio(const AudioFrame& frame) = 0;
  // BGRA pictures of the custom video source (stream 0 or 2).
  virtual void send_custom_video(std::int32_t stream, const VideoFrame& frame) = 0;
  // "updatePrivateMapKey" among others; the answer is not used.
  virtual void call_experimental(std::string_view json) = 0;
  // True when the engine took the message.
  virtual bool send_custom_message(std::uint32_t command, std::string_view data, bool reliable, bool ordered) = 0;

  virtual void start_remote_view(std::string_view user, std::int32_t stream) = 0;
  virtual void stop_remote_view(std::string_view user, std::int32_t stream) = 0;
  virtual void stop_all_remote_views() = 0;
  virtual void stop_local_preview() = 0;
  virtual void stop_local_audio() = 0;
  // The engine's own camera and microphone capture, and its device manager
  // (null for an engine without devices of its own).
  virtual void start_local_preview() {}
  virtual void start_local_audio() {}
  virtual void mute_local_audio(bool) {}
  virtual native::devices::DeviceManager* device_manager() { return nullptr; }
  // The remote camera-and-sound feeds of the call in the room (shares
  // not), at this moment; none for an engine that does not count them.
  virtual std::vector<FeedArrival> remote_arrivals() { return {}; }
};

// The process-wide engine. `shared_instance` makes it on first use with the
// installed factory (the WebRTC engine unless a test installed another);
// `destroy_shared_instance` drops it. Main thread only.
using CloudFactory = std::function<std::unique_ptr<Cloud>(MainLoop& loop)>;
Cloud& shared_instance(MainLoop& loop);
void destroy_shared_instance();
bool has_shared_instance();
// Replaces the factory (tests); an empty function restores the default.
void set_cloud_factory(CloudFactory factory);
// The engine a process uses when no test installed one; set by the engine's
// own module at start-up (see webrtc_cloud.h).
void set_default_cloud_factory(CloudFactory factory);

}  // namespace sdk
