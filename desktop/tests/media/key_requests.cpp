// Requests for a key picture on their way up to the encoder, with a test
// clock (virtual time): a burst from a receiver waiting for its key picture
// reaches the encoder once, and a request after the gap again.
#include <gtest/gtest.h>

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video-event.h>

#include <vector>

#include "native/media/key_requests.h"
#include "native/media/webrtc_peer.h"

namespace {

struct Request {
  GstClockTime at;
  bool reaches_encoder;
};

TEST(KeyRequests, ABurstReachesTheEncoderOnceAndALaterRequestAgain) {
  sdk::ensure_gstreamer();
  GstHarness* harness = gst_harness_new("identity");
  gst_harness_set_src_caps_str(harness, "video/x-raw,format=I420,width=64,height=36,framerate=15/1");
  sdk::thin_key_requests(harness->element);
  const std::vector<Request> requests = {
      {.at = 0, .reaches_encoder = true},
      {.at = 67 * GST_MSECOND, .reaches_encoder = false},  // the next picture dropped, the next request
      {.at = 133 * GST_MSECOND, .reaches_encoder = false},
      {.at = sdk::kKeyRequestGap - 1, .reaches_encoder = false},
      {.at = sdk::kKeyRequestGap, .reaches_encoder = true},
      {.at = 2 * sdk::kKeyRequestGap + GST_MSECOND, .reaches_encoder = true},
      {.at = 2 * sdk::kKeyRequestGap + 2 * GST_MSECOND, .reaches_encoder = false},
  };
  for (const Request& request : requests) {
    ASSERT_TRUE(gst_harness_set_time(harness, request.at));
    const guint before = gst_harness_upstream_events_received(harness);
    gst_harness_push_upstream_event(harness,
                                    gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    EXPECT_EQ(gst_harness_upstream_events_received(harness) - before, request.reaches_encoder ? 1u : 0u)
        << "a request at " << request.at / GST_MSECOND << " ms";
  }
  // Other events on the way up are not held back, however close.
  const guint before = gst_harness_upstream_events_received(harness);
  gst_harness_push_upstream_event(harness, gst_event_new_reconfigure());
  EXPECT_EQ(gst_harness_upstream_events_received(harness) - before, 1u);
  gst_harness_teardown(harness);
}

}  // namespace
