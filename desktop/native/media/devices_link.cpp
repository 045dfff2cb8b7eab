/*
 * Carries out on the host's engine what the device rules and the own microphone ask for, and feeds
 * captured sound to the call and the recorder. A join calls choose_microphone, which points the
 * sink at the current engine and makes the capture unit, its control queue and the capture the
 * first time they are wanted. From then on chunks arrive in send_chunk on the delivery queue, so
 * the sink's mutex guards the engine pointer, and detach_engine must run before the host gives the
 * engine up. Work meant for the main thread holds the host weakly and is dropped once the host is
 * gone.
 */
#include "native/media/devices_link.h"

#include <cstdlib>

#include "native/recording/recorder_kelu.h"
#include "toolkit/app.h"

namespace kelu_media {

using native::devices::MediaType;

Host::DeviceLink::DeviceLink(Host& host)
    : host_(host), permissions_(std::make_shared<native::devices::SystemPermissions>()), rules_(*this) {}

bool Host::DeviceLink::has_engine() const { return host_.rtc_ != nullptr && host_.rtc_->device_manager() != nullptr; }

bool Host::DeviceLink::wish(MediaType type) const { return type == MediaType::Video ? host_.camera_ : host_.mic_; }

void Host::DeviceLink::set_wish(MediaType type, bool on) { (type == MediaType::Video ? host_.camera_ : host_.mic_) = on; }

// Dereferences both the engine and its device manager, so a caller must have seen has_engine
// return true first.
native::devices::DeviceManager& Host::DeviceLink::manager() { return *host_.rtc_->device_manager(); }

void Host::DeviceLink::start_local_preview() {
  if (host_.rtc_ != nullptr) host_.rtc_->start_local_preview();
}
void Host::DeviceLink::stop_local_preview() {
  if (host_.rtc_ != nullptr) host_.rtc_->stop_local_preview();
}
void Host::DeviceLink::start_local_audio() {
  if (host_.rtc_ != nullptr) host_.rtc_->start_local_audio();
}
void Host::DeviceLink::stop_local_audio() {
  if (host_.rtc_ != nullptr) host_.rtc_->stop_local_audio();
}
void Host::DeviceLink::mute_local_audio(bool mute) {
  if (host_.rtc_ != nullptr) host_.rtc_->mute_local_audio(mute);
}

void Host::DeviceLink::drop_local_picture(bool forget) {
  host_.frames_->forget_user(host_.local_user_);
  // Dropping only the picture keeps the camera's next pictures stored.
  if (!forget) host_.frames_->allow_user(host_.local_user_);
}

void Host::DeviceLink::store_local_pictures() {
  if (!host_.local_user_.empty()) host_.frames_->allow_user(host_.local_user_);
}

void Host::DeviceLink::reset_mic_volume() {
  host_.mic_volume_ = 0;
  host_.mic_volume_at_.reset();
}

Host::DeviceLink::~DeviceLink() {
  // With the engine detached first, a chunk that arrives while the threads wind down no longer
  // reaches the engine.
  detach_engine();
  // Control work first, then the unit's threads: after this nothing
  // delivers into a host that is going away.
  control_.reset();
  if (unit_) unit_->stop();
}

void Host::DeviceLink::detach_engine() {
  std::lock_guard guard(sink_->mutex);
  sink_->engine = nullptr;
}

void Host::DeviceLink::choose_microphone(bool own) {
  {
    // A join: the engine the chunks go to from now on.
    std::lock_guard guard(sink_->mutex);
    sink_->engine = host_.rtc_;
  }
  // Made once and kept: a later join with own false leaves all three in place and only turns the
  // capture off through set_own.
  if (own && !mic_) {
    unit_ = std::make_shared<native::devices::PulseMicUnit>();
    control_ = std::make_unique<native::devices::SerialQueue>();
    mic_ = std::make_unique<native::devices::OwnMicCapture>(*this, unit_);
  }
  if (mic_) mic_->set_own(own);
  // The recorder is told whether the microphone sound it gets is voice-processed.
  kelu_recorder_clean_mic(own);
  // Needs no null check, since own being true means mic_ was made above at the latest.
  if (own) mic_->probe();
}

std::optional<native::devices::OwnMicView> Host::DeviceLink::own_mic() const {
  if (!mic_) return std::nullopt;
  return mic_->view();
}

void Host::DeviceLink::probe_mic() {
  if (mic_) mic_->probe();
}

void Host::DeviceLink::sync_mic() {
  if (mic_) mic_->sync();
}

void Host::DeviceLink::post_main(std::function<void()> work) {
  std::weak_ptr<Host> weak = host_.weak_from_this();
  host_.app_.post([weak, work = std::move(work)](toolkit::App&) {
    if (auto alive = weak.lock()) work();
  });
}

void Host::DeviceLink::run_on_control(std::function<void()> work) {
  // Without a control queue, that is before the first join with own capture, the work is dropped
  // and not run inline.
  if (control_) control_->post(std::move(work));
}

void Host::DeviceLink::send_chunk(std::span<const std::int16_t> chunk) {
  // On the delivery queue: the engine is read only under the sink's lock,
  // which the host takes to detach it before letting go of it.
  {
    std::lock_guard guard(sink_->mutex);
    if (sdk::Cloud* rtc = sink_->engine; rtc != nullptr) {
      // The lock is held for the whole send, so detach_engine returns only when no send is using
      // the engine.
      rtc->send_custom_audio(sdk::AudioFrame{.sample_rate = native::devices::kMicRate,
                                             .channels = 1,
                                             .timestamp_ms = rtc->generate_custom_pts(),
                                             .samples = chunk});
    }
  }
  // Outside the lock and regardless of the engine, so the recorder gets its sound without one too.
  // With one channel, the number of samples equals the number of frames.
  kelu_recorder_mic(chunk.data(), chunk.size(), static_cast<std::int32_t>(native::devices::kMicRate), 1);
}

void Host::DeviceLink::set_mic_level(std::uint32_t level) {
  host_.mic_volume_ = level;
  host_.mic_volume_at_ = host_.media_now();
}

// Only the variable's presence counts: set to 0 or to nothing, it still turns the failure on.
bool Host::DeviceLink::fail_switch() const { return std::getenv("KELU_MIC_FAIL") != nullptr; }

void Host::DeviceLink::hand_over() {
  // These two come before the phase check, so the host and the recorder leave own capture even
  // when there is no engine or the phase is neither 1 nor 2.
  host_.own_mic_ = false;
  kelu_recorder_clean_mic(false);
  if (host_.rtc_ == nullptr || (host_.phase_ != 1 && host_.phase_ != 2)) return;
  // Custom capture is switched off before the engine's microphone starts. In phase 1 it ends
  // there; in phase 2 with the microphone wished on, the rules start the capture.
  host_.rtc_->stop_local_audio();
  host_.rtc_->enable_custom_audio_capture(false);
  if (host_.phase_ == 2 && host_.mic_) rules_.activate_capture(MediaType::Audio);
}

double Host::DeviceLink::now() const {
  return std::chrono::duration<double>(host_.media_now().time_since_epoch()).count();
}

void Host::DeviceLink::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  std::weak_ptr<Host> weak = host_.weak_from_this();
  auto run = [weak, work = std::move(work)](toolkit::App&) {
    if (auto alive = weak.lock()) work();
  };
  // A zero or negative delay takes the plain post; a positive one goes through post_after.
  if (delay.count() <= 0) {
    host_.app_.post(std::move(run));  // from any thread
  } else {
    host_.app_.post_after(delay, std::move(run));
  }
}

}  // namespace kelu_media
