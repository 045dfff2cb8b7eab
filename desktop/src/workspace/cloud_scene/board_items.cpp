#include "workspace/cloud_scene/board_items.h"

namespace workspace::cloud_scene::board_items {

// Debt: the board's video, PDF and web items are not on the board yet; each
// hook connects to its board operation once they are.

void subscribe_video_intents(const toolkit::Entity<scene::Board>&, toolkit::Context<CloudScene>&) {}

void subscribe_courseware_messages(const toolkit::Entity<scene::Board>&, toolkit::Context<CloudScene>&) {}

std::map<Uuid, double> video_positions(const scene::Board&) { return {}; }

void apply_video_clock(scene::Board&, const Uuid&, bool, double, toolkit::Context<scene::Board>&) {}

void apply_shared_pages(scene::Board&, const std::map<Uuid, std::size_t>&, toolkit::Context<scene::Board>&) {}

}  // namespace workspace::cloud_scene::board_items
