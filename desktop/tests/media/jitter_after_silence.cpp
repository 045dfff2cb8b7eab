// A subscriber's jitter buffer after its stream fell silent, on GStreamer's
// own rtpjitterbuffer with a test clock (virtual time): a frozen media
// server that thaws hands on at once, in order, the sound it held, and a
// packet lost soon after must not hold the rest back for seconds.
#include <gtest/gtest.h>

#include <gst/check/gstharness.h>
#include <gst/check/gsttestclock.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "native/media/webrtc_peer.h"

namespace {

constexpr GstClockTime kPacket = 20 * GST_MSECOND;  // 20 ms of Opus
constexpr guint32 kPacketTicks = 960;               // the same at 48 kHz

struct Harness {
  GstHarness* harness = nullptr;
  guint16 next_seq = 0;
  Harness() {
    sdk::ensure_gstreamer();
    harness = gst_harness_new("rtpjitterbuffer");
    gst_harness_set_src_caps_str(harness,
                                 "application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=111");
    g_object_set(harness->element, "latency", 200, "do-lost", TRUE, nullptr);
    sdk::forget_silences(harness->element);
  }
  ~Harness() { gst_harness_teardown(harness); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // The next packet of the stream, arriving `at` (the clock set there
  // first); `lost` leaves it out on the way, a number the sender spent.
  void packet(GstClockTime at, bool lost = false) {
    const guint16 seq = next_seq++;
    if (!lost) push(seq, at);
  }

  // An earlier packet of the stream sent again, arriving `at`.
  void resent(guint16 seq, GstClockTime at) {
    ASSERT_LT(seq, next_seq);
    push(seq, at, GST_RTP_BUFFER_FLAG_RETRANSMISSION);
  }

  void push(guint16 seq, GstClockTime at, guint flags = 0) {
    GstBuffer* buffer = gst_rtp_buffer_new_allocate(20, 0, 0);
    GST_BUFFER_FLAG_SET(buffer, flags);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
    gst_rtp_buffer_set_payload_type(&rtp, 111);
    gst_rtp_buffer_set_seq(&rtp, seq);
    gst_rtp_buffer_set_timestamp(&rtp, static_cast<guint32>(seq) * kPacketTicks);
    gst_rtp_buffer_set_ssrc(&rtp, 0x5eed);
    gst_rtp_buffer_unmap(&rtp);
    GST_BUFFER_DTS(buffer) = at;
    ASSERT_TRUE(gst_harness_set_time(harness, at));
    ASSERT_EQ(gst_harness_push(harness, buffer), GST_FLOW_OK);
  }

  // Lets the buffer's waits that are due by the clock's time go, until
  // `count` buffers came out (bounded in real time); how many did.
  guint out(guint count) {
    GstTestClock* clock = gst_harness_get_testclock(harness);
    const GstClockTime now = gst_clock_get_time(GST_CLOCK(clock));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gst_harness_buffers_received(harness) < count && std::chrono::steady_clock::now() < limit) {
      GstClockID pending = nullptr;
      if (gst_test_clock_peek_next_pending_id(clock, &pending)) {
        const GstClockTime due = gst_clock_id_get_time(pending);
        gst_clock_id_unref(pending);
        if (due <= now) {
          gst_test_clock_process_next_clock_id(clock);
          continue;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gst_object_unref(clock);
    return gst_harness_buffers_received(harness);
  }
};

// 50 packets of talk, the server frozen 20 s, then the 250 packets it held
// at once with the third of them lost on the sender's link: within half a
// second of the thaw (virtual) all but the lost one are on their way to
// the decoder, where the buffer's spacing, pulled to 15 s by the silence,
// made it wait about 11 s for the lost one with the rest behind it.
TEST(JitterAfterSilence, WhatAThawedServerHandsOnIsNotHeldBehindALoss) {
  Harness stream;
  GstClockTime at = 0;
  for (int index = 0; index < 50; ++index, at += kPacket) stream.packet(at);
  ASSERT_EQ(stream.out(50), 50U);
  const GstClockTime thaw = at - kPacket + 20 * GST_SECOND;
  for (int index = 0; index < 250; ++index) stream.packet(thaw, index == 2);
  ASSERT_TRUE(gst_harness_set_time(stream.harness, thaw + 500 * GST_MSECOND));
  // The first after the silence is left out as well (webrtc_peer.h).
  EXPECT_EQ(stream.out(50 + 248), 50U + 248U);
}

// A server that thaws answers first the request for a packet lost just
// before it froze: that packet, sent again, is behind the stream and does
// not hide the silence; the first of the held ones is still left out, and
// the loss among them holds nothing back.
TEST(JitterAfterSilence, APacketSentAgainFirstAfterTheSilenceDoesNotHideIt) {
  Harness stream;
  GstClockTime at = 0;
  for (int index = 0; index < 50; ++index, at += kPacket) stream.packet(at, index == 45);
  // Past the wait for the lost one.
  ASSERT_TRUE(gst_harness_set_time(stream.harness, at + 300 * GST_MSECOND));
  ASSERT_EQ(stream.out(49), 49U);
  const GstClockTime thaw = at - kPacket + 20 * GST_SECOND;
  stream.resent(45, thaw);
  for (int index = 0; index < 250; ++index) stream.packet(thaw, index == 2);
  ASSERT_TRUE(gst_harness_set_time(stream.harness, thaw + 500 * GST_MSECOND));
  EXPECT_EQ(stream.out(49 + 248), 49U + 248U);
}

// Which packet after a pause is left out: only the first after a silence
// of kArrivalSilence or more; a picture a second, or a voice's pauses,
// keep every packet.
TEST(JitterAfterSilence, OnlyTheFirstPacketAfterALongSilenceIsLeftOut) {
  struct Case {
    GstClockTime pause;
    guint passed;  // of the three after the pause
  };
  const std::vector<Case> cases = {
      {.pause = 1 * GST_SECOND, .passed = 3},
      {.pause = sdk::kArrivalSilence - GST_MSECOND, .passed = 3},
      {.pause = sdk::kArrivalSilence, .passed = 2},
      {.pause = 20 * GST_SECOND, .passed = 2},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(testing::Message() << "pause of " << one.pause / GST_MSECOND << " ms");
    Harness stream;
    GstClockTime at = 0;
    for (int index = 0; index < 50; ++index, at += kPacket) stream.packet(at);
    ASSERT_EQ(stream.out(50), 50U);
    at += one.pause - kPacket;  // from the last packet's arrival
    for (int index = 0; index < 3; ++index, at += kPacket) stream.packet(at);
    // Past any wait for a packet left out.
    ASSERT_TRUE(gst_harness_set_time(stream.harness, at + GST_SECOND));
    EXPECT_EQ(stream.out(50 + one.passed), 50 + one.passed);
    // And no more than that.
    EXPECT_EQ(gst_harness_buffers_received(stream.harness), 50 + one.passed);
  }
}

}  // namespace
