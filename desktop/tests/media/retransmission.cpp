// Lost packets asked for again (NACK) and sent again by RTX, in both of a
// call's directions: the subscriber's answer to the media server's offer,
// and the publisher's offer. The offer below is the media server's own
// (Janus 1.1.2's VideoRoom, a subscription to a feed with pictures, sound
// and data), its addresses and keys made up: it asks for NACK on the
// pictures only and offers their RTX format 97.
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/gst_kit.h"
#include "native/media/webrtc_peer.h"

#include "silent_offer.h"

namespace {

constexpr std::string_view kServerOffer =
    "v=0\r\n"
    "o=- 1798561377877901 1 IN IP4 127.0.0.1\r\n"
    "s=VideoRoom room\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1 2\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 "
    "41:A5:69:6D:3F:5A:6F:2A:46:0C:88:C5:BF:1E:CA:12:58:43:34:C5:14:D2:0D:F4:54:0D:62:77:4F:1A:20:61\r\n"
    "a=extmap-allow-mixed\r\n"
    "a=msid-semantic: WMS *\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "a=sendonly\r\n"
    "a=mid:0\r\n"
    "a=rtcp-mux\r\n"
    "a=ice-ufrag:/A1X\r\n"
    "a=ice-pwd:WOQb2OkerK+Hz1ZqBP8toS\r\n"
    "a=ice-options:trickle\r\n"
    "a=setup:actpass\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:96 ccm fir\r\n"
    "a=rtcp-fb:96 nack\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=rtcp-fb:96 goog-remb\r\n"
    "a=rtcp-fb:96 transport-cc\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\n"
    "a=ssrc-group:FID 3790868210 737168234\r\n"
    "a=msid:janus janus0\r\n"
    "a=ssrc:3790868210 cname:janus\r\n"
    "a=ssrc:737168234 cname:janus\r\n"
    "a=candidate:1 1 udp 2015363327 10.87.0.1 37930 typ host\r\n"
    "a=end-of-candidates\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "a=sendonly\r\n"
    "a=mid:1\r\n"
    "a=rtcp-mux\r\n"
    "a=ice-ufrag:/A1X\r\n"
    "a=ice-pwd:WOQb2OkerK+Hz1ZqBP8toS\r\n"
    "a=ice-options:trickle\r\n"
    "a=setup:actpass\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=msid:janus janus1\r\n"
    "a=ssrc:399012146 cname:janus\r\n"
    "a=candidate:1 1 udp 2015363327 10.87.0.1 37930 typ host\r\n"
    "a=end-of-candidates\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "a=sendonly\r\n"
    "a=mid:2\r\n"
    "a=sctp-port:5000\r\n"
    "a=ice-ufrag:/A1X\r\n"
    "a=ice-pwd:WOQb2OkerK+Hz1ZqBP8toS\r\n"
    "a=ice-options:trickle\r\n"
    "a=setup:actpass\r\n"
    "a=candidate:1 1 udp 2015363327 10.87.0.1 37930 typ host\r\n"
    "a=end-of-candidates\r\n";

// The media section of `sdp` that starts with `m=KIND`, to the next one.
std::string section(const std::string& sdp, std::string_view kind) {
  const std::string start = "m=" + std::string(kind) + " ";
  const std::size_t at = sdp.find(start);
  if (at == std::string::npos) return {};
  const std::size_t end = sdp.find("\r\nm=", at);
  return sdp.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
}

bool has_line(const std::string& text, std::string_view line) {
  return text.find(std::string(line) + "\r\n") != std::string::npos;
}

TEST(Retransmission, ReadsWhatAnOfferAsksNackFor) {
  const std::string head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  const std::string video = "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\n";
  const std::string audio = "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\na=ssrc:7 cname:a\r\n";
  struct Case {
    const char* name;
    std::string sdp;
    std::vector<bool> lines;
    std::vector<std::uint32_t> sources;
  };
  const Case cases[] = {
      {"the media server's offer", std::string(kServerOffer), {true, false, false}, {3790868210u, 737168234u}},
      {"key pictures only", head + video + "a=rtcp-fb:96 nack pli\r\na=ssrc:5 cname:v\r\n", {false}, {}},
      {"every format", head + video + "a=rtcp-fb:* nack\r\n", {true}, {}},
      {"nack on the second line", head + audio + video + "a=rtcp-fb:96 nack\r\na=ssrc:9 cname:v\r\n",
       {false, true}, {9u}},
      {"a source named twice", head + video + "a=rtcp-fb:96 nack\r\na=ssrc:9 cname:v\r\na=ssrc:9 msid:v t\r\n",
       {true}, {9u}},
      {"sources that are no numbers", head + video + "a=rtcp-fb:96 nack\r\na=ssrc:x cname:v\r\na=ssrc:\r\n"
       "a=ssrc:4294967296 cname:v\r\na=ssrc:-1 cname:v\r\n", {true}, {}},
      {"another feedback with nack in its name", head + video + "a=rtcp-fb:96 nackx\r\n", {false}, {}},
      {"no payload type", head + video + "a=rtcp-fb: nack\r\n", {false}, {}},
      {"no media", head, {}, {}},
      {"empty", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sdk::OfferedNack offered = sdk::offered_nack(c.sdp);
    EXPECT_EQ(offered.lines, c.lines);
    EXPECT_EQ(offered.sources, c.sources);
  }
}

TEST(Retransmission, KeyPicturesAreAskedByPliWhereTheOfferAllowsIt) {
  const std::string head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  const std::string video = "m=video 9 UDP/TLS/RTP/SAVPF 96 98\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:98 VP9/90000\r\n";
  struct Case {
    const char* name;
    std::string offer;
    std::vector<std::string_view> kept, dropped;
  };
  const Case cases[] = {
      {"the media server's offer", std::string(kServerOffer),
       {"a=rtcp-fb:96 nack pli", "a=rtcp-fb:96 nack", "a=rtcp-fb:96 goog-remb"}, {"a=rtcp-fb:96 ccm fir"}},
      {"FIR is the only way offered", head + video + "a=rtcp-fb:96 ccm fir\r\n", {"a=rtcp-fb:96 ccm fir"}, {}},
      {"PLI for the other format only", head + video + "a=rtcp-fb:96 ccm fir\r\na=rtcp-fb:98 nack pli\r\n",
       {"a=rtcp-fb:96 ccm fir", "a=rtcp-fb:98 nack pli"}, {}},
      {"PLI for every format", head + video + "a=rtcp-fb:96 ccm fir\r\na=rtcp-fb:* nack pli\r\n"
       "a=rtcp-fb:98 ccm fir\r\n", {"a=rtcp-fb:* nack pli"}, {"a=rtcp-fb:96 ccm fir", "a=rtcp-fb:98 ccm fir"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string offer = sdk::key_pictures_by_pli(c.offer);
    for (std::string_view line : c.kept) EXPECT_TRUE(has_line(offer, line)) << line << "\n" << offer;
    for (std::string_view line : c.dropped) EXPECT_FALSE(has_line(offer, line)) << line << "\n" << offer;
  }
  // What does not parse goes on as it came, to be refused where it is set.
  EXPECT_EQ(sdk::key_pictures_by_pli("not a description"), "not a description");
}

// A subscriber's webrtcbin that answered the media server's offer.
struct Subscriber {
  explicit Subscriber(bool retransmit) : pipeline(gst_pipeline_new(nullptr)) {
    webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (webrtc == nullptr) {
      ADD_FAILURE() << "no webrtcbin";
      return;
    }
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    sdk::restrict_ice(webrtc);  // gathering sends nothing beyond the test's network
    gst_bin_add(pipeline.bin(), webrtc);  // the pipeline owns it
    const std::string offer = sdk::key_pictures_by_pli(std::string(kServerOffer));
    offered = sdk::offered_nack(offer);
    if (retransmit) sdk::retransmit_where_offered(webrtc, &offered);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    if (sdk::set_description(webrtc, "set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, offer)) {
      answer = sdk::make_local_description(webrtc, "create-answer", "answer", sdk::DtlsSide::Waiting);
    }
  }
  ~Subscriber() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }

  // webrtcbin's RTP bin; none is a failure of the test.
  native::gst::ElementPtr rtpbin() {
    native::gst::ElementPtr bin(gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin"));
    if (!bin) ADD_FAILURE() << "no RTP bin";
    return bin;
  }

  // Whether the jitter buffer webrtcbin's RTP bin makes for the incoming
  // stream `source` asks for lost packets again.
  bool jitter_buffer_asks(std::uint32_t source) {
    const native::gst::ElementPtr bin = rtpbin();
    if (!bin) return false;
    native::gst::ElementPtr buffer(gst_element_factory_make("rtpjitterbuffer", nullptr));
    if (!buffer) {
      ADD_FAILURE() << "no jitter buffer";
      return false;
    }
    gst_object_ref_sink(buffer.get());
    g_signal_emit_by_name(bin.get(), "new-jitterbuffer", buffer.get(), 0u, static_cast<guint>(source));
    gboolean asks = FALSE;
    g_object_get(buffer.get(), "do-retransmission", &asks, nullptr);
    return asks == TRUE;
  }

  // The caps the RTP bin knows payload type `type` of the first stream
  // by: its session asks a key picture by FIR when they carry
  // "rtcp-fb-ccm-fir", else by PLI when they carry "rtcp-fb-nack-pli".
  native::gst::CapsPtr format(guint type) {
    const native::gst::ElementPtr bin = rtpbin();
    if (!bin) return {};
    GstCaps* caps = nullptr;
    g_signal_emit_by_name(bin.get(), "request-pt-map", 0u, type, &caps);
    return native::gst::CapsPtr(caps);
  }

  native::gst::Pipeline pipeline;
  GstElement* webrtc = nullptr;  // owned by the pipeline
  sdk::OfferedNack offered;
  std::string answer;
};

std::string subscriber_answer(bool retransmit) { return Subscriber(retransmit).answer; }

TEST(Retransmission, TheSubscriberAnswersNackAndRtxWhereTheServerOffersThem) {
  sdk::ensure_gstreamer();
  const std::string answer = subscriber_answer(true);
  const std::string pictures = section(answer, "video");
  ASSERT_FALSE(pictures.empty()) << answer;
  EXPECT_TRUE(has_line(pictures, "a=rtcp-fb:96 nack")) << pictures;
  EXPECT_TRUE(has_line(pictures, "a=rtcp-fb:96 nack pli")) << pictures;
  EXPECT_TRUE(has_line(pictures, "a=rtpmap:97 rtx/90000")) << pictures;
  EXPECT_TRUE(has_line(pictures, "a=fmtp:97 apt=96")) << pictures;
  EXPECT_EQ(pictures.find("m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n"), 0u) << pictures;
  // The server offers no NACK for sound: none is answered.
  const std::string sound = section(answer, "audio");
  ASSERT_FALSE(sound.empty()) << answer;
  EXPECT_EQ(sound.find(" nack"), std::string::npos) << sound;
  EXPECT_EQ(sound.find("rtx/"), std::string::npos) << sound;
}

TEST(Retransmission, TheSubscribersPictureJitterBufferAsksForLostPackets) {
  sdk::ensure_gstreamer();
  Subscriber subscriber(true);
  ASSERT_FALSE(subscriber.answer.empty());
  // The pictures (their RTX stream is turned back into theirs before the
  // jitter buffer), and the sound, for which the server offers no NACK.
  EXPECT_TRUE(subscriber.jitter_buffer_asks(3790868210u));
  EXPECT_FALSE(subscriber.jitter_buffer_asks(399012146u));
}

TEST(Retransmission, TheSubscriberAsksKeyPicturesByPli) {
  // Janus passes a subscriber's PLI on to the publisher and drops its FIR.
  sdk::ensure_gstreamer();
  Subscriber subscriber(true);
  ASSERT_FALSE(subscriber.answer.empty());
  const native::gst::CapsPtr caps = subscriber.format(96);
  ASSERT_TRUE(caps && gst_caps_get_size(caps.get()) > 0);
  const GstStructure* shape = gst_caps_get_structure(caps.get(), 0);
  gchar* text = gst_structure_to_string(shape);
  const std::string described = text != nullptr ? text : "";
  g_free(text);
  EXPECT_TRUE(gst_structure_has_field(shape, "rtcp-fb-nack-pli")) << described;
  EXPECT_FALSE(gst_structure_has_field(shape, "rtcp-fb-ccm-fir")) << described;
}

TEST(Retransmission, WithoutItTheAnswerDropsTheOfferedNack) {
  // webrtcbin's own default, which the subscriber had: the server then
  // never sends a lost packet again.
  sdk::ensure_gstreamer();
  const std::string pictures = section(subscriber_answer(false), "video");
  ASSERT_FALSE(pictures.empty());
  EXPECT_FALSE(has_line(pictures, "a=rtcp-fb:96 nack")) << pictures;
  EXPECT_EQ(pictures.find("rtx/"), std::string::npos) << pictures;
}

TEST(Retransmission, ThePublisherOffersNackAndRtxForItsPictures) {
  sdk::ensure_gstreamer();
  for (const bool retransmit : {false, true}) {
    SCOPED_TRACE(retransmit ? "asked for" : "webrtcbin's default");
    const std::string offer = media_test::silent_offer({.sound = true, .retransmit = retransmit});
    const std::string pictures = section(offer, "video");
    ASSERT_FALSE(pictures.empty()) << offer;
    EXPECT_EQ(has_line(pictures, "a=rtcp-fb:96 nack"), retransmit) << pictures;
    EXPECT_EQ(pictures.find(" rtx/90000\r\n") != std::string::npos, retransmit) << pictures;
    // The retransmissions' format names the pictures' one.
    EXPECT_EQ(pictures.find(" apt=96\r\n") != std::string::npos, retransmit) << pictures;
    const std::string sound = section(offer, "audio");
    ASSERT_FALSE(sound.empty()) << offer;
    EXPECT_EQ(sound.find(" nack\r\n"), std::string::npos) << sound;
    EXPECT_EQ(sound.find("rtx/"), std::string::npos) << sound;
  }
}

TEST(Retransmission, JitterBuffersAddedDeepInsideStartAtOnce) {
  // webrtcbin makes its jitter buffers inside its rtpbin, two bins down,
  // when a stream's first packet comes.
  sdk::ensure_gstreamer();
  native::gst::Pipeline pipeline(gst_pipeline_new(nullptr));
  sdk::start_streams_at_once(pipeline.get());
  GstElement* outer = gst_bin_new(nullptr);
  GstElement* inner = gst_bin_new(nullptr);
  GstElement* buffer = gst_element_factory_make("rtpjitterbuffer", nullptr);
  ASSERT_NE(buffer, nullptr);
  gst_bin_add(pipeline.bin(), outer);
  gst_bin_add(GST_BIN(outer), inner);
  guint before = 0;
  g_object_get(buffer, "faststart-min-packets", &before, nullptr);
  EXPECT_EQ(before, 0u);  // its default: hold the first packet for the latency
  gst_bin_add(GST_BIN(inner), buffer);
  guint packets = 0;
  g_object_get(buffer, "faststart-min-packets", &packets, nullptr);
  EXPECT_GT(packets, 0u);
  EXPECT_LE(packets, 5u);
}

}  // namespace
