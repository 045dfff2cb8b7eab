/*
 * Passes the board's video and courseware events on to the scene's handlers, and carries playback
 * positions, clock targets and page numbers between the two. It keeps no state of its own: each
 * function forwards to the board or the scene, converting types where the two sides differ.
 */
#include "workspace/cloud_scene/board_items.h"

#include <unordered_map>

#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene::board_items {

void subscribe_video_intents(const toolkit::Entity<scene::Board>& board, toolkit::Context<CloudScene>& cx) {
  // Unqualified VideoIntent is the cloud scene's struct, not the board's event. It is filled by
  // position, so the argument order must follow its fields: object, position, playing.
  cx.subscribe<scene::VideoIntent>(board, [](CloudScene& self, toolkit::Entity<scene::Board>, const scene::VideoIntent& event,
                                             toolkit::Context<CloudScene>& inner) {
      self.video_intent(VideoIntent{event.object, event.position_ms, event.playing}, inner);
    })
      .detach();
}

void subscribe_courseware_messages(const toolkit::Entity<scene::Board>& board, toolkit::Context<CloudScene>& cx) {
  cx.subscribe<scene::web::CoursewareMessage>(
        board, [](CloudScene& self, toolkit::Entity<scene::Board>, const scene::web::CoursewareMessage& event,
                  toolkit::Context<CloudScene>& inner) { self.courseware_message(event, inner); })
      .detach();
}

std::map<Uuid, double> video_positions(const scene::Board& board) {
  std::map<Uuid, double> positions;
  for (const auto& [id, state] : board.shared_video_states()) positions.emplace(id, state.position);
  return positions;
}

void apply_video_clock(scene::Board& board, const Uuid& video, bool playing, double seconds, toolkit::Context<scene::Board>& cx) {
  board.apply_video_clock(video, playing, seconds, cx);
}

void apply_shared_pages(scene::Board& board, const std::map<Uuid, std::size_t>& pages, toolkit::Context<scene::Board>& cx) {
  // The board takes a hashed map, so the ordered one is copied first. An empty `pages` still
  // reaches the board, as an empty map.
  std::unordered_map<Uuid, std::size_t, quro_core::scene::model::UuidHash> shown(pages.begin(), pages.end());
  board.apply_shared_pages(shown, cx);
}

}  // namespace workspace::cloud_scene::board_items
