/*
 * Puts one host in a headless window over the fake engine, drives it through its C functions and
 * reads its state back as JSON. Joining runs the loop until idle, so a test sees the settled
 * state. The fake goes in before the host is made and comes out last.
 */
#include "media_host_support.h"

namespace desktop_testing {

MediaHostTest::MediaHostTest() {
  FakeCloud::install();
  auto handle = open_view(*app, {640, 400}, [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&) {
    return toolkit::div();
  });
  window_id = handle.id();
  app->run_until_idle();
  host = kelu_host_create(window());
}

MediaHostTest::~MediaHostTest() {
  kelu_host_release(host);
  // A host that retires waits for its exit; give it, so no test leaves one
  // behind for the next.
  for (int round = 0; round < 3 && kelu_media::Host::retiring_count() > 0; ++round) {
    // Answering only queues work; the loop run after it lets the host finish. The round limit
    // turns a host that never retires into a failure, not a hang.
    if (FakeCloud::current() != nullptr) FakeCloud::current()->answer_exit(0);
    app->run_until_idle();
  }
  EXPECT_EQ(kelu_media::Host::retiring_count(), 0u);
  sdk::destroy_shared_instance();
  FakeCloud::uninstall();
}

void MediaHostTest::join(bool synthetic, bool microphone, bool camera) {
  kelu_host_join(host, 1400000000, "alice", "sig", "r1", "key-1", synthetic, false, microphone, camera);
  app->run_until_idle();
}

void MediaHostTest::enter(bool synthetic) {
  join(synthetic);
  ASSERT_EQ(phase(), 2) << status().dump();
}

nlohmann::json MediaHostTest::status(KeluHostHandle* of) {
  const char* text = kelu_host_status(of != nullptr ? of : host);
  EXPECT_NE(text, nullptr);
  return text == nullptr ? nlohmann::json() : nlohmann::json::parse(text);
}

nlohmann::json MediaHostTest::counted(KeluHostHandle* of) {
  app->advance_clock(kelu_media::kCounterPeriod);
  return status(of);
}

FakeCloud& MediaHostTest::cloud() {
  FakeCloud* fake = FakeCloud::current();
  EXPECT_NE(fake, nullptr) << "no engine yet";
  return *fake;
}

}  // namespace desktop_testing
