// A presentation's deck on the teacher's board: the pointer that must
// still reach the window after a click went into the page, a pen stroke
// drawn over the live page (the ink above it, the page untouched), the
// deck window narrowed from its right edge for both sides and still
// opaque, the reward and device check seen by the student, and the deck a
// rejoined student must restore.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "checks/harness/shot.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/class_check.h"
#include "checks/product/product_check/convergence.h"
#include "checks/room/board_check.h"
#include "native/web/kelu_web.h"
#include "scene/web/picture.h"

namespace workspace::product::product_check {
namespace {

using quro_core::model::XY;

// These limits count polls, not time: each poll waits `kPoll` first, so the longest wait is about
// the count times `kPoll`.
constexpr int kHoverPolls = 20;
constexpr int kStrokePolls = 40;
constexpr int kNarrowPolls = 100;
constexpr int kDeckRewardPolls = 200;
constexpr int kRewardFrames = 30;
constexpr int kRejoinFrames = 40;
// Puts the hover target just right of the deck's page, outside it, where the window and not the
// page should see the pointer.
constexpr float kHoverPastEdge = 2;
constexpr std::chrono::milliseconds kSettleBeforeSeeThrough{200};

std::string point_text(XY p) { return fmt::format("({}, {})", p.x, p.y); }

std::string colour_text(const std::optional<scene::web::Rgb>& colour) {
  if (!colour) return "none";
  return fmt::format("#{:02x}{:02x}{:02x}", (*colour)[0], (*colour)[1], (*colour)[2]);
}

// The point of the teacher's deck at fractions (fx, fy) of its page.
Result<XY> deck_point(Walk& walk, const Room& teacher, float fx, float fy) {
  // Two failures are kept apart: the step on the root may fail, or it may succeed and find no
  // courseware, which gives an empty optional. Fractions run from 0 to 1, so (1, 0.5) is the
  // middle of the right edge.
  QURO_TRY(const std::optional<XY> point, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    return teacher.read(cx.app()).smoke_courseware_at(fx, fy, cx.app());
  }));
  if (!point) return quro_core::fail("the courseware point is missing");
  return *point;
}

// A press (a click without a drag) or drag through the platform's queue.
Result<void> native_press(Walk& walk, XY at, XY by) {
  // `by` is an offset from `at`, not the end point. `try_step` wraps the body's own result in
  // another, so both layers are opened below: first whether the step ran, then what the body
  // returned.
  auto pressed = checks::try_step(walk.app, walk.window, [&](toolkit::Window& window, toolkit::App&) -> Result<void> {
    if (window.platform_window() == nullptr) return quro_core::fail("Unsupported desktop platform");
    kelu_web_press(&window, at.x, at.y, by.x, by.y);
    return quro_core::ok();
  });
  if (!pressed) return quro_core::fail(pressed.error());
  return *pressed;
}

Result<void> native_hover(Walk& walk, XY at) {
  auto hovered = checks::try_step(walk.app, walk.window, [&](toolkit::Window& window, toolkit::App&) -> Result<void> {
    if (window.platform_window() == nullptr) return quro_core::fail("Unsupported desktop platform");
    kelu_web_hover(&window, at.x, at.y);
    return quro_core::ok();
  });
  if (!hovered) return quro_core::fail(hovered.error());
  return *hovered;
}

// Gives back whatever `body` returns inside one `Result`, failed when the step could not run. The
// body must return a value, and one that is itself a `Result` would stay nested, which is why the
// native press and hover unwrap theirs by hand.
template <class F>
auto on_window(Walk& walk, F&& body) {
  using R = std::invoke_result_t<F, toolkit::Window&>;
  auto done = checks::try_step(walk.app, walk.window, [&](toolkit::Window& window, toolkit::App&) { return body(window); });
  if (!done) return Result<R>(quro_core::fail(done.error()));
  return Result<R>(std::move(*done));
}

// Both counts are read in one step, so they describe the same moment. The cloud is read without a
// test, so the room must already have one.
InkCount ink_count(const Room& teacher, toolkit::App& app) {
  const room::RoomView& view = teacher.read(app);
  return {view.record().cloud.read(app).ink_smoke_state(app).size(), room::board_check::board_of(view, app).web_pointers};
}

