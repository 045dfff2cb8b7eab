// The numbered board phases: for each number of the plan one side performs
// the scripted step, both copies of the class must then agree, the
// phase's extras run and its line is printed. Phase 4 first drops the
// student and brings a new student room in, which must restore the board.
// The summary lines follow the last phase.
#include <fmt/format.h>

#include <algorithm>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/class_check.h"
#include "checks/product/product_check/convergence.h"
#include "checks/room/board_check.h"
#include "native/web/kelu_web.h"
#include "scene/stage.h"
#include "workspace/cloud_scene/share.h"

namespace workspace::product::product_check {

namespace {

using quro_core::control::materials::LessonStage;

constexpr int kConvergePolls = 300;
constexpr int kRejoinPolls = 200;
constexpr std::chrono::seconds kRevisionPause{20};
// The material area's free view pixels above and below, as the cloud scene
// inserts materials.
constexpr float kAreaTop = 28;
constexpr float kAreaBottom = 32;

// The codes the student's room performs as well, before the teacher's.
bool student_performs(std::uint64_t phase) {
  return phase == 19 || phase == 21 || phase == 24 || phase == 26 || phase == 28 || phase == 63;
}

BoardSample sample_of(room::RoomView& view, toolkit::App& app) {
  BoardSample side;
  side.ready = view.smoke_ready(app);
  const cloud_scene::CloudScene& scene = view.record().cloud.read(app);
  const scene::Board& board = room::board_check::board_of(view, app);
  side.revision = scene.replica.revision;
  side.projection = scene.replica.projection();
  side.videos = board.shared_video_states();
  side.webs = board.web_states();
  side.pdf_views = scene.smoke_pdf_views(app);
  side.pdf_pages = scene.smoke_pdf_state(app);
  side.decks = scene.smoke_courseware();
  side.deck_states = scene.smoke_courseware_states();
  side.files = scene.smoke_files();
  side.strokes = scene.ink_smoke_state(app);
  side.paints = board.paint_count;
  return side;
}

struct Samples {
  BoardSample teacher;
  BoardSample student;
  quro_core::scene::model::Frame area;
};

Result<void> show_and_draw(Walk& walk, const Room& room) {
  QURO_TRY_VOID(show_room(walk, room));
  if (!checks::frame(walk.app, walk.window)) return quro_core::fail("window not found");
  return quro_core::ok();
}

Result<Samples> samples(Walk& walk, const ClassPair& pair) {
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    toolkit::App& app = cx.app();
    Samples read;
    read.teacher = pair.live.teacher.update(app, [&](room::RoomView& view, auto&) { return sample_of(view, app); });
    read.student = pair.student.update(app, [&](room::RoomView& view, auto&) { return sample_of(view, app); });
    read.area = quro_core::scene::stage::material_area(room::board_check::board_of(pair.live.teacher.read(app), app).model,
                                                       kAreaTop, kAreaBottom);
    return read;
  });
}

Result<void> step_on(Walk& walk, const Room& room, std::uint32_t code) {
  return on_room(walk, room, [code](room::RoomView& view, room::RoomView::Context& cx) { view.smoke_step(code, cx); });
}

// A real click at the middle of the teacher's first courseware page.
Result<void> press_deck(Walk& walk, const Room& teacher) {
  QURO_TRY(const std::optional<quro_core::model::XY> point,
           on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
             return teacher.read(cx.app()).smoke_courseware_at(0.5F, 0.5F, cx.app());
           }));
  if (!point) return quro_core::fail("the courseware point is missing");
  auto pressed = checks::try_step(walk.app, walk.window, [&](toolkit::Window& window, toolkit::App&) -> Result<void> {
    if (window.platform_window() == nullptr) return quro_core::fail("Unsupported desktop platform");
    kelu_web_press(&window, point->x, point->y, 0, 0);
    return quro_core::ok();
  });
  if (!pressed) return quro_core::fail(pressed.error());
  return *pressed;
}

// Polls until `met` holds for what the two sides show; false when it never
// did.
toolkit::Task<Result<bool>> sides_show(ClassPair& pair, bool (*met)(const Samples&)) {
  Walk& walk = *pair.walk;
  for (int poll = 0; poll < kConvergePolls; ++poll) {
    CHECK_TRY_VOID(show_and_draw(walk, pair.live.teacher));
    CHECK_TRY_VOID(show_and_draw(walk, pair.student));
    CHECK_TRY(const Samples read, samples(walk, pair));
    if (met(read)) co_return true;
    co_await walk.app.timer(kPoll);
  }
  co_return false;
}

bool every_video(const VideoStates& videos, bool (*rule)(const scene::video::State&)) {
  return !videos.empty() && std::ranges::all_of(videos, [&](const auto& entry) { return rule(entry.second); });
}

