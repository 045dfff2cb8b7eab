// The publisher's custom sources: what the host pushes before the pipeline
// runs is dropped instead of stamped with the clock's absolute time, and a
// stream paced by a clock sync (as webrtcbin paces what it sends) flows as
// soon as the pipeline runs. With the appsrc's own stamping, sound pushed in
// that window was stamped hours ahead and the clock sync held the stream
// back for the whole call: the other side never heard a sound.
#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "native/gst_kit.h"
#include "native/media/live_source.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSoundPipeline =
    "appsrc name=src is-live=true format=time do-timestamp=false "
    "caps=audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved "
    "! clocksync ! appsink name=sink sync=false async=false";

GstBuffer* sound_block() {
  std::array<std::int16_t, 320> samples{};
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 7);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, sizeof samples, nullptr);
  gst_buffer_fill(buffer, 0, samples.data(), sizeof samples);
  return buffer;
}

struct SoundRig {
  native::gst::Pipeline pipeline;
  GstElement* appsrc = nullptr;
  GstElement* appsink = nullptr;

  SoundRig() {
    EXPECT_TRUE(native::gst::start());
    GError* error = nullptr;
    pipeline = native::gst::Pipeline(gst_parse_launch(kSoundPipeline, &error));
    if (error != nullptr) g_error_free(error);
    if (!pipeline) return;
    appsrc = gst_bin_get_by_name(pipeline.bin(), "src");
    appsink = gst_bin_get_by_name(pipeline.bin(), "sink");
    gst_object_unref(appsrc);  // the pipeline keeps both
    gst_object_unref(appsink);
  }
  bool run() {
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    return gst_element_get_state(pipeline.get(), nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_FAILURE;
  }
  // The next sample that left the clock sync; none within a generous bound
  // means the stream is held back.
  native::gst::SamplePtr next() {
    return native::gst::SamplePtr(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 20 * GST_SECOND));
  }
};

GstClockTime pts(const native::gst::SamplePtr& sample) { return GST_BUFFER_PTS(gst_sample_get_buffer(sample.get())); }

TEST(LiveSource, SoundPushedBeforeThePipelineRunsIsDroppedAndNeverHoldsTheStream) {
  SoundRig rig;
  ASSERT_TRUE(rig.pipeline);
  sdk::LiveSource source(rig.appsrc, sdk::kKeptSound);
  EXPECT_FALSE(source.push_sound(sound_block(), 16000, 1, 320)) << "idle: dropped";
  gst_element_set_state(rig.pipeline.get(), GST_STATE_PAUSED);
  EXPECT_FALSE(source.push_sound(sound_block(), 16000, 1, 320)) << "paused, no running time: dropped";
  ASSERT_TRUE(rig.run());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(source.push_sound(sound_block(), 16000, 1, 320));
  auto first = rig.next();
  ASSERT_TRUE(first) << "the sound passes the clock sync";
  const auto now = sdk::running_time(rig.appsrc);
  ASSERT_TRUE(now.has_value());
  EXPECT_LE(pts(first), *now) << "stamped with the running time, never ahead of it";
  auto second = rig.next();
  auto third = rig.next();
  ASSERT_TRUE(second && third);
  EXPECT_EQ(pts(second), pts(first) + 20 * GST_MSECOND) << "a burst of blocks stays one continuous stream";
  EXPECT_EQ(pts(third), pts(second) + 20 * GST_MSECOND);
}

// A call whose path never connects holds its sending: the pipeline takes
// nothing, and the host goes on pushing a picture 15 times a second.
TEST(LiveSource, APipelineThatTakesNothingKeepsOnlyTheNewestPictures) {
  GError* error = nullptr;
  ASSERT_TRUE(native::gst::start());
  native::gst::Pipeline pipeline(gst_parse_launch(
      "appsrc name=src is-live=true format=time do-timestamp=false "
      "caps=video/x-raw,format=BGRA,width=4,height=4,framerate=15/1 ! appsink name=sink sync=false async=false",
      &error));
  if (error != nullptr) g_error_free(error);
  ASSERT_TRUE(pipeline);
  GstElement* appsrc = gst_bin_get_by_name(pipeline.bin(), "src");
  GstElement* appsink = gst_bin_get_by_name(pipeline.bin(), "sink");
  gst_object_unref(appsrc);  // the pipeline keeps both
  gst_object_unref(appsink);
  sdk::LiveSource source(appsrc, sdk::kKeptPictures);
  GstPad* out = gst_element_get_static_pad(appsrc, "src");
  const gulong held = gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
                                        [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; },
                                        nullptr, nullptr);
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  ASSERT_NE(gst_element_get_state(pipeline.get(), nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_FAILURE);
  constexpr std::uint8_t kPictures = 40;
  for (std::uint8_t index = 0; index < kPictures; ++index) {
    GstBuffer* picture = gst_buffer_new_allocate(nullptr, 4 * 4 * 4, nullptr);
    gst_buffer_memset(picture, 0, index, 4 * 4 * 4);
    EXPECT_TRUE(source.push_picture(picture));
  }
  guint64 queued = 0;
  g_object_get(appsrc, "current-level-buffers", &queued, nullptr);
  EXPECT_LE(queued, sdk::kKeptPictures) << "the source keeps what the pipeline does not take";
  gst_pad_remove_probe(out, held);
  gst_object_unref(out);
  // Taken again: what was in flight when it stopped, then the newest.
  std::vector<std::uint8_t> taken;
  while (taken.empty() || taken.back() != kPictures - 1) {
    native::gst::SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 20 * GST_SECOND));
    ASSERT_TRUE(sample) << "the newest picture never came";
    std::uint8_t first = 0;
    gst_buffer_extract(gst_sample_get_buffer(sample.get()), 0, &first, 1);
    taken.push_back(first);
  }
  EXPECT_LE(taken.size(), sdk::kKeptPictures + 1);
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

