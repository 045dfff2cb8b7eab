#include "workspace/room/media_flow.h"

namespace workspace::room {

MediaFlow media_flow(const scene::media::MediaStatus& status, const CallSide& side) {
  MediaFlow flow;
  flow.in_room = side.mine && status.phase == 2;
  flow.idle = (!side.mine || status.phase == 0) && !side.joining;
  flow.link_up = side.link_up;
  flow.ended = side.ended;
  flow.server_silent = flow.in_room && status.server_silent;
  flow.server_lost = flow.in_room && status.server_lost;
  // The call enters the peer only once its subscription is attached; a feed
  // the media server listed is the peer in the call already, and a cut
  // that holds the attach back is then told by the feed's own bounds, not
  // waited out as a peer that never joined.
  const bool listed = status.remote_present || status.remote_feed != 0;
  flow.peer_in_class = side.peer_in_class || (side.class_unheard && listed);
  flow.peer_present = listed && flow.peer_in_class;
  flow.feed = status.remote_feed;
  flow.feed_up = status.remote_feed_up;
  flow.said = status.remote_audio.has_value() || status.remote_pictures.has_value();
  flow.pictures_sent = status.remote_video.value_or(false);
  flow.sound_sent = status.remote_audio.value_or(false);
  flow.picture_packets = status.remote_picture_packets;
  flow.sound_packets = status.remote_sound_packets;
  // The media host runs on the application's clock, the one the watch is
  // fed with.
  if (status.remote_last_packet_ms > 0) {
    flow.last_packet_at = quro_core::kit::MonotonicTime(std::chrono::milliseconds(status.remote_last_packet_ms));
  }
  return flow;
}

}  // namespace workspace::room
