// The engine of a process that cannot hold live media (no media server, or
// no private network for one): every room entry fails with
// `kOfflineEnterResult`, every exit is answered, and nothing is sent.
// The failure is said once on standard error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "native/media/cloud.h"

namespace sdk {

inline constexpr std::int64_t kOfflineEnterResult = -100013;

class OfflineCloud final : public Cloud {
 public:
  explicit OfflineCloud(MainLoop& loop);

  std::string version() override { return ""; }
  void add_delegate(std::weak_ptr<CloudEvents> delegate) override;
  void remove_delegate(const CloudEvents* delegate) override;
  std::int32_t set_local_render(std::weak_ptr<RenderSink>, std::int32_t, std::int32_t) override { return 0; }
  std::int32_t set_remote_render(std::string_view, std::int32_t, std::weak_ptr<RenderSink>, std::int32_t,
                                 std::int32_t) override {
    return 0;
  }
  void set_audio_tap(std::weak_ptr<AudioTap>) override {}
  void set_encoder(const EncoderParams&) override {}
  void enable_custom_video_capture(std::int32_t, bool) override {}
  void enable_custom_audio_capture(bool) override {}
  void enable_volume_evaluation(std::uint32_t) override {}
  void mute_all_remote_audio(bool) override {}
  void set_playout_volume(std::uint32_t) override {}
  void enter_room(const EnterParams& params, std::int32_t scene) override;
  void exit_room() override;
  std::uint64_t generate_custom_pts() override { return 0; }
  void send_custom_audio(const AudioFrame&) override {}
  void send_custom_video(std::int32_t, const VideoFrame&) override {}
  void call_experimental(std::string_view) override {}
  bool send_custom_message(std::uint32_t, std::string_view, bool, bool) override { return false; }
  void start_remote_view(std::string_view, std::int32_t) override {}
  void stop_remote_view(std::string_view, std::int32_t) override {}
  void stop_all_remote_views() override {}
  void stop_local_preview() override {}
  void stop_local_audio() override {}

 private:
  void post_to_delegates(std::function<void(CloudEvents&)> call);

  MainLoop& loop_;
  std::vector<std::weak_ptr<CloudEvents>> delegates_;
};

}  // namespace sdk
