// The media check's rules on canned samples: the chain the environment
// selects, when media counts as flowing, when a rotated room counts as the
// new one, and when live ink counts as painted before the pen lifted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <map>

#include "checks/product/media_check/microphones.h"
#include "checks/product/media_check/rules.h"
#include "checks/product/media_check/soak.h"
#include "native/media/screen_share_picture.h"

namespace media_check_rules_tests {

namespace {

using namespace std::chrono_literals;
namespace media_check = workspace::product::media_check;
using workspace::room::MediaSmokeState;

// Builds a fake environment, so the tests neither read nor change the real one. The map moves into
// the returned lambda, which owns its values and can be passed on or kept. A name that is absent
// gives nullopt, while a name set to "" gives an empty string; several rules below depend on that
// difference.
media_check::Lookup lookup_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    // The map is keyed by std::string with the default ordering, whose find takes no string_view,
    // hence the conversion.
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    // The value is copied out, so the caller's result does not depend on the lookup staying alive.
    return found->second;
  };
}

TEST(MediaCheckRules, TheChainRunsTheSelectedRowsInItsOwnOrder) {
  // Three of the four names are expected back. KELU_MEDIA_ROTATE_READY is set too but must not
  // show up as a row, and "no" selects its row just as "1" does, because being set is what counts.
  const auto lookup = lookup_of({{"KELU_MEDIA_INK_TEST", "1"}, {"KELU_MEDIA_RENEWAL", ""}, {"KELU_MEDIA_PEN", "no"},
                                 {"KELU_MEDIA_ROTATE_READY", "/tmp/r"}});
  // An empty value selects its row too; the order is the chain's, not the environment's.
  EXPECT_EQ(media_check::selected_rows(lookup), (std::vector<std::string_view>{"KELU_MEDIA_RENEWAL", "KELU_MEDIA_PEN", "KELU_MEDIA_INK_TEST"}));
  EXPECT_TRUE(media_check::selected_rows(lookup_of({})).empty());
  // The lookup that selected three rows above is still no web check; the two lines after it show
  // that either KELU_MEDIA_RECORDING or KELU_MEDIA_COURSEWARE is enough on its own, even when
  // empty.
  EXPECT_FALSE(media_check::web_check(lookup));
  EXPECT_TRUE(media_check::web_check(lookup_of({{"KELU_MEDIA_RECORDING", ""}})));
  EXPECT_TRUE(media_check::web_check(lookup_of({{"KELU_MEDIA_COURSEWARE", "1"}})));
}

TEST(MediaCheckRules, RequiredVariablesAreSetAndUtf8) {
  EXPECT_EQ(media_check::required(lookup_of({{"KELU_MEDIA_LESSON", "b001"}}), "KELU_MEDIA_LESSON").value(), "b001");
  EXPECT_EQ(media_check::required(lookup_of({}), "KELU_MEDIA_LESSON").error(), "KELU_MEDIA_LESSON is not set");
  // The bytes 0xff and 0xfe cannot occur in UTF-8. Such a value gives the same message as a
  // missing one, so callers have one failure to handle.
  EXPECT_EQ(media_check::required(lookup_of({{"KELU_MEDIA_TENANT", "\xff\xfe"}}), "KELU_MEDIA_TENANT").error(),
            "KELU_MEDIA_TENANT is not set");
  // Set but empty is accepted and comes back as an empty string, so a caller that needs some text
  // has to check for that itself.
  EXPECT_EQ(media_check::required(lookup_of({{"KELU_MEDIA_ROLE", ""}}), "KELU_MEDIA_ROLE").value(), "");
}

// The plan repeats every six rounds: add the picture, start the share, rest, remove the picture,
// stop the share, rest. The table pins one full cycle, the start of the second, and one distant
// round: 601 is 100 cycles of six plus 1, so it starts a share just as round 1 does.
TEST(MediaCheckRules, TheSoakPastesAndSharesInTurnAndTakesEachAwayAgain) {
  struct Case {
    std::uint64_t round;
    media_check::SoakRound plan;
  };
  const Case cases[] = {
      {0, {.add_picture = true}},    {1, {.start_share = true}},   {2, {}},
      {3, {.remove_picture = true}}, {4, {.stop_share = true}},    {5, {}},
      {6, {.add_picture = true}},    {7, {.start_share = true}},   {601, {.start_share = true}},
  };
  // The whole plan is compared, so an extra flag in a round fails as surely as a missing one.
  for (const auto& c : cases) EXPECT_EQ(media_check::soak_round(c.round), c.plan) << "round " << c.round;
  // Over any stretch of rounds nothing is added twice without its removal between.
  int pictures = 0;
  // Both balances count what is present at the moment: adding or starting gives +1, removing or
  // stopping gives -1.
  int shares = 0;
  // 600 rounds make 100 whole cycles of six, so the wrap from one cycle to the next is covered as
  // well.
  for (std::uint64_t n = 0; n < 600; ++n) {
    const auto plan = media_check::soak_round(n);
    pictures += (plan.add_picture ? 1 : 0) - (plan.remove_picture ? 1 : 0);
    shares += (plan.start_share ? 1 : 0) - (plan.stop_share ? 1 : 0);
    // A balance of 2 would mean a second picture before the first was removed, and -1 a removal
    // with nothing there. ASSERT stops at the first bad round, since the balances after it would
    // be off too.
    ASSERT_TRUE(pictures == 0 || pictures == 1) << n;
    ASSERT_TRUE(shares == 0 || shares == 1) << n;
  }
}