// A video's controls do nothing before it has loaded, for this check as
// for a user: the presses of phases 13 to 15 wait until the teacher's
// videos can play. Phase 14 must still find them playing after its seek,
// but the phases before leave a video wherever their own pace stopped it,
// under load a second before its end; so phase 13 first takes the videos
// back to their start, on both sides, as a teacher would drag the bar.
toolkit::Task<Result<void>> videos_ready(ClassPair& pair, std::uint64_t phase) {
  CHECK_TRY(const bool loaded, co_await sides_show(pair, [](const Samples& read) {
    return every_video(read.teacher.videos, [](const scene::video::State& v) { return v.ready; });
  }));
  if (!loaded) co_return quro_core::fail(fmt::format("the teacher's videos did not load before phase {}", phase));
  if (phase != 13) co_return quro_core::ok();
  CHECK_TRY_VOID(on_room(*pair.walk, pair.live.teacher, [](room::RoomView& view, room::RoomView::Context& cx) {
    room::board_check::board_entity(view, cx.app()).update(cx.app(), [](scene::Board& board, toolkit::Context<scene::Board>& bcx) {
      for (const auto& [id, state] : board.shared_video_states()) board.video_action(id, scene::video::Seek, 0, bcx);
    });
  }));
  CHECK_TRY(const bool rewound, co_await sides_show(pair, [](const Samples& read) {
    return videos_agree(read.teacher.videos, read.student.videos, kPhaseVideoSlack) &&
           every_video(read.teacher.videos, [](const scene::video::State& v) { return v.position < kPhaseVideoSlack; });
  }));
  if (!rewound) co_return quro_core::fail("the videos did not go back to their start before phase 13");
  co_return quro_core::ok();
}

toolkit::Task<Result<void>> perform(ClassPair& pair, const BoardPlan& plan, PhaseState& state) {
  Walk& walk = *pair.walk;
  const Room& teacher = pair.live.teacher;
  CHECK_TRY_VOID(show_and_draw(walk, teacher));
  if (state.menu) {
    CHECK_TRY_VOID(step_on(walk, teacher, 104));
    CHECK_TRY(const bool open, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
      return teacher.read(cx.app()).smoke_menu_open(cx.app());
    }));
    if (!open) co_return quro_core::fail("assertion failed: teacher.read(cx).smoke_menu_open(cx)");
    if (plan.presentation) {
      (void)checks::frame(walk.app, walk.window);
      CHECK_TRY_VOID(press_deck(walk, teacher));
    }
  }
  const auto code = static_cast<std::uint32_t>(state.phase);
  // The student's codes go to the teacher too: most act on one side only
  // (21 turns the teacher's PDF back), and the other side's is a no-op.
  if (student_performs(state.phase)) CHECK_TRY_VOID(step_on(walk, pair.student, code));
  if (state.phase == 50) {
    CHECK_TRY(state.file_count, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
      return teacher.read(cx.app()).record().cloud.read(cx.app()).smoke_files().materials;
    }));
  }
  if (state.phase >= 13 && state.phase <= 15) CHECK_AWAIT(videos_ready(pair, state.phase));
  CHECK_TRY_VOID(step_on(walk, teacher, code));
  if (state.phase == 3 && checks::process_environment()("KELU_PDF_SCENE_TEST")) CHECK_TRY_VOID(step_on(walk, teacher, 7));
  co_return quro_core::ok();
}

// The videos of a side as the failure of a phase names them.
std::string video_text(const VideoStates& videos) {
  std::string text;
  for (const auto& [id, video] : videos) {
    text += fmt::format(" [ready={} playing={} seeking={} position={:.2f}]", video.ready, video.playing, video.seeking,
                        video.position);
  }
  return text.empty() ? " none" : text;
}

toolkit::Task<Result<void>> converge(ClassPair& pair, const BoardPlan& plan, const PhaseState& state) {
  Walk& walk = *pair.walk;
  Samples last;
  for (int poll = 0; poll < kConvergePolls; ++poll) {
    co_await walk.app.timer(kPoll);
    CHECK_TRY_VOID(show_and_draw(walk, pair.live.teacher));
    CHECK_TRY_VOID(show_and_draw(walk, pair.student));
    CHECK_TRY(last, samples(walk, pair));
    const PhaseRules rules{state.phase, plan.presentation, state.file_count, state.revision_floor, last.area};
    if (phase_converged(last.teacher, last.student, rules)) co_return quro_core::ok();
  }
  co_return quro_core::fail(fmt::format("cloud scene UI phase {} did not converge; videos: teacher{}, student{}", state.phase,
                                        video_text(last.teacher.videos), video_text(last.student.videos)));
}

// --- The student's rejoin ---------------------------------------------------------

