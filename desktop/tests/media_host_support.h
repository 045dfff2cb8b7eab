// The host's tests share one fixture: a headless application on virtual
// time with one window, the fake engine installed, and one host in it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "fake_cloud_support.h"
#include "headless_support.h"
#include "native/media/host.h"
#include "native/media/kelu_host.h"

namespace desktop_testing {

class MediaHostTest : public ::testing::Test {
 protected:
  MediaHostTest();
  ~MediaHostTest() override;

  // Joins as "alice" in room "r1" and runs the loop (the fake answers).
  void join(bool synthetic = false, bool microphone = true, bool camera = true);
  // Joins and checks that the host is in the room.
  void enter(bool synthetic = false);
  nlohmann::json status(KeluHostHandle* of = nullptr);
  // The status once its frame counters are due again (virtual time moves on
  // by their period).
  nlohmann::json counted(KeluHostHandle* of = nullptr);
  std::int64_t phase(KeluHostHandle* of = nullptr) { return status(of)["phase"].get<std::int64_t>(); }
  FakeCloud& cloud();
  void run() { app->run_until_idle(); }
  toolkit::Window* window() { return app->window(window_id); }

  HeadlessApp app;
  std::uint64_t window_id = 0;
  KeluHostHandle* host = nullptr;
};

}  // namespace desktop_testing
