// The media engine over WebRTC: a Janus VideoRoom reached through Janus's
// HTTP API, with GStreamer's webrtcbin for the media.
//
// Entering a room creates a Janus session with the user signature as its
// token, joins the VideoRoom named by the room text as a publisher whose
// display name is the user id (the private map key is the room's join
// token), and answers `on_enter_room` when Janus says the publisher joined.
// The client then publishes its pictures and sound (the custom sources:
// BGRA pictures and 16 kHz tone blocks pushed by the host) with two data
// channels, "quro-ordered" (reliable, ordered: command 5) and
// "quro-preview" (no retransmits, unordered: the others). Each remote feed
// gets a subscriber of its own whose decoded pictures reach the render
// sinks as BGRA on GStreamer's threads. A custom message travels as one
// data-channel message: command id (1 byte), sequence (4 bytes, big
// endian), payload.
//
// The server address is "http://host:port/janus" from `KELU_MEDIA_SERVER`,
// else from `set_media_server`. ICE uses only the address given by
// `KELU_MEDIA_ADDRESS` when set (the test's private network), no STUN, no
// TURN, no ICE-TCP.
//
// Every message from Janus is read strictly: one that is malformed or
// unexpected is counted and shown as warning `kSignalWarning`, never acted
// on.
//
// `WebRtcCloud` (webrtc_cloud.cpp) is the façade over the engine's parts:
// the room and its engine thread (call.h), Janus's HTTP API (janus.h), the
// own publisher (publisher.h), the subscribers (subscriber.h), the own
// share (share_publisher.h), the data channels (data_channel.h), the
// statistics (call_statistics.h) and the webrtcbin steps they share
// (webrtc_peer.h).
#pragma once

#include <memory>
#include <string>

#include "native/media/cloud.h"

namespace sdk {

inline constexpr std::int64_t kSignalWarning = 6001;
// A remote feed's announced sound or pictures that delivered nothing for
// `kSilentAfter` (stream_watch.h) after its subscription was answered.
inline constexpr std::int64_t kSilentSoundWarning = 6002;
inline constexpr std::int64_t kSilentPicturesWarning = 6003;
// The media server of a call in the room answered nothing for
// `kServerSilentAfter` (call.h), and later answers again.
inline constexpr std::int64_t kServerSilentWarning = 6004;
inline constexpr std::int64_t kServerAnswersWarning = 6005;
// The media server hung up the call's own publication (its connection to
// us failed, as after a cut of the path): nobody receives our media any
// more, whatever we send, until the call is made again.
inline constexpr std::int64_t kPublicationLostWarning = 6006;
// The media server of a call in the room no longer knows the call's
// session or its token (it was started again), or nobody listens at its
// address any more (it died): unlike a silent one, which may answer again
// in the same call, this call is over, and only a new one brings the media
// back.
inline constexpr std::int64_t kServerLostWarning = 6007;
inline constexpr std::int64_t kServerUnreachable = -1001;
inline constexpr std::int64_t kServerRefused = -1002;
// A share whose publisher the media server did not take (a screen-capture
// error: the host ends the share).
inline constexpr std::int64_t kShareFailed = -1308;

std::unique_ptr<Cloud> make_webrtc_cloud(MainLoop& loop);
// The media server of later rooms (the grant's); the environment wins.
void set_media_server(std::string address);
bool media_server_configured();

}  // namespace sdk
