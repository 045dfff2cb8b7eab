// The lesson stage bar: the teacher's class opened in warmup with the newest
// preparation, only the teacher keeps the lesson steps, and the teacher's
// switch to review reaches the service's record of the session.
#include <fmt/format.h>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/class_check.h"

namespace workspace::product::product_check {
namespace {

using quro_core::control::materials::LessonStage;
using quro_core::control::scene::ClassStage;

// Checks that a class opens in warmup for the teacher, that the student's side keeps no lesson
// steps, and that a switch to review is recorded. stage_bar runs these in that order, since the
// switch ends the warmup state that the first part waits for. The opening is judged from the
// teacher's scene, read on the product root and reduced by opening_steps to the values
// opening_ready decides on. The switch is judged from the service's answer instead, so a change
// visible only in the teacher's window does not pass.
constexpr int kRecordedReads = 60;
// 60 reads with 100 ms before each give at least 6 s, plus the time the requests take.
constexpr std::chrono::milliseconds kRecordedPeriod{100};

std::string stage_text(const std::optional<LessonStage>& stage) {
  return stage ? fmt::format("Some({})", stage_name(*stage)) : std::string("None");
}

// Steps and busy flag are read in one update, so they describe the same moment.
Result<std::optional<OpeningSteps>> teacher_steps(Walk& walk, const Room& teacher) {
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    const auto& scene = teacher.read(cx.app()).record().cloud.read(cx.app());
    return opening_steps(scene.steps, scene.preparation_busy);
  });
}

// Polls count from 1 because opening_ready compares the number with kOpeningPolls; counted from 0,
// the last poll would never match and the missing steps would not get their own sentence.
toolkit::Task<Result<void>> opened_in_warmup(Walk& walk, const Room& teacher) {
  for (int poll = 1; poll <= kOpeningPolls; ++poll) {
    co_await walk.app.timer(kPoll);
    (void)checks::frame(walk.app, walk.window);
    CHECK_TRY(const std::optional<OpeningSteps> steps, teacher_steps(walk, teacher));
    CHECK_TRY(const bool ready, opening_ready(steps, poll));
    if (ready) co_return quro_core::ok();
  }
  // Reached only if the last poll did find steps, but not ready ones; a last poll without steps
  // has already ended the check above.
  CHECK_TRY(const std::optional<OpeningSteps> last, teacher_steps(walk, teacher));
  co_return quro_core::fail("the class did not open in 暖场 with the latest preparation: " + opening_text(last));
}

// Reads the session's stage until the service reports review.
toolkit::Task<Result<void>> switch_recorded(Walk& walk, const quro_core::control::scene::Access& access) {
  std::optional<LessonStage> last;
  for (int read = 0; read < kRecordedReads; ++read) {
    co_await walk.app.timer(kRecordedPeriod);
    // The closure has its own copy of `access`, so the request off the UI thread does not lean on
    // the caller's reference.
    auto asked = walk.app.background_spawn([access] { return access.stage(); });
    Result<ClassStage> answer = co_await std::move(asked);
    // A failed request ends the wait at once; only an answer with another stage is asked again.
    if (!answer) co_return quro_core::fail(answer.error());
    last = answer->stage;
    if (*last == LessonStage::Review) co_return quro_core::ok();
  }
  co_return quro_core::fail(checks::comparison_failure("==", "the switch to 温故 was not recorded", stage_text(last),
                                                       stage_text(LessonStage::Review)));
}

}  // namespace

// A value without a case of its own reads as "Warmup".
std::string_view stage_name(LessonStage stage) {
  switch (stage) {
    case LessonStage::Warmup: return "Warmup";
    case LessonStage::Review: return "Review";
    case LessonStage::Teach: return "Teach";
    case LessonStage::Wrapup: return "Wrapup";
  }
  return "Warmup";
}

// None means that the scene keeps no steps at all; steps kept without a stage yet give a value
// whose `stage` is empty.
std::optional<OpeningSteps> opening_steps(const cloud_scene::stages::Steps& steps, bool loading) {
  if (!steps.stages_kept) return std::nullopt;
  OpeningSteps read;
  if (steps.stage) read.stage = steps.stage->first;
  read.opened = steps.opened;
  read.loading = loading;
  return read;
}

// Warmup, opened and idle reads "Some((Some(Warmup), opened: true, loading: false))".
std::string opening_text(const std::optional<OpeningSteps>& steps) {
  if (!steps) return "None";
  return fmt::format("Some(({}, opened: {}, loading: {}))", stage_text(steps->stage), steps->opened, steps->loading);
}

Result<bool> opening_ready(const std::optional<OpeningSteps>& steps, int poll) {
  // The scene keeps its steps once it has asked the service; the first
  // polls may come before that.
  if (!steps) {
    if (poll >= kOpeningPolls) return quro_core::fail(std::string(kNoSteps));
    return false;
  }
  // An empty stage compares unequal to Warmup, so it counts as not ready rather than as an error.
  return steps->stage == LessonStage::Warmup && steps->opened && !steps->loading;
}

// Kept steps of any kind on the student's side are a fault, whether or not
// a preparation was opened under them.
bool keeps_no_steps(const cloud_scene::stages::Steps& steps) { return !steps.stages_kept; }

toolkit::Task<Result<void>> stage_bar(ClassPair& pair) {
  Walk& walk = *pair.walk;
  CHECK_AWAIT(opened_in_warmup(walk, pair.live.teacher));
  // Asked once, without a wait, and only after the teacher's class has fully opened.
  CHECK_TRY(const bool student_clean, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    return keeps_no_steps(pair.student.read(cx.app()).record().cloud.read(cx.app()).steps);
  }));
  if (!student_clean) co_return quro_core::fail("a student keeps steps");
  CHECK_TRY_VOID(on_room(walk, pair.live.teacher, [](room::RoomView& view, room::RoomView::Context& cx) {
    view.smoke_switch_stage(LessonStage::Review, cx);
  }));
  CHECK_TRY(quro_core::control::scene::Access access,
            on_room(walk, pair.live.teacher, [](room::RoomView& view, room::RoomView::Context&) {
              return view.record().connection->scene_access();
            }));
  // Stored before the wait, so the pair holds the access even if the switch is never recorded.
  pair.access = access;
  CHECK_AWAIT(switch_recorded(walk, access));
  checks::say("STAGE_BAR_OK teacher_only=true latest_preparation=true warmup_first=true switch_recorded=true");
  co_return quro_core::ok();
}

}  // namespace workspace::product::product_check
