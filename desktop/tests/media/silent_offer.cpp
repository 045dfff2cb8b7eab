/*
 * Describes a pipeline as text, plays it just long enough for its webrtcbin to make an offer, then
 * stops it and returns the offer.
 */
#include "silent_offer.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include "native/gst_kit.h"
#include "native/media/rtp_caps.h"
#include "native/media/webrtc_peer.h"

namespace media_test {

std::string silent_offer(SilentSources sources) {
  // The closing "pc. " links the picture branch to the webrtcbin, and its trailing space lets the
  // sound branch follow as a second chain.
  std::string description = std::string("webrtcbin name=pc bundle-policy=max-bundle ") +
                            "appsrc is-live=true format=time caps=video/x-raw,format=BGRA,width=64,height=36,framerate=15/1 ! "
                            "videoconvert ! queue ! vp8enc deadline=1 ! rtpvp8pay pt=96 ! " +
                            sdk::kPictureRtpCaps + " ! pc. ";
  if (sources.sound) {
    description += std::string("appsrc is-live=true format=time caps=audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved ! "
                               "audioconvert ! audioresample ! queue ! opusenc ! rtpopuspay pt=111 ! ") +
                   sdk::kSoundRtpCaps + " ! pc.";
  }
  GError* error = nullptr;
  native::gst::Pipeline pipeline(gst_parse_launch(description.c_str(), &error));
  // gst_parse_launch can set an error and still return a partial pipeline, so the error and the
  // pipeline are checked apart.
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  if (!pipeline) return {};
  GstElement* webrtc = gst_bin_get_by_name(pipeline.bin(), "pc");
  sdk::restrict_ice(webrtc);  // gathering sends nothing beyond the test's network
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  if (sources.retransmit) sdk::retransmit_pictures(webrtc);
  const std::string offer = sdk::make_local_description(webrtc, "create-offer", "offer");
  // gst_bin_get_by_name handed over a reference of its own, which must be given back.
  gst_object_unref(webrtc);
  // GStreamer requires the NULL state before an element's last reference goes.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return offer;
}

}  // namespace media_test
