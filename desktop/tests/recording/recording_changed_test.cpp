// The platform layer's named notifications (the recorder's
// "KeluRecordingChanged"), and the recorder's status through the desktop
// wrapper while no recording has run in the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

// The recorder is one per process: whatever ran before in this process
// (a recording of another test) shows in its status. The checks run in a
// fresh copy of the test program, where nothing has recorded yet.
TEST(RecordWrappersDeathTest, StatusBeforeAnyRecordingIsIdle) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string wrong;
        if (kelu_recorder_active()) wrong += "active; ";
        const auto status = native::record_status();
        if (!status) {
          wrong += "no status; ";
        } else {
          if (status->value("active", true)) wrong += "status active; ";
          if (status->value("frames", -1) != 0) wrong += "frames; ";
          if (status->value("error", std::string("x")) != "") wrong += "error; ";
          // Stopping while idle changes nothing; a start without a path or
          // window is refused.
          kelu_record_stop();
          if (kelu_record_start(nullptr, "x.mp4", 720, 0, 0, 10, 10) != 0) wrong += "start taken; ";
          if (native::record_status() != status) wrong += "status changed; ";
        }
        std::fprintf(stderr, "%s\n", wrong.empty() ? "IDLE" : wrong.c_str());
        std::exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "IDLE");
}

}  // namespace
