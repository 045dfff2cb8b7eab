#include "native/media/host.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string_view>
#include <set>
#include <utility>

#include "native/devices/host_devices.h"
#include "native/media/devices_link.h"
#include "native/media/lab.h"
#include "native/media/screen_capture.h"
#include "native/media/screen_share_picture.h"
#include "native/notifications.h"
#include "native/recording/recorder_kelu.h"
#include "toolkit/app.h"
#include "toolkit/window.h"

namespace kelu_media {
namespace {

constexpr std::string_view kIdleText = "未加入通话";
constexpr std::string_view kJoiningText = "正在加入腾讯房间…";
constexpr std::string_view kEnteredText = "已连接腾讯 TRTC";
constexpr std::string_view kTimeoutText = "入房超时，正在释放资源";
constexpr std::string_view kLeavingText = "正在退出通话…";
constexpr std::string_view kExitedText = "已退出，摄像头和麦克风已释放";

std::string with_code(std::string_view pattern, std::int64_t code) {
  // The pattern holds one "%ld".
  std::string text(pattern);
  const auto at = text.find("%ld");
  if (at != std::string::npos) text.replace(at, 3, std::to_string(code));
  return text;
}

// The engine's view of the main loop: the toolkit's scheduler, which any
// thread may post to.
class ToolkitLoop final : public sdk::MainLoop {
 public:
  explicit ToolkitLoop(toolkit::App& app) : app_(app) {}
  void post(std::function<void()> work) override {
    app_.post([work = std::move(work)](toolkit::App&) { work(); });
  }

 private:
  toolkit::App& app_;
};

std::unique_ptr<ToolkitLoop>& engine_loop() {
  static std::unique_ptr<ToolkitLoop> loop;
  return loop;
}

// Hosts that hold the process's engine; the last one to let go destroys it,
// so a host never keeps the address of an engine another host destroyed.
int& engine_holders() {
  static int holders = 0;
  return holders;
}

std::set<std::shared_ptr<Host>>& retiring_hosts() {
  static std::set<std::shared_ptr<Host>> hosts;
  return hosts;
}

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

[[noreturn]] void caller_fault(const char* description) {
  std::fprintf(stderr, "%s\n", description);
  std::fflush(stderr);
  std::abort();
}

// The synthetic camera: the synthetic picture (screen_share_picture.h) at
// 640 x 360.
constexpr std::uint32_t kPictureWidth = 640;
constexpr std::uint32_t kPictureHeight = 360;

// The picture for `number` in `pixels`, which hold the one for `drawn` if
// any.
void draw_test_picture(std::vector<std::uint8_t>& pixels, std::optional<std::uint64_t>& drawn, std::uint64_t number) {
  const std::size_t size = std::size_t{kPictureWidth} * kPictureHeight * 4;
  if (pixels.size() != size || !drawn) {
    pixels.resize(size);
    draw_synthetic_picture(pixels, std::size_t{kPictureWidth} * 4, kPictureWidth, kPictureHeight, number);
  } else {
    redraw_synthetic_picture(pixels, std::size_t{kPictureWidth} * 4, kPictureWidth, kPictureHeight, *drawn, number);
  }
  drawn = number;
}

}  // namespace

std::array<std::int16_t, 320> tone_block(std::uint64_t number) {
  std::array<std::int16_t, 320> samples{};
  constexpr double pi = std::numbers::pi;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = (static_cast<double>(i) + 320.0 * static_cast<double>(number)) / 16000.0;
    const double envelope = 0.5 - 0.5 * std::cos(6 * pi * t);
    const double phase = 360 * pi * t - (400.0 / 7.0) * std::cos(1.4 * pi * t);
    const double signal = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase);
    samples[i] = static_cast<std::int16_t>(std::trunc(envelope * 1500 * signal / 1.8));
  }
  return samples;
}

