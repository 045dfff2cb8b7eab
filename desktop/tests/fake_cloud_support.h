// A scriptable media engine for the host's tests. Installed as the
// process's engine factory for the fixture's life; every instance the host
// makes becomes `FakeCloud::current()`. Room callbacks go through the main
// loop, as a real engine's do; the test runs the loop to deliver them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/devices/device_manager.h"
#include "native/media/cloud.h"

namespace desktop_testing {

struct SentMessage {
  std::uint32_t command = 0;
  std::string data;
  bool reliable = false;
  bool ordered = false;
};

class FakeCloud final : public sdk::Cloud {
 public:
  // How the engine answers `enter_room`: with this result, or not at all.
  std::optional<std::int64_t> enter_answer = 0;
  // Whether `exit_room` is answered at once (else `answer_exit` does it).
  bool answer_exits = true;
  // What `send_custom_message` says.
  bool accept_messages = true;

  explicit FakeCloud(sdk::MainLoop& loop);
  ~FakeCloud() override;

  static FakeCloud* current();
  // Instances made and destroyed since the last `install`.
  static int made();
  static int destroyed();
  // Installs the factory; `uninstall` restores the default engine. With
  // `system_devices` each engine lists and chooses the machine's devices
  // (the sound server the test started) as the real engine does; without,
  // it has no devices of its own.
  static void install(bool system_devices = false);
  static void uninstall();

  // Posts a room callback to every delegate.
  void deliver(std::function<void(sdk::CloudEvents&)> call);
  void answer_exit(std::int64_t reason = 0);
  // Calls the registered local or remote render sink now (render thread
  // stand-in); false when none is registered.
  bool render(const std::string& user, std::int32_t stream, const sdk::VideoFrame& frame);
  bool remote_audio(const std::string& user);
  // Hands one block of decoded sound to the tap as an engine does: counted,
  // then the samples; false when no tap is registered.
  bool remote_sound(const std::string& user, const sdk::AudioFrame& frame);

  std::vector<std::string> calls;  // names of the calls, in order
  std::vector<SentMessage> sent;
  std::vector<std::string> experimental;
  std::optional<sdk::EnterParams> entered;
  std::size_t audio_blocks = 0;
  std::size_t video_frames = 0;
  // The remote feeds and their packet counts, as the transport reports them.
  std::vector<sdk::FeedArrival> arrivals;

  std::string version() override { return "fake-1.0"; }
  void add_delegate(std::weak_ptr<sdk::CloudEvents> delegate) override;
  void remove_delegate(const sdk::CloudEvents* delegate) override;
  std::int32_t set_local_render(std::weak_ptr<sdk::RenderSink> sink, std::int32_t, std::int32_t) override;
  std::int32_t set_remote_render(std::string_view user, std::int32_t stream, std::weak_ptr<sdk::RenderSink> sink,
                                 std::int32_t, std::int32_t) override;
  void set_audio_tap(std::weak_ptr<sdk::AudioTap> tap) override;
  void set_encoder(const sdk::EncoderParams&) override { calls.push_back("set_encoder"); }
  void enable_custom_video_capture(std::int32_t, bool) override { calls.push_back("custom_video"); }
  void enable_custom_audio_capture(bool) override { calls.push_back("custom_audio"); }
  void enable_volume_evaluation(std::uint32_t) override { calls.push_back("volume_evaluation"); }
  void mute_all_remote_audio(bool) override {}
  void set_playout_volume(std::uint32_t) override {}
  void enter_room(const sdk::EnterParams& params, std::int32_t scene) override;
  void exit_room() override;
  std::uint64_t generate_custom_pts() override { return 0; }
  void send_custom_audio(const sdk::AudioFrame&) override { audio_blocks += 1; }
  void send_custom_video(std::int32_t, const sdk::VideoFrame&) override { video_frames += 1; }
  void call_experimental(std::string_view json) override { experimental.emplace_back(json); }
  bool send_custom_message(std::uint32_t command, std::string_view data, bool reliable, bool ordered) override;
  void start_remote_view(std::string_view user, std::int32_t stream) override;
  void stop_remote_view(std::string_view user, std::int32_t stream) override;
  void stop_all_remote_views() override { calls.push_back("stop_all_remote_views"); }
  void stop_local_preview() override {}
  void stop_local_audio() override {}
  std::vector<sdk::FeedArrival> remote_arrivals() override { return arrivals; }
  native::devices::DeviceManager* device_manager() override { return system_devices_.get(); }

 private:
  std::unique_ptr<native::devices::SystemDeviceManager> system_devices_;
  sdk::MainLoop& loop_;
  std::vector<std::weak_ptr<sdk::CloudEvents>> delegates_;
  std::weak_ptr<sdk::RenderSink> local_sink_;
  std::vector<std::pair<std::string, std::weak_ptr<sdk::RenderSink>>> remote_sinks_;  // "user/stream"
  std::weak_ptr<sdk::AudioTap> tap_;
};

}  // namespace desktop_testing
