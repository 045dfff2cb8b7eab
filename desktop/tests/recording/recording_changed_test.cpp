// The platform layer's named notifications (the recorder's
// "KeluRecordingChanged"), and the recorder's status through the desktop
// wrapper while no recording has run in the process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/notifications.h"
#include "native/recording/recorder_kelu.h"
#include "native_services.h"

namespace {

struct NotedCalls {
  std::vector<std::string> calls;
  std::string name;
  void* forget_during_post = nullptr;
};

NotedCalls* noted = nullptr;

void note_first(void*) {
  noted->calls.push_back("first");
  if (noted->forget_during_post != nullptr) kelu_notification_forget(noted->name.c_str(), noted->forget_during_post);
}
void note_second(void*) { noted->calls.push_back("second"); }

TEST(RecordingChanged, ObserversAreCalledInOrderOncePerPostAndForgotten) {
  NotedCalls calls;
  noted = &calls;
  int first = 0;
  int second = 0;
  calls.name = kKeluRecordingChanged;
  kelu_notification_observe(kKeluRecordingChanged, &first, note_first);
  kelu_notification_observe(kKeluRecordingChanged, &first, note_first);  // once however often
  kelu_notification_observe(kKeluRecordingChanged, &second, note_second);
  kelu_notification_observe("SomethingElse", &second, note_second);
  kelu_notification_post(kKeluRecordingChanged);
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"first", "second"}));

  // An observer removed by an earlier one in the same post is not called.
  calls.calls.clear();
  calls.forget_during_post = &second;
  kelu_notification_post(kKeluRecordingChanged);
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"first"}));
  calls.forget_during_post = nullptr;

  // Forgetting every name of a context; the other name still reaches it
  // until then.
  calls.calls.clear();
  kelu_notification_post("SomethingElse");
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"second"}));
  kelu_notification_forget(nullptr, &second);
  kelu_notification_forget(nullptr, &first);
  calls.calls.clear();
  kelu_notification_post(kKeluRecordingChanged);
  kelu_notification_post("SomethingElse");
  kelu_notification_post(nullptr);
  EXPECT_TRUE(calls.calls.empty());
  noted = nullptr;
}

TEST(RecordWrappers, StatusBeforeAnyRecordingIsIdle) {
  EXPECT_FALSE(kelu_recorder_active());
  auto status = native::record_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->value("active", true), false);
  EXPECT_EQ(status->value("frames", -1), 0);
  EXPECT_EQ(status->value("error", std::string("x")), "");
  // Stopping while idle changes nothing; a start without a path or window is refused.
  kelu_record_stop();
  EXPECT_EQ(kelu_record_start(nullptr, "x.mp4", 720, 0, 0, 10, 10), 0);
  EXPECT_EQ(native::record_status(), status);
}

}  // namespace