// The engine's decoded sound: counted for the status for as long as the call
// runs (the media watch reads the count, and a class without cameras has
// nothing else to tell flowing media by) and, while a recording runs, handed
// to it as what the program plays (the other side's voices), which is also
// the echo canceller's reference for the microphone. On the engine's audio
// threads.
class CallSoundTap final : public sdk::AudioTap {
 public:
  explicit CallSoundTap(std::shared_ptr<FrameStore> frames) : frames_(std::move(frames)) {}
  void on_remote_audio_frame(std::string_view user, std::uint32_t samples) override {
    frames_->on_remote_audio_frame(user, samples);
  }
  void on_remote_audio_samples(std::string_view, const sdk::AudioFrame& frame) override {
    if (!hand_on_.load(std::memory_order_relaxed)) return;
    if (frame.channels == 0 || frame.sample_rate == 0 || frame.samples.empty()) return;
    kelu_recorder_call_sound(frame.samples.data(), frame.samples.size() / frame.channels,
                             static_cast<std::int32_t>(frame.sample_rate), static_cast<std::int32_t>(frame.channels));
  }
  // Whether the samples go on to the recorder (UI thread).
  void hand_on(bool on) { hand_on_.store(on, std::memory_order_relaxed); }

 private:
  std::shared_ptr<FrameStore> frames_;
  std::atomic<bool> hand_on_{false};
};

Host::Host(toolkit::App& app, std::uint64_t window_id)
    : app_(app),
      window_id_(window_id),
      frames_(std::make_shared<FrameStore>()),
      sound_tap_(std::make_shared<CallSoundTap>(frames_)) {
  if (!on_main_thread()) caller_fault("UI thread");
  device_link_ = std::make_unique<DeviceLink>(*this);
  state_ = nlohmann::json{{"phase", 0},         {"status", kIdleText}, {"firstRemote", false},
                          {"firstAudio", false}, {"webReady", false},   {"webTest", false},
                          {"exitSeen", false}};
  kelu_notification_observe(kKeluRecordingChanged, this, [](void* host) { static_cast<Host*>(host)->tap_audio(); });
}

Host::~Host() { kelu_notification_forget(nullptr, this); }

// A recording that starts or stops changes what the engine must hand out:
// a synthetic room is heard only while it is recorded, and the decoded
// sound goes on to the recorder while a recording or a synthetic frame-mode
// room wants it.
void Host::tap_audio() {
  if (disposed_ || rtc_ == nullptr) return;
  const bool recording = kelu_recorder_active();
  if (synthetic_ && phase_ != 0) rtc_->set_playout_volume(recording ? 100 : 0);
  sound_tap_->hand_on(recording || (frame_mode_ && synthetic_));
  // The engine may be shared with a host that is going: only the one whose
  // call runs taps it (a leave takes the tap away).
  if (phase_ == 1 || phase_ == 2) rtc_->set_audio_tap(sound_tap_);
}

native::devices::HostDevices& Host::devices() { return device_link_->rules(); }

void Host::use_permissions(std::shared_ptr<native::devices::PermissionProvider> provider) {
  if (provider) device_link_->use_permissions(std::move(provider));
}

std::size_t Host::retiring_count() { return retiring_hosts().size(); }

quro_core::kit::MonotonicTime Host::media_now() const { return app_.clock().now(); }

