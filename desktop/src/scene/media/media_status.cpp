/*
 * Builds a typed status in two steps: read_media_status turns the host's JSON into a MediaStatus,
 * and media_status adds the one figure that comes from the session's images instead. Both return a
 * fresh value and leave their input unchanged, so a caller that has only the JSON can use the
 * first step alone.
 */
#include "scene/media/media_status.h"

#include <algorithm>

#include "kit/json_access.h"

namespace scene::media {

MediaStatus read_media_status(const nlohmann::json& status) {
  using quro_core::kit::json_access::boolean_member;
  using quro_core::kit::json_access::flag;
  const auto whole = [&status](const char* key) {
    return quro_core::kit::json_access::whole_member(status, key).value_or(0);
  };
  const auto text = quro_core::kit::json_access::text_member(status, "remoteScreen");
  // Designated initializers must stand in the declaration order of MediaStatus, so a new field
  // takes the same place here as in the struct.
  return MediaStatus{
      .phase = whole("phase"),
      .remote_picture = 0,
      .decoded_sound = whole("decodedAudioFrames"),
      .remote_present = flag(status, "remotePresent"),
      .remote_feed = whole("remoteFeed"),
      .remote_feed_up = flag(status, "remoteFeedUp"),
      .remote_sound_packets = whole("remoteSoundPackets"),
      .remote_picture_packets = whole("remotePicturePackets"),
      .remote_last_packet_ms = whole("remoteLastPacketMs"),
      .remote_video = boolean_member(status, "remoteVideo"),
      .remote_audio = boolean_member(status, "remoteAudio"),
      .remote_pictures = boolean_member(status, "remotePictures"),
      .server_silent = flag(status, "serverSilent"),
      .server_lost = flag(status, "serverLost"),
      .publication_lost = flag(status, "publicationLost"),
      .mic = flag(status, "mic"),
      .mic_selection_missing = flag(status, "micSelectionMissing"),
      .camera = flag(status, "camera"),
      .camera_selection_missing = flag(status, "cameraSelectionMissing"),
      .sharing = flag(status, "sharing"),
      .remote_screen = text ? std::optional<std::string>(*text) : std::nullopt,
      .mic_volume = whole("micVolume"),
      .rtt = whole("rtt"),
      .down_loss = whole("downLoss"),
  };
}

MediaStatus media_status(const MediaSession& session) {
  MediaStatus status = read_media_status(session.state);
  for (const auto& held : session.images) {
    // Pictures of the session's own user do not count. With others at 4 and 9 and our own at 12
    // the result is 9; with no other participant it stays 0.
    if (held.source.participant != session.user) status.remote_picture = std::max(status.remote_picture, held.sequence);
  }
  return status;
}

}  // namespace scene::media