TEST(MediaCheckRules, TheSoakTakesOneToSixHundredWholeMinutes) {
  EXPECT_EQ(media_check::soak_minutes("1").value(), 1);
  EXPECT_EQ(media_check::soak_minutes("600").value(), 600);
  // The whole text has to be a number: a unit, a sign or a fraction makes it bad, as do 0 and 601
  // just outside the range.
  for (const char* bad : {"", "0", "601", "15m", "-3", "1.5"}) {
    // The message quotes the value, so an empty one can still be seen as "" in the output.
    EXPECT_EQ(media_check::soak_minutes(bad).error(),
              std::string("KELU_MEDIA_SOAK is not a number of minutes from 1 to 600: \"") + bad + "\"");
  }
}

TEST(MediaCheckRules, TheMicrophonesAreTheListedSourcesInTheirOrderTheSilentOnesMarked) {
  using media_check::MicKind;
  // A name without a mark carries sound; ":silent" and ":nothing" select the other two kinds.
  // Digits, dots, hyphens and underscores are accepted in a name, as "usb-44.1k" and "quiet_room"
  // show.
  const auto sources = media_check::microphone_matrix("plain_sine,quiet_room:silent,usb-44.1k,dead:nothing");
  ASSERT_TRUE(sources.has_value()) << sources.error();
  EXPECT_EQ(*sources, (std::vector<media_check::MicSource>{{"plain_sine", MicKind::Sound},
                                                           {"quiet_room", MicKind::Silent},
                                                           {"usb-44.1k", MicKind::Sound},
                                                           {"dead", MicKind::Nothing}}));
  // Each pair holds the list and the full message for it. A trailing comma leaves an empty last
  // entry and ":silent" an empty name before its mark, so both give the same message as an empty
  // list. The repeated "tone" is found although another source stands between the two.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"", "KELU_MEDIA_MICROPHONES: \"\" is not a source's name"},
      {"tone,", "KELU_MEDIA_MICROPHONES: \"\" is not a source's name"},
      {"tone;rm -rf", "KELU_MEDIA_MICROPHONES: \"tone;rm -rf\" is not a source's name"},
      {"tone:quiet", "KELU_MEDIA_MICROPHONES: \"tone:quiet\" has a mark other than \":silent\" or \":nothing\""},
      {":silent", "KELU_MEDIA_MICROPHONES: \"\" is not a source's name"},
      {"tone,quiet_room:silent,tone", "KELU_MEDIA_MICROPHONES: tone comes twice"},
  };
  for (const auto& [text, problem] : refused) {
    const auto read = media_check::microphone_matrix(text);
    // The error is read on the next line, so the loop must not go on with a result that holds a
    // value.
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error(), problem) << text;
  }
  // An unset variable gives 30 seconds, whereas one set to "" is refused below: the default does
  // not cover an empty value.
  EXPECT_EQ(media_check::microphone_seconds(lookup_of({})).value(), 30);
  EXPECT_EQ(media_check::microphone_seconds(lookup_of({{"KELU_MEDIA_MICROPHONE_SECONDS", "10"}})).value(), 10);
  // 9 and 601 lie outside the accepted range, while 10 passes above. "30s" is refused because the
  // unit is not part of a number.
  for (const char* bad : {"9", "601", "30s", ""}) {
    EXPECT_FALSE(media_check::microphone_seconds(lookup_of({{"KELU_MEDIA_MICROPHONE_SECONDS", bad}})).has_value())
        << bad;
  }
}

TEST(MediaCheckRules, AMicrophoneStretchNeedsThePeersPacketsAndForSoundItsDecodedAndHeardFrames) {
  // The two sources differ in what they must prove. Sound has to arrive, be decoded and reach a
  // level; silence has to arrive as packets and must not be heard.
  const media_check::MicSource tone{"tone", media_check::MicKind::Sound};
  const media_check::MicSource quiet{"quiet_room", media_check::MicKind::Silent};
  struct Case {
    const char* name;
    // The cases refer to the sources declared above instead of copying them, so those have to
    // outlive the table.
    const media_check::MicSource& source;
    // The values are the length of the stretch, the packets that arrived, the frames decoded and
    // the highest level heard. Three are plain numbers, so a swapped pair would still compile.
    media_check::MicStretch stretch;
    // An empty text means that the stretch passed.
    std::string_view problem;
  };
  // The least count for 30 s is 750, or 25 a second, and it is inclusive: 750 packets pass and 749
  // do not. Decoded frames have the same minimum. For a tone a level of 12 is heard and 11 is not.
  const Case cases[] = {
      {"a tone at full pace", tone, {30s, 1500, 1500, 76}, ""},
      {"a tone on a loaded machine", tone, {30s, 750, 760, 12}, ""},
      {"a tone whose packets fell behind", tone, {30s, 749, 1500, 76},
       "749 packets of the peer's sound arrived in 30.0 s on tone, fewer than 750"},
      {"a tone that arrives but is not decoded", tone, {30s, 1500, 10, 76},
       "10 frames of the peer's sound were decoded in 30.0 s on tone, fewer than 750"},
      {"a tone that arrives as silence", tone, {30s, 1500, 1500, 11},
       "the peer's sound on tone was never heard: its level reached 11"},
      {"silence arrives as packets", quiet, {30s, 1500, 1500, 0}, ""},
      {"silence that does not arrive", quiet, {30s, 0, 0, 0},
       "0 packets of the peer's sound arrived in 30.0 s on quiet_room, fewer than 750"},
      {"a quiet room that is heard", quiet, {30s, 1500, 1500, 40},
       "the peer's sound on quiet_room, which carries none, reached level 40"},
  };
  // The complete message is compared, so the figures, the source's name and the choice of which
  // problem to report are all pinned.
  for (const Case& each : cases) {
    EXPECT_EQ(media_check::judge_stretch(each.source, each.stretch), each.problem) << each.name;
  }
}