void Host::join(const JoinRequest& request) {
  if (phase_ != 0 || disposed_) return;
  // The engine is one per process: while a released host still waits for
  // its exit, that exit would end this room too.
  if (!retiring_hosts().empty()) {
    record_edit()["status"] = kLeavingText;
    return;
  }
  record_edit().erase("cameraDeviceCount");
  local_user_ = request.user_id;
  phase_ = 1;
  synthetic_ = request.synthetic;
  synthetic_screen_ = request.synthetic_screen;
  mic_ = request.microphone;
  camera_ = request.camera;
  generation_ += 1;
  device_link_->rules().joined();
  frames_->start_room(local_user_);
  // A new room starts with a queue that has lost nothing.
  messages_.clear_overflow();

  record_edit()["synthetic"] = synthetic_ ? 1 : 0;
  for (const char* key : {"cameraReady", "micReady", "cameraStartRequested", "micStartRequested"}) {
    record_edit()[key] = false;
  }
  for (const char* key : {"cameraPermission", "micPermission", "warning", "renderFormat", "error", "remoteUser",
                          "eventQueueOverflow"}) {
    record_edit().erase(key);
  }
  record_edit()["phase"] = 1;
  for (const char* key : {"exitSeen", "firstRemote", "firstAudio", "firstLocal"}) record_edit()[key] = false;
  for (const char* key : {"txVideo", "rxVideo", "txAudio", "rxAudio", "rxFps", "rtt", "mapKeyUpdates"}) {
    record_edit()[key] = 0;
  }
  record_edit()["remoteVideo"] = false;
  record_edit()["remotePresent"] = false;
  record_edit()["serverSilent"] = false;
  record_edit()["serverLost"] = false;
  record_edit()["publicationLost"] = false;
  record_edit().erase("remotePictures");

  sdk::EnterParams params{.sdk_app_id = request.sdk_app_id,
                          .user_id = request.user_id,
                          .user_sig = request.user_sig,
                          .room_id = 0,
                          .str_room_id = request.room,
                          .private_map_key = request.private_map_key,
                          .role = sdk::kRoleAnchor};
  begin(params);
}

void Host::begin(const sdk::EnterParams& params) {
  if (disposed_ || phase_ != 1) return;
  if (rtc_ == nullptr) {
    if (!sdk::has_shared_instance()) engine_loop() = std::make_unique<ToolkitLoop>(app_);
    rtc_ = &sdk::shared_instance(*engine_loop());
    engine_holders() += 1;
    rtc_->add_delegate(weak_from_this());
  }
  record_edit()["sdk"] = rtc_->version();
  if (frame_mode_) {
    record_edit()["frameDelegateResult"] =
        rtc_->set_local_render(frames_, sdk::kPixelFormatBgra, sdk::kBufferTypePixelBuffer);
  }
  tap_audio();
  rtc_->set_encoder(sdk::EncoderParams{});
  rtc_->enable_custom_video_capture(sdk::kStreamCamera, synthetic_);
  // A synthetic room sends its tone, unless a long check wants a voice
  // heard through the sound server as a device delivers it
  // ("KELU_SYNTHETIC_MIC=system"), beside the synthetic picture.
  const char* synthetic_mic = std::getenv("KELU_SYNTHETIC_MIC");
  const bool system_mic = !synthetic_ || (synthetic_mic != nullptr && std::string_view(synthetic_mic) == "system");
  own_mic_ = system_mic && std::getenv("KELU_SDK_MIC") == nullptr;
  rtc_->enable_custom_audio_capture(synthetic_ || own_mic_);
  record_edit()["micCapture"] = own_mic_ ? "system" : "sdk";
  device_link_->choose_microphone(own_mic_);
  mic_volume_ = 0;
  mic_volume_at_.reset();
  remote_volume_ = 0;
  remote_volume_at_.reset();
  rtc_->enable_volume_evaluation(100);
  rtc_->mute_all_remote_audio(false);
  // Synthetic rooms run in checks side by side: they stay silent unless a
  // recording listens.
  rtc_->set_playout_volume(synthetic_ && !kelu_recorder_active() ? 0 : 100);
  (void)device_link_->rules().apply_speaker();
  record_edit()["status"] = kJoiningText;
  rtc_->enter_room(params, sdk::kSceneVideoCall);

  std::weak_ptr<Host> weak = weak_from_this();
  const std::uint64_t armed = generation_;
  app_.post_after(kEnterTimeout, [weak, armed](toolkit::App&) {
    auto host = weak.lock();
    if (!host || host->generation_ != armed || host->phase_ != 1) return;
    host->record_edit()["status"] = kTimeoutText;
    host->record_edit()["error"] = "ENTER_TIMEOUT";
    host->leave_with_reason();
  });
}

void Host::on_enter_room(std::int64_t result) {
  if (phase_ != 1) return;
  if (result < 0) {
    record_edit()["error"] = result;
    record_edit()["status"] = with_code("入房失败 (%ld)", result);
    leave_with_reason();
    return;
  }
  phase_ = 2;
  record_edit()["phase"] = 2;
  record_edit()["status"] = kEnteredText;
  record_edit()["enterMs"] = result;
  entered_at_ = media_now();
  device_link_->rules().activate_capture(native::devices::MediaType::Video);
  device_link_->rules().activate_capture(native::devices::MediaType::Audio);
  if (synthetic_) start_timers();
}

