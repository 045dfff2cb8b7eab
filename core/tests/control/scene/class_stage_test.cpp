#include "control/scene/class_stage.h"

#include <gtest/gtest.h>

namespace quro_core::control::scene {
namespace {

TEST(ClassStageRecord, Reads) {
  const auto stage = read_class_stage(
      R"({"serverNow":"2026-12-13T21:10:00Z","stage":"teach","startedAt":"2026-12-13T21:00:00Z","note":{"x":1}})");
  ASSERT_TRUE(stage) << stage.error();
  EXPECT_EQ(stage->stage, materials::LessonStage::Teach);
  EXPECT_EQ(stage->started_at, "2026-12-13T21:00:00Z");
  EXPECT_TRUE(read_class_stage(R"(["review","2026-12-13T21:00:00Z","2026-12-13T21:10:00Z"] )" "\r\n\t"));

  const struct {
    const char* text;
    const char* mentions;  // a part of the message, or "" for any failure
  } faults[] = {
      {R"({"stage":"teach","startedAt":"2026-12-13T21:00:00Z"})", "serverNow"},
      {R"({"stage":"teach","stage":"teach","startedAt":"a","serverNow":"b"})", ""},
      {R"({"stage":"lunch","startedAt":"a","serverNow":"b"})", ""},
      {R"({"stage":"teach","startedAt":5,"serverNow":"b"})", "startedAt"},
      {R"(["teach","a"])", ""},
      {R"({"stage":"teach","startedAt":"a","serverNow":"b"} x)", ""},
  };
  for (const auto& fault : faults) {
    const auto read = read_class_stage(fault.text);
    ASSERT_FALSE(read) << fault.text;
    EXPECT_NE(read.error().find(fault.mentions), std::string::npos) << read.error();
  }
}

TEST(ClassStageRecord, SinceUsesTheServiceClock) {
  const kit::MonotonicTime now(std::chrono::hours(10));
  ClassStage stage{materials::LessonStage::Teach, "2026-12-13T21:00:00Z", "2026-12-13T21:10:00.5+00:00"};
  EXPECT_EQ(stage.since(now), now - std::chrono::milliseconds(600'500));
  stage.server_now = "2026-12-13T20:59:59Z";  // the service's clock before the start
  EXPECT_EQ(stage.since(now), now);
  stage.server_now = "later";
  EXPECT_EQ(stage.since(now), now);
  // Offsets count: 10:00 at +08:00 is 02:00 UTC.
  stage = {materials::LessonStage::Teach, "2026-12-13T10:00:00+08:00", "2026-12-13T02:05:00Z"};
  EXPECT_EQ(stage.since(now), now - std::chrono::minutes(5));
  // Further back than the clock reaches, and further apart than 64-bit
  // nanoseconds: the stage clock starts at zero rather than wrapping.
  stage = {materials::LessonStage::Teach, "2026-12-13T00:00:00Z", "2026-12-13T11:00:00Z"};
  EXPECT_EQ(stage.since(now), now);
  stage = {materials::LessonStage::Teach, "1700-01-01T00:00:00Z", "2260-01-01T00:00:00Z"};
  EXPECT_EQ(stage.since(now), now);
}

}  // namespace
}  // namespace quro_core::control::scene
