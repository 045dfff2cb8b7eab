// One webrtcbin in a pipeline of its own, and the steps every peer of a
// call takes with it: the ICE agent restricted to what a call may use,
// descriptions set and made (waiting for webrtcbin's promise), and the
// check that a publisher's encoders have handed over their first caps.
#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <string>

#include "native/gst_handles.h"

namespace sdk {

// One GStreamer pipeline holding one webrtcbin, set to NULL before it goes.
struct Peer {
  native::gst::ElementPtr pipeline;
  GstElement* webrtc = nullptr;  // owned by the pipeline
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

}  // namespace sdk
