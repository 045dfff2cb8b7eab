// The call's data channels. A custom message travels as one data-channel
// message: command id (1 byte), sequence (4 bytes, big endian), payload of
// at most 910 bytes.
//
// The publisher opens two channels on its webrtcbin, "quro-ordered"
// (reliable, ordered: command 5) and "quro-preview" (no retransmits,
// unordered: the others); each subscriber opens one of its own, since the
// media server relays data only to a channel the receiving side opened, and
// hears the messages of the feed's user on whatever channel brings them.
#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

#include "native/gst_handles.h"

namespace sdk {

struct Subscriber;

// The own channels: opened on the engine thread, written from the main
// thread.
class OutgoingChannels {
 public:
  // Creates both channels on the publisher's webrtcbin.
  void open(GstElement* webrtc);
  // Sends one message with the command's next sequence; false when the
  // channel is not open.
  bool send(std::uint32_t command, std::string_view data, bool reliable);

 private:
  std::mutex mutex_;
  native::gst::GObjectPtr<GstWebRTCDataChannel> ordered_;
  native::gst::GObjectPtr<GstWebRTCDataChannel> preview_;
  std::map<std::uint32_t, std::uint32_t> sequences_;
};

// Hands every message `channel` brings to the call as the subscriber's
// user's custom message; a malformed one is a warning.
void listen_for_messages(GstWebRTCDataChannel* channel, Subscriber* subscriber);
// webrtcbin's "on-data-channel" for a subscriber: a channel the media
// server opened is listened to as well.
void on_data_channel(GstElement* webrtc, GstWebRTCDataChannel* channel, gpointer subscriber);

}  // namespace sdk
