// The renewal check's rules on canned readings: what a continuity probe
// lets through and what it stops on, and when rejoined media counts as
// back.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "checks/room/media_renewal_check.h"

namespace media_renewal_check_tests {

namespace {

using namespace std::chrono_literals;
namespace renewal = workspace::room::media_renewal_check;
using quro_core::kit::MonotonicTime;
using workspace::room::MediaSmokeState;

// Runs the renewal check's two rules on made-up readings, with times placed around this expiry. A
// continuity probe compares a reading with the snapshot taken at the start and with the counts of
// the probe before, and gives back either new counts or the text of a failure. The rule for
// rejoined media instead keeps a baseline that the caller owns and passes in again with the next
// sample. The failure texts are compared whole, so a change of wording in the check breaks these
// cases.
const MonotonicTime kExpiry = MonotonicTime{} + 100s;

// Callers give pictures before sound. The defaults describe a side in the media room with its peer
// present, and the fixed notice reappears in the expected failure texts.
MediaSmokeState media(std::uint64_t frames, std::uint64_t audio, bool peer = true, std::uint64_t phase = 2) {
  return MediaSmokeState{phase, frames, audio, peer, "正在连接音视频…"};
}

TEST(MediaRenewalCheck, AProbeNeedsNewPicturesAndSoundTheSameEpochAndARenewedGrantPastTheExpiry) {
  // The first grant's expiry, the epoch and the counts at the start. The expiry and the epoch are
  // what later readings are held against.
  const renewal::Snapshot snapshot{kExpiry, "1", {100, 200}};
  // The counts of the previous probe, which a reading must exceed in both numbers. A reading of
  // 150 pictures is above the snapshot's 100 and still a break, because it equals the 150 here.
  const renewal::Counts running{150, 260};
  const std::string stopped = "media stopped during renewal: phase=2 notice=正在连接音视频…";
  const std::string not_later = "assertion failed: the renewed grant expires after the first one";
  const std::string few_updates = "assertion failed: mapKeyUpdates >= 4";
  struct Case {
    const char* name;
    renewal::Reading reading;
    MonotonicTime now;
    std::optional<std::string> failure;  // none: the counts move on
  };
  // The grant is examined from the expiry itself onwards: at kExpiry - 1s a missing expiry with no
  // updates passes, while at kExpiry the new expiry must be later, if by just 1 ms, and four
  // updates are needed. Stopped media fails even when the grant is well renewed, as the readings
  // with kExpiry + 60s and nine updates show.
  const Case cases[] = {
      {"before the expiry nothing is asked of the grant", {media(151, 261), "1", std::nullopt, 0}, kExpiry - 1s, {}},
      {"the same picture count 5 s later is a break", {media(150, 300), "1", kExpiry + 60s, 9}, kExpiry - 1s, stopped},
      {"the same sound count too", {media(190, 260), "1", kExpiry + 60s, 9}, kExpiry - 1s, stopped},
      {"out of the media room", {media(190, 300, true, 1), "1", {}, 0}, kExpiry - 1s,
       "media stopped during renewal: phase=1 notice=正在连接音视频…"},
      {"the peer gone", {media(190, 300, false), "1", {}, 0}, kExpiry - 1s, stopped},
      {"a renewal that rotates the room", {media(190, 300), "2", kExpiry + 60s, 9}, kExpiry - 1s,
       "assertion `left == right` failed: renewal must not rotate the classroom\n  left: 2\n right: 1"},
      {"at the expiry: renewed with four updates", {media(190, 300), "1", kExpiry + 1ms, 4}, kExpiry, {}},
      {"at the expiry: three updates", {media(190, 300), "1", kExpiry + 60s, 3}, kExpiry, few_updates},
      {"at the expiry: the same expiry", {media(190, 300), "1", kExpiry, 9}, kExpiry, not_later},
      {"at the expiry: no expiry", {media(190, 300), "1", std::nullopt, 9}, kExpiry + 5s,
       "the media grant's expiry is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto counts = renewal::continued(snapshot, running, c.reading, c.now);
    if (c.failure) {
      ASSERT_FALSE(counts);
      EXPECT_EQ(counts.error(), *c.failure);
    } else {
      ASSERT_TRUE(counts) << counts.error();
      // Success returns the reading's own counts, for example {151, 261} in the first case, ready
      // to serve as the running counts of the next probe.
      EXPECT_EQ(*counts, (renewal::Counts{c.reading.media.remote_frame, c.reading.media.decoded_audio_frames}));
    }
  }
}

TEST(MediaRenewalCheck, AnExpiryAlreadyPastAtTheStartAsksForTheRenewalAtTheFirstProbe) {
  // This expiry lies 30 s before the time of the probe, so there is no stretch in which the grant
  // goes unexamined.
  const renewal::Snapshot snapshot{kExpiry - 30s, "", {0, 0}};
  // Both the old expiry and the zero updates are wrong here. The error expected below names the
  // expiry, so that is tested before the updates.
  const renewal::Reading unrenewed{media(20, 20), "", kExpiry - 30s, 0};
  EXPECT_EQ(renewal::continued(snapshot, snapshot.counts, unrenewed, kExpiry).error(),
            "assertion failed: the renewed grant expires after the first one");
  const renewal::Reading renewed{media(20, 20), "", kExpiry + 30s, 4};
  EXPECT_TRUE(renewal::continued(snapshot, snapshot.counts, renewed, kExpiry));
}

TEST(MediaRenewalCheck, RejoinedMediaIsBackElevenPicturesAndSoundsPastItsFirstSampleInTheRoom) {
  struct Case {
    const char* name;
    std::vector<MediaSmokeState> samples;
    bool back;
  };
  // The distance is counted from the baseline and must be more than ten in both numbers: from 5, a
  // count of 15 fails and 16 passes. In the case with samples outside the room, a baseline of 0
  // would put 12 far enough ahead, but the baseline is 5 and 12 is just seven past it.
  const Case cases[] = {
      {"the first sample in the room only sets the baseline", {media(500, 500)}, false},
      {"ten past the baseline is not enough", {media(5, 5), media(15, 100)}, false},
      {"nor ten sounds", {media(5, 5), media(100, 15)}, false},
      {"eleven of both", {media(5, 5), media(16, 16)}, true},
      {"samples outside the room set no baseline", {media(0, 0, true, 1), media(0, 0, false), media(5, 5), media(12, 12)},
       false},
      {"a sample outside the room is not back", {media(5, 5), media(50, 50, true, 1)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts empty, and restored fills it in through the reference. It must outlive the loop over
    // the samples, or each sample would become its own baseline.
    std::optional<renewal::Counts> baseline;
    bool back = false;
    for (const auto& sample : c.samples) back = renewal::restored(baseline, sample);
    EXPECT_EQ(back, c.back);
  }
}

}  // namespace

}  // namespace media_renewal_check_tests
