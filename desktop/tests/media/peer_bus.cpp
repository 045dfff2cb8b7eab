// A call's pipelines run for the whole lesson and nobody reads their buses:
// what they post must not pile up there, and a dropped message must not
// keep what posted it (the pipeline, its elements) alive after the call.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include "native/gst_handles.h"
#include "native/media/webrtc_peer.h"

namespace {

GstElement* made_pipeline() {
  GError* error = nullptr;
  GstElement* made = gst_parse_launch("audiotestsrc is-live=true ! audioconvert ! fakesink", &error);
  if (error != nullptr) g_error_free(error);
  return made;
}

// Playing, with its state changes posted by then.
bool play(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  return gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
}

bool pending(GstElement* pipeline) {
  native::gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline));
  return gst_bus_have_pending(bus.get()) == TRUE;
}

TEST(PeerBus, APeersPipelineKeepsNothingOnItsBus) {
  sdk::ensure_gstreamer();
  // The same pipeline, held the plain way: its state changes wait there.
  native::gst::ElementPtr plain(made_pipeline());
  ASSERT_TRUE(plain);
  ASSERT_TRUE(play(plain.get()));
  EXPECT_TRUE(pending(plain.get()));
  gst_element_set_state(plain.get(), GST_STATE_NULL);

  gpointer gone = nullptr;
  {
    sdk::Peer peer;
    peer.hold(made_pipeline());
    ASSERT_TRUE(peer.pipeline);
    gone = peer.pipeline.get();
    g_object_add_weak_pointer(G_OBJECT(gone), &gone);
    ASSERT_TRUE(play(peer.pipeline.get()));
    EXPECT_FALSE(pending(peer.pipeline.get()));
  }
  EXPECT_EQ(gone, nullptr) << "the pipeline outlived its peer";
  if (gone != nullptr) g_object_remove_weak_pointer(G_OBJECT(gone), &gone);
}

}  // namespace