void Host::start_timers() {
  const std::uint64_t timers = ++timers_;
  tone_origin_ = media_now();
  tone_periods_ = 0;
  picture_tick(timers);
  if (!own_mic_) tone_tick(timers);
}

void Host::stop_timers() { timers_ += 1; }

void Host::picture_tick(std::uint64_t timers) {
  std::weak_ptr<Host> weak = weak_from_this();
  app_.post_after(kPictureInterval, [weak, timers](toolkit::App&) {
    auto host = weak.lock();
    if (!host || host->timers_ != timers) return;
    if (host->phase_ == 2 && host->camera_ && host->rtc_ != nullptr) {
      draw_test_picture(host->picture_, host->picture_drawn_, host->frame_number_);
      host->frame_number_ += 1;
      sdk::VideoFrame frame{.pixels = host->picture_.data(),
                            .stride = std::size_t{kPictureWidth} * 4,
                            .width = kPictureWidth,
                            .height = kPictureHeight};
      host->rtc_->send_custom_video(sdk::kStreamCamera, frame);
    }
    host->picture_tick(timers);
  });
}

// The tone keeps its own 20 ms clock: a tick that comes late (a busy main
// loop) sends every block due since the last one, up to `kToneCatchUp`, so
// the tone stays whole instead of thinning out to the ticks that ran; of a
// longer stall only the last half second is sent, as a stalled microphone
// loses what it could not hand over.
void Host::tone_tick(std::uint64_t timers) {
  std::weak_ptr<Host> weak = weak_from_this();
  app_.post_after(kToneInterval, [weak, timers](toolkit::App&) {
    auto host = weak.lock();
    if (!host || host->timers_ != timers) return;
    const auto elapsed = host->media_now() - host->tone_origin_;
    const auto due = static_cast<std::uint64_t>(elapsed / kToneInterval);
    const bool sending = host->phase_ == 2 && host->mic_ && host->rtc_ != nullptr;
    if (!sending) {
      host->tone_periods_ = due;
    } else if (due > host->tone_periods_ + kToneCatchUp) {
      host->tone_periods_ = due - kToneCatchUp;
    }
    while (host->tone_periods_ < due) {
      host->tone_periods_ += 1;
      const auto block = tone_block(host->audio_number_);
      host->audio_number_ += 1;
      host->rtc_->send_custom_audio(sdk::AudioFrame{.sample_rate = 16000,
                                                    .channels = 1,
                                                    .timestamp_ms = host->rtc_->generate_custom_pts(),
                                                    .samples = block});
      // The tone is this side's microphone: a running recording holds it,
      // as it holds a real microphone's sound.
      kelu_recorder_mic(block.data(), block.size(), 16000, 1);
    }
    host->tone_tick(timers);
  });
}

void Host::clear_remote_screen() {
  const std::string user = frames_->screen_user();
  if (!user.empty() && rtc_ != nullptr) {
    rtc_->stop_remote_view(user, sdk::kStreamScreen);
    rtc_->set_remote_render(user, sdk::kStreamScreen, {}, sdk::kPixelFormatBgra, sdk::kBufferTypePixelBuffer);
  }
  frames_->clear_screen();
  record_edit().erase("remoteScreen");
}

// Steps shared by a leave and an exit: queues, timers, views and switches.
void Host::quiet_media() {
  messages_.clear();
  stop_timers();
  stop_screen();
  clear_remote_screen();
  if (rtc_ != nullptr) {
    rtc_->stop_local_preview();
    rtc_->stop_local_audio();
    rtc_->stop_all_remote_views();
  }
  camera_ = false;
  mic_ = false;
  device_link_->sync_mic();  // stops the own capture
  remote_user_.clear();
}

