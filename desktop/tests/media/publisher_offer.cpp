// The publishers' offers when a source has delivered nothing yet: the
// microphone or the shared window may start seconds after the call, and the
// offer goes out anyway. Every rtpmap must still name what the media server
// looks for ("opus/48000/2", "VP8/90000"); with "OPUS/48000" it rejected the
// sound and the whole connection failed.
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <string>

#include "native/gst_kit.h"
#include "native/media/janus.h"
#include "native/media/rtp_caps.h"

namespace {

// An offer from a webrtcbin whose sources are appsrcs nobody pushes to.
std::string silent_offer(bool with_sound) {
  std::string description = std::string("webrtcbin name=pc bundle-policy=max-bundle ") +
                            "appsrc name=pictures is-live=true format=time "
                            "caps=video/x-raw,format=BGRA,width=64,height=36,framerate=15/1 ! videoconvert ! queue ! "
                            "vp8enc deadline=1 ! rtpvp8pay pt=96 ! " +
                            sdk::kPictureRtpCaps + " ! pc. ";
  if (with_sound) {
    description += std::string("appsrc name=sound is-live=true format=time "
                               "caps=audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved ! "
                               "audioconvert ! audioresample ! queue ! opusenc ! rtpopuspay pt=111 ! ") +
                   sdk::kSoundRtpCaps + " ! pc.";
  }
  GError* error = nullptr;
  native::gst::Pipeline pipeline(gst_parse_launch(description.c_str(), &error));
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  if (!pipeline) return {};
  GstElement* webrtc = gst_bin_get_by_name(pipeline.bin(), "pc");
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
  std::string text;
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    GstWebRTCSessionDescription* offer = nullptr;
    gst_structure_get(gst_promise_get_reply(promise), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    if (offer != nullptr) {
      gchar* sdp = gst_sdp_message_as_text(offer->sdp);
      text = sdp;
      g_free(sdp);
      gst_webrtc_session_description_free(offer);
    }
  }
  gst_promise_unref(promise);
  gst_object_unref(webrtc);
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return text;
}

TEST(PublisherOffer, NamesEveryCodecFullyBeforeAnySourceDelivered) {
  ASSERT_TRUE(native::gst::start());
  struct Case {
    const char* name;
    bool with_sound;
  };
  for (const Case& c : {Case{"the call's publisher", true}, Case{"a screen share", false}}) {
    SCOPED_TRACE(c.name);
    const std::string offer = silent_offer(c.with_sound);
    ASSERT_FALSE(offer.empty());
    EXPECT_NE(offer.find("a=rtpmap:96 VP8/90000"), std::string::npos) << offer;
    EXPECT_EQ(offer.find("a=rtpmap:111 OPUS/48000/2") != std::string::npos, c.with_sound) << offer;
    // A muted microphone is told to the media server by this stream's mid.
    EXPECT_EQ(sdk::janus::sdp_mid(offer, "audio").has_value(), c.with_sound) << offer;
  }
}

}  // namespace