TEST(LiveSource, SoundStaysContinuousWithinTheSlackAndStartsAgainOutsideIt) {
  const GstClockTime slack = std::chrono::nanoseconds(sdk::kSoundSlack).count();
  const GstClockTime now = 60 * GST_SECOND;
  struct Case {
    const char* name;
    std::optional<GstClockTime> next;
    GstClockTime pts;
    bool discont;
  };
  const Case cases[] = {
      {"the first block", std::nullopt, now, true},
      {"right on time", now, now, false},
      {"behind within the slack (a burst after a stall)", now - slack, now - slack, false},
      {"ahead within the slack", now + slack, now + slack, false},
      {"further behind: a longer stall, its burst placed before now", now - slack - 1, now - slack, true},
      {"further ahead: a producer faster than the clock", now + slack + 1, now, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stamp = sdk::sound_stamp(c.next, now);
    EXPECT_EQ(stamp.pts, c.pts);
    EXPECT_EQ(stamp.discont, c.discont);
  }
}

// Silence stands in for a producer that hands over nothing, so that the
// sound stream keeps sending packets; never over a producer within the
// slack, which would push its own blocks later than the clock and hold
// them back for the rest of the call.
TEST(LiveSource, SilenceStandsInOnlyOnceTheProducerIsQuietPastTheSlack) {
  const GstClockTime slack = std::chrono::nanoseconds(sdk::kSoundSlack).count();
  const GstClockTime block = std::chrono::nanoseconds(sdk::kSilenceBlock).count();
  const GstClockTime now = 60 * GST_SECOND;
  struct Case {
    const char* name;
    std::optional<GstClockTime> next;
    bool filling;
    std::optional<GstClockTime> pts;  // none: nothing due
    bool discont;
  };
  const Case cases[] = {
      {"nothing ever came", std::nullopt, false, now, true},
      {"the producer's sound still covers now", now + block, false, std::nullopt, false},
      {"quiet within the slack (a late capture wake)", now - slack + 1, false, std::nullopt, false},
      {"quiet for the slack: silence at now", now - slack, false, now, true},
      {"silence standing in, its last block ends ahead", now + 1, true, std::nullopt, false},
      {"silence standing in, due: right after the last", now, true, now, false},
      {"silence standing in, one block behind", now - block, true, now - block, false},
      {"a look that came far too late starts again at now", now - slack - 1, true, now, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stamp = sdk::silence_stamp(c.next, c.filling, now);
    ASSERT_EQ(stamp.has_value(), c.pts.has_value());
    if (!stamp) continue;
    EXPECT_EQ(stamp->pts, *c.pts);
    EXPECT_EQ(stamp->discont, c.discont);
  }
}

bool silent(const native::gst::SamplePtr& sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  std::vector<std::uint8_t> bytes(gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

TEST(LiveSource, AQuietProducerIsFollowedBySilenceAndItsNextBlockFollowsTheSilence) {
  SoundRig rig;
  ASSERT_TRUE(rig.pipeline);
  sdk::LiveSource source(rig.appsrc, sdk::kKeptSound);
  ASSERT_TRUE(rig.run());
  ASSERT_TRUE(source.push_sound(sound_block(), 16000, 1, 320));
  auto heard = rig.next();
  ASSERT_TRUE(heard);
  EXPECT_FALSE(source.fill_silence(16000, 1)) << "just heard: nothing to stand in for";
  // The producer stays quiet: the first look past the slack fills.
  while (!source.fill_silence(16000, 1)) std::this_thread::sleep_for(10ms);
  auto first = rig.next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(silent(first));
  EXPECT_GE(pts(first), pts(heard) + std::chrono::nanoseconds(sdk::kSoundSlack).count());
  EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(first.get()), GST_BUFFER_FLAG_DISCONT));
  // Each later look adds the blocks due since, one after the other, and the
  // producer's next block follows the last of them.
  GstClockTime end = pts(first) + 20 * GST_MSECOND;
  while (sdk::running_time(rig.appsrc).value_or(0) < end + 40 * GST_MSECOND) std::this_thread::sleep_for(5ms);
  const GstClockTime looked = *sdk::running_time(rig.appsrc);
  EXPECT_TRUE(source.fill_silence(16000, 1));
  ASSERT_TRUE(source.push_sound(sound_block(), 16000, 1, 320));
  while (true) {
    auto sample = rig.next();
    ASSERT_TRUE(sample);
    EXPECT_EQ(pts(sample), end) << "one continuous stream";
    end = pts(sample) + 20 * GST_MSECOND;
    if (!silent(sample)) break;
  }
  EXPECT_GT(end, looked) << "the later look filled up to the time it was made";
  EXPECT_FALSE(source.fill_silence(16000, 1)) << "the producer is back";
}

}  // namespace