TEST(MediaCheckRules, ASoakSampleNamesTheRoleMinuteAndFigures) {
  // The line is matched character by character. Changing the order or spelling of its keys breaks
  // whatever reads the samples by that form.
  EXPECT_EQ(media_check::soak_line("teacher", 7, {.rss_kib = 300000, .peak_kib = 310000, .heap_kib = 200000, .free_kib = 9000, .cpu_ms = 4200}),
            "SOAK_SAMPLE role=teacher minute=7 rss_kib=300000 peak_kib=310000 heap_kib=200000 free_kib=9000 cpu_ms=4200");
  // This one measures the running test process, so its figures differ from run to run and just
  // their relations can be checked.
  const auto self = media_check::sample_self();
  EXPECT_GT(self.rss_kib, 0u);
  // A peak is the highest value so far, so it cannot lie below the present one.
  EXPECT_GE(self.peak_kib, self.rss_kib);
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator keeps no statistics of glibc's.
  EXPECT_GT(self.heap_kib, 0u);
#endif
}

// Makes a room state with an empty notice. Frames and audio come first here, while MediaSmokeState
// begins with the phase. The defaults describe a peer that is present in phase 2, the phase that
// the flow rule asks for.
MediaSmokeState sample(std::uint64_t frames, std::uint64_t audio, bool peer = true, std::uint64_t phase = 2) {
  return MediaSmokeState{phase, frames, audio, peer, ""};
}

