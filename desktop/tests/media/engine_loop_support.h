// What a test that drives media engines directly needs beside them: a main
// loop the test runs itself, and engine events that do nothing until a test
// overrides the ones it watches.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "native/media/cloud.h"

namespace desktop_testing {

// The engine's main thread is the test's: posted callbacks run in `run`,
// which returns once none is left.
class EngineLoop final : public sdk::MainLoop {
 public:
  void post(std::function<void()> work) override {
    std::lock_guard guard(mutex_);
    work_.push_back(std::move(work));
  }
  void run() {
    while (true) {
      std::function<void()> next;
      {
        std::lock_guard guard(mutex_);
        if (work_.empty()) return;
        next = std::move(work_.front());
        work_.pop_front();
      }
      next();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

class QuietEvents : public sdk::CloudEvents {
 public:
  void on_enter_room(std::int64_t) override {}
  void on_exit_room(std::int64_t) override {}
  void on_error(std::int64_t, std::string_view) override {}
  void on_warning(std::int64_t, std::string_view) override {}
  void on_remote_user_enter(std::string_view) override {}
  void on_remote_user_leave(std::string_view, std::int64_t) override {}
  void on_user_audio_available(std::string_view, bool) override {}
  void on_user_video_available(std::string_view, bool) override {}
  void on_user_sub_stream_available(std::string_view, bool) override {}
  void on_user_voice_volume(const std::vector<sdk::UserVolume>&, std::uint32_t) override {}
  void on_statistics(const sdk::Statistics&) override {}
  void on_first_video_frame(std::string_view, std::int32_t, std::uint32_t, std::uint32_t) override {}
  void on_first_audio_frame(std::string_view) override {}
  void on_camera_ready() override {}
  void on_mic_ready() override {}
  void on_custom_message(std::string_view, std::uint32_t, std::uint32_t, std::string_view) override {}
};

}  // namespace desktop_testing