// `colour` is optional: a caller that needs the pen's colour passes a place for it, which is
// filled before this returns; the others leave it null.
Result<void> set_tool(Walk& walk, const Room& room, quro_core::model::Tool tool, std::uint32_t* colour = nullptr) {
  return on_room(walk, room, [&](room::RoomView& view, room::RoomView::Context& cx) {
    const std::uint32_t pen = view.smoke_set_tool(static_cast<std::uint8_t>(tool), cx);
    if (colour != nullptr) *colour = pen;
  });
}

// Proves two things with one drag: the ink reaches the board and is visible over the live page,
// and the page gets no press from it. The counts are taken after the tool is set and before the
// drag, so earlier strokes and presses do not matter.
toolkit::Task<Result<void>> pen_over_page(ClassPair& pair) {
  Walk& walk = *pair.walk;
  const Room& teacher = pair.live.teacher;
  std::uint32_t pen = 0;
  CHECK_TRY_VOID(show_room(walk, teacher));
  CHECK_TRY_VOID(set_tool(walk, teacher, quro_core::model::Tool::Pen, &pen));
  // The page gives up the pointer when the board is drawn with the pen.
  co_await frames(walk, 2);
  // Both points share the height 0.4, so the stroke is level and its middle lies on it. On a page
  // 1000 wide whose left edge is at 100, it runs from 400 to 700 and the pixel is read at 550.
  CHECK_TRY(const XY start, deck_point(walk, teacher, 0.3F, 0.4F));
  CHECK_TRY(const XY end, deck_point(walk, teacher, 0.6F, 0.4F));
  CHECK_TRY(const InkCount before, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) { return ink_count(teacher, cx.app()); }));
  CHECK_TRY_VOID(native_press(walk, start, {end.x - start.x, end.y - start.y}));
  const XY middle{(start.x + end.x) / 2, (start.y + end.y) / 2};
  // With 4 strokes and 7 page presses before, only (5, 7) is right: (4, 8) would mean the page
  // took the drag, and (6, 7) that it drew twice.
  const InkCount wanted{before.strokes + 1, before.presses};
  InkCount seen;
  std::optional<scene::web::Rgb> colour;
  for (int poll = 0; poll < kStrokePolls; ++poll) {
    co_await walk.app.timer(kPoll);
    (void)checks::frame(walk.app, walk.window);
    CHECK_TRY(seen, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) { return ink_count(teacher, cx.app()); }));
    CHECK_TRY(colour, on_window(walk, [&](toolkit::Window& window) { return scene::web::pixel(window, middle.x, middle.y); }));
    // Both must hold in the same poll, since a stroke can be counted before it is seen on screen.
    // When the polls run out, the last values read are what the tests below judge and report.
    if (seen == wanted && colour_near(colour, pen)) break;
  }
  // Taken before the verdicts, so that a failing run leaves its picture too.
  if (const char* folder = std::getenv("KELU_UI_SHOT_DIR"); folder != nullptr) {
    (void)checks::shot(walk.app, walk.window, fmt::format("{}/pptx-teacher-ink.png", folder), false);
  }
  if (!(seen == wanted)) {
    co_return quro_core::fail(checks::comparison_failure("==", "a pen drag over the deck draws one stroke and leaves the page alone",
                                                         ink_count_text(seen), ink_count_text(wanted)));
  }
  if (!colour_near(colour, pen)) {
    // The pen holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and each cast keeps
    // the low byte: 0x1E90FF gives 1E, 90 and FF.
    const scene::web::Rgb want{static_cast<std::uint8_t>(pen >> 16), static_cast<std::uint8_t>(pen >> 8),
                               static_cast<std::uint8_t>(pen)};
    co_return quro_core::fail(fmt::format("the stroke from {} to {} shows above the live page: saw {}, want {}",
                                          point_text(start), point_text(end), colour_text(colour), colour_text(want)));
  }
  // The pen must be put away before `narrow_deck`, whose drag has to take hold of the window's
  // edge and not draw.
  CHECK_TRY_VOID(set_tool(walk, teacher, quro_core::model::Tool::Select));
  checks::say("COURSEWARE_INK_OK above_page=true");
  co_return quro_core::ok();
}

// The deck's width in window pixels on the teacher's board, and whether
// the student's copy of the deck window has the teacher's frame.
struct DeckWidth {
  // Distance between the page's left and right edges at half height.
  float width = 0;
  // True only when the two display lists match in full, by `layouts_agree`.
  bool same = false;
  bool ready = false;  // both rooms
};