TEST(MediaCheckRules, MediaFlowsWithSixteenAudioFramesAndElevenFramesPastTheBase) {
  struct Case {
    const char* name;
    std::vector<MediaSmokeState> samples;
    bool flowing;
  };
  // The base is the first non-zero frame count, and flow needs more than ten frames past it: from
  // 5, 15 is not enough and 16 is. The base is taken even while the sound is still short: in the
  // second case 5 stays the base and 50 counts at once. Had 0 been taken as the base in the fifth
  // case, 17 would wrongly have counted as flow.
  const Case cases[] = {
      {"audio 15 never flows", {sample(5, 15), sample(50, 15)}, false},
      {"audio 16 flows", {sample(5, 15), sample(50, 16)}, true},
      {"base + 10 is not enough", {sample(5, 16), sample(15, 16)}, false},
      {"base + 11 is", {sample(5, 16), sample(16, 16)}, true},
      {"the first non-zero count is the base", {sample(0, 20), sample(0, 20), sample(7, 20), sample(17, 20)}, false},
      {"eleven past the first non-zero count", {sample(0, 20), sample(7, 20), sample(18, 20)}, true},
      {"no peer, no flow", {sample(5, 20, false), sample(50, 20, false)}, false},
      {"outside the media room, no flow", {sample(5, 20, true, 1), sample(50, 20, true, 1)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixed time point stands in for the clock, so the test neither waits nor depends on the
    // speed of the machine.
    const quro_core::kit::MonotonicTime start{};
    // The base and the beginning of the flow are kept in this object between calls, so each case
    // needs a new one.
    media_check::Arrival arrival(start);
    auto now = start;
    for (const auto& one : c.samples) {
      // At most four samples 100 ms apart come to 400 ms, far short of both the ten seconds of
      // flow and the limit. The verdict therefore stays Waiting in all cases, and the result has
      // to be read from flowing_since.
      now += 100ms;
      EXPECT_EQ(media_check::observe(arrival, one, now), media_check::ArrivalVerdict::Waiting);
    }
    EXPECT_EQ(arrival.flowing_since.has_value(), c.flowing);
  }
}

TEST(MediaCheckRules, FlowCountsTenWholeSecondsAndTheLimitFortyFiveFromTheStart) {
  using media_check::ArrivalVerdict;
  const quro_core::kit::MonotonicTime start{};
  media_check::Arrival arrival(start);
  // The first sample sets the base at 5 frames. The second, at 2 s, is 15 past it, so the flow
  // counts from 2 s and its ten seconds are complete at 12 s.
  ASSERT_EQ(media_check::observe(arrival, sample(5, 20), start + 1s), ArrivalVerdict::Waiting);
  ASSERT_EQ(media_check::observe(arrival, sample(20, 20), start + 2s), ArrivalVerdict::Waiting);
  // Flow that stopped later does not reset the count.
  EXPECT_EQ(media_check::observe(arrival, sample(20, 0, false, 1), start + 11990ms), ArrivalVerdict::Waiting);
  // 12 s minus 2 s is exactly ten seconds, and the bound is inclusive. The sample itself has no
  // peer and is out of the media room, yet it still arrives.
  EXPECT_EQ(media_check::observe(arrival, sample(20, 0, false, 1), start + 12s), ArrivalVerdict::Arrived);

  // Nothing moves: the limit counts from the start.
  media_check::Arrival still(start);
  // The first look comes 44.9 s after the start given to the constructor, which shows that the
  // limit runs from there and not from the first observation.
  EXPECT_EQ(media_check::observe(still, sample(0, 0, false, 0), start + 44900ms), ArrivalVerdict::Waiting);
  EXPECT_EQ(media_check::observe(still, sample(0, 0, false, 0), start + 45s), ArrivalVerdict::TimedOut);

  // A slow start that keeps moving ends at 45 s all the same: each step
  // toward the flow leaves the limit where it was.
  struct Step {
    // Measured from the start, not from the step before.
    std::chrono::milliseconds at;
    MediaSmokeState seen;
    ArrivalVerdict verdict;
  };
  // The base is 4, set at 44 s. At 44.9 s the count is 5 past it, and at 45 s it is 11 past, so
  // the flow would just begin as the limit falls.
  const std::vector<Step> slow{
      {10s, sample(0, 0, false, 1), ArrivalVerdict::Waiting},     // joining
      {20s, sample(0, 0, false, 2), ArrivalVerdict::Waiting},     // in the media room
      {30s, sample(0, 0, true, 2), ArrivalVerdict::Waiting},      // the peer
      {40s, sample(0, 3, true, 2), ArrivalVerdict::Waiting},      // first sound
      {44s, sample(4, 3, true, 2), ArrivalVerdict::Waiting},      // first pictures: the base
      {44900ms, sample(9, 16, true, 2), ArrivalVerdict::Waiting},
      {45s, sample(15, 30, true, 2), ArrivalVerdict::TimedOut},  // flowing, too late
  };
  media_check::Arrival late(start);
  for (const auto& step : slow) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(media_check::observe(late, step.seen, start + step.at), step.verdict);
  }

  // Media that first flows after 35 s cannot keep its ten seconds in time.
  media_check::Arrival after(start);
  (void)media_check::observe(after, sample(5, 20), start + 1s);
  // Flow begins here at 35.1 s, so its ten seconds would end at 45.1 s, 100 ms after the limit.
  EXPECT_EQ(media_check::observe(after, sample(20, 20), start + 35100ms), ArrivalVerdict::Waiting);
  EXPECT_EQ(media_check::observe(after, sample(90, 200), start + 45s), ArrivalVerdict::TimedOut);

  // At one probe both limits: the flow wins.
  media_check::Arrival both(start);
  (void)media_check::observe(both, sample(5, 20), start + 1s);
  (void)media_check::observe(both, sample(20, 20), start + 35s);
  // The flow began at 35 s, so its ten seconds and the 45 s limit end at the same instant. The
  // check for arrival has to come before the check for the limit, or this run would be reported as
  // late.
  EXPECT_EQ(media_check::observe(both, sample(20, 20), start + 45s), ArrivalVerdict::Arrived);

  // A limit of the environment's own, and the bad ones refused.
  media_check::Arrival longer(start, 120);
  // The second constructor argument is the limit in seconds and replaces the 45, so 119 s is still
  // in time.
  EXPECT_EQ(media_check::observe(longer, sample(0, 0, false, 1), start + 119s), ArrivalVerdict::Waiting);
  EXPECT_EQ(media_check::observe(longer, sample(0, 0, false, 1), start + 120s), ArrivalVerdict::TimedOut);
  EXPECT_EQ(media_check::arrival_limit(lookup_of({})).value(), 45);
  EXPECT_EQ(media_check::arrival_limit(lookup_of({{"KELU_MEDIA_ARRIVAL_LIMIT", "120"}})).value(), 120);
  // The last value has twenty digits and is beyond a 64-bit integer; it has to be refused and not
  // wrapped into some small limit. An empty value is refused too and does not fall back to 45.
  for (const char* bad : {"", "0", "-5", "45s", "4 5", "99999999999999999999"}) {
    EXPECT_EQ(media_check::arrival_limit(lookup_of({{"KELU_MEDIA_ARRIVAL_LIMIT", bad}})).error(),
              std::string("KELU_MEDIA_ARRIVAL_LIMIT is not a whole number of seconds: ") + bad);
  }

  // The notice goes into the message as it came, including text that is not ASCII.
  EXPECT_EQ(media_check::not_arrived(MediaSmokeState{2, 0, 97, false, "正在连接音视频…"}),
            "classroom media did not arrive phase=2 frames=0 audio=97 peer=false notice=正在连接音视频…");
}

TEST(MediaCheckRules, ARotatedRoomNeedsANewEpochAndElevenMoreFrames) {
  struct Case {
    const char* name;
    std::vector<media_check::RotationSample> samples;
    bool rotated;
  };
  // The base is the first frame count seen in the new epoch, so from 100 the room counts at 111
  // and not at 110. Sound has to be there as well: 15 is too little, as for the first arrival.
  // "e10" starts with "e1" but is a different epoch, so names must be compared whole; there 1 to
  // 12 gives the eleven frames.
  const Case cases[] = {
      {"the old epoch never counts", {{"e1", sample(100, 50)}, {"e1", sample(200, 50)}}, false},
      {"new epoch, eleven more frames", {{"e2", sample(100, 50)}, {"e2", sample(111, 50)}}, true},
      {"new epoch, ten more frames", {{"e2", sample(100, 50)}, {"e2", sample(110, 50)}}, false},
      {"new epoch without sound", {{"e2", sample(100, 15)}, {"e2", sample(300, 15)}}, false},
      {"new epoch without frames", {{"e2", sample(0, 50)}, {"e2", sample(0, 50)}}, false},
      {"a longer epoch is another", {{"e10", sample(1, 50)}, {"e10", sample(12, 50)}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Begins with the old epoch's name and no base, since no frame of the new room has been seen.
    media_check::Rotation rotation{"e1", std::nullopt};
    bool done = false;
    // The verdict of the last sample is the one that counts; the base found by earlier samples is
    // carried along in the rotation.
    for (const auto& one : c.samples) done = media_check::rotated(rotation, one);
    EXPECT_EQ(done, c.rotated);
  }
  // The bound is inclusive: one millisecond short of 35 s is still in time.
  EXPECT_FALSE(media_check::rotation_late(34999ms));
  EXPECT_TRUE(media_check::rotation_late(35s));
  // The message gives the epoch, phase, frames and notice, and leaves out the audio count and the
  // peer.
  EXPECT_EQ(media_check::rotation_failed({"e2", MediaSmokeState{2, 4, 0, true, "课堂通话连接已更新，正在重新连接…"}}),
            "replacement room failed epoch=e2 phase=2 frames=4 notice=课堂通话连接已更新，正在重新连接…");
}

TEST(MediaCheckRules, LiveInkCountsOnlyAPreviewPaintedBeforeAnythingWasSaved) {
  using media_check::InkCounters;
  struct Case {
    InkCounters step;
    bool slow_host;
    bool counts;
  };
  // The counters are received, preview, painted and durable. Received and painted must both exceed
  // the threshold, which the cases place at 3 for a normal host and 0 for a slow one: 4 passes and
  // 3 fails, or 1 passes and 0 fails. A slow host gets no relief on the other two: a preview must
  // be showing and nothing may be durable.
  const Case cases[] = {
      {{12, 1, 30, 0}, false, true},
      {{4, 1, 4, 0}, false, true},
      {{3, 1, 30, 0}, false, false},  // records not past the threshold
      {{12, 1, 3, 0}, false, false},  // paints not past it
      {{12, 0, 30, 0}, false, false},  // nothing shown as a preview now
      {{12, 1, 30, 1}, false, false},  // something is saved already
      {{1, 1, 1, 0}, true, true},
      {{0, 1, 1, 0}, true, false},
      {{1, 1, 1, 1}, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(media_check::painted_before_release(c.step, media_check::ink_threshold(c.slow_host)), c.counts)
        << media_check::counters_text(c.step) << " slow=" << c.slow_host;
  }
  // The peak is taken counter by counter, so it can be a mixture that no single sample showed, as
  // here. It tells how far each counter got, not that the values held at one time.
  EXPECT_EQ(media_check::peak_of({12, 0, 30, 1}, {3, 1, 40, 0}), (InkCounters{12, 1, 40, 1}));
  // The last sample and the peak are both printed, which shows whether a count was reached and
  // then lost, along with how long the loop ran and how often it looked.
  EXPECT_EQ(media_check::ink_not_painted({12, 1, 30, 0}, {13, 1, 31, 2}, 2573, 151),
            "RTC ink not painted before mouse-up/persistence: last(received,preview,painted,durable)=(12, 1, 30, 0) "
            "peak=(13, 1, 31, 2) loop_ms=2573 polls=151");
}

TEST(MediaCheckRules, APdfRoundIsReadyWhenTheTeacherLeadsOnTheCommittedView) {
  using Live = workspace::cloud_scene::smoke::PdfLive;
  // In PdfLive the cases use, in order, the control epoch, the number of the committed view,
  // whether this side leads, whether a preview shows and whether the committed view shows. The
  // number after it counts the live records received.
  const media_check::PdfProbe teacher_leads{Live{1, 4, true, false, true}, 0};
  const media_check::PdfProbe student_follows{Live{1, 4, false, false, true}, 7};
  struct Case {
    const char* name;
    int round;
    media_check::PdfProbe probe;
    bool teacher;
    std::chrono::nanoseconds since;
    bool ready;
  };
  // Leading has to match the role: a teacher must lead and a student must not, so the same probe
  // is ready for one and not for the other. In round 2 the student's probe is the same as in round
  // 1, and time alone decides: 1999 ms is too soon and 2 s is enough.
  const Case cases[] = {
      {"teacher leads", 1, teacher_leads, true, 0s, true},
      {"student follows", 1, student_follows, false, 0s, true},
      {"a student that took the lead", 1, teacher_leads, false, 0s, false},
      {"a teacher without the lease", 1, student_follows, true, 0s, false},
      {"control handed on once more", 1, {Live{2, 4, true, false, true}, 0}, true, 0s, false},
      {"a preview instead of the committed view", 1, {Live{1, 4, false, true, false}, 7}, false, 0s, false},
      {"the authorized student, too soon", 2, student_follows, false, 1999ms, false},
      {"the authorized student after 2 s", 2, student_follows, false, 2s, true},
  };
  for (const Case& c : cases) EXPECT_EQ(media_check::pdf_round_ready(c.round, c.probe, c.teacher, c.since), c.ready) << c.name;
  EXPECT_EQ(media_check::pdf_not_leading(2, student_follows, "teacher=true busy=false"),
            "the teacher does not lead the PDF (round 2, epoch 1): teacher=true busy=false");
}

TEST(MediaCheckRules, APdfPreviewCountsWhenNewThisRoundAndHandsOffToTheCommit) {
  using Live = workspace::cloud_scene::smoke::PdfLive;
  // Taken before the round: two live records so far. A preview counts when it is showing and the
  // record count has passed this one.
  const media_check::PdfProbe before{Live{1, 4, false, false, true}, 2};
  // One record more than before, 3 against 2, with the preview showing in place of the committed
  // view.
  const media_check::PdfProbe preview{Live{1, 4, false, true, false}, 3};
  EXPECT_TRUE(media_check::pdf_preview_seen(preview, before));
  EXPECT_TRUE(media_check::pdf_preview_seen({Live{1, 7, false, true, false}, 5}, before))
      << "a preview after commits made between slow scroll steps";
  EXPECT_FALSE(media_check::pdf_preview_seen({Live{1, 4, false, true, false}, 2}, before))
      << "only a preview of the last round still shown";
  // Here the count before the round is zero, and zero after it is still no progress, even though a
  // preview shows.
  EXPECT_FALSE(media_check::pdf_preview_seen({Live{1, 4, false, true, false}, 0}, {Live{1, 4, false, false, true}, 0}))
      << "no live record came";
  EXPECT_FALSE(media_check::pdf_preview_seen({Live{1, 4, false, false, true}, 3}, before)) << "only the committed view";

  // The second argument is the committed number from before and the third tells whether this side
  // is the teacher. A handoff needs a higher number, 9 against 4 here, no preview left, and
  // leadership that matches the role.
  EXPECT_TRUE(media_check::pdf_handed_off({Live{1, 9, false, false, true}, 3}, 4, false));
  // The teacher passes with no live records received, so the record count has no part in the
  // handoff.
  EXPECT_TRUE(media_check::pdf_handed_off({Live{1, 9, true, false, true}, 0}, 4, true));
  EXPECT_FALSE(media_check::pdf_handed_off({Live{1, 4, false, false, true}, 3}, 4, false)) << "nothing committed";
  EXPECT_FALSE(media_check::pdf_handed_off({Live{1, 9, false, true, true}, 3}, 4, false)) << "a preview still shown";
  EXPECT_FALSE(media_check::pdf_handed_off({Live{1, 9, true, false, true}, 3}, 4, false)) << "the student leads";
}

TEST(MediaCheckRules, SavedInkSettlesOnExactlyTwoStrokesAndNoPreview) {
  // The cases vary the preview and durable counts. The latter must equal two: waiting longer helps
  // when it is 1, but not when it is 3.
  EXPECT_TRUE(media_check::ink_settled({99, 0, 80, 2}));
  EXPECT_FALSE(media_check::ink_settled({99, 1, 80, 2})) << "a preview still shown";
  EXPECT_FALSE(media_check::ink_settled({99, 0, 80, 1})) << "one stroke still unsaved";
  EXPECT_FALSE(media_check::ink_settled({99, 0, 80, 3})) << "a third ink object never settles";
}

TEST(MediaCheckRules, InkOnAPdfSettlesOnlyInTheStateEachStageLeaves) {
  using media_check::InkPdfSample;
  using workspace::room::LivePdfCounts;
  // The counts are strokes held, whether one is open, and strokes shown; after them come previews
  // left, whether the room is settled, the page from zero, and whether drawing is allowed. Here
  // four strokes are held and none shown, because page 1 is the second page and the ink belongs to
  // the first.
  const InkPdfSample hidden{LivePdfCounts{4, false, 0}, 0, true, 1, true};
  EXPECT_TRUE(media_check::ink_pdf_hidden(hidden));
  // Each sample differs from the hidden state in a single field, so a failure points straight at
  // the condition that was lost.
  for (const auto& [name, sample] : std::vector<std::pair<const char*, InkPdfSample>>{
           {"a stroke still open", {LivePdfCounts{4, true, 0}, 0, true, 1, true}},
           {"an old stroke still shown", {LivePdfCounts{4, false, 1}, 0, true, 1, true}},
           {"a stroke lost in the turn", {LivePdfCounts{3, false, 0}, 0, true, 1, true}},
           {"turned past the second page", {LivePdfCounts{4, false, 0}, 0, true, 2, true}},
           {"no shared PDF", {LivePdfCounts{4, false, 0}, 0, true, std::nullopt, true}},
           {"a preview left", {LivePdfCounts{4, false, 0}, 1, true, 1, true}},
           {"the room unsettled", {LivePdfCounts{4, false, 0}, 0, false, 1, true}},
       }) {
    EXPECT_FALSE(media_check::ink_pdf_hidden(sample)) << name;
  }
  // Back on page 0 all four strokes must be shown again; three of four, as in the next line, is
  // not yet restored.
  EXPECT_TRUE(media_check::ink_pdf_restored({LivePdfCounts{4, false, 4}, 0, true, 0, true}));
  EXPECT_FALSE(media_check::ink_pdf_restored({LivePdfCounts{4, false, 3}, 0, true, 0, true}));

  // Finds a row by its label and returns a copy. The result of the search is dereferenced
  // directly, so a label used here must exist in kInkPdfRows; renaming one there means changing it
  // here.
  const auto row = [](std::string_view label) {
    return *std::ranges::find(media_check::kInkPdfRows, label, &media_check::InkPdfRow::label);
  };
  // Moving keeps the student's cut stroke with the four before it.
  EXPECT_TRUE(media_check::ink_pdf_row_done({LivePdfCounts{5, false, 5}, 0, true, 0, true}, row("moved"), false));
  EXPECT_FALSE(media_check::ink_pdf_row_done({LivePdfCounts{4, false, 4}, 0, true, 0, true}, row("moved"), false));
  // After deletion there are no strokes and no page, and the state is otherwise settled. The next
  // line adds just an open stroke, which is enough to hold the row back.
  EXPECT_TRUE(media_check::ink_pdf_row_done({LivePdfCounts{0, false, 0}, 0, true, std::nullopt, true}, row("deleted"), true));
  EXPECT_FALSE(media_check::ink_pdf_row_done({LivePdfCounts{0, true, 0}, 0, true, std::nullopt, true}, row("deleted"), true));
  // Only the student waits for its right to go.
  const InkPdfSample still_allowed{LivePdfCounts{0, false, 0}, 0, true, std::nullopt, true};
  // The same sample is judged for both roles: the student is not done while drawing is still
  // allowed, the teacher is. Once the right is gone the student is done too.
  EXPECT_FALSE(media_check::ink_pdf_row_done(still_allowed, row("revoked"), false));
  EXPECT_TRUE(media_check::ink_pdf_row_done(still_allowed, row("revoked"), true));
  EXPECT_TRUE(media_check::ink_pdf_row_done({LivePdfCounts{0, false, 0}, 0, true, std::nullopt, false}, row("revoked"), false));
}

// A minute of a row as the watch sees it, a look every 250 ms: what the
// peer sends at second `t`.
struct Moment {
  // The defaults describe a healthy moment, so a case names just what goes wrong. The cases use
  // designated initializers, which must follow the order of these members; moving one can stop
  // them from compiling.
  bool pictures = true;  // pictures arrive
  bool sound = true;     // sound arrives
  bool moving = true;    // the picture's bar moves
  bool bar = true;       // the picture has a bar
  bool video_on = true, audio_on = true, cut = false, present = true;
  bool rejoined = false;  // joined anew just before: the counters start again
};

// Plays a row through the continuity watch and returns its failure text, which is empty if nothing
// was wrong. With 60 seconds there are 241 looks, since both ends are included.
std::string watched(const std::function<Moment(double)>& at, double seconds = 60) {
  media_check::Continuity continuity;
  const quro_core::kit::MonotonicTime start{};
  // The counters begin above zero so that a rejoin, which sets them to zero, is seen as a drop.
  std::uint64_t frames = 100, sound = 1000;
  int bar = 500;
  // The time is computed from the index and not added up. Quarters are exact in binary, so limits
  // such as t >= 20 fall on exactly the intended look.
  for (int look = 0; look * 0.25 <= seconds; ++look) {
    const double t = look * 0.25;
    const Moment moment = at(t);
    // The reset comes before the additions, so the first look after a rejoin already shows 4
    // frames and 12 of sound, not zero.
    if (moment.rejoined) frames = sound = 0;
    if (moment.pictures) frames += 4;
    if (moment.sound) sound += 12;
    // The bar can move only with a picture that arrives. It wraps at 1000: from 500 in steps of 6
    // it reaches 998 after 83 pictures and 4 after the next, so a smaller value must count as
    // movement too.
    if (moment.pictures && moment.moving) bar = (bar + 6) % 1000;
    media_check::FlowSample sample{.at = start + std::chrono::milliseconds(look * 250),
                                   .media = MediaSmokeState{2, frames, sound, moment.present, ""},
                                   .video_on = moment.video_on,
                                   .audio_on = moment.audio_on,
                                   .cut = moment.cut,
                                   .bar = moment.bar ? std::optional<int>(bar) : std::nullopt};
    media_check::observe_flow(continuity, sample);
  }
  return continuity.failure;
}

TEST(MediaCheckRules, MediaIsJudgedAllAlongTheRowOutsideThePausesItPlants) {
  // Half open, so adjoining stretches such as 20 to 36 and 36 to 45 share no look.
  const auto between = [](double t, double from, double to) { return t >= from && t < to; };
  // Taken from the rule's own constant, so the two cases half a second either side of the limit
  // move with it. Half a second is two looks, enough to be clearly on one side.
  const double limit = std::chrono::duration<double>(media_check::kMediaGapLimit).count();
  const struct {
    const char* label;
    std::function<Moment(double)> at;
    const char* failure;  // part of the failure, or none
  } cases[] = {
      {"flowing all along", [](double) { return Moment{}; }, nullptr},
      {"a 15 s freeze mid-row",
       [&](double t) { return between(t, 20, 35) ? Moment{.pictures = false, .sound = false} : Moment{}; },
       "the remote pictures stopped for"},
      {"a freeze just past the limit",
       [&](double t) { return between(t, 20, 20 + limit + 0.5) ? Moment{.pictures = false} : Moment{}; },
       "the remote pictures stopped for"},
      {"a freeze within the limit",
       [&](double t) { return between(t, 20, 20 + limit - 0.5) ? Moment{.pictures = false} : Moment{}; }, nullptr},
      {"sound alone stops", [&](double t) { return between(t, 20, 35) ? Moment{.sound = false} : Moment{}; },
       "the remote sound stopped for"},
      {"a picture that keeps arriving the same", [&](double t) { return Moment{.moving = !(t >= 20)}; },
       "the remote picture did not change for"},
      {"a picture without its bar", [](double) { return Moment{.bar = false}; }, "no bar in it"},
      {"a planted cut, media back soon after",
       [&](double t) {
         // The cut lasts 16 s and the media stays away nine more after it ends. That silence is
         // within the 30 s allowed for coming back, so neither stretch is a failure.
         if (between(t, 20, 36)) return Moment{.pictures = false, .sound = false, .cut = true};
         if (between(t, 36, 45)) return Moment{.pictures = false, .sound = false};
         return Moment{};
       },
       nullptr},
      {"a planted cut, media never back",
       [&](double t) {
         // The cut ends at 20 s, so the 30 s for coming back run out at 50 s, inside the 60 s that
         // are played.
         if (between(t, 10, 20)) return Moment{.pictures = false, .sound = false, .cut = true};
         return t >= 20 ? Moment{.pictures = false, .sound = false} : Moment{};
       },
       "did not come back within 30 s"},
      {"a cut nobody planted", [&](double t) { return t >= 5 ? Moment{.pictures = false, .sound = false} : Moment{}; },
       "stopped for"},
      {"the camera switched off a while",
       [&](double t) { return between(t, 20, 40) ? Moment{.pictures = false, .video_on = false} : Moment{}; }, nullptr},
      {"the microphone switched off a while",
       [&](double t) { return between(t, 20, 40) ? Moment{.sound = false, .audio_on = false} : Moment{}; }, nullptr},
      {"the peer away a while",
       [&](double t) { return between(t, 20, 40) ? Moment{.pictures = false, .sound = false, .present = false} : Moment{}; },
       nullptr},
      {"a rejoin between two looks", [&](double t) { return Moment{.rejoined = between(t, 20, 20.25)}; }, nullptr},
      {"a rejoin between two looks, then the sound stops",
       [&](double t) { return Moment{.sound = t < 25, .rejoined = between(t, 20, 20.25)}; }, "the remote sound"},
      {"the camera back on, its pictures not",
       [&](double t) {
         // Pictures that are missing after the camera is switched on again are reported as not
         // coming back, a different message from the one for pictures that stop in mid-flow.
         if (between(t, 10, 20)) return Moment{.pictures = false, .video_on = false};
         return t >= 20 ? Moment{.pictures = false} : Moment{};
       },
       "the remote pictures did not come back"},
  };
  for (const auto& c : cases) {
    const std::string failure = watched(c.at);
    if (c.failure == nullptr) {
      EXPECT_EQ(failure, "") << c.label;
    } else {
      // A part of the text is enough here, because the rest carries measured figures. The healthy
      // cases above are compared with the empty text in full.
      EXPECT_NE(failure.find(c.failure), std::string::npos) << c.label << ": " << failure;
    }
  }
}

// The end of a row as the watch sees it: the mark taken at `mark_at`, then
// looks until `seconds`; whether each judged stream grew since the mark.
bool moved_at_end(const std::function<Moment(double)>& at, double mark_at, double seconds) {
  media_check::Continuity continuity;
  // Stays empty if the looks end before the mark's time, and the result is then false.
  std::optional<media_check::EndMark> mark;
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::uint64_t frames = 0, sound = 0;
  for (int look = 0; look * 0.25 < seconds; ++look) {
    const double t = look * 0.25;
    // The mark is taken before this look is fed in, so what arrives at the mark's own time already
    // counts as growth after it. The test on mark keeps later looks from replacing it.
    if (!mark && t >= mark_at) mark = media_check::end_mark(continuity);
    const Moment moment = at(t);
    if (moment.pictures) frames += 4;
    if (moment.sound) sound += 12;
    // The bar is derived from the frame count and moves 28 for each look with pictures, so it
    // stands still exactly when they do.
    media_check::observe_flow(continuity, {.at = start + std::chrono::milliseconds(look * 250),
                                           .media = MediaSmokeState{2, frames, sound, moment.present, ""},
                                           .video_on = moment.video_on,
                                           .audio_on = moment.audio_on,
                                           .cut = moment.cut,
                                           .bar = static_cast<int>((frames * 7) % 1000)});
  }
  return mark && media_check::moved_since(continuity, *mark);
}

TEST(MediaCheckRules, ARowThatEndsInsideAFreezeIsNotDone) {
  const struct {
    const char* label;
    std::function<Moment(double)> at;
    bool moved;
  } cases[] = {
      {"flowing at the end", [](double) { return Moment{}; }, true},
      {"both frozen from before the mark", [](double t) { return t >= 50 ? Moment{.pictures = false, .sound = false} : Moment{}; },
       false},
      {"the sound frozen alone", [](double t) { return t >= 50 ? Moment{.sound = false} : Moment{}; }, false},
      {"a freeze that ends after the mark", [](double t) { return t >= 50 && t < 56 ? Moment{.pictures = false} : Moment{}; },
       true},
      {"the camera off: its pictures are not waited for",
       [](double t) { return t >= 40 ? Moment{.pictures = false, .video_on = false} : Moment{}; }, true},
      // A cut the row planted pauses the judging, but the end is not done
      // inside it: the link must come back and the media with it.
      {"a planted cut still on at the end",
       [](double t) { return t >= 50 ? Moment{.pictures = false, .sound = false, .cut = true} : Moment{}; }, false},
      {"a planted cut given back before the end",
       [](double t) { return t >= 50 && t < 56 ? Moment{.pictures = false, .sound = false, .cut = true} : Moment{}; }, true},
  };
  // The mark is taken at 55 s and the looks stop before 58 s, which leaves twelve of them. A
  // stretch that ends at 56 s still has eight looks in which to grow, while one that began at 50 s
  // and goes on has none. With the camera off, the sound alone decides.
  for (const auto& c : cases) EXPECT_EQ(moved_at_end(c.at, 55, 58), c.moved) << c.label;
}

TEST(MediaCheckRules, TheSyntheticPicturesBarIsItsFrameCounter) {
  toolkit::Raster picture = toolkit::Raster::blank(640, 360);
  // 100 and 101 are neighbouring ticks, so the reading must follow small steps; 320 is the middle
  // of the width and 600 is near its right end.
  for (const std::uint64_t tick : {100u, 101u, 320u, 600u}) {
    // The same raster is used for all ticks, so it is cleared first; a bar left from the tick
    // before could otherwise be read instead of the new one.
    for (auto& byte : picture.pixels) byte = 0;
    kelu_media::draw_synthetic_picture(picture.pixels, static_cast<std::size_t>(picture.stride), 640, 360, tick);
    const auto bar = media_check::bar_of(picture);
    ASSERT_TRUE(bar.has_value()) << tick;
    // The bar is read in thousandths of the width: tick 320 of 640 gives 500 and tick 100 gives
    // 156. One pixel is about 1.6 thousandths, so the tolerance of 2 allows an error of one pixel.
    // Multiplying before dividing matters, as 100 / 640 in whole numbers would be 0.
    EXPECT_NEAR(*bar, static_cast<int>(tick * 1000 / 640), 2) << tick;
  }
  // A picture from elsewhere (a camera, a black one) has none.
  EXPECT_FALSE(media_check::bar_of(toolkit::Raster::blank(640, 360)).has_value());
  // A raster that was never given a size must also come back without a bar.
  EXPECT_FALSE(media_check::bar_of(toolkit::Raster{}).has_value());
}

}  // namespace

}  // namespace media_check_rules_tests
