/*
 * Feeds a CameraWatch a sequence of JSON call states with made-up times and checks the camera
 * state it derives. Each observe() builds on the previous ones of the same watch, since live and
 * stalled pictures are told apart by the growth of the frame count and the time since. It returns
 * whether the derived state changed. The times are passed in, so the eight-second wait needs no
 * real waiting.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scene/camera.h"

namespace quro_core::scene::camera {
namespace {

using nlohmann::json;

// Fractions of a second need the explicit cast, because the clock's durations do not convert from
// floating point by themselves.
kit::MonotonicTime camera_at(double seconds) {
  return kit::MonotonicTime(std::chrono::hours(1)) +
         std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// A state with nothing wrong in it: cases spoil one key at a time, so the result can be traced to
// that key.
json camera_on(std::uint64_t frames, std::uint64_t attempt = 1) {
  return {{"phase", 2},       {"cameraPermission", "granted"}, {"camera", true}, {"cameraStartRequested", true},
          {"cameraAttempt", attempt}, {"localFrames", frames}, {"cameraDeviceCount", 1}};
}

TEST(CameraWatch, PhasesPermissionsAndSelection) {
  const struct {
    const char* name;
    json state;
    CameraState expected;
  } cases[] = {
      {"leaving", {{"phase", 3}}, CameraState::Off},
      {"phase as text", {{"phase", "2"}}, CameraState::Off},
      {"phase negative", {{"phase", -1}}, CameraState::Off},
      {"joining", {{"phase", 1}}, CameraState::Connecting},
      {"denied", {{"phase", 2}, {"cameraPermission", "denied"}}, CameraState::PermissionDenied},
      {"restricted", {{"phase", 2}, {"cameraPermission", "restricted"}}, CameraState::PermissionDenied},
      {"pending", {{"phase", 2}, {"cameraPermission", "pending"}}, CameraState::PermissionPending},
      {"camera off", {{"phase", 2}, {"cameraPermission", "granted"}}, CameraState::Off},
      {"selection missing", {{"phase", 2}, {"camera", true}, {"cameraSelectionMissing", true}}, CameraState::SelectedMissing},
      {"selection failed", {{"phase", 2}, {"camera", true}, {"cameraSelectionFailed", true}}, CameraState::SelectionFailed},
      {"not requested", {{"phase", 2}, {"camera", true}}, CameraState::Starting},
      {"no device", [] { auto s = camera_on(5); s["cameraDeviceCount"] = 0; return s; }(), CameraState::Missing},
      {"device count a float", [] { auto s = camera_on(5); s["cameraDeviceCount"] = 0.0; return s; }(), CameraState::Starting},
      {"device count absent", [] { auto s = camera_on(5); s.erase("cameraDeviceCount"); return s; }(), CameraState::Starting},
  };
  for (const auto& c : cases) {
    // A new watch for each case, so no frame count carries over. A first count of 5 is just a
    // starting point, which is why those cases give Starting and not Live.
    CameraWatch watch;
    watch.observe(c.state, camera_at(0));
    EXPECT_EQ(watch.state(), c.expected) << c.name;
  }
}

TEST(CameraWatch, FramesMakeItLiveAndTheirStopInterruptsIt) {
  CameraWatch watch;
  EXPECT_TRUE(watch.observe(camera_on(0), camera_at(0)));
  EXPECT_EQ(watch.state(), CameraState::Starting);
  EXPECT_TRUE(watch.observe(camera_on(3), camera_at(0.5)));
  EXPECT_EQ(watch.state(), CameraState::Live);
  EXPECT_FALSE(watch.observe(camera_on(3), camera_at(8.49)));  // 7.99 s since the last growth
  // The count last grew at 0.5, so this is exactly 8 seconds later and the limit itself already
  // counts.
  EXPECT_TRUE(watch.observe(camera_on(3), camera_at(8.5)));
  EXPECT_EQ(watch.state(), CameraState::Interrupted);
  EXPECT_TRUE(watch.observe(camera_on(4), camera_at(9)));
  EXPECT_EQ(watch.state(), CameraState::Live);
  // Missing while frames grow, without losing the frame tracking.
  auto gone = camera_on(5);
  gone["cameraDeviceCount"] = 0;
  EXPECT_TRUE(watch.observe(gone, camera_at(9.5)));
  EXPECT_EQ(watch.state(), CameraState::Missing);
  // The count is still 5, but its growth from 4 was noted at 9.5 while the device was missing.
  EXPECT_TRUE(watch.observe(camera_on(5), camera_at(10)));
  EXPECT_EQ(watch.state(), CameraState::Live);
}

TEST(CameraWatch, ANewAttemptRestartsTheWait) {
  CameraWatch watch;
  watch.observe(camera_on(10, 1), camera_at(0));
  watch.observe(camera_on(20, 1), camera_at(1));
  ASSERT_EQ(watch.state(), CameraState::Live);
  // The count stays at 20, so it is the new attempt number alone that ends Live.
  watch.observe(camera_on(20, 2), camera_at(2));
  EXPECT_EQ(watch.state(), CameraState::Starting);
  watch.observe(camera_on(20, 2), camera_at(9.9));
  EXPECT_EQ(watch.state(), CameraState::Starting);
  // Eight seconds after the attempt began at 2. The result is NoFrames and not Interrupted,
  // because this attempt has not shown a single new frame.
  watch.observe(camera_on(20, 2), camera_at(10));
  EXPECT_EQ(watch.state(), CameraState::NoFrames);
  // A count that went backwards also restarts the wait.
  watch.observe(camera_on(1, 2), camera_at(11));
  EXPECT_EQ(watch.state(), CameraState::Starting);
}

TEST(CameraWatch, ReportsOnlyChanges) {
  CameraWatch watch;
  // A new watch starts as Off, so observing Off is no change.
  EXPECT_FALSE(watch.observe({{"phase", 0}}, camera_at(0)));  // Off to Off
  EXPECT_TRUE(watch.observe({{"phase", 1}}, camera_at(0)));
  EXPECT_FALSE(watch.observe({{"phase", 1}}, camera_at(1)));
}

}  // namespace
}  // namespace quro_core::scene::camera
