// One webrtcbin in a pipeline of its own, and the steps every peer of a
// call takes with it: the ICE agent restricted to what a call may use,
// descriptions set and made (waiting for webrtcbin's promise), and the
// check that a publisher's encoders have handed over their first caps.
#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/gst_handles.h"

namespace sdk {

// One GStreamer pipeline holding one webrtcbin, set to NULL before it goes.
struct Peer {
  native::gst::ElementPtr pipeline;
  GstElement* webrtc = nullptr;  // owned by the pipeline
  // Takes the pipeline (its reference) and drops what it posts on its bus:
  // nobody reads a call's buses, and every message (the state changes of
  // each element a stream adds, latency, stream starts) stayed queued for
  // the whole lesson.
  void hold(GstElement* made);
  ~Peer() {
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  }
};

// Starts GStreamer once per process.
void ensure_gstreamer();

// The ICE agent of a webrtcbin: no TCP candidates, no UPnP port mapping
// (its discovery multicasts on every interface), and only the private
// network's address when `KELU_MEDIA_ADDRESS` names one.
void restrict_ice(GstElement* webrtc);

// Sets a description and waits for webrtcbin; false when the text does not
// parse or webrtcbin refuses it (then the connection never comes up, which
// must not go unsaid).
[[nodiscard]] bool set_description(GstElement* webrtc, const char* signal, GstWebRTCSDPType type,
                                   const std::string& sdp);

// The side of the DTLS handshake an answer takes where the offer left the
// choice open (a=setup:actpass): as webrtcbin made it (the side that starts
// the handshake), or the side that waits for the other to start it.
enum class DtlsSide { AsMade, Waiting };

// Asks for an offer or an answer and waits for it; the description is set
// as the local one. Empty when webrtcbin gives none.
std::string make_local_description(GstElement* webrtc, const char* signal, const char* field,
                                   DtlsSide side = DtlsSide::AsMade);

// Whether every sink pad of a webrtcbin has caps (and there is one).
bool sinks_have_caps(GstElement* webrtc);

// Whether a pad's RTP caps are of pictures: its current ones, else (a sink
// pad) what its peer sends, else what it could take.
bool carries_pictures(GstPad* pad);

// A receiving pipeline's jitter buffers pass a stream on as soon as its
// first few packets came in order, instead of holding the first one for
// the whole latency in case earlier ones come late: that hold delays every
// stream's start, the first picture among them, by as much. The latency
// still bounds how long a gap is waited for (a packet asked for again).
void start_streams_at_once(GstElement* pipeline);

// A jitter buffer times the packets it waits for by the spacing of the
// packets it saw arrive, an average that follows a larger spacing at once:
// the first packet after a silence of its stream makes that spacing most of
// the silence. A media server frozen for 20 s hands on at once the packets
// it held when it thaws, in order, with no gap to say that time passed;
// the next packet lost after them was then waited for as long as that
// spacing said (up to 15 s) and every packet behind it with it, the voice
// gone for seconds after the server was back. Such a first packet
// (`kArrivalSilence` or more after the one before, by the jitter buffer's
// own arrival times; only packets numbered past every one before count, so
// one sent again or come late neither ends the silence nor is left out in
// its stead) is left out instead, so that the buffer sees a gap and starts
// its spacing afresh: the packet left out is waited for no
// longer than the buffer's latency, and one more lost packet costs nothing
// after a silence that long (a picture stream asks for a key picture).
// Shorter silences (a picture a second, the sender's silent voice) are kept.
inline constexpr GstClockTime kArrivalSilence = static_cast<GstClockTime>(3 * GST_SECOND);
void forget_silences(GstElement* jitter_buffer);

// Lost packets asked for again (NACK) and sent again on a stream of their
// own (RTX, RFC 4588): over a lossy link a lost packet of a picture
// otherwise costs a request for a whole new key picture, which is larger
// and lost again as often, and the picture stands still until one came.
//
// What an offer asks NACK for: its media lines, by index, whose offerer
// asks for generic NACK ("a=rtcp-fb:PT nack" or "a=rtcp-fb:* nack", not
// "nack pli"), and the streams those lines send (their "a=ssrc:" ids). All
// empty when the text does not parse.
struct OfferedNack {
  std::vector<bool> lines;
  std::vector<std::uint32_t> sources;
};
OfferedNack offered_nack(const std::string& sdp);
// The answering side: each stream webrtcbin makes while it answers asks for
// lost packets again where `offered` (of the offer, which must outlive the
// pipeline) has its line, so that the answer carries nack and the offer's
// RTX format for it; and the jitter buffer of each incoming stream asks for
// its lost packets where `offered` names that stream. webrtcbin itself sets
// every jitter buffer of a bundled transport from each of the transport's
// streams in turn, the last one (the sound, which has no NACK) winning, so
// no picture packet was ever asked for. Connect before the offer is set.
void retransmit_where_offered(GstElement* webrtc, const OfferedNack* offered);
// A subscriber asks the media server for a key picture (after a loss it
// could not repair) by PLI, not by FIR: GStreamer sends FIR whenever the
// offer lists "ccm fir", and Janus's VideoRoom passes only PLIs on to the
// publisher, so a student who lost part of a key picture waited for the
// next periodic one. The offer without its "ccm fir" lines for formats that
// also offer "nack pli"; the text unchanged when it does not parse.
std::string key_pictures_by_pli(const std::string& offer);
// The offering side: the picture streams of a publishing webrtcbin keep
// what they sent for the peer's NACKs and send it again by RTX; its offer
// then carries nack and an RTX format for them. Before the offer is made.
void retransmit_pictures(GstElement* webrtc);

}  // namespace sdk