// None without a deck on the teacher's board.
Result<std::optional<DeckWidth>> deck_width(Walk& walk, const ClassPair& pair) {
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) -> std::optional<DeckWidth> {
    toolkit::App& app = cx.app();
    // The student is asked only once the teacher is ready.
    const bool ready = pair.live.teacher.update(app, [&](room::RoomView& view, auto&) { return view.smoke_ready(app); }) &&
                       pair.student.update(app, [&](room::RoomView& view, auto&) { return view.smoke_ready(app); });
    const room::RoomView& teacher = pair.live.teacher.read(app);
    const auto left = teacher.smoke_courseware_at(0, 0.5F, app);
    const auto right = teacher.smoke_courseware_at(1, 0.5F, app);
    // An empty optional is not a failed step: `narrow_deck` fails on it before the drag but lets
    // it pass during the polls.
    if (!left || !right) return std::nullopt;
    // The whole layout must have reached the student, not only the deck's
    // own window: a narrowing that moved or dropped another window on one
    // side is not in sync.
    const bool same = layouts_agree(room::board_check::display_list(teacher, app),
                                    room::board_check::display_list(pair.student.read(app), app));
    return DeckWidth{right->x - left->x, same, ready};
  });
}

// Drags the deck's right edge to the left, then waits until the teacher's width, the student's
// layout and the readiness of both rooms all hold at once. Only then is the window tested for
// places where the desktop shows through.
toolkit::Task<Result<void>> narrow_deck(ClassPair& pair) {
  Walk& walk = *pair.walk;
  const Room& teacher = pair.live.teacher;
  // The deck selected, so its window offers its edges.
  CHECK_TRY_VOID(on_room(walk, teacher, [](room::RoomView& view, room::RoomView::Context& cx) { view.smoke_show_courseware(cx); }));
  co_await frames(walk, 2);
  CHECK_TRY(const XY edge, deck_point(walk, teacher, 1, 0.5F));
  CHECK_TRY(const std::optional<DeckWidth> first, deck_width(walk, pair));
  if (!first) co_return quro_core::fail("the deck window is missing");
  const float before = first->width;
  // The negative offset pulls the right edge inward; the amount must stay the one `narrowed`
  // expects.
  CHECK_TRY_VOID(native_press(walk, edge, {-kNarrowBy, 0}));
  // Starts as the width before the drag, so that if no later poll finds the deck the failure names
  // an unchanged width.
  DeckWidth now = *first;
  for (int poll = 0; poll < kNarrowPolls; ++poll) {
    co_await walk.app.timer(kPoll);
    // A room places its ink only where it is drawn, and is not ready before.
    for (const Room* side : {static_cast<const Room*>(&pair.student), &teacher}) {
      // The teacher is shown second, so its board is the one left on screen for the next drag-free
      // reads: the see-through count and the picture after the loop.
      CHECK_TRY_VOID(show_room(walk, *side));
      (void)checks::frame(walk.app, walk.window);
    }
    CHECK_TRY(const std::optional<DeckWidth> seen, deck_width(walk, pair));
    // A poll that finds no deck is skipped, and `now` keeps the last width seen.
    if (!seen) continue;
    now = *seen;
    if (now.ready && narrowed(before, now.width) && now.same) break;
  }
  // The width is judged before the sync, so a drag that did nothing is reported as that and not as
  // a student who fell behind.
  if (!narrowed(before, now.width)) {
    co_return quro_core::fail(fmt::format("the right edge did not narrow the deck window: {} -> {}", before, now.width));
  }
  if (!now.same || !now.ready) co_return quro_core::fail("the narrowed deck window did not reach the student");
  co_await walk.app.timer(kSettleBeforeSeeThrough);
  // None means that no count was had, and `opaque` refuses it just as it refuses a count above
  // zero.
  CHECK_TRY(const std::optional<std::uint64_t> through,
            on_window(walk, [](toolkit::Window& window) { return scene::web::see_through(window); }));
  if (const char* folder = std::getenv("KELU_UI_SHOT_DIR"); folder != nullptr) {
    (void)checks::shot(walk.app, walk.window, fmt::format("{}/pptx-teacher-narrow.png", folder), false);
  }
  if (!opaque(through)) {
    co_return quro_core::fail(checks::comparison_failure("==", "the narrowed deck window lets the desktop show through",
                                                         through ? fmt::format("Some({})", *through) : "None", "Some(0)"));
  }
  checks::say("COURSEWARE_WINDOW_OK narrow=true opaque=true");
  co_return quro_core::ok();
}

