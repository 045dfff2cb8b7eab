// A subscriber's answer to the media server's offer, which leaves the DTLS
// side open (a=setup:actpass): the subscriber takes the side that waits for
// the handshake, and webrtcbin's transport follows what the answer says.
// Two webrtcbins in one process stand for the media server and the
// subscriber.
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <string>

#include "native/gst_kit.h"
#include "native/media/rtp_caps.h"
#include "native/media/webrtc_peer.h"

namespace {

struct Side {
  sdk::DtlsSide side;
  const char* setup;  // in the answer
  bool starts;        // whether the answering transport starts the handshake
};

TEST(AnswerDtlsSide, TheAnswerTakesTheSideItAsksFor) {
  sdk::ensure_gstreamer();
  for (const Side& c : {Side{sdk::DtlsSide::AsMade, "a=setup:active", true},
                        Side{sdk::DtlsSide::Waiting, "a=setup:passive", false}}) {
    SCOPED_TRACE(c.setup);
    native::gst::Pipeline offering(gst_pipeline_new(nullptr));
    native::gst::Pipeline answering(gst_pipeline_new(nullptr));
    GstElement* server = gst_element_factory_make("webrtcbin", nullptr);
    GstElement* client = gst_element_factory_make("webrtcbin", nullptr);
    ASSERT_TRUE(server != nullptr && client != nullptr);
    for (GstElement* webrtc : {server, client}) {
      g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
      sdk::restrict_ice(webrtc);  // gathering sends nothing beyond the test's network
    }
    gst_bin_add(offering.bin(), server);  // the pipelines own them
    gst_bin_add(answering.bin(), client);
    gst_element_set_state(offering.get(), GST_STATE_PLAYING);
    gst_element_set_state(answering.get(), GST_STATE_PLAYING);
    GstCaps* caps = gst_caps_from_string(sdk::kPictureRtpCaps);
    GstWebRTCRTPTransceiver* sending = nullptr;
    g_signal_emit_by_name(server, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, caps, &sending);
    gst_caps_unref(caps);
    if (sending != nullptr) gst_object_unref(sending);

    const std::string offer = sdk::make_local_description(server, "create-offer", "offer");
    ASSERT_NE(offer.find("a=setup:actpass"), std::string::npos) << offer;
    ASSERT_TRUE(sdk::set_description(client, "set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, offer));
    const std::string answer = sdk::make_local_description(client, "create-answer", "answer", c.side);
    EXPECT_NE(answer.find(c.setup), std::string::npos) << answer;
    EXPECT_EQ(answer.find("a=setup:actpass"), std::string::npos) << answer;

    GstWebRTCRTPTransceiver* receiving = nullptr;
    g_signal_emit_by_name(client, "get-transceiver", 0, &receiving);
    ASSERT_NE(receiving, nullptr);
    GstWebRTCRTPReceiver* receiver = nullptr;
    g_object_get(receiving, "receiver", &receiver, nullptr);
    ASSERT_NE(receiver, nullptr);
    GstWebRTCDTLSTransport* transport = nullptr;
    g_object_get(receiver, "transport", &transport, nullptr);
    gst_object_unref(receiver);
    ASSERT_NE(transport, nullptr);
    gboolean starts = FALSE;
    g_object_get(transport, "client", &starts, nullptr);
    EXPECT_EQ(starts == TRUE, c.starts);
    gst_object_unref(transport);
    gst_object_unref(receiving);

    gst_element_set_state(answering.get(), GST_STATE_NULL);
    gst_element_set_state(offering.get(), GST_STATE_NULL);
  }
}

}  // namespace
