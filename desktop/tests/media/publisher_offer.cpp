// The publishers' offers when a source has delivered nothing yet: the
// microphone or the shared window may start seconds after the call, and the
// offer goes out anyway. Every rtpmap must still name what the media server
// looks for ("opus/48000/2", "VP8/90000"); with "OPUS/48000" it rejected the
// sound and the whole connection failed.
#include <gtest/gtest.h>

#include <string>

#include "native/gst_kit.h"
#include "native/media/janus.h"

#include "silent_offer.h"

namespace {

TEST(PublisherOffer, NamesEveryCodecFullyBeforeAnySourceDelivered) {
  ASSERT_TRUE(native::gst::start());
  struct Case {
    const char* name;
    bool with_sound;
  };
  for (const Case& c : {Case{"the call's publisher", true}, Case{"a screen share", false}}) {
    SCOPED_TRACE(c.name);
    const std::string offer = media_test::silent_offer({.sound = c.with_sound});
    ASSERT_FALSE(offer.empty());
    EXPECT_NE(offer.find("a=rtpmap:96 VP8/90000"), std::string::npos) << offer;
    EXPECT_EQ(offer.find("a=rtpmap:111 OPUS/48000/2") != std::string::npos, c.with_sound) << offer;
    // A muted microphone is told to the media server by this stream's mid.
    EXPECT_EQ(sdk::janus::sdp_mid(offer, "audio").has_value(), c.with_sound) << offer;
  }
}

}  // namespace