// A picture that cannot be saved is only reported in the printed line; it does not fail the phase.
// `folder` and `name` are not copied into the task, so they must outlive it, as they do when the
// caller awaits it at once.
toolkit::Task<void> deck_shot(Walk& walk, const std::string& folder, std::string_view name) {
  const std::string path = fmt::format("{}/{}.png", folder, name);
  const bool saved = checks::shot(walk.app, walk.window, path, false);
  checks::say(fmt::format("COURSEWARE_SHOT {} {}", saved ? "ok" : "failed", path));
  co_return;
}

Result<void> student_device_check(Walk& walk, const Room& student, bool shown) {
  return on_room(walk, student, [shown](room::RoomView& view, room::RoomView::Context& cx) {
    if (shown) {
      view.open_device_check();
    } else {
      view.close_device_check();
    }
    // Opening and closing take no context, so the redraw is asked for here.
    cx.notify();
  });
}

// Sends a reward from the teacher and takes the student's picture once the star has come, then
// another with the device check open. The student's room is shown first because the pictures are
// of the product window as it stands.
toolkit::Task<Result<void>> reward_pictures(ClassPair& pair, const std::string& folder) {
  Walk& walk = *pair.walk;
  CHECK_TRY_VOID(show_room(walk, pair.student));
  co_await frames(walk, kRewardFrames);
  // The student's stars are counted in the same step that sends the reward, which gives the polls
  // below a base: any higher count is taken as the arrival.
  CHECK_TRY(const std::uint64_t stars, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    pair.live.teacher.update(cx.app(), [](room::RoomView& view, room::RoomView::Context& inner) { view.smoke_reward(inner); });
    return pair.student.read(cx.app()).smoke_stars();
  }));
  bool arrived = false;
  for (int poll = 0; poll < kDeckRewardPolls && !arrived; ++poll) {
    co_await walk.app.timer(kPoll);
    CHECK_TRY(arrived, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
      return pair.student.read(cx.app()).smoke_stars() > stars;
    }));
  }
  if (!arrived) co_return quro_core::fail("reward did not reach the student");
  co_await frames(walk, 6);
  co_await deck_shot(walk, folder, "pptx-student-reward");
  CHECK_TRY_VOID(student_device_check(walk, pair.student, true));
  co_await frames(walk, 20);
  co_await deck_shot(walk, folder, "pptx-device-check");
  // Closed again, so the device check does not cover the student's room in whatever runs next.
  CHECK_TRY_VOID(student_device_check(walk, pair.student, false));
  co_return quro_core::ok();
}

}  // namespace

bool pointer_reached(toolkit::Point seen, XY target) {
  // Each axis may be off by less than one: for a target of (500, 300), (500.5, 299.5) passes and
  // (501, 300) does not.
  return std::abs(seen.x - target.x) < 1 && std::abs(seen.y - target.y) < 1;
}

bool colour_near(const std::optional<scene::web::Rgb>& seen, std::uint32_t pen) {
  if (!seen) return false;
  for (int channel = 0; channel < 3; ++channel) {
    // The shift is 16, 8, then 0 for red, green and blue, so 0x1E90FF is compared as 30, 144 and
    // 255. Each channel must be within `kColourSlack`, that value included; bits above the lowest
    // 24 are ignored.
    const int want = static_cast<int>((pen >> (16 - 8 * channel)) & 0xFF);
    if (std::abs(static_cast<int>((*seen)[channel]) - want) > kColourSlack) return false;
  }
  return true;
}

// The change must match the drag, not merely be a loss of width. If `kNarrowBy` were 100, a deck
// of 900 would pass at 800.5 but not at 801, nor at 700.
bool narrowed(float before, float after) { return std::abs(after - (before - kNarrowBy)) < 1; }

// An empty optional compares unequal to 0, so a missing count is not taken for an opaque window.
bool opaque(const std::optional<std::uint64_t>& see_through) { return see_through == 0U; }