toolkit::Task<Result<void>> rejoin(ClassPair& pair, const BoardPlan& plan) {
  Walk& walk = *pair.walk;
  CHECK_TRY_VOID(on_room(walk, pair.student, [](room::RoomView& view, room::RoomView::Context&) { view.drop_connection(); }));
  CHECK_TRY_VOID(show_room(walk, pair.live.teacher));
  auto entry = walk.app.background_spawn([seat = pair.seat] { return reenter_as_student(seat); });
  Result<quro_core::control::room::Connection> connection = co_await std::move(entry);
  if (!connection) co_return quro_core::fail(connection.error());
  CHECK_TRY(Room student, open_student_room(walk, pair.live, std::move(*connection), std::string(kRejoinedRoomTitle)));
  pair.student = std::move(student);
  CHECK_TRY_VOID(pair_rooms(walk, pair.live.teacher, pair.student));

  CHECK_TRY(const FirstPlacements first, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    return first_placements(room::board_check::display_list(pair.live.teacher.read(cx.app()), cx.app()),
                            room::board_check::display_list(pair.student.read(cx.app()), cx.app()));
  }));
  if (!first.teacher || !first.student || *first.teacher != *first.student) {
    co_return quro_core::fail(checks::comparison_failure("==", "rejoined board did not restore saved placement",
                                                         placement_text(first.teacher), placement_text(first.student)));
  }
  bool rendered = false;
  for (int poll = 0; poll < kRejoinPolls && !rendered; ++poll) {
    co_await walk.app.timer(kPoll);
    CHECK_TRY_VOID(show_and_draw(walk, pair.student));
    CHECK_TRY(const Samples read, samples(walk, pair));
    rendered = rejoin_converged(read.teacher, read.student);
  }
  if (!rendered) co_return quro_core::fail("rejoined page was not rendered");
  if (plan.presentation) CHECK_AWAIT(rejoined_deck(pair, plan));
  checks::say("CLOUD_BOARD_REJOIN_OK new_entity=true saved_placement=true");
  co_return quro_core::ok();
}

// --- The class import -------------------------------------------------------------

std::string stages_text(const std::vector<LessonStage>& stages) {
  std::string text = "[";
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (i > 0) text += ", ";
    text += stage_name(stages[i]);
  }
  return text + "]";
}

toolkit::Task<Result<void>> class_import(ClassPair& pair, const PhaseState& state) {
  // The converged phase shared two files more than the board held before.
  checks::say(fmt::format("IMPORT_UI_OK upload=true course_preparation=true insert=true student_download=true files={}",
                          state.file_count + 2));
  if (!pair.access) co_return quro_core::fail("the scene access is missing");
  auto asked = pair.walk->app.background_spawn([access = *pair.access, tenant = pair.live.tenant, course = pair.live.course] {
    return class_import_stages(access.client.clone(), tenant, course);
  });
  Result<std::vector<LessonStage>> stages = co_await std::move(asked);
  if (!stages) co_return quro_core::fail(stages.error());
  if (!all_in_review(*stages)) co_return quro_core::fail("what the class was sent in 温故 went in " + stages_text(*stages));
  checks::say(fmt::format("STAGE_IMPORT_OK step=review files={}", stages->size()));
  co_return quro_core::ok();
}

}  // namespace

bool all_in_review(const std::vector<LessonStage>& stages) {
  return !stages.empty() && std::ranges::all_of(stages, [](LessonStage stage) { return stage == LessonStage::Review; });
}

Result<std::vector<LessonStage>> class_import_stages(quro_core::control::Client client, const std::string& tenant,
                                                     const std::string& course) {
  QURO_TRY(const quro_core::control::materials::Library library, client.material_library(tenant, course));
  const auto found = std::ranges::find_if(library.preparations, [](const auto& summary) {
    return summary.title == cloud_scene::kClassImportTitle;
  });
  if (found == library.preparations.end()) return quro_core::fail(fmt::format("{} is missing", cloud_scene::kClassImportTitle));
  QURO_TRY(const quro_core::control::materials::Preparation preparation, client.preparation(tenant, found->id));
  std::vector<LessonStage> stages;
  for (const auto& item : preparation.items) stages.push_back(item.stage);
  return stages;
}

toolkit::Task<Result<void>> board_phases(ClassPair& pair, const BoardPlan& plan) {
  Walk& walk = *pair.walk;
  for (const std::uint64_t phase : plan.phases) {
    if (phase == 4) CHECK_AWAIT(rejoin(pair, plan));
    PhaseState state;
    state.phase = phase;
    state.menu = phase == 61 || phase == 65;
    CHECK_TRY(state.baseline, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
      return room::board_check::board_of(pair.live.teacher.read(cx.app()), cx.app()).web_pointers;
    }));
    CHECK_AWAIT(perform(pair, plan, state));
    if (phase == 30) {
      CHECK_TRY(state.revision_floor, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
        return std::optional(room::board_check::revision(pair.live.teacher.read(cx.app()), cx.app()));
      }));
      co_await walk.app.timer(kRevisionPause);
    }
    CHECK_AWAIT(converge(pair, plan, state));
    CHECK_AWAIT(courseware_extras(pair, plan, state));
    if (phase == 50) CHECK_AWAIT(class_import(pair, state));
    CHECK_AWAIT(phase_extras(pair, plan, phase));
    checks::say(fmt::format("CLOUD_BOARD_UI_STEP_OK {}", phase));
  }
  for (const std::string_view line : summary_lines(checks::process_environment())) checks::say(line);
  co_return quro_core::ok();
}

}  // namespace workspace::product::product_check
