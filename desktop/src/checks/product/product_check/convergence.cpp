/*
 * Judges from two samples, the teacher's and the student's, whether the class has settled after a
 * phase. The functions keep no state and change nothing, so a caller can ask again on each poll.
 * `phase_converged` joins the two kinds of rule: what must be equal on both sides, and what the
 * phase itself must have brought about. The second kind mostly looks at the teacher alone, since
 * the equality rules carry the result over to the student. Web pages differ: each side there has
 * its own test. `rejoin_converged` is a shorter test built on the same video comparison.
 */
#include "checks/product/product_check/convergence.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace workspace::product::product_check {
namespace {

using nlohmann::ordered_json;

// The position each of the teacher's videos must have reached in phases 14 and 15, playing in the
// first and paused in the second.
constexpr double kWatchedSeconds = 6.8;
constexpr float kSlideAspect = 16.0F / 9.0F;
constexpr float kPictureAspect = 4.0F / 3.0F;
constexpr float kAspectSlack = 0.01F;
constexpr float kWidthSlack = 0.5F;

// An empty map passes, so a rule about videos or pages holds when there are none.
template <class Map, class Rule>
bool every(const Map& states, Rule rule) {
  return std::ranges::all_of(states, [&](const auto& entry) { return rule(entry.second); });
}

// What the teacher's videos must show after phases 13 to 15.
bool videos_reach(std::uint64_t phase, const VideoStates& teacher) {
  // Only the teacher is looked at: `phase_converged` also asks for `videos_agree`, which ties the
  // student to the same playing state and position.
  switch (phase) {
    case 13: return every(teacher, [](const scene::video::State& v) { return v.playing; });
    case 14: return every(teacher, [](const scene::video::State& v) { return v.playing && v.position >= kWatchedSeconds; });
    case 15: return every(teacher, [](const scene::video::State& v) { return !v.playing && v.position >= kWatchedSeconds; });
    default: return true;
  }
}

bool teacher_page_reached(std::uint64_t phase, const scene::web::State& page) {
  switch (phase) {
    // Phases 16 and 18 differ in `interactive`, which must be on in the first and off in the
    // second. Phase 18 also wants a second frame, so a page that drew only once does not pass.
    case 16: return page.frames > 0 && page.nonblank && page.interactive;
    case 17: return page.frames > 0 && page.nonblank && page.title == kWorkedPageTitle;
    case 18: return page.frames >= 2 && page.nonblank && !page.interactive;
    default: return page.frames > 0 && page.nonblank;
  }
}

// The student's pages draw and never show what the teacher did on them.
bool webs_agree(std::uint64_t phase, const WebStates& teacher, const WebStates& student) {
  if (teacher.size() != student.size()) return false;
  if (!every(teacher, [&](const scene::web::State& page) { return teacher_page_reached(phase, page); })) return false;
  return every(student, [](const scene::web::State& page) {
    return page.frames > 0 && page.nonblank && page.title != kWorkedPageTitle;
  });
}

// The pointer leads into the sample and is good only while that sample lives. Null stands for no
// deck state, a first state that is not an object, or one without "data"; callers take it as not
// reached.
const ordered_json* first_deck_data(const BoardSample& side) {
  if (side.deck_states.empty() || !side.deck_states.front().is_object()) return nullptr;
  auto found = side.deck_states.front().find("data");
  return found == side.deck_states.front().end() ? nullptr : &*found;
}

bool deck_member_is(const BoardSample& side, const char* key, const ordered_json& wanted) {
  const ordered_json* data = first_deck_data(side);
  if (data == nullptr || !data->is_object()) return false;
  auto found = data->find(key);
  return found != data->end() && *found == wanted;
}

bool deck_page_is(const BoardSample& side, std::uint64_t page) {
  const ordered_json* data = first_deck_data(side);
  // The whole data is compared, not only the page: for page 2, {"page":2,"step":[]} passes, while
  // the same page with a step still in the array fails.
  return data != nullptr && *data == deck_page_data(page);
}

bool first_file_fits(const BoardSample& teacher, const PhaseRules& rules) {
  auto file = std::ranges::find_if(teacher.projection, [](const scene_replica::Window& window) {
    return std::holds_alternative<scene_replica::Asset>(window.resource);
  });
  // Without a file window the search ends at `end()` and the phase is not reached; that test must
  // come before `file` is dereferenced.
  return file != teacher.projection.end() && placement_fits(file->placement, rules.area, rules.deck);
}

bool decks_reach(const BoardSample& teacher, const PhaseRules& rules) {
  switch (rules.phase) {
    case 60: return teacher.decks.size() == 1 && first_file_fits(teacher, rules);
    case 61: return deck_member_is(teacher, "step", 1);
    case 62: return !teacher.decks.empty() && teacher.decks.front().controller.has_value();
    case 63: return deck_member_is(teacher, "picked", ordered_json::array({"脑"}));
    case 65: return deck_page_is(teacher, 2);
    case 66: return deck_page_is(teacher, 3);
    // A phase without a deck rule of its own, 64 among them, still needs equal decks and deck
    // states from `phase_converged`.
    default: return true;
  }
}

// Two more files than the student had, each loaded on both sides.
bool files_shared(const BoardSample& teacher, const BoardSample& student, std::uint64_t before) {
  // With 3 materials before, both sides must hold exactly 5 and have all 5 loaded; a sixth fails
  // as surely as a missing one.
  return teacher.files.materials == before + 2 && teacher.files.materials == student.files.materials &&
         teacher.files.loaded == teacher.files.materials && student.files.loaded == student.files.materials;
}

// Same windows in the same order and places; labels are the side's own.
bool same_projection(const std::vector<scene_replica::Window>& teacher, const std::vector<scene_replica::Window>& student) {
  return std::ranges::equal(teacher, student, [](const scene_replica::Window& a, const scene_replica::Window& b) {
    return a.id == b.id && a.resource == b.resource && a.placement == b.placement;
  });
}

}  // namespace

