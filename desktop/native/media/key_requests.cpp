/*
 * Hangs a probe on an encoder's source pad that sees events travelling upstream and drops key
 * picture requests coming too soon after the last one passed. The probe owns its time record,
 * which goes when the probe does.
 */
#include "native/media/key_requests.h"

#include <gst/video/video-event.h>

#include <atomic>

namespace sdk {
namespace {

// Requests come on the threads of the call's network; two at once at most
// let one more by.
struct LastRequest {
  std::atomic<GstClockTime> at{GST_CLOCK_TIME_NONE};
};

GstPadProbeReturn on_upstream_event(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr || !gst_video_event_is_force_key_unit(event)) return GST_PAD_PROBE_OK;
  GstElement* encoder = gst_pad_get_parent_element(pad);
  if (encoder == nullptr) return GST_PAD_PROBE_OK;
  GstClock* clock = gst_element_get_clock(encoder);
  gst_object_unref(encoder);
  if (clock == nullptr) return GST_PAD_PROBE_OK;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  auto* last = static_cast<LastRequest*>(user);
  const GstClockTime before = last->at.load(std::memory_order_relaxed);
  // Requests at 0, 200 and 310 ms: the second is dropped without moving the mark, so the third
  // passes. The order test keeps the unsigned subtraction from wrapping if the clock reads earlier
  // than before.
  if (GST_CLOCK_TIME_IS_VALID(before) && now >= before && now - before < kKeyRequestGap) return GST_PAD_PROBE_DROP;
  last->at.store(now, std::memory_order_relaxed);
  return GST_PAD_PROBE_OK;
}

}  // namespace

void thin_key_requests(GstElement* encoder) {
  GstPad* pad = gst_element_get_static_pad(encoder, "src");
  if (pad == nullptr) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &on_upstream_event, new LastRequest{},
                    [](gpointer last) { delete static_cast<LastRequest*>(last); });
  gst_object_unref(pad);
}

}  // namespace sdk
