// The permission check's rules on canned samples: when a side may settle
// at all, and when the teacher hears and sees what a step leaves the
// student with.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "checks/room/media_permission_check.h"

namespace media_permission_check_tests {

namespace {

using namespace std::chrono_literals;
namespace media_permission = workspace::room::media_permission_check;
using quro_core::kit::MonotonicTime;
using workspace::room::MediaSmokeState;

// Feeds canned states and frame counts to the permission check and compares its answers with
// tables of expected ones. The first table asks whether a side may settle from its busy flag,
// epoch and media state alone. The second plays a series of timed samples through one Settle
// object, which carries what it has seen from one call to the next, so the samples must go in by
// rising time. What counts there is the answer to the last sample.
TEST(MediaPermissionCheck, ASideSettlesOnlyAnsweredInTheFirstEpochWithThePeerInTheRoom) {
  const MediaSmokeState in_room{2, 10, 10, true, ""};
  struct Case {
    const char* name;
    bool busy;
    const char* epoch;
    MediaSmokeState media;
    bool ready;
  };
  const Case cases[] = {
      {"answered, epoch 1, in the room", false, "1", in_room, true},
      {"a command still unanswered", true, "1", in_room, false},
      {"the epoch is compared as text", false, "01", in_room, false},
      {"a rotated room", false, "2", in_room, false},
      {"no epoch", false, "", in_room, false},
      {"out of the media room", false, "1", MediaSmokeState{1, 10, 10, true, ""}, false},
      {"the peer gone", false, "1", MediaSmokeState{2, 10, 10, false, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media_permission::ready(c.busy, c.epoch, c.media), c.ready);
  }
}

struct Sample {
  // An offset from a default MonotonicTime, so the cases run on made-up time and need no waiting.
  std::chrono::milliseconds at;
  // Pictures come first, then audio frames: {10, 100} is ten pictures and a hundred audio frames.
  media_permission::Counts counts;
};

TEST(MediaPermissionCheck, TheTeacherSettlesOnGrowingSoundOrOnSoundStillForMoreThanNineTenthsOfASecond) {
  const media_permission::Step speaking{2, "audio", true, true, false};
  // Apart from its number this differs from the step above in its last flag alone, and that flag
  // adds the demand for new pictures.
  const media_permission::Step speaking_on_camera{7, "audio", true, true, true};
  const media_permission::Step muted{3, "", false, false, false};
  const media_permission::Step muted_on_camera{6, "audio", false, false, true};
  struct Case {
    const char* name;
    media_permission::Step step;
    std::vector<Sample> samples;
    bool settled;  // after the last sample
  };
  // The limits are strict for time and sound: 0.9 s exactly fails and 901 ms passes, ten new audio
  // frames fail and eleven pass. With sound that moved at 500 ms, the stillness is measured from
  // there, so 1000 ms gives 500 ms and fails while 1401 ms gives 901 ms and passes. Pictures
  // restart with it: 25 is five past the 20 seen at 500 ms and fails, although it is fifteen past
  // the first sample.
  const Case cases[] = {
      {"eleven new audio frames after 0.9 s", speaking, {{0ms, {0, 100}}, {1000ms, {0, 111}}}, true},
      {"ten are not enough", speaking, {{0ms, {0, 100}}, {1000ms, {0, 110}}}, false},
      {"growth within 0.9 s is not enough", speaking, {{0ms, {0, 100}}, {900ms, {0, 200}}}, false},
      {"a camera wants six new pictures", speaking_on_camera, {{0ms, {10, 100}}, {1000ms, {15, 200}}}, false},
      {"six are enough", speaking_on_camera, {{0ms, {10, 100}}, {1000ms, {16, 200}}}, true},
      {"still sound for more than 0.9 s", muted, {{0ms, {0, 100}}, {901ms, {0, 100}}}, true},
      {"still for exactly 0.9 s is not", muted, {{0ms, {0, 100}}, {900ms, {0, 100}}}, false},
      {"sound that moves starts the count again", muted, {{0ms, {0, 100}}, {500ms, {0, 101}}, {1000ms, {0, 101}}},
       false},
      {"and then still long enough", muted, {{0ms, {0, 100}}, {500ms, {0, 101}}, {1401ms, {0, 101}}}, true},
      {"muted but seen: pictures since the restart", muted_on_camera,
       {{0ms, {10, 100}}, {500ms, {20, 101}}, {1500ms, {25, 101}}}, false},
      {"muted and seen", muted_on_camera, {{0ms, {10, 100}}, {500ms, {20, 101}}, {1500ms, {26, 101}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Settle for each case, since a baseline left by the case before would change the
    // result.
    media_permission::Settle settle;
    bool settled = false;
    for (const Sample& sample : c.samples) {
      settled = media_permission::teacher_settled(settle, c.step, sample.counts, MonotonicTime{} + sample.at);
    }
    EXPECT_EQ(settled, c.settled);
  }
}

}  // namespace

}  // namespace media_permission_check_tests