void Host::leave() {
  if (phase_ == 3) return;
  generation_ += 1;
  messages_.clear();
  frames_->stop_room();
  if (rtc_ != nullptr) rtc_->set_audio_tap({});
  if (frame_mode_ && rtc_ != nullptr) {
    rtc_->set_local_render({}, sdk::kPixelFormatBgra, sdk::kBufferTypePixelBuffer);
    if (!remote_user_.empty()) {
      rtc_->set_remote_render(remote_user_, sdk::kStreamCamera, {}, sdk::kPixelFormatBgra,
                              sdk::kBufferTypePixelBuffer);
    }
  }
  quiet_media();
  if (rtc_ != nullptr && phase_ != 0) {
    phase_ = 3;
    record_edit()["phase"] = 3;
    record_edit()["status"] = kLeavingText;
    rtc_->exit_room();
    return;
  }
  phase_ = 0;
  record_edit()["phase"] = 0;
  record_edit()["status"] = kIdleText;
}

void Host::leave_with_reason() {
  nlohmann::json reason = record_edit()["status"];
  leave();
  if (phase_ == 3) record_edit()["status"] = std::move(reason);
}

void Host::on_exit_room(std::int64_t reason) {
  // The engine tells every delegate; only the host that asked acts on it,
  // or the host in the room when the media server dismissed that room.
  const bool dismissed = phase_ == 2 && reason == sdk::kExitRoomDismissed;
  if (phase_ != 3 && !dismissed) return;
  quiet_media();
  record_edit()["exitReason"] = reason;
  record_edit()["remotePresent"] = false;
  phase_ = 0;
  record_edit()["phase"] = 0;
  record_edit()["status"] = kExitedText;
  record_edit()["exitSeen"] = true;
  if (rtc_ != nullptr) {
    rtc_->enable_custom_video_capture(sdk::kStreamCamera, false);
    rtc_->enable_custom_video_capture(sdk::kStreamScreen, false);
    rtc_->enable_custom_audio_capture(false);
  }
  if (disposed_) {
    drop_engine();
    // May free this host: nothing of it is touched afterwards.
    auto keep = shared_from_this();
    retiring_hosts().erase(keep);
  }
}

void Host::drop_engine() {
  if (rtc_ == nullptr) return;
  device_link_->detach_engine();
  rtc_->remove_delegate(this);
  rtc_ = nullptr;
  engine_holders() -= 1;
  if (engine_holders() == 0) sdk::destroy_shared_instance();
}

void Host::release() {
  if (disposed_) return;
  disposed_ = true;
  // The lab's page stops loading and its video stops with the host.
  lab_web_.reset();
  lab_player_.reset();
  views_.local.hidden = views_.remote.hidden = views_.player.hidden = views_.web.hidden = true;
  if (phase_ != 0) {
    retiring_hosts().insert(shared_from_this());
    leave();
    return;
  }
  drop_engine();
}

bool Host::update_map_key(std::string_view key) {
  if (disposed_ || phase_ != 2 || rtc_ == nullptr || key.empty()) return false;
  std::string text;
  try {
    text = nlohmann::json{{"api", "updatePrivateMapKey"}, {"params", {{"privateMapKey", key}}}}.dump();
  } catch (const nlohmann::json::exception&) {
    return false;  // a key that is not UTF-8
  }
  rtc_->call_experimental(text);
  record_edit()["mapKeyUpdates"] = state_.value("mapKeyUpdates", std::uint64_t{0}) + 1;
  return true;
}

void Host::frame_mode() {
  if (phase_ != 0) caller_fault("set frame mode before join");
  frame_mode_ = true;
  views_.local.hidden = views_.remote.hidden = views_.player.hidden = views_.web.hidden = true;
}

namespace {

void place_view(Placement& view, double x, double y, double width, double height) {
  // The toolkit's coordinates run from the top left, as the caller's do.
  view.x = x;
  view.y = y;
  view.width = std::max(width, 0.0);
  view.height = std::max(height, 0.0);
}

}  // namespace