ordered_json deck_page_data(std::uint64_t page) { return ordered_json{{"page", page}, {"step", ordered_json::array()}}; }

bool videos_agree(const VideoStates& teacher, const VideoStates& student, double slack) {
  if (teacher.size() != student.size()) return false;
  // Equal sizes and each teacher id found on the student's side together mean the same set of ids.
  // The slack itself is outside the range: with 0.5, positions 10.0 and 10.25 agree, 10.0 and 10.5
  // do not.
  return std::ranges::all_of(teacher, [&](const auto& entry) {
    auto other = student.find(entry.first);
    if (other == student.end()) return false;
    const scene::video::State& mine = entry.second;
    const scene::video::State& theirs = other->second;
    return !mine.seeking && !theirs.seeking && mine.playing == theirs.playing &&
           std::abs(mine.position - theirs.position) < slack;
  });
}

bool placement_fits(const scene_replica::Placement& placement, const quro_core::scene::model::Frame& area, bool deck) {
  const float aspect = deck ? kSlideAspect : kPictureAspect;
  // Written as "not less than" so that a NaN, as from a placement of 0 by 0, is turned away too.
  if (!(std::abs(placement.width / placement.height - aspect) < kAspectSlack)) return false;
  // The largest fit is bound by the area's width or by its height. In an area of 1600 by 900, a
  // 4:3 picture gets min(1600, 1200) = 1200, while a 16:9 slide gets the full 1600.
  if (!(std::abs(placement.width - std::min(area.size.x, aspect * area.size.y)) < kWidthSlack)) return false;
  const quro_core::scene::model::Frame frame{{placement.x, placement.y}, {placement.width, placement.height}};
  const auto overlap = quro_core::scene::model::Frame::intersection(frame, area);
  // The slack ends here: the overlap must equal the placement exactly, so a placement even
  // slightly over an edge fails.
  return overlap && placement.x >= area.position.x && placement.y >= area.position.y &&
         overlap->size.x == placement.width && overlap->size.y == placement.height;
}

bool phase_converged(const BoardSample& teacher, const BoardSample& student, const PhaseRules& rules) {
  const bool videos = videos_agree(teacher.videos, student.videos, kPhaseVideoSlack) && videos_reach(rules.phase, teacher.videos);
  bool webs = webs_agree(rules.phase, teacher.webs, student.webs);
  // The PDF phases show a reader; every phase, a reader or not, must show
  // the same ones on both sides, the same file materials loaded and the
  // same page states of the courseware.
  if (rules.phase >= 19 && rules.phase <= 30) webs = webs && !teacher.pdf_views.empty();
  if (teacher.pdf_views != student.pdf_views || teacher.files != student.files) return false;
  if (teacher.decks != student.decks || teacher.deck_states != student.deck_states || !decks_reach(teacher, rules)) {
    return false;
  }
  if (rules.phase == 50 && !files_shared(teacher, student, rules.file_count)) return false;
  // The revision must have moved past the floor: with a floor of 12, the teacher needs 13 or more,
  // and the next test holds the student to the same number.
  if (rules.revision_floor && teacher.revision <= *rules.revision_floor) return false;
  if (teacher.revision != student.revision || !videos || !webs) return false;
  if (!teacher.ready || !student.ready) return false;
  if (!same_projection(teacher.projection, student.projection)) return false;
  if (teacher.pdf_pages != student.pdf_pages) return false;
  // Equal data is not enough; the student's board must have painted at least once.
  if (student.paints == 0) return false;
  return teacher.strokes == student.strokes;
}

bool rejoin_converged(const BoardSample& teacher, const BoardSample& student) {
  // Revision, projection, web pages and decks are not compared here, so a caller that needs the
  // deck must check it separately, as `deck_restored` does.
  if (!videos_agree(teacher.videos, student.videos, kRejoinVideoSlack) || !student.ready) return false;
  return student.pdf_views == teacher.pdf_views && student.pdf_pages == teacher.pdf_pages && student.strokes == teacher.strokes;
}

FirstPlacements first_placements(const std::vector<scene_replica::Window>& teacher,
                                 const std::vector<scene_replica::Window>& student) {
  FirstPlacements first;
  if (!teacher.empty()) first.teacher = teacher.front().placement;
  if (!student.empty()) first.student = student.front().placement;
  return first;
}

std::string placement_text(const std::optional<scene_replica::Placement>& placement) {
  if (!placement) return "none";
  return fmt::format("Placement {{ x: {}, y: {}, width: {}, height: {}, z_index: {} }}", placement->x, placement->y,
                     placement->width, placement->height, placement->z_index);
}

}  // namespace workspace::product::product_check
