// The media session's status as the class reads it: the members of the
// native host's status that the room view, its media watch, the class
// screen and the checks judge a call by, typed once from the loose JSON
// (`MediaSession::state`) and the images the session holds.
//
// A member of another type reads as missing: a count as 0, a flag as false,
// a text as none.
// What the peer says of its camera, microphone and pictures stays unsaid
// (none) when the status lacks it, since the readers differ on what unsaid
// means: the watch expects no stream nobody said is sent, a check that
// waits for the peer's picture does not take silence for "off".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "scene/media/media_session.h"

namespace scene::media {

struct MediaStatus {
  std::uint64_t phase = 0;           // 0 no call, 1 joining, 2 in the room
  std::uint64_t remote_picture = 0;  // the highest picture number held of another participant
  std::uint64_t decoded_sound = 0;   // "decodedAudioFrames": the peer's sound frames decoded
  bool remote_present = false;       // "remotePresent": the peer is in the call
  // The peer's feed in the call as the wire brings it: which subscription
  // ("remoteFeed", new after anyone's rejoin; 0 none), whether the media
  // server said its connection is up ("remoteFeedUp"), and the RTP packets
  // received of its sound and pictures since the feed began
  // ("remoteSoundPackets", "remotePicturePackets") with when the newest of
  // them came, in milliseconds of the media clock ("remoteLastPacketMs";
  // 0 none, or unsaid).
  std::uint64_t remote_feed = 0;
  bool remote_feed_up = false;
  std::uint64_t remote_sound_packets = 0;
  std::uint64_t remote_picture_packets = 0;
  std::uint64_t remote_last_packet_ms = 0;
  std::optional<bool> remote_video;     // "remoteVideo": the peer says its camera sends
  std::optional<bool> remote_audio;     // "remoteAudio": the peer says its microphone sends
  std::optional<bool> remote_pictures;  // "remotePictures": the peer says its pictures are on
  bool server_silent = false;        // "serverSilent": the call hears nothing of its media server
  bool server_lost = false;          // "serverLost": the media server lost the call's session for good
  bool publication_lost = false;     // "publicationLost": the media server no longer takes our media
  // The own side: the wishes for microphone and camera ("mic", "camera")
  // and whether the device chosen for each is gone ("micSelectionMissing",
  // "cameraSelectionMissing"), our screen shared ("sharing"), the media
  // user whose screen the call brings ("remoteScreen"), the microphone's
  // level ("micVolume") and the link's round trip and loss ("rtt",
  // "downLoss").
  bool mic = false;
  bool mic_selection_missing = false;
  bool camera = false;
  bool camera_selection_missing = false;
  bool sharing = false;
  std::optional<std::string> remote_screen;
  std::uint64_t mic_volume = 0;
  std::uint64_t rtt = 0;
  std::uint64_t down_loss = 0;
};

// The host's status alone; `remote_picture`, which the session's images
// tell, stays 0.
[[nodiscard]] MediaStatus read_media_status(const nlohmann::json& status);
[[nodiscard]] MediaStatus media_status(const MediaSession& session);

}  // namespace scene::media
