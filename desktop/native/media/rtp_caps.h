// What the publishers hand to webrtcbin: VP8 pictures and opus sound, with
// every field an offer's rtpmap needs. webrtcbin writes the offer from these
// caps when a source has delivered nothing yet (a microphone or a shared
// window that starts late, or a machine too busy to encode the first block
// in time): without the clock rate and opus's two channels it wrote
// "OPUS/48000", in which the media server finds no opus. It then rejected
// the sound, and its answer failed the whole connection, so neither side
// heard or saw the other.
#pragma once

namespace sdk {

inline constexpr const char* kPictureRtpCaps = "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";
inline constexpr const char* kSoundRtpCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2";

}  // namespace sdk
