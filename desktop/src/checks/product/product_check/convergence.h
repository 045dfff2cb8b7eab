// When the teacher's and the student's copies of the class agree after a
// numbered board phase: plain rules over what each side's board and scene
// show, read once per poll, so they are tried on canned samples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/model/frame.h"
#include "scene/replica/replica.h"
#include "scene/video/state.h"
#include "scene/web/state.h"
#include "workspace/cloud_scene/smoke.h"

namespace workspace::product::product_check {

namespace scene_replica = quro_core::control::scene_replica;
namespace cloud_smoke = workspace::cloud_scene::smoke;
using quro_core::kit::Uuid;
using VideoStates = std::unordered_map<Uuid, scene::video::State, quro_core::scene::model::UuidHash>;
using WebStates = std::unordered_map<Uuid, scene::web::State, quro_core::scene::model::UuidHash>;

// One side of the class as a poll reads it.
struct BoardSample {
  bool ready = false;  // `RoomView::smoke_ready`
  std::uint64_t revision = 0;  // the board replica's
  std::vector<scene_replica::Window> projection;
  VideoStates videos;
  WebStates webs;
  std::vector<cloud_smoke::PdfReader> pdf_views;
  std::vector<cloud_smoke::PdfPage> pdf_pages;
  std::vector<cloud_smoke::Deck> decks;
  std::vector<nlohmann::ordered_json> deck_states;
  cloud_smoke::Files files;
  std::vector<cloud_smoke::Stroke> strokes;
  std::uint64_t paints = 0;  // how often the board has painted
};

// What a phase asks beyond the two sides agreeing.
struct PhaseRules {
  std::uint64_t phase = 0;
  bool deck = false;  // presentation mode
  // The student's file materials before the teacher's step (phase 50).
  std::uint64_t file_count = 0;
  // Phase 30: the teacher's replica revision before its pause.
  std::optional<std::uint64_t> revision_floor;
  // The teacher board's material area (phase 60).
  quro_core::scene::model::Frame area;
};

// Video positions agree within this many seconds after a phase, and within
// the second after the student's rejoin.
inline constexpr double kPhaseVideoSlack = 0.5;
inline constexpr double kRejoinVideoSlack = 0.2;
// The title a courseware test page shows once the teacher worked it.
inline constexpr std::string_view kWorkedPageTitle = "网页交互完成";

// A converted deck's whole page state as its pages report it: the page and
// its own animation steps, under "step" (singular), the key the deck pages
// write (the fixture's slides.js among them). The product carries the data
// through as it came and reads only "page"; every check that compares a
// deck's state builds it here, so the checks and the pages keep one key.
nlohmann::ordered_json deck_page_data(std::uint64_t page);

// Same videos on both sides, none seeking, same playing, positions closer
// than `slack` seconds.
bool videos_agree(const VideoStates& teacher, const VideoStates& student, double slack);
// A material's placement fills the largest rectangle of the deck's aspect
// (16:9 in deck mode, else 4:3) that fits `area`, and lies wholly in it.
bool placement_fits(const scene_replica::Placement& placement, const quro_core::scene::model::Frame& area, bool deck);
// Every condition of the phase's convergence, the teacher's side first.
bool phase_converged(const BoardSample& teacher, const BoardSample& student, const PhaseRules& rules);
// The new student's board shows what the teacher's does: videos within
// `kRejoinVideoSlack`, the student ready, the same PDF views, pages and ink.
bool rejoin_converged(const BoardSample& teacher, const BoardSample& student);
// The first material's placement on each side, none for an empty list.
struct FirstPlacements {
  std::optional<scene_replica::Placement> teacher;
  std::optional<scene_replica::Placement> student;
};
FirstPlacements first_placements(const std::vector<scene_replica::Window>& teacher,
                                 const std::vector<scene_replica::Window>& student);
// A placement's debug form, "none" for an empty list.
std::string placement_text(const std::optional<scene_replica::Placement>& placement);

}  // namespace workspace::product::product_check
