// The board's material items (PDF pages, video players, web views and
// courseware pages) as the cloud scene reaches them: the two subscriptions
// to the board's item events and the board operations the scene's pipelines
// call. Kept apart so that the scene's files read the board's items through
// one narrow set of functions.
#pragma once

#include <cstddef>
#include <map>

#include "kit/uuid.h"
#include "scene/board/board.h"
#include "toolkit/app.h"

namespace workspace::cloud_scene {
class CloudScene;
}

namespace workspace::cloud_scene::board_items {

using quro_core::kit::Uuid;

// Subscribes the scene to the board's video intents (play, pause or seek of
// a shared video by the local user), answered by `CloudScene::video_intent`.
void subscribe_video_intents(const toolkit::Entity<scene::Board>& board, toolkit::Context<CloudScene>& cx);
// Subscribes the scene to the messages of the board's courseware pages,
// answered by `CloudScene::courseware_message`.
void subscribe_courseware_messages(const toolkit::Entity<scene::Board>& board, toolkit::Context<CloudScene>& cx);
// The board players' current positions in seconds, by video id (shared
// videos only).
[[nodiscard]] std::map<Uuid, double> video_positions(const scene::Board& board);
// Brings the board's player of `video` to the shared target (the board keeps
// its own tolerances and leaves players alone that are not ready).
void apply_video_clock(scene::Board& board, const Uuid& video, bool playing, double seconds, toolkit::Context<scene::Board>& cx);
// Turns each paged board object in `pages` to that page.
void apply_shared_pages(scene::Board& board, const std::map<Uuid, std::size_t>& pages, toolkit::Context<scene::Board>& cx);

}  // namespace workspace::cloud_scene::board_items
