#include "scene/media/media_status.h"

#include <algorithm>

#include "kit/json_access.h"

namespace scene::media {
namespace {

using quro_core::kit::json_access::flag;
using quro_core::kit::json_access::member;

std::optional<bool> said(const nlohmann::json& status, const char* key) {
  const nlohmann::json* value = member(status, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace

MediaStatus media_status(const MediaSession& session) {
  const nlohmann::json& status = session.state;
  const auto whole = [&status](const char* key) {
    return quro_core::kit::json_access::whole_member(status, key).value_or(0);
  };
  std::uint64_t remote_picture = 0;
  for (const auto& held : session.images) {
    if (held.source.participant != session.user) remote_picture = std::max(remote_picture, held.sequence);
  }
  return MediaStatus{
      .phase = session.phase(),
      .remote_picture = remote_picture,
      .decoded_sound = whole("decodedAudioFrames"),
      .remote_present = flag(status, "remotePresent"),
      .remote_feed = whole("remoteFeed"),
      .remote_feed_up = flag(status, "remoteFeedUp"),
      .remote_sound_packets = whole("remoteSoundPackets"),
      .remote_picture_packets = whole("remotePicturePackets"),
      .remote_video = said(status, "remoteVideo"),
      .remote_audio = said(status, "remoteAudio"),
      .remote_pictures = said(status, "remotePictures"),
      .server_silent = flag(status, "serverSilent"),
      .server_lost = flag(status, "serverLost"),
      .publication_lost = flag(status, "publicationLost"),
  };
}

}  // namespace scene::media
