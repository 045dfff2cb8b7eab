// The host's side of the device rules (native/devices/host_devices.h) and
// of the own microphone (native/devices/microphone.h): what they may read
// and change of a host, and the calls they make on its engine. One per
// host, made with it; the capture unit and its control queue are made at
// the first join that captures the microphone itself.
#pragma once

#include <memory>
#include <mutex>

#include "native/devices/host_devices.h"
#include "native/devices/microphone.h"
#include "native/devices/serial_queue.h"
#include "native/media/host.h"

namespace kelu_media {

class Host::DeviceLink final : public native::devices::DeviceHost, public native::devices::MicHost {
 public:
  explicit DeviceLink(Host& host);
  ~DeviceLink() override;

  // A join's choice: the own capture (`own`) or the engine's.
  void choose_microphone(bool own);
  // The capture unit of the own microphone, made on first use.
  native::devices::PulseMicUnit* capture_unit() { return unit_.get(); }

  // The engine that the own microphone's chunks go to. The delivery queue
  // sends under the sink's lock; the host detaches the engine (waiting for
  // a send in progress) before it lets go of it.
  void detach_engine();

  native::devices::HostDevices& rules() { return rules_; }
  void use_permissions(std::shared_ptr<native::devices::PermissionProvider> provider) {
    permissions_ = std::move(provider);
  }

  bool has_engine() const override;
  bool synthetic() const override { return host_.synthetic_; }
  bool disposed() const override { return host_.disposed_; }
  std::int64_t phase() const override { return host_.phase_; }
  std::uint64_t generation() const override { return host_.generation_; }
  bool wish(native::devices::MediaType type) const override;
  void set_wish(native::devices::MediaType type, bool on) override;
  nlohmann::json& record() override { return host_.record_edit(); }
  native::devices::DeviceManager& manager() override;
  native::devices::PermissionProvider& permissions() override { return *permissions_; }
  void start_local_preview() override;
  void stop_local_preview() override;
  void start_local_audio() override;
  void stop_local_audio() override;
  void mute_local_audio(bool mute) override;
  void drop_local_picture(bool forget) override;
  void store_local_pictures() override;
  void reset_mic_volume() override;
  std::optional<native::devices::OwnMicView> own_mic() const override;
  void probe_mic() override;
  // Whether the own capture still delivers, on every look at the status.
  void watch_mic() {
    if (mic_) mic_->watch_sound();
  }
  void sync_mic() override;
  double now() const override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;

  // native::devices::MicHost
  bool mic_wish() const override { return host_.mic_; }
  std::string preferred_microphone() const override { return rules_.preferred_microphone(); }
  void set_preferred_microphone(std::string id) override { rules_.set_preferred_microphone(std::move(id)); }
  std::string preferred_speaker() const override { return rules_.preferred_speaker(); }
  void post_main(std::function<void()> work) override;
  void run_on_control(std::function<void()> work) override;
  void send_chunk(std::span<const std::int16_t> chunk) override;
  void set_mic_level(std::uint32_t level) override;
  bool fail_switch() const override;
  void hand_over() override;

 private:
  Host& host_;
  std::shared_ptr<native::devices::PermissionProvider> permissions_;
  native::devices::HostDevices rules_;
  std::shared_ptr<native::devices::PulseMicUnit> unit_;
  std::unique_ptr<native::devices::OwnMicCapture> mic_;
  struct MicSink {
    std::mutex mutex;
    sdk::Cloud* engine = nullptr;
  };
  std::shared_ptr<MicSink> sink_ = std::make_shared<MicSink>();
  // Last: joined first, so no control work outlives the capture.
  std::unique_ptr<native::devices::SerialQueue> control_;
};

}  // namespace kelu_media
