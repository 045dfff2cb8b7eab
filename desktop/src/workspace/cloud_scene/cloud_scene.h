// The link between the board and the shared room document, in its least
// form until the cloud scene work arrives (debt): it keeps what the room
// state gives it, holds no unsaved edits of its own (a test may name some),
// is always ready for a check step, and takes its scene revision from the
// room document's scene record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/scene/access.h"
#include "toolkit/app.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::cloud_scene {

// A scene record's "revision": a decimal unsigned 64-bit text with an
// optional leading "+"; none for anything else (empty, a lone sign, a
// negative, a number beyond 64 bits, another type).
std::optional<std::uint64_t> scene_revision(const nlohmann::ordered_json& scene);

class CloudScene {
 public:
  using Context = toolkit::Context<CloudScene>;

  CloudScene(toolkit::Entity<classroom::Board> board, std::string course);

  void update_room(std::optional<quro_core::control::scene::Access> access, bool teacher,
                   nlohmann::ordered_json own, nlohmann::ordered_json participants, nlohmann::ordered_json plan,
                   nlohmann::ordered_json scene, Context& cx);
  void refresh(Context&) { ++refreshes; }
  void keep_steps(Context&) { ++steps_kept; }
  void arrange_live(Context&) {}
  void fit_inserted(Context&) {}
  // The kinds of shared edits only on this machine.
  std::vector<std::string> unsaved() const { return unsaved_kinds; }
  nlohmann::ordered_json pending_summary() const;
  bool smoke_ready() const { return true; }
  void smoke_step(std::uint32_t) {}

  toolkit::Entity<classroom::Board> board;
  std::string course;
  bool has_access = false;
  bool teacher = false;
  nlohmann::ordered_json own;
  nlohmann::ordered_json participants;
  nlohmann::ordered_json plan;
  nlohmann::ordered_json scene;
  std::uint64_t revision = 0;  // the replica's scene revision
  std::vector<std::string> unsaved_kinds;
  int updates = 0;
  int refreshes = 0;
  int steps_kept = 0;
};

}  // namespace workspace::cloud_scene