void Host::bounds(std::int32_t view_set, double x, double y, double width, double height) {
  if (disposed_) return;
  if (view_set != 0) {
    place_view(views_.player, x, y, width, height);
    place_view(views_.web, x, y, width, height);
    place_lab_views();
    return;
  }
  const double half = (width - 12) * 0.5;
  place_view(views_.local, x, y, half, height);
  place_view(views_.remote, x + half + 12, y, half, height);
}

void Host::scene(std::uint32_t scene) {
  if (disposed_) return;
  // A player taken off the screen stops where it is rather than playing
  // on unseen.
  if (views_.scene == 1 && scene != 1 && lab_player_) lab_player_->pause();
  views_.scene = scene;
  if (!frame_mode_) {
    views_.player.hidden = scene != 1;
    views_.web.hidden = scene != 2;
  }
  place_lab_views();
}

void Host::place_lab_views() {
  if (lab_web_) lab_web_->place(views_.web);
  if (lab_player_) lab_player_->place(views_.player, views_.scene == 1);
}

void Host::open_video(std::string_view path) {
  if (disposed_) return;
  if (!lab_player_) lab_player_ = std::make_unique<LabPlayer>(app_, window_id_);
  lab_player_->open(path);
  place_lab_views();
}

void Host::load_web(std::string_view text) {
  if (disposed_) return;
  if (!lab_web_) lab_web_ = std::make_unique<LabWeb>(app_, window_id_, state_);
  lab_web_->load(text);
  place_lab_views();
}

void Host::browser_action(std::int32_t action) {
  if (!disposed_ && lab_web_) lab_web_->browser_action(action);
}

void Host::player_action(std::int32_t action) {
  if (!disposed_ && lab_player_) lab_player_->action(action);
}

const std::string& Host::prompt(std::int32_t kind, std::string_view initial) {
  prompt_result_ = disposed_ ? std::string() : lab_prompt(app_, window_id_, kind, initial);
  return prompt_result_;
}

void Host::embed_check(std::int32_t step) {
  if (!disposed_ && lab_web_) lab_web_->embed_check(step);
}

void Host::set_microphone(bool on) {
  if (disposed_) return;
  device_link_->rules().switch_microphone(on);
}

void Host::set_camera(bool on) {
  if (disposed_) return;
  device_link_->rules().switch_camera(on);
}

std::int32_t Host::send_preview(std::uint32_t command, const std::uint8_t* payload, std::uint32_t length) {
  const auto now = media_now();
  if (disposed_ || payload == nullptr || phase_ != 2 || rtc_ == nullptr) return 0;
  const std::string_view data(reinterpret_cast<const char*>(payload), length);
  switch (messages_.admit_send(command, length, now)) {
    case SendVerdict::Refuse: return 0;
    case SendVerdict::Reliable: return rtc_->send_custom_message(command, data, true, true) ? 1 : 0;
    case SendVerdict::Unreliable: return rtc_->send_custom_message(command, data, false, false) ? 1 : 0;
  }
  return 0;
}

std::uint32_t Host::read_departure(char* user, std::uint32_t capacity) {
  if (disposed_ || phase_ != 2 || user == nullptr) return 0;
  std::optional<std::string> gone = messages_.take_departure();
  // An id that does not fit is given up: no later read could take it.
  if (!gone || gone->size() + 1 > capacity) return 0;
  std::memcpy(user, gone->data(), gone->size());
  user[gone->size()] = '\0';
  return static_cast<std::uint32_t>(gone->size());
}

std::uint32_t Host::read_preview(std::uint32_t command, char* sender, std::uint32_t sender_capacity,
                                 std::uint8_t* payload, std::uint32_t payload_capacity) {
  if (disposed_ || phase_ != 2) return 0;
  return messages_.read(command, sender, sender_capacity, payload, payload_capacity).length;
}

void Host::on_error(std::int64_t code, std::string_view) {
  switch (code) {
    case -102016:
    case -102015:
    case -1309:
    case -1308:
    case -7001:
      stop_screen();
      record_edit()["screenError"] = code;
      return;
    default:
      record_edit()["error"] = code;
      record_edit()["status"] = with_code("腾讯 SDK 错误 (%ld)", code);
  }
}

}  // namespace kelu_media