bool layouts_agree(const room::board_check::DisplayList& mine, const room::board_check::DisplayList& theirs) {
  // Order counts as well as content: the same windows listed in another order do not agree, nor do
  // lists of different length.
  return std::ranges::equal(mine, theirs, [](const auto& a, const auto& b) { return a.id == b.id && a.placement == b.placement; });
}

std::string ink_count_text(const InkCount& count) { return fmt::format("({}, {})", count.strokes, count.presses); }

Result<void> deck_restored(const std::vector<nlohmann::ordered_json>& states,
                           const std::vector<cloud_scene::smoke::Deck>& decks) {
  // Stays a JSON null when there is no state or no "data"; that differs from the wanted page, and
  // the failure then prints it as null.
  nlohmann::ordered_json data;
  if (!states.empty() && states.front().is_object()) {
    if (auto found = states.front().find("data"); found != states.front().end()) data = *found;
  }
  // `deck_page_data` also asks for an empty "step", so page 3 with animation steps already taken
  // is not accepted.
  const nlohmann::ordered_json wanted = deck_page_data(3);
  if (data != wanted) {
    return quro_core::fail(
        checks::comparison_failure("==", "rejoined deck did not restore page 3", data.dump(), wanted.dump()));
  }
  // The right data is not enough: the deck must also show a state, and its hash must be the deck's
  // own. The order of the tests keeps an empty list or an empty `shown` from being read.
  if (decks.empty() || !decks.front().shown || *decks.front().shown != decks.front().hash) {
    return quro_core::fail("rejoined deck shows another state");
  }
  return quro_core::ok();
}

// Needs a click to have gone into the page beforehand; `courseware_extras` runs it right after
// `menu_page_click`. It moves the pointer just past the deck's right edge and polls the window's
// own pointer position, which would stay at its old place if the page still held the pointer.
toolkit::Task<Result<void>> page_focus_hover(ClassPair& pair) {
  Walk& walk = *pair.walk;
  CHECK_TRY(const XY edge, deck_point(walk, pair.live.teacher, 1, 0.5F));
  const XY target{edge.x + kHoverPastEdge, edge.y};
  CHECK_TRY_VOID(native_hover(walk, target));
  toolkit::Point seen;
  for (int poll = 0; poll < kHoverPolls; ++poll) {
    co_await walk.app.timer(kPoll);
    CHECK_TRY(seen, on_window(walk, [](toolkit::Window& window) { return window.pointer_position(); }));
    if (pointer_reached(seen, target)) {
      checks::say("PAGE_FOCUS_HOVER_OK");
      co_return quro_core::ok();
    }
  }
  co_return quro_core::fail(fmt::format(
      "the window missed the pointer moving to the deck window's edge after a click in the page: saw {}, want {}",
      point_text({seen.x, seen.y}), point_text(target)));
}

// The first failure ends the run. The order matters: `pen_over_page` leaves the select tool set,
// which `narrow_deck` relies on. Without a picture folder the reward and the device check are not
// run at all.
toolkit::Task<Result<void>> deck_window_checks(ClassPair& pair, const BoardPlan& plan) {
  CHECK_AWAIT(pen_over_page(pair));
  CHECK_AWAIT(narrow_deck(pair));
  if (plan.shot_folder) CHECK_AWAIT(reward_pictures(pair, *plan.shot_folder));
  co_return quro_core::ok();
}

// `pair.student` must already be the rejoined room. Its deck is judged from the stored states
// before anything is shown, so the picture is only taken of a deck that passed.
toolkit::Task<Result<void>> rejoined_deck(ClassPair& pair, const BoardPlan& plan) {
  Walk& walk = *pair.walk;
  CHECK_TRY_VOID(on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    const cloud_scene::CloudScene& scene = pair.student.read(cx.app()).record().cloud.read(cx.app());
    return deck_restored(scene.smoke_courseware_states(), scene.smoke_courseware());
  }));
  if (plan.shot_folder) {
    CHECK_TRY_VOID(show_room(walk, pair.student));
    CHECK_TRY_VOID(on_room(walk, pair.student, [](room::RoomView& view, room::RoomView::Context& cx) {
      view.smoke_show_courseware(cx);
    }));
    co_await frames(walk, kRejoinFrames);
    co_await deck_shot(walk, *plan.shot_folder, "pptx-student-rejoined-page3");
  }
  checks::say("PPTX_REJOIN_OK page=3");
  co_return quro_core::ok();
}

}  // namespace workspace::product::product_check
